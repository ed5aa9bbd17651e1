/*
 * Turns the raw text devices put on the network into short names, service labels and a guessed
 * kind. Service keys found in a name feed both the labels and the guess, and the displayed name is
 * then built from the cleaned name, that kind and the vendor. On the SSDP side, an answer yields a
 * description address, which can be checked against the device's own address before the
 * description is fetched and its fields extracted. The functions share only constant tables; what
 * they gather goes into return values or the caller's SsdpYaniti.
 */
#include "tarama/adlar.h"

#include "cekirdek/utf8.h"

#include <algorithm>
#include <cctype>

namespace morvanta::tarama {

// Row order matters: hizmet_anahtarlari returns keys in this order and tur_tahmini takes the first
// that has a kind, so a device with both "_googlecast" and "_ipp" counts as "tv".
const std::vector<HizmetEtiketi> HIZMET_ETIKETLERI = {
    {"_googlecast", "Chromecast", "tv"},
    {"_airplay", "AirPlay", "tv"},
    {"_raop", "AirPlay ses", "tv"},
    {"_companion-link", "Apple cihazı", "telefon"},
    {"_rdlink", "Apple cihazı", "telefon"},
    {"_apple-mobdev2", "iPhone/iPad", "telefon"},
    {"_androidtvremote2", "Android TV", "tv"},
    {"_ipp", "Yazıcı", "yazici"},
    {"_printer", "Yazıcı", "yazici"},
    {"_smb", "Dosya paylaşımı", ""},
    {"_spotify-connect", "Spotify", ""},
};

const std::set<std::string, std::less<>> KISIR_ADLAR = {
    "device", "android", "unknown", "androidtv", "localhost", "chromecast", "android-tv"};

namespace {

// Keys must be written as uretici() normalises its input: the first three bytes, lower case, with
// colons. Should a prefix be listed twice, emplace keeps the first vendor.
const std::map<std::string, std::string, std::less<>> URETICILER = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> tablo = {
        {"Xiaomi", {"80:9d:65", "34:ce:00", "64:09:80", "fc:64:ba", "28:6c:07"}},
        {"Google", {"00:1a:11", "f4:f5:d8", "6c:ad:f8", "d4:f5:47", "1c:f2:9a"}},
        {"Apple", {"ac:de:48", "f0:18:98", "a4:83:e7", "3c:15:c2", "d0:81:7a", "8c:85:90"}},
        {"Samsung", {"00:16:6c", "5c:49:7d", "78:bd:bc", "e8:50:8b", "b4:74:43"}},
        {"Zyxel", {"fc:9f:2a"}},
        {"TP-Link", {"50:c7:bf", "a4:2b:b0"}},
        {"InPro Comm", {"00:08:22"}},
        {"Tenda", {"d8:32:14"}},
        {"Realtek", {"00:e0:4c"}},
        {"Raspberry Pi", {"b8:27:eb", "dc:a6:32"}},
        {"Hyper-V", {"00:15:5d"}},
        {"VMware", {"00:50:56"}},
    };
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [ad, onekler] : tablo)
        for (const auto& o : onekler) m.emplace(o, ad);
    return m;
}();

std::string kucuk(std::string_view s) {
    std::string k(s);
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

// Only `s` is folded, so `son` has to be lower case already.
bool kucuk_harf_sonu(std::string_view s, std::string_view son) {
    return s.size() >= son.size() && kucuk(s.substr(s.size() - son.size())) == son;
}

bool onaltilik(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool kucuk_onaltilik(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Where ".<_service>._tcp" or "._udp" begins in `s`, or npos.
std::size_t hizmet_turu_basi(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '.' || s[i + 1] != '_') continue;
        std::size_t j = i + 2;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
        // A bare "._" with no service name after it is not a service type; the search goes on.
        if (j == i + 2) continue;
        const auto kalan = s.substr(j);
        if (kalan.starts_with("._tcp") || kalan.starts_with("._udp")) return i;
    }
    return std::string_view::npos;
}

std::string varliklari_coz(std::string s) {
    // The search resumes behind the inserted text, so a pass does not resolve its own output:
    // "&amp;amp;" ends as "&amp;".
    auto degistir = [&s](std::string_view eski, std::string_view yeni) {
        for (std::size_t i = 0; (i = s.find(eski, i)) != std::string::npos; i += yeni.size())
            s.replace(i, eski.size(), yeni);
    };
    degistir("&#39;", "'");
    degistir("&apos;", "'");
    degistir("&amp;", "&");
    degistir("&quot;", "\"");
    degistir("&lt;", "<");
    degistir("&gt;", ">");
    return s;
}

std::string_view bosluk_kirp(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string uretici(std::string_view mac) {
    // "FC-9F-2A-11-22-33" becomes "fc:9f:2a" and finds Zyxel. Shorter input is taken whole and
    // simply matches nothing.
    std::string m = kucuk(mac.substr(0, 8));
    std::replace(m.begin(), m.end(), '-', ':');
    auto it = URETICILER.find(m);
    return it == URETICILER.end() ? std::string() : it->second;
}

// Keys are matched as substrings, so "_ipps._tcp" also yields "_ipp".
std::vector<std::string> hizmet_anahtarlari(std::string_view ad) {
    std::vector<std::string> l;
    for (const auto& h : HIZMET_ETIKETLERI)
        if (ad.find(h.anahtar) != std::string_view::npos) l.emplace_back(h.anahtar);
    return l;
}

// Repeats are dropped by label, not by key: "_ipp" and "_printer" together give one "Yazıcı".
std::vector<std::string> hizmet_adlari(const std::vector<std::string>& anahtarlar) {
    std::vector<std::string> l;
    for (const auto& a : anahtarlar)
        for (const auto& h : HIZMET_ETIKETLERI)
            if (h.anahtar == a && std::find(l.begin(), l.end(), h.etiket) == l.end()) l.emplace_back(h.etiket);
    return l;
}

// The steps build on each other: final dots go first so that the suffixes below can match.
// "Salon\032TV._googlecast._tcp.local." loses its dot, gets a blank for the escape, and is cut at
// the service type to "Salon TV".
std::string ad_temizle(std::string_view girdi) {
    std::string s(girdi.substr(0, 1024));
    while (!s.empty() && s.back() == '.') s.pop_back();
    for (std::size_t i = 0; (i = s.find("\\032", i)) != std::string::npos; ++i) s.replace(i, 4, " ");
    if (auto i = hizmet_turu_basi(s); i != std::string::npos) s.resize(i);
    // One pass in this order: "x.home.local" loses both endings, while "x.local.home" loses only
    // the last.
    for (std::string_view son : {".local", ".lan", ".home"})
        if (kucuk_harf_sonu(s, son)) s.resize(s.size() - son.size());
    std::size_t n = s.size();
    while (n > 0 && kucuk_onaltilik(s[n - 1])) --n;
    // Drops an appended identifier of 12 or more lower-case hex digits with its separator:
    // "Chromecast-0123456789ab" becomes "Chromecast". Testing n > 0 first keeps s[n - 1] in range
    // when the whole name is hex; the check at the end deals with that case.
    if (s.size() - n >= 12 && n > 0 && (s[n - 1] == '-' || s[n - 1] == '_')) s.resize(n - 1);
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    std::string kisa = utf8_kes(bosluk_kirp(s), 40);
    // Cutting may leave a blank at the end again.
    kisa = std::string(bosluk_kirp(kisa));
    const auto hane = std::count_if(kisa.begin(), kisa.end(), onaltilik);
    const bool rastgele = std::all_of(kisa.begin(), kisa.end(), [](char c) { return onaltilik(c) || c == '-'; });
    // Hex digits and hyphens alone, as in a UUID, give no name. The minimum of 12 digits lets
    // short words such as "cafe" through.
    if (rastgele && hane >= 12) return {};
    return kisa;
}

// A telling name wins; otherwise vendor plus kind, then the barren name itself, then a fixed text.
std::string gorunen_ad(std::string_view ad, std::string_view tur, std::string_view ureten) {
    const std::string_view adk = bosluk_kirp(ad);
    const bool kisir = KISIR_ADLAR.count(kucuk(adk)) > 0;
    if (!adk.empty() && !kisir) return std::string(adk);
    // Only the first word of the vendor is shown, so "Raspberry Pi" with no known kind gives
    // "Raspberry cihazı".
    std::string_view marka = ureten.substr(0, ureten.find(','));
    marka = marka.substr(0, marka.find(' '));
    std::string_view tur_sozu = tur == "tv" ? "TV"
                                : tur == "telefon" ? "telefon"
                                : tur == "yazici" ? "yazıcı"
                                : tur == "yonlendirici" ? "modem"
                                                        : "cihazı";
    if (!marka.empty()) return std::string(marka) + " " + std::string(tur_sozu);
    // "android" with kind "telefon" shows as "android (telefon)"; without a known kind the name
    // stands alone.
    if (kisir) return tur_sozu == "cihazı" ? std::string(adk) : std::string(adk) + " (" + std::string(tur_sozu) + ")";
    return "Bilinmeyen cihaz";
}

std::string tur_tahmini(const std::vector<std::string>& hizmetler, const std::vector<std::string>& st,
                        std::string_view ad, std::string_view model, std::string_view ureten) {
    // A service key with a kind decides at once; the word searches below are reached only without
    // one.
    for (const auto& a : hizmetler)
        for (const auto& h : HIZMET_ETIKETLERI)
            if (h.anahtar == a && !h.tur.empty()) return std::string(h.tur);
    std::string hedefler;
    for (const auto& s : st) hedefler += kucuk(s) + " ";
    // The blanks between the fields keep a search word from forming across two of them.
    const std::string metin = kucuk(std::string(ad) + " " + std::string(model) + " " + std::string(ureten));
    auto icinde = [](const std::string& s, std::initializer_list<std::string_view> sozler) {
        return std::any_of(sozler.begin(), sozler.end(), [&s](std::string_view w) { return s.find(w) != std::string::npos; });
    };
    // Must come before the phone test: "Android TV" also contains "android".
    if (icinde(hedefler, {"dial", "mediarenderer"}) || icinde(metin, {"tv"})) return "tv";
    if (icinde(hedefler, {"internetgatewaydevice", "wfadevice"})) return "yonlendirici";
    if (icinde(metin, {"iphone", "ipad", "android", "phone", "galaxy", "redmi"})) return "telefon";
    if (icinde(metin, {"printer", "yazıcı"})) return "yazici";
    return "bilinmiyor";
}

void ssdp_yanitini_oku(std::string_view metin, SsdpYaniti& y) {
    const std::string t = utf8_onar(metin.substr(0, 4096));
    std::size_t bas = 0;
    while (bas < t.size()) {
        std::size_t son = t.find('\n', bas);
        if (son == std::string::npos) son = t.size();
        const std::string_view satir(t.data() + bas, son - bas);
        bas = son + 1;
        // Split at the first colon only, so those inside a URL stay in the value. The status line
        // has none and is skipped.
        const auto iki_nokta = satir.find(':');
        if (iki_nokta == std::string_view::npos) continue;
        const std::string ad = kucuk(bosluk_kirp(satir.substr(0, iki_nokta)));
        const std::string deger = utf8_kes(bosluk_kirp(satir.substr(iki_nokta + 1)), SSDP_DEGER_SINIRI);
        // Once the set is full, further search targets are dropped. An empty LOCATION or SERVER
        // leaves its field open for a later line.
        if (ad == "st" && !deger.empty() && y.st.size() < SSDP_ST_SINIRI) y.st.insert(deger);
        else if (ad == "location" && y.konum.empty()) y.konum = deger;
        else if (ad == "server" && y.sunucu.empty()) y.sunucu = deger;
    }
}

std::optional<std::string> ssdp_sunucusu(std::string_view metin) {
    std::size_t bas = 0;
    while (bas < metin.size()) {
        std::size_t son = metin.find('\n', bas);
        if (son == std::string_view::npos) son = metin.size();
        const auto satir = metin.substr(bas, son - bas);
        bas = son + 1;
        // The name must start the line and touch its colon, which is stricter than
        // ssdp_yanitini_oku. A header without a value gives empty text, not nullopt.
        if (satir.size() >= 7 && kucuk(satir.substr(0, 7)) == "server:")
            return utf8_kes(bosluk_kirp(satir.substr(7)), SSDP_DEGER_SINIRI);
    }
    return std::nullopt;
}

std::map<std::string, std::string> tanim_oku(std::string_view belge) {
    const std::string metin = utf8_onar(belge);
    std::map<std::string, std::string> sonuc;
    // A plain text search rather than XML parsing: the first exact opening tag wins, and one with
    // attributes is not found.
    for (const auto& [oge, anahtar] : std::vector<std::pair<std::string, std::string>>{
             {"friendlyName", "ad"}, {"manufacturer", "uretici"}, {"modelName", "model"}, {"deviceType", "tur"}}) {
        std::string deger;
        const std::string ac = "<" + oge + ">", kapa = "</" + oge + ">";
        if (auto i = metin.find(ac); i != std::string::npos) {
            i += ac.size();
            if (auto j = metin.find(kapa, i); j != std::string::npos)
                deger = utf8_kes(bosluk_kirp(varliklari_coz(metin.substr(i, std::min<std::size_t>(j - i, 4096)))), 60);
        }
        // Stored even when nothing was found, so the result has all four keys.
        sonuc[anahtar] = deger;
    }
    return sonuc;
}

bool tanim_adresi_uygun(std::string_view adres, std::string_view ip) {
    constexpr std::string_view ON = "http://";
    if (adres.size() > 512 || !adres.starts_with(ON)) return false;
    // Blanks, control characters and non-ASCII bytes are refused here, which also means isdigit
    // below gets only values it is defined for.
    for (char c : adres)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '\\') return false;
    std::string_view kalan = adres.substr(ON.size());
    const auto yol = kalan.find_first_of("/?#");
    const std::string_view yetki = kalan.substr(0, yol);
    // The host part must end at a '/' or at the end of the text; a query or fragment directly
    // after it is refused.
    if (yol != std::string_view::npos && kalan[yol] != '/') return false;
    std::string_view konak = yetki;
    if (const auto iki = yetki.find(':'); iki != std::string_view::npos) {
        konak = yetki.substr(0, iki);
        const auto port = yetki.substr(iki + 1);
        // At most five digits, so stoi cannot overflow; 99999 gets this far and fails the range
        // test.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
        const int p = std::stoi(std::string(port));
        if (p < 1 || p > 65535) return false;
    }
    // Compared as exact text, so user information before the host or another spelling of the
    // address fails. Without the empty test, a URL with no host would match an empty `ip`.
    return !ip.empty() && konak == ip;
}

std::string sorgusuz(std::string_view adres) { return std::string(adres.substr(0, adres.find_first_of("?#"))); }

}  // namespace morvanta::tarama
