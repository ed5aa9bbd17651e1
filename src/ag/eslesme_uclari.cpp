#include "ag/eslesme_uclari.h"

#include "ag/ag.h"
#include "ag/ekran_uclari.h"
#include "ag/el_sikismalar.h"
#include "ag/istekler.h"
#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "cekirdek/utf8.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/yetki.h"


namespace morvanta {
void eslesme_iste(AgUclari& u, web::Istek& r, const Json& govde) {
    std::string ad(kirp(json::metin(govde, "ad")));
    if (ad.empty()) ad = cihaz_adi_tahmin(r.baslik("User-Agent").value_or(""), r.istemci_ip());
    auto s = u.istekler.ekle(ad, r.istemci_ip(), Istekler::CIHAZ);
    if (!s.istek) return r._json(Json{{"tamam", false}, {"mesaj", s.hata}}, 429);
    r._json(Json{{"tamam", true}, {"id", s.istek->id}, {"kod", s.istek->kod}, {"ad", s.istek->ad}});
}

void eslesme_durum(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const Json cevap = u.istekler.durum(json::metin(govde, "id"), ag_ic::yoklama_suresi(govde, Istekler::YOKLAMA_SURESI), Istekler::CIHAZ);
    if (cevap["durum"] != Istekler::ONAYLANDI) return r._json(cevap);
    b.gunluk("  * eslesme ile giris : " + r.istemci_ip());
    r._json(cevap, 200, {{"Set-Cookie", web::oturum_cerezi(b.ayarlar.ag_anahtari(), b.saat)}});
}

void eslesme_listesi(AgUclari& u, web::Istek& r, const Json&) {
    // Whoever holds a device request's id receives its session: in open mode
    // this list is readable without a credential, so only a real session
    // sees the ids (only a real session can decide anyway).
    const bool kimlikler = web::yonetici_mi(r);
    Json liste = Json::array();
    for (const auto& b : u.istekler.bekleyenler()) {
        Json j = b.json();
        if (!kimlikler) j.erase("id");
        liste.push_back(std::move(j));
    }
    r._json(Json{{"bekleyen", liste}});
}

void eslesme_karar(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    // Only a real true approves: a stray "false" text must not let anyone in.
    const bool onay = govde.is_object() && govde.value("onay", Json(false)) == true;
    auto istek = u.istekler.karar(json::metin(govde, "id"), onay,
                                  u.el_sikismalar ? u.el_sikismalar->onay_kancasi() : Istekler::Kanca{});
    if (!istek) return r._json(Json{{"tamam", false}, {"mesaj", "İstek artık geçerli değil"}}, 404);
    if (onay && istek->tur == Istekler::YAYIN) {
        const Ag::Sonuc s = u.ag.uygula(istek->veri);
        if (!s.tamam) b.gunluk("  ! Yayin uygulanamadi: " + s.mesaj);
    }
    if (istek->tur == Istekler::KONTROL && u.kontrol_karari) u.kontrol_karari(istek->json(), onay);
    r._json(Json{{"tamam", true}, {"onay", istek->durum == Istekler::ONAYLANDI}, {"tur", istek->tur},
                 {"ad", istek->ad}});
}

}  // namespace morvanta
