// Commands and files for the stations of the installation.
#include "ag/ag.h"

#include "ag/uye.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "web/kodlama.h"
#include "web/yetki.h"

namespace morvanta {

std::pair<bool, Json> Ag::makine_komutu(const std::string& adres, const std::string& yol, const Json& govde) const {
    const auto y = istek_(adres, yol, govde.is_object() ? govde : Json::object(), KOMUT_ZAMAN_ASIMI);
    if (!y.tamam) {
        if (y.hata == web::ESKI_IMZA)
            return {false, Json{{"mesaj", "Bu makine baska bir surum calistiriyor (imza surumu eski)"}}};
        if (y.durum == 401) return {false, Json{{"mesaj", "Bu makine komutu kabul etmedi"}}};
        if (y.durum >= 400) return {false, Json{{"mesaj", "Hata " + std::to_string(y.durum)}}};
        return {false, Json{{"mesaj", "Makine yanıt vermedi (" + y.hata + ")"}}};
    }
    Json yanit = y.govde.is_object() ? y.govde : Json::object();
    const Json& tamam = ag_ic::uye(yanit, "tamam");
    return {tamam.is_null() || (tamam.is_boolean() && tamam.get<bool>()), yanit};
}

std::pair<bool, std::string> Ag::dosya_yolla(const std::string& adres, const std::string& ad, const std::string& veri,
                                             double zaman_asimi) const {
    if (adres.starts_with(UZAK)) return {false, "Dosya gonderilemedi (aktarici uzerinden dosya gitmez)"};
    const auto gizli = anahtar_icin(adres);
    if (!gizli) return {false, "Dosya gonderilemedi (bu makine eslesmis degil)"};
    const auto [alici, neden] = alici_kimligi_(adres);
    if (!alici) return {false, "Dosya gonderilemedi (" + neden + ")"};
    const std::string& anahtar = *gizli;
    const std::string hedef = "/api/dosya?bilet=" + guvenlik::bilet_uret(anahtar, "kayit", saat_);
    web::GidenIstek g;
    g.yontem = "POST";
    g.adres = "http://" + adres + hedef;
    // The ticket lets the upload in; the copy into the station's downloads
    // folder is asked for by this machine's signature over the whole file.
    g.basliklar = {{"Content-Type", "application/octet-stream"},
                   {"X-Dosya-Ad", web::yuzde_kodla(ad)},
                   {"X-Kim", web::yuzde_kodla(kendi_.ad())},
                   {"X-Dagit", "1"},
                   {"X-Ekran-Imza", guvenlik::istek_imzala(anahtar, {"POST", hedef, *alici}, veri, saat_)}};
    g.govde = veri;
    g.sure = zaman_asimi;
    const auto y = web::gonder(g);
    if (surum_reddi_(adres, y.durum, y.govde))
        return {false, "Bu makine baska bir surum calistiriyor (imza surumu eski)"};
    if (!y.hata.empty() || y.durum == 0) return {false, "Dosya gonderilemedi (" + (y.hata.empty() ? std::string("yanit yok") : y.hata) + ")"};
    if (y.durum == 401) return {false, "Bu makine dosyayi kabul etmedi"};
    const Json j = y.json_govde();
    // The station's own words where it gave them (its downloads folder is full).
    if (y.durum >= 300) {
        const std::string neden = json::metin(j, "mesaj");
        return {false, "Hata " + std::to_string(y.durum) + (neden.empty() ? "" : ": " + neden)};
    }
    const Json& tamam = ag_ic::uye(j, "tamam");
    return {tamam.is_boolean() && tamam.get<bool>(), json::metin(j, "mesaj")};
}

}  // namespace morvanta
