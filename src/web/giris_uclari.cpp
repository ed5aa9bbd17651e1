#include "web/giris_uclari.h"

#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/utf8.h"
#include "guvenlik/guvenlik.h"
#include "web/istek.h"
#include "web/sayfalar.h"
#include "web/yetki.h"

#include <algorithm>

namespace morvanta::web {
namespace {

Json kurulum_nesnesi(Istek& r, const std::string& pin) {
    return Json{{"pin", pin}, {"ad", makine_adi(r)}, {"izleAdres", izleme_adresi(r)}};
}

void cok_deneme(Istek& r) {
    const int bekle = r.baglam().deneme.bekleme(r.istemci_ip());
    r._json(Json{{"tamam", false}, {"mesaj", "Çok fazla deneme. " + std::to_string(bekle) + " sn bekleyin."}}, 429);
}

Json oda_nesnesi(Istek& r) {
    auto& a = r.baglam().ayarlar;
    const bool acik = a.oda_kodu();
    return Json{{"acik", acik}, {"kod", acik ? guvenlik::oda_kodu(a.ag_anahtari(), r.baglam().saat) : ""}};
}

}  // namespace

void giris(Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const std::string& ip = r.istemci_ip();
    // The attempt counts before the slow check and is taken back on success;
    // room codes and PINs share the limits, per address and instance-wide.
    if (!b.deneme.dene(ip)) return cok_deneme(r);
    const auto pin = govde.find("pin");
    enum { hayir, izleyici, yonetici } kabul = hayir;
    if (pin != govde.end() && pin->is_string()) {
        const auto& deger = pin->get_ref<const std::string&>();
        const std::string anahtar = b.ayarlar.ag_anahtari();
        // In open mode the room code is readable by anybody (watch page,
        // /api/oda), so there it signs nobody in.
        const bool oda = b.ayarlar.oda_kodu() && b.ayarlar.guvenlik() != "acik";
        if (oda && guvenlik::oda_kodu_gecerli(anahtar, deger, b.saat)) kabul = izleyici;
        else if (guvenlik::pin_dogrula(deger, b.ayarlar.pin_ozet())) kabul = yonetici;
    }
    if (kabul == hayir) {
        b.gunluk("  ! hatali PIN        : " + ip);
        return r._json(Json{{"tamam", false}, {"mesaj", "PIN hatalı"}}, 401);
    }
    b.gunluk("  * giris yapildi     : " + ip);
    const std::string anahtar = b.ayarlar.ag_anahtari();
    // The room code is on the screen for everybody in the room: it makes a
    // viewer, and it does not clear the address's earlier PIN failures.
    if (kabul == izleyici) {
        b.deneme.geri_al(ip);
        return r._json(Json{{"tamam", true}}, 200, {{"Set-Cookie", izleyici_cerezi(anahtar, b.saat)}});
    }
    b.deneme.sifirla(ip);
    r._json(Json{{"tamam", true}}, 200, {{"Set-Cookie", oturum_cerezi(anahtar, b.saat)}});
}

void cikis(Istek& r, const Json&) {
    // A browser removes a cookie when the same name and path arrive with Max-Age=0, so both must
    // match the cookie to be removed.
    r._json(Json{{"tamam", true}}, 200, {{"Set-Cookie", "mv_oturum=; Path=/; Max-Age=0; HttpOnly"}});
}

void ad_degistir(Istek& r, const Json& govde) {
    const std::string ad(kirp(json::metin(govde, "ad")));
    if (ad.empty()) return r._json(Json{{"tamam", false}, {"mesaj", "Ad boş olamaz"}}, 400);
    auto& b = r.baglam();
    b.ayarlar.ad(ad);
    // The live record is updated too, where there is one, so that it does not keep the old name
    // while the settings have the new one.
    if (b.kendi) b.kendi->ad(ad);
    b.ayarlar.kaydet();
    r._json(Json{{"tamam", true}});
}

void pin_degistir(Istek& r, const Json& govde) {
    auto& b = r.baglam();
    auto& a = b.ayarlar;
    const std::string yeni(kirp(json::metin(govde, "yeni")));
    // A wrong current PIN is a failed sign-in: the same counter limits
    // guessing through this route.
    if (!b.deneme.dene(r.istemci_ip())) return cok_deneme(r);
    if (!guvenlik::pin_dogrula(json::metin(govde, "eski"), a.pin_ozet()))
        return r._json(Json{{"tamam", false}, {"mesaj", "Mevcut PIN hatalı"}}, 403);
    // The counter is reset before the new PIN is examined, so a badly formed new PIN does not
    // count as a failed attempt.
    b.deneme.sifirla(r.istemci_ip());
    // Checked after trimming, on bytes: " 1234 " passes as 1234, while "123" and "12a4" get 400.
    if (yeni.size() < 4 || !std::all_of(yeni.begin(), yeni.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return r._json(Json{{"tamam", false}, {"mesaj", "Yeni PIN en az 4 rakam olmalı"}}, 400);
    a.pin_degistir(yeni);
    a.kaydet();
    r.baglam().gunluk("  * PIN degistirildi");
    r._json(Json{{"tamam", true}, {"mesaj", "PIN değiştirildi"}});
}

void kurulum_bilgisi(Istek& r, const Json&) {
    // Reading takes the waiting PIN, so a reload of the setup page gets an empty string in pin.
    r._json(kurulum_nesnesi(r, r.baglam().ilk_pin_al().value_or("")));
}

void kurulum_pin_yenile(Istek& r, const Json&) {
    auto& b = r.baglam();
    // Otherwise kurulum_bilgisi could later show a PIN that the new one has already replaced.
    b.ilk_pin_al();  // a first-run PIN still waiting is used up
    const std::string pin = guvenlik::pin_uret();
    b.ayarlar.pin_degistir(pin);
    b.ayarlar.kaydet();
    b.gunluk("  * Panel PIN'i yenilendi (kurulum ekrani)");
    Json yanit = kurulum_nesnesi(r, pin);
    yanit["tamam"] = true;
    r._json(yanit);
}

void oda_durumu(Istek& r, const Json&) { r._json(oda_nesnesi(r)); }

void oda_ayarla(Istek& r, const Json& govde) {
    auto& b = r.baglam();
    auto it = govde.find("acik");
    // The truth value of whatever came: false, 0, "", null, [] and {} are false.
    bool acik = false;
    // A missing field leaves false and so turns the room code off. Text counts by length, not
    // meaning: "0" and "false" turn it on, while the number 0 turns it off.
    if (it != govde.end()) {
        if (it->is_boolean()) acik = it->get<bool>();
        else if (it->is_number()) acik = it->get<double>() != 0;
        else if (it->is_string()) acik = !it->get_ref<const std::string&>().empty();
        else if (it->is_array() || it->is_object()) acik = !it->empty();
    }
    b.ayarlar.oda_kodu(acik);
    b.ayarlar.kaydet();
    b.gunluk(std::string("  * Oda kodu: ") + (acik ? "acik" : "kapali"));
    Json yanit{{"tamam", true}};
    // Built after the change, so the answer carries the new state, with kod empty when the room
    // code is off.
    const Json durum = oda_nesnesi(r);
    for (const auto& [ad, deger] : durum.items()) yanit[ad] = deger;
    r._json(yanit);
}

}  // namespace morvanta::web
