#include "ag/ekran_uclari.h"

#include "ag/ag.h"
#include "ag/kayit.h"
#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/utf8.h"
#include "guvenlik/guvenlik.h"
#include "medya/sinyal.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/kodlama.h"
#include "web/yetki.h"

#include <algorithm>
#include <cctype>

namespace morvanta {
namespace {

// The assignment a screen gets when it first registers at its home machine:
// this machine's own stream, at the address the screen used to reach it.
Json varsayilan_kaynak(AgUclari& u, web::Istek& r) {
    auto& b = r.baglam();
    const auto [konak, port] = r._konak();
    return Json{{"kaynak", b.kendi->id()},
                {"kaynak_ad", b.kendi->ad()},
                {"kaynak_tur", u.ag.webrtc_acik() ? "webrtc" : "mjpeg"},
                {"url_temel", "http://" + konak + ":" + port + "/stream.mjpg"}};
}

// Gives the address a page loads its picture from, or an empty string while the screen has no
// source. The result depends on whether the page came over a secure connection and on whether the
// source is this machine.
std::string ekran_adresi(AgUclari& u, web::Istek& r, const Ekran& e) {
    auto& b = r.baglam();
    if (!e.kaynak || e.url_temel.empty()) return "";
    if (r._guvenli_mi()) {
        // A secure page cannot open plain http: our own stream relative, any
        // other through this machine.
        const std::string bilet = guvenlik::bilet_uret(b.ayarlar.ag_anahtari(), "akis", b.saat);
        if (*e.kaynak == b.kendi->id()) return "/stream.mjpg?bilet=" + bilet;
        // The screen is named by id and not by its source address. Percent-encoding keeps a
        // character such as "&" in the id from ending the parameter early.
        return "/dis.mjpg?ekran=" + web::yuzde_kodla(e.id) + "&bilet=" + bilet;
    }
    // An address that already has a query is passed on as it is: the "?bilet=" added below would
    // put a second "?" in it.
    if (e.url_temel.find('?') != std::string::npos) return e.url_temel;
    // Our own stream, under whatever name the screen reached us by.
    if (*e.kaynak == b.kendi->id())
        return e.url_temel + "?bilet=" + guvenlik::bilet_uret(b.ayarlar.ag_anahtari(), "akis", b.saat);
    return u.ag.biletli(e.url_temel, "akis");
}

// Who acts for a screen (Ekran::sahip): "" for a session or a screen's
// ticket (of this machine, or a paired machine's for one screen, which
// bagli_ekran restricts to it), else the room-code viewer, who may use only
// screens of its own.
std::string ekran_sahibi(web::Istek& r) {
    if (web::oturumlu(r) || web::kendi_bileti(r, "kayit") || web::kayit_ekrani(r)) return "";
    return web::izleyici_kimligi(r);
}

// The one screen a caller with nothing but a paired machine's screen
// ticket may act for; absent for every other caller.
std::optional<std::string> bagli_ekran(web::Istek& r) {
    if (web::oturumlu(r) || web::kendi_bileti(r, "kayit")) return std::nullopt;
    return web::kayit_ekrani(r);
}

void sahibi_degil(web::Istek& r) { r._json(Json{{"hata", "yetkisiz"}}, 403); }

// Whether the caller may act for screen `id`.
bool ekran_icin(AgUclari& u, web::Istek& r, const std::string& id) {
    if (const auto ekran = bagli_ekran(r); ekran && *ekran != id) return false;
    return u.kayit.sahibi_mi(id, ekran_sahibi(r));
}

Json ekran_gorunumu(AgUclari& u, web::Istek& r, const Ekran& e) {
    auto& b = r.baglam();
    Json j = e.json();  // the stored record, less what is only for this machine
    j.erase("url_temel");
    j.erase("gorulme");
    j["url"] = ekran_adresi(u, r, e);
    j["makine"] = {{"id", b.kendi->id()}, {"ad", b.kendi->ad()}};
    // Tickets for the paired machines are stronger than anything a stranger
    // holds: only a real session (never open mode alone, a room code or a
    // screen's ticket) gets them, each for this screen at that machine.
    j["esler"] = web::yonetici_mi(r) ? u.ag.es_biletleri(e.id) : Json::array();
    return j;
}

// A mirroring names at most this many screens.
constexpr std::size_t YANSITMA_HEDEF_SINIRI = 64;

// Who asks for the device list or a mirroring. A session (or open mode)
// is the panel's own. A room-code viewer sees the room's screens and
// sources but no picture of them, and each of its mirrorings asks the
// screen. A guest's ticket (anybody gets one) sees only where it may
// present and its own card, and presents only itself.
struct Cagiran {
    enum { panel, izleyici, misafir } tur;
    std::string misafir_sahibi;  // the mailbox holder of a guest's ticket
};

Cagiran cagiran(web::Istek& r) {
    if (web::oturumlu(r)) return {Cagiran::panel, {}};
    if (web::izleyici_mi(r)) return {Cagiran::izleyici, {}};
    return {Cagiran::misafir, medya::Sinyal::bilet_sahibi(ag_ic::sorgu_degeri(r._sorgu(), "bilet").value_or(""))};
}

std::string kirpik(const Json& govde, const char* ad) { return std::string(kirp(json::metin(govde, ad))); }

// Sums up the results of one mirroring in a sentence. Every entry must carry "tamam" and "mesaj".
// With 3 results of which 2 succeeded, iyi is 2 and the text is "2 cihaza gönderildi, 1 tanesinde
// olmadı"; when all fail, only the first reason is quoted.
std::string yansit_ozeti(const Json& sonuclar) {
    const auto n = sonuclar.size();
    const auto iyi = std::count_if(sonuclar.begin(), sonuclar.end(), [](const Json& s) { return s["tamam"] == true; });
    if (n == 1) return sonuclar[0]["mesaj"];
    if (static_cast<std::size_t>(iyi) == n) return std::to_string(n) + " cihaza gönderildi";
    if (iyi == 0) return std::to_string(n) + " cihazda olmadı: " + sonuclar[0]["mesaj"].get<std::string>();
    return std::to_string(iyi) + " cihaza gönderildi, " + std::to_string(n - iyi) + " tanesinde olmadı";
}

}  // namespace

// The order of the tests matters. Televisions come first because many of them also say "android",
// and "mac os" comes last because iPhone and iPad browsers mention it too. An agent that matches
// nothing stays "Ekran".
std::string cihaz_adi_tahmin(std::string_view ua, const std::string& ip) {
    std::string kucuk(ua);
    // The marks below are lower case, so the agent text is lowered first. The unsigned char
    // parameter keeps bytes above 127 from reaching tolower as negative numbers, which is
    // undefined.
    std::transform(kucuk.begin(), kucuk.end(), kucuk.begin(), [](unsigned char c) { return std::tolower(c); });
    auto icerir = [&](std::string_view s) { return kucuk.find(s) != std::string::npos; };
    std::string tur = "Ekran";
    if (icerir("smart-tv") || icerir("smarttv") || icerir("tv bro") || icerir("crkey") || icerir("aft") ||
        icerir("bravia") || icerir("webos"))
        tur = "TV";
    else if (icerir("android")) tur = "Android";
    else if (icerir("iphone")) tur = "iPhone";
    else if (icerir("ipad")) tur = "iPad";
    else if (icerir("windows")) tur = "Windows";
    else if (icerir("mac os")) tur = "Mac";
    // An address ending in ".37" gives "37"; one without a dot, such as an IPv6 address, is kept
    // whole, and an empty one gives "?".
    const std::string son = ip.empty() ? "?" : ip.substr(ip.rfind('.') == std::string::npos ? 0 : ip.rfind('.') + 1);
    return tur + " (" + son + ")";
}

// The delay a screen reports with its registration, when it is a plausible one.
std::optional<int> gecikme_degeri(const Json& govde) {
    if (!govde.is_object()) return std::nullopt;
    const auto it = govde.find("gecikme");
    if (it == govde.end() || !it->is_number()) return std::nullopt;
    const double ms = it->get<double>();
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well. It also keeps the cast below within int.
    if (!(ms >= 0 && ms <= GECIKME_SINIRI)) return std::nullopt;
    // Adding a half rounds to the nearest whole number: 12.6 becomes 13.1 and is cut to 13.
    return static_cast<int>(ms + 0.5);
}

std::string kayit_bileti_sahibi(web::Istek& r) {
    if (!web::biletli(r, "kayit")) return "";
    return medya::Sinyal::bilet_sahibi(ag_ic::sorgu_degeri(r._sorgu(), "bilet").value_or(""));
}

void ekran_kaydet(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const std::string id = json::metin(govde, "id");
    if (!web::kimlik_gecerli(id)) return r._json(Json{{"hata", "gecersiz id"}}, 400);
    std::string ad = kirpik(govde, "ad");
    const bool ad_verildi = !ad.empty();
    if (!ad_verildi) ad = cihaz_adi_tahmin(r.baslik("User-Agent").value_or(""), r.istemci_ip());
    const bool ev = govde.is_object() && govde.value("ev", Json(false)) == true;
    const std::string sahip = ekran_sahibi(r);
    if (const auto bagli = bagli_ekran(r); bagli && *bagli != id) return sahibi_degil(r);
    auto e = u.kayit.kaydet(id, ad, r.istemci_ip(), ev ? std::optional(varsayilan_kaynak(u, r)) : std::nullopt,
                             ad_verildi, kayit_bileti_sahibi(r), sahip);
    if (!e && !u.kayit.sahibi_mi(id, sahip)) return sahibi_degil(r);
    if (!e) return r._json(Json{{"hata", "Ekran sınırı doldu"}}, 503);
    u.kayit.gecikme_koy(id, gecikme_degeri(govde));
    if (const std::string sahip = json::metin(govde, "sahip"); sahip != b.kendi->id()) {
        const std::string sahip_ad = utf8_kes(kirpik(govde, "sahip_ad"), 40);
        const std::string kaynak_ad = utf8_kes(kirpik(govde, "kaynak_ad"), 60);
        const bool tam = !sahip.empty() && !sahip_ad.empty() && !kaynak_ad.empty();
        e = u.kayit.dis_yayin(id, tam ? sahip_ad + " üzerinden " + kaynak_ad : "");
        if (!e) return r._json(Json{{"hata", "kayitli degil"}}, 404);
    }
    r._json(ekran_gorunumu(u, r, *e));
}

void atama_bekle(AgUclari& u, web::Istek& r, const Json&) {
    const auto sorgu = r._sorgu();
    const std::string id = ag_ic::sorgu_degeri(sorgu, "id").value_or("");
    if (!ekran_icin(u, r, id)) return sahibi_degil(r);
    auto e = u.kayit.bekle(id, ag_ic::surum_degeri(sorgu));
    if (!e) return r._json(Json{{"hata", "kayitli degil"}}, 404);
    r._json(ekran_gorunumu(u, r, *e));
}

void ekran_adlandir(AgUclari& u, web::Istek& r, const Json& govde) {
    const std::string id = json::metin(govde, "id");
    if (!ekran_icin(u, r, id)) return sahibi_degil(r);
    r._json(Json{{"tamam", u.kayit.adlandir(id, kirpik(govde, "ad"))}});
}

void yayin_karari(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const std::string istek_id = json::metin(govde, "id");
    if (!ekran_icin(u, r, json::metin(govde, "hedef"))) return sahibi_degil(r);
    auto istek = u.kayit.istek_sil(json::metin(govde, "hedef"),
                                    istek_id.empty() ? std::nullopt : std::optional(istek_id));
    if (!istek) return r._json(Json{{"tamam", false}, {"mesaj", "İstek artık geçerli değil"}}, 404);
    const std::string isteyen = json::metin(*istek, "isteyen");
    // Only a real true approves, as on the approval page.
    const bool onay = govde.is_object() && govde.value("onay", Json(false)) == true;
    if (!onay) {
        b.gunluk("  - Yayin reddedildi  : " + isteyen);
        return r._json(Json{{"tamam", true}, {"onay", false}});
    }
    const Ag::Sonuc s = u.ag.uygula(*istek);
    b.gunluk("  + Yayin onaylandi   : " + isteyen + " -> " + json::metin(*istek, "kaynak_ad"));
    r._json(Json{{"tamam", s.tamam}, {"onay", true}, {"mesaj", s.mesaj}});
}

void yerel_ozet(AgUclari& u, web::Istek& r, const Json&) {
    r._json(u.ag.yerel_paket());
}

void paket_uygula(AgUclari& u, web::Istek& r, const Json& govde) {
    // Other machines send only stops here: a picture goes through /api/istek
    // and the approval of the screen or of the person at this computer.
    if (!json::metin(govde, "kaynak").empty())
        return r._json(Json{{"tamam", false}, {"mesaj", "Yansitma ekranin onayini ister"}}, 403);
    const Ag::Sonuc s = u.ag.uygula(govde);
    r._json(Json{{"tamam", s.tamam}, {"mesaj", s.mesaj}});
}

void yayin_istegi(AgUclari& u, web::Istek& r, const Json& govde) {
    if (!web::kimlik_gecerli(json::metin(govde, "hedef")))
        return r._json(Json{{"tamam", false}, {"mesaj", "gecersiz hedef"}}, 400);
    const Ag::Sonuc s = u.ag.istek_al(govde, r.istemci_ip());
    // Success means only that the request was accepted. "bekliyor" tells the sender that the
    // decision is still to come.
    r._json(Json{{"tamam", s.tamam}, {"mesaj", s.mesaj}, {"durum", s.tamam ? "bekliyor" : ""}});
}

// No card read by anyone but the panel carries a picture's address or a
// ticket: previews are for sessions.
void cihaz_listesi(AgUclari& u, web::Istek& r, const Json&) {
    auto& b = r.baglam();
    Json kontrol = u.kontrol_durumu ? u.kontrol_durumu() : Json{{"acik", false}};
    Json kartlar = u.ag.cihazlar();
    if (const Cagiran c = cagiran(r); c.tur != Cagiran::panel) {
        Json kalan = Json::array();
        for (auto& k : kartlar) {
            const std::string tip = json::metin(k, "tip");
            const bool hedef = ag_ic::uye(k, "kendi") == true || (tip == "ekran" && json::metin(k, "sahip") == u.ag.yerel_adres());
            const bool kendisi = tip == "misafir" && u.sinyal && u.sinyal->sahibi_mi(json::metin(k, "id"), c.misafir_sahibi);
            if (c.tur == Cagiran::misafir && !hedef && !kendisi) continue;
            for (const char* ad : {"onizleme", "url", "isletme"}) k.erase(ad);
            kalan.push_back(std::move(k));
        }
        kartlar = std::move(kalan);
        kontrol = Json{{"acik", ag_ic::uye(kontrol, "acik") == true}};
    }
    r._json(Json{{"kendi", b.kendi->id()}, {"cihazlar", kartlar}, {"kontrol", kontrol}});
}

void yansit(AgUclari& u, web::Istek& r, const Json& govde) {
    std::vector<std::string> hedefler;
    auto metne = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : ""; };
    const Json liste = govde.is_object() ? govde.value("hedefler", Json(nullptr)) : Json(nullptr);
    if (liste.is_array()) {
        for (const auto& h : liste)
            if (auto s = metne(h); !s.empty()) hedefler.push_back(s);
    } else if (govde.is_object() && govde.contains("hedef")) {
        if (auto s = metne(govde["hedef"]); !s.empty()) hedefler.push_back(s);
    }
    if (hedefler.empty()) return r._json(Json{{"tamam", false}, {"mesaj", "Hedef seçilmedi"}}, 400);
    if (hedefler.size() > YANSITMA_HEDEF_SINIRI) return r._json(Json{{"tamam", false}, {"mesaj", "Çok fazla hedef"}}, 400);
    const std::string kaynak = json::metin(govde, "kaynak");
    std::optional<Ag::Isteyen> isteyen;
    // Anybody but the panel shows something only where the screen agrees,
    // and stops nothing; a guest presents only itself.
    if (const Cagiran c = cagiran(r); c.tur != Cagiran::panel) {
        const bool kendisi = u.sinyal && u.sinyal->sahibi_mi(kaynak, c.misafir_sahibi);
        if (kaynak.empty() || (c.tur == Cagiran::misafir && !kendisi)) return r._json(Json{{"hata", "yetkisiz"}}, 403);
        const std::string ad = c.tur == Cagiran::misafir ? "Misafir " : "İzleyici ";
        isteyen = Ag::Isteyen{ad + r.istemci_ip(), r.istemci_ip()};
    }
    const Json sonuclar = u.ag.yansit_coklu(hedefler, kaynak, isteyen);
    const bool biri = std::any_of(sonuclar.begin(), sonuclar.end(), [](const Json& s) { return s["tamam"] == true; });
    r._json(Json{{"tamam", biri}, {"sonuclar", sonuclar}, {"mesaj", yansit_ozeti(sonuclar)}});
}

}  // namespace morvanta
