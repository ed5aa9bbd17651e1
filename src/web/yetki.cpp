#include "web/yetki.h"

#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/kripto.h"
#include "web/istek.h"
#include "web/kodlama.h"

#include <algorithm>
#include <array>

namespace morvanta::web {
namespace {

template <std::size_t N>
bool icinde(const std::array<std::string_view, N>& liste, std::string_view yol) {
    // Whole paths are compared: "/api/dosya/5" is not in a list that holds "/api/dosya", and so
    // falls through to the session check in yetki().
    return std::find(liste.begin(), liste.end(), yol) != liste.end();
}

constexpr std::array<std::string_view, 14> ACIK_YOLLAR = {
    "/giris", "/api/giris", "/saglik", "/api/eslesme/iste", "/api/eslesme/durum", "/api/es/iste", "/api/es/acikla",
    "/api/es/durum", "/toplanti", "/api/toplanti/katil", "/sun", "/api/misafir", "/qr.svg", "/api/kanit"};
constexpr std::array<std::string_view, 3> ES_YOLLARI = {"/api/yerel", "/api/uygula", "/api/istek"};
constexpr std::array<std::string_view, 10> YONETIM_YOLLARI = {
    "/api/isletme", "/api/isletme/ayar", "/api/oturum/basla", "/api/oturum/uzat",
    "/api/oturum/bitir", "/api/kilit", "/api/mesaj", "/api/guc", "/api/denetim", "/api/rapor"};
constexpr std::array<std::string_view, 14> YONETICI_YOLLARI = {
    "/api/istasyon/oturum", "/api/istasyon/kilit", "/api/istasyon/mesaj", "/api/istasyon/guc",
    "/api/istasyon/uyandir", "/api/wan", "/api/istasyon/dosya", "/api/katilim", "/api/kurulum",
    "/api/kurulum/pin", "/api/oda", "/api/eslesme/karar", "/api/es/baslat", "/api/guncelleme/kur"};
constexpr std::array<std::string_view, 15> CAPRAZ_YOLLAR = {
    "/api/kaynak", "/api/kaynak/nabiz", "/api/kaynak/ayril", "/api/kayit", "/api/atama", "/api/ad",
    "/api/sinyal", "/api/yayin/karar", "/api/sohbet", "/api/dosya", "/api/toplanti",
    "/api/toplanti/katil", "/api/toplanti/nabiz", "/api/toplanti/ayril", "/api/toplanti/yonet"};
// What a screen does at a machine it reached with a paired machine's
// ticket: register, wait for its assignment, name itself, answer a request.
constexpr std::array<std::string_view, 4> EKRAN_YOLLARI = {"/api/kayit", "/api/atama", "/api/ad",
                                                           "/api/yayin/karar"};
constexpr std::array<std::string_view, 7> TOPLANTI_YOLLARI = {
    "/api/toplanti", "/api/toplanti/nabiz", "/api/toplanti/ayril", "/api/toplanti/yonet",
    "/api/sinyal", "/api/sohbet", "/api/dosya"};
constexpr std::array<std::string_view, 5> MISAFIR_YOLLARI = {
    "/api/misafir", "/api/misafir/ayril", "/api/sinyal", "/api/cihazlar", "/api/yansit"};
// What the room needs: the watch page (a screen of its own, its picture,
// WebRTC signalling, the room code it shows), the panel's device list and
// mirroring, chat, help and signing out. Nothing that changes this machine,
// hands out a credential or decides for anybody.
constexpr std::array<std::string_view, 14> IZLEYICI_YOLLARI = {
    "/", "/panel", "/yardim", "/stream.mjpg", "/anlik.jpg", "/api/oda", "/api/cikis", "/api/cihazlar",
    "/api/yansit", "/api/sohbet", "/api/kayit", "/api/atama", "/api/ad", "/api/sinyal"};
constexpr std::array<std::string_view, 6> DEVIR_YOLLARI = {"/",        "/panel",   "/onay",
                                                           "/kurulum", "/yonetim", "/toplanti"};

std::optional<std::string> sorgu_degeri(const Istek& r, const std::string& ad) {
    auto s = r._sorgu();
    auto it = s.find(ad);
    if (it == s.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> cerez(const Istek& r) {
    auto c = r._cerezler();
    auto it = c.find("mv_oturum");
    if (it == c.end()) return std::nullopt;
    return it->second;
}

bool oturum_cerezi_gecerli(const Istek& r) {
    const auto c = cerez(r);
    return c && guvenlik::jeton_gecerli(r.baglam().ayarlar.ag_anahtari(), "oturum", *c, r.baglam().saat);
}

// The viewer's cookie, when the request carries a valid one and viewers
// are let in now: switching room-code mode off ends every viewer session.
std::optional<std::string> izleyici_cerezi_degeri(const Istek& r) {
    const auto& a = r.baglam().ayarlar;
    if (a.guvenlik() == "acik" || !a.oda_kodu()) return std::nullopt;
    auto c = cerez(r);
    if (!c || !guvenlik::jeton_gecerli(a.ag_anahtari(), "izleyici", *c, r.baglam().saat)) return std::nullopt;
    return c;
}

// This machine's device id: what its signatures and tickets must name.
std::string kendi_kimligi(const Istek& r) {
    return r.baglam().cihaz_kimligi();
}

std::vector<std::string> kabul_edilen_gizliler(const Istek& r) {
    std::vector<std::string> g{r.baglam().ayarlar.ag_anahtari()};
    for (auto& s : r.baglam().es_gizlileri()) g.push_back(std::move(s));
    return g;
}

}  // namespace

bool acik_yol(std::string_view yol) { return icinde(ACIK_YOLLAR, yol); }
bool es_yolu(std::string_view yol) { return icinde(ES_YOLLARI, yol); }
bool yonetim_yolu(std::string_view yol) { return icinde(YONETIM_YOLLARI, yol); }
bool yonetici_yolu(std::string_view yol) { return icinde(YONETICI_YOLLARI, yol); }
bool capraz_yol(std::string_view yol) { return icinde(CAPRAZ_YOLLAR, yol); }
bool toplanti_yolu(std::string_view yol) { return icinde(TOPLANTI_YOLLARI, yol); }
bool misafir_yolu(std::string_view yol) { return icinde(MISAFIR_YOLLARI, yol); }
bool izleyici_yolu(std::string_view yol) { return icinde(IZLEYICI_YOLLARI, yol); }

std::size_t govde_siniri(std::string_view yol) {
    if (yol == "/api/dosya" || yol == "/api/istasyon/dosya") return DOSYA_SINIRI;
    if (yol == "/api/kanit") return KANIT_SINIRI;
    return yol == "/api/sinyal" ? SINYAL_SINIRI : JSON_SINIRI;
}

bool kimlik_gecerli(std::string_view k) {
    // Plain ASCII ranges do not depend on the locale: a letter such as "ş" is refused, because its
    // UTF-8 bytes lie outside them.
    return !k.empty() && k.size() <= 64 && std::all_of(k.begin(), k.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == ':' || c == '-';
    });
}

bool yerel_yol(std::string_view h) {
    if (h.empty() || h[0] != '/') return false;
    // Browsers read a backslash as "/"; a control character could end the header.
    if (std::any_of(h.begin(), h.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return c == '\\' || b <= 0x20 || b == 0x7f;
        }))
        return false;
    // The path itself is plain: letters, digits and "/-_.~", no "//" and no
    // "." or ".." segment, nothing percent-encoded. Browsers remove dot
    // segments (also "%2e") from an address: "/.//host" becomes the path
    // "//host", which a page reading it back would take for another site.
    const std::string_view yol = h.substr(0, h.find_first_of("?#"));
    if (yol.find("//") != std::string_view::npos) return false;
    if (!std::all_of(yol.begin(), yol.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("/-_.~").find(c) != std::string_view::npos;
        }))
        return false;
    for (std::size_t bas = 1; bas <= yol.size();) {
        const std::size_t son = std::min(yol.find('/', bas), yol.size());
        const std::string_view parca = yol.substr(bas, son - bas);
        if (parca == "." || parca == "..") return false;
        bas = son + 1;
    }
    return true;
}

std::string giris_adresi(std::string_view hedef) { return "/giris?sonra=" + yuzde_kodla(hedef, "/"); }

std::string oturum_cerezi(std::string_view ag_anahtari, const Saat& saat) {
    // 31536000 seconds are 365 * 86400. Lax still sends the cookie when a link from another site
    // opens a page, but not with that site's POSTs.
    return "mv_oturum=" + guvenlik::oturum_uret(ag_anahtari, saat) +
           "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";
}

std::string izleyici_cerezi(std::string_view ag_anahtari, const Saat& saat) {
    return "mv_oturum=" + guvenlik::izleyici_uret(ag_anahtari, saat) + "; Path=/; Max-Age=" +
           std::to_string(guvenlik::IZLEYICI_SURESI) + "; HttpOnly; SameSite=Lax";
}

bool yonetici_mi(const Istek& r) { return oturum_cerezi_gecerli(r); }

bool izleyici_mi(const Istek& r) { return izleyici_cerezi_degeri(r).has_value(); }

std::string izleyici_kimligi(const Istek& r) {
    const auto c = izleyici_cerezi_degeri(r);
    return c ? "i:" + kripto::hex(kripto::sha256(*c)) : "";
}

bool oturumlu(const Istek& r) {
    return r.baglam().ayarlar.guvenlik() == "acik" || oturum_cerezi_gecerli(r);
}

bool biletli(const Istek& r, std::string_view amac) {
    auto bilet = sorgu_degeri(r, "bilet");
    if (!bilet) return false;
    // The ticket may come from this machine or from a paired one, so each accepted secret is tried
    // for the given purpose.
    for (const auto& g : kabul_edilen_gizliler(r))
        if (guvenlik::jeton_gecerli(g, amac, *bilet, r.baglam().saat)) return true;
    return false;
}

bool kendi_bileti(const Istek& r, std::string_view amac) {
    const auto bilet = sorgu_degeri(r, "bilet");
    return bilet && guvenlik::jeton_gecerli(r.baglam().ayarlar.ag_anahtari(), amac, *bilet, r.baglam().saat);
}

std::string kayit_amaci(std::string_view makine) { return "kayit@" + std::string(makine); }

std::optional<std::string> kayit_ekrani(const Istek& r) {
    const auto bilet = sorgu_degeri(r, "bilet");
    if (!bilet) return std::nullopt;
    auto ekran = guvenlik::bilet_adi(*bilet);
    if (!ekran || !kimlik_gecerli(*ekran)) return std::nullopt;
    const std::string amac = kayit_amaci(kendi_kimligi(r));
    for (const auto& g : kabul_edilen_gizliler(r))
        if (guvenlik::jeton_gecerli(g, amac, *bilet, r.baglam().saat)) return ekran;
    return std::nullopt;
}

namespace {

// Tries every accepted secret; the one signature that verifies is used up.
template <class Dogrula>
bool imza_tut(const Istek& r, double an, Dogrula dogrula) {
    const auto imza = r.baslik("X-Ekran-Imza");
    if (!imza) return false;
    const std::string kimlik = kendi_kimligi(r);
    const guvenlik::IstekHedefi hedef{r.yontem(), r.hedef(), kimlik};
    for (const auto& g : kabul_edilen_gizliler(r))
        if (auto i = dogrula(g, hedef, *imza)) return r.baglam().imzalar->ilk_kez(*i, an);
    return false;
}

}  // namespace

bool es_mi(Istek& r) {
    if (!r.baslik("X-Ekran-Imza")) return false;
    const std::string govde = r._govde(govde_siniri(r.yol()));
    const Saat& saat = r.baglam().saat;
    return imza_tut(r, saat.duvar(), [&](const std::string& g, const guvenlik::IstekHedefi& h, std::string_view b) {
        return guvenlik::istek_dogrula(g, h, govde, b, saat);
    });
}

bool es_ozeti_mi(const Istek& r, std::string_view govde_ozeti, double an) {
    return imza_tut(r, r.baglam().saat.duvar(),
                    [&](const std::string& g, const guvenlik::IstekHedefi& h, std::string_view b) {
                        return guvenlik::istek_ozet_dogrula(g, h, govde_ozeti, b, an);
                    });
}

bool eski_imzali(const Istek& r) { return guvenlik::imza_surumu_eski(r.baslik("X-Ekran-Imza")); }

bool devir(Istek& r) {
    // A plain text search spares other requests the query parsing. It may also hit a name that
    // merely ends in "bilet", so the exact name is looked up below.
    if (!icinde(DEVIR_YOLLARI, r.yol()) || r.hedef().find("bilet=") == std::string::npos) return false;
    auto sorgu = r._sorgu();
    auto it = sorgu.find("bilet");
    if (it == sorgu.end()) return false;
    const std::string anahtar = r.baglam().ayarlar.ag_anahtari();
    auto* devirler = r.baglam().devirler;
    // A bad ticket is not answered here: false sends the request on to yetki() like any other.
    if (!devirler || !devirler->kullan(anahtar, it->second, r.baglam().saat)) return false;
    // The redirect must not carry the ticket again: "/panel?bilet=T&a=1" becomes "/panel?a=1".
    sorgu.erase(it);
    std::string hedef = r.yol();
    if (!sorgu.empty()) hedef += "?" + form_kodla({sorgu.begin(), sorgu.end()});
    r.basliklari_yaz(303, {{"Location", hedef},
                           {"Set-Cookie", oturum_cerezi(anahtar, r.baglam().saat)},
                           {"Content-Length", "0"}});
    return true;
}

bool yetki(Istek& r) {
    const std::string& yol = r.yol();
    const bool post = r.yontem() == "POST";
    auto reddet = [&](int durum, const char* hata) {
        r._json(Json{{"hata", hata}}, durum);
        return false;
    };
    if (post && r.baslik("Sec-Fetch-Site") == "cross-site" && !capraz_yol(yol))
        return reddet(403, "capraz site istegi");
    if (acik_yol(yol)) return true;
    // A machine of another version is told so plainly, so that both sides can show it.
    if (es_yolu(yol)) return es_mi(r) || reddet(401, eski_imzali(r) ? ESKI_IMZA : "imza gecersiz");
    if (yol == "/yonetim" && !yonetici_mi(r)) {
        r._yonlendir(giris_adresi(r.hedef()));
        return false;
    }
    if (yonetim_yolu(yol))
        return es_mi(r) || yonetici_mi(r) || reddet(401, eski_imzali(r) ? ESKI_IMZA : "yetki yok");
    if (yonetici_yolu(yol) && (yol != "/api/oda" || post))
        return yonetici_mi(r) || reddet(401, "yetki yok");
    if ((yol == "/stream.mjpg" || yol == "/dis.mjpg") && (biletli(r, "akis") || oturumlu(r))) return true;
    if ((yol == "/anlik.jpg" || yol == "/dis.jpg") && (biletli(r, "anlik") || oturumlu(r))) return true;
    // A screen acts here with this machine's own ticket or with a paired
    // machine's ticket for that screen; a plain ticket under a pair secret
    // (the old form, or one minted for a file hand-over) is no screen's.
    if (icinde(EKRAN_YOLLARI, yol)) {
        if (kendi_bileti(r, "kayit") || kayit_ekrani(r)) return true;
    } else if (capraz_yol(yol) && biletli(r, "kayit")) {
        return true;
    }
    if (toplanti_yolu(yol) && biletli(r, "toplanti")) return true;
    if (misafir_yolu(yol) && biletli(r, "misafir")) return true;
    if (oturumlu(r)) return true;
    const bool api = yol.starts_with("/api/") || yol.ends_with(".jpg") || yol.ends_with(".mjpg");
    if (izleyici_mi(r)) {
        if (izleyici_yolu(yol)) return true;
        // Not "giris gerekli": the viewer's pages would send it to sign in
        // at every refused call.
        if (api) return reddet(403, "yetki yok");
    } else if (api) {
        return reddet(401, "giris gerekli");
    }
    r._yonlendir(giris_adresi(r.hedef()));
    return false;
}

}  // namespace morvanta::web
