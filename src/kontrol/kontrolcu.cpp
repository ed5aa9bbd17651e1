/*
 * Turns a viewer's messages into desktop input. uygula() picks a handler by the message's "t" and
 * checks the fields it needs; the injecting handlers pass the desktop's answer through sonuc_(),
 * which keeps the state engelli() reports. Presses and releases are noted under kilit_ before the
 * desktop is called, so serbest() can later lift whatever is still down.
 */
#include "kontrol/kontrolcu.h"

#include "cekirdek/utf8.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace morvanta::kontrol {
namespace {

const std::map<std::string_view, int>& sabit_tuslar() {
    static const std::map<std::string_view, int> t = {
        {"Enter", 13},        {"NumpadEnter", 13},   {"Escape", 27},         {"Backspace", 8},
        {"Tab", 9},           {"Space", 32},         {"CapsLock", 20},       {"NumLock", 144},
        {"ScrollLock", 145},  {"PrintScreen", 44},   {"Pause", 19},          {"ArrowLeft", 37},
        {"ArrowUp", 38},      {"ArrowRight", 39},    {"ArrowDown", 40},      {"Home", 36},
        {"End", 35},          {"PageUp", 33},        {"PageDown", 34},       {"Insert", 45},
        {"Delete", 46},       {"ShiftLeft", 160},    {"ShiftRight", 161},    {"ControlLeft", 162},
        {"ControlRight", 163}, {"AltLeft", 164},     {"AltRight", 165},      {"MetaLeft", 91},
        {"MetaRight", 92},    {"ContextMenu", 93},   {"Semicolon", 186},     {"Equal", 187},
        {"Comma", 188},       {"Minus", 189},        {"Period", 190},        {"Slash", 191},
        {"Backquote", 192},   {"BracketLeft", 219},  {"Backslash", 220},     {"BracketRight", 221},
        {"Quote", 222},       {"IntlBackslash", 226}, {"IntlRo", 193},       {"IntlYen", 255},
        {"NumpadMultiply", 106}, {"NumpadAdd", 107}, {"NumpadSubtract", 109}, {"NumpadDecimal", 110},
        {"NumpadDivide", 111},
    };
    return t;
}

// Enter and NumpadEnter share code 13 in the table above, so this list is what tells them apart
// when the key is sent.
constexpr std::string_view GENISLETILMIS[] = {
    "End",      "Home",      "Delete",       "Insert",    "PageUp",      "PageDown",
    "ArrowUp",  "ArrowDown", "ArrowLeft",    "ArrowRight", "AltRight",   "ControlRight",
    "MetaLeft", "MetaRight", "ContextMenu",  "NumpadEnter", "PrintScreen", "NumpadDivide"};

bool rakam(char c) { return c >= '0' && c <= '9'; }

// A member read as a floating-point number: absent when missing or not a
// number.
std::optional<double> sayi(const Json& j, const char* ad) {
    const auto it = j.find(ad);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

std::optional<int> tus_kodu(std::string_view ad) {
    // Names outside the fixed table are computed: "Digit7" gives 48 + 7 = 55, "Numpad3" gives 96 +
    // 3 = 99, "KeyC" gives 65 + 2 = 67. The exact length checks keep longer names with the same
    // prefix out.
    if (const auto it = sabit_tuslar().find(ad); it != sabit_tuslar().end()) return it->second;
    if (ad.size() == 6 && ad.starts_with("Digit") && rakam(ad[5])) return 48 + (ad[5] - '0');
    if (ad.size() == 7 && ad.starts_with("Numpad") && rakam(ad[6])) return 96 + (ad[6] - '0');
    if (ad.size() == 4 && ad.starts_with("Key") && ad[3] >= 'A' && ad[3] <= 'Z') return 65 + (ad[3] - 'A');
    // At most two digits reach stoi, so it cannot overflow, and a leading zero is refused. "F12"
    // gives 111 + 12 = 123, while "F25" falls through to absent.
    if ((ad.size() == 2 || ad.size() == 3) && ad[0] == 'F' && rakam(ad[1]) && ad[1] != '0' &&
        (ad.size() == 2 || rakam(ad[2]))) {
        const int n = std::stoi(std::string(ad.substr(1)));
        if (n >= 1 && n <= 24) return 111 + n;
    }
    return std::nullopt;
}

bool genisletilmis(std::string_view ad) {
    return std::find(std::begin(GENISLETILMIS), std::end(GENISLETILMIS), ad) != std::end(GENISLETILMIS);
}

Kontrolcu::Kontrolcu(platform::Girdi& girdi, platform::Pano* pano, AlanVeren alan_veren, Gunluk gunluk)
    : girdi_(girdi), pano_(pano), alan_veren_(std::move(alan_veren)), gunluk_(std::move(gunluk)) {}

// Any outcome other than engelli clears the flag, including other failures. The releases sent by
// serbest() do not pass through here and leave it unchanged.
bool Kontrolcu::sonuc_(platform::Gonderim g) {
    engelli_.store(g == platform::Gonderim::engelli);
    return g == platform::Gonderim::tamam;
}

platform::Nokta Kontrolcu::nokta(double ox, double oy) {
    const platform::Alan m = girdi_.masaustu();
    std::array<int, 4> a{m.left, m.top, m.width, m.height};
    // The whole desktop stands in when there is no callback, when it throws, or when it reports
    // nothing or an area without width or height.
    if (alan_veren_) {
        try {
            if (auto p = alan_veren_(); p && (*p)[2] > 0 && (*p)[3] > 0) a = *p;
        } catch (...) {
            // the whole desktop, then
        }
    }
    // The last pixel of the area for 1.0: a click at the right edge of the
    // picture stays on the shared window or monitor.
    auto eksen = [](double oran, int bas, int uzunluk) {
        // NaN would pass through clamp and make the cast to int undefined, so non-finite input
        // becomes 0 first. With a start of 100 and a length of 1920, 0.5 gives 100 + 960 = 1060,
        // and 1.0 gives 100 + 1919 = 2019.
        const double o = std::clamp(std::isfinite(oran) ? oran : 0.0, 0.0, 1.0);
        const int n = std::max(1, uzunluk);
        return bas + std::min(n - 1, static_cast<int>(std::floor(o * n)));
    };
    platform::Nokta p{eksen(ox, a[0], a[2]), eksen(oy, a[1], a[3])};
    // Never off the desktop, even when the area reported is stale.
    if (m.width > 0 && m.height > 0) {
        p.x = std::clamp(p.x, m.left, m.left + m.width - 1);
        p.y = std::clamp(p.y, m.top, m.top + m.height - 1);
    }
    return p;
}

bool Kontrolcu::fare_git(double ox, double oy) {
    // nokta() would turn a non-finite fraction into the left or top edge; refusing it here keeps
    // the pointer where it is.
    if (!std::isfinite(ox) || !std::isfinite(oy)) return false;
    const platform::Nokta p = nokta(ox, oy);
    return sonuc_(girdi_.git(p.x, p.y));
}

bool Kontrolcu::dugme_(int dugme, bool basili, std::optional<double> ox, std::optional<double> oy) {
    if (dugme < 0 || dugme > 2) return false;
    // A press whose move failed is dropped, so it cannot click at the old position. A release goes
    // on regardless, or the button would stay down. With only one coordinate given, no move is
    // tried.
    if (ox && oy && !fare_git(*ox, *oy) && basili) return false;
    {
        // Noted before the injection and kept even if that fails: serbest() may then send a
        // release too many, but never misses a press. The lock ends with this block, so a slow
        // desktop does not hold it.
        KilitTut l(kilit_);
        if (basili) basili_fare_.insert(dugme);
        else basili_fare_.erase(dugme);
    }
    return sonuc_(girdi_.dugme(dugme, basili));
}

bool Kontrolcu::fare_bas(int dugme, std::optional<double> ox, std::optional<double> oy) {
    return dugme_(dugme, true, ox, oy);
}

bool Kontrolcu::fare_birak(int dugme, std::optional<double> ox, std::optional<double> oy) {
    return dugme_(dugme, false, ox, oy);
}

bool Kontrolcu::teker(double dikey, double yatay) {
    if (!std::isfinite(dikey) || !std::isfinite(yatay)) return false;
    // The browser's positive amount scrolls down; Windows' scrolls up.
    auto birim = [](double m) {
        // The clamp keeps both the cast and the later negation within int. An amount of 0.25 gives
        // 30, a quarter notch; 0.004 gives 0.48, which rounds to 0, and if both axes end at 0
        // nothing is sent.
        const double v = std::clamp(m * TEKER_ADIMI, -1e6, 1e6);
        return static_cast<int>(std::nearbyint(v));
    };
    const int d = -birim(dikey), y = birim(yatay);
    if (!d && !y) return false;
    return sonuc_(girdi_.teker(d, y));
}

bool Kontrolcu::metin_yaz(std::string_view metin) {
    std::u32string k;
    for (std::size_t i = 0; i < metin.size() && k.size() < METIN_SINIRI;) {
        const Karakter c = utf8_oku(metin, i);
        // Advances at least one byte even if the decoder reports length 0, so bad input cannot
        // loop forever. Invalid sequences are skipped and do not count toward METIN_SINIRI; text
        // beyond the limit is dropped.
        i += std::max<std::size_t>(1, c.uzunluk);
        if (c.gecerli) k.push_back(c.kod);
    }
    if (k.empty()) return false;
    return sonuc_(girdi_.yazi(k));
}

bool Kontrolcu::tus(std::string_view kod, bool basili) {
    const auto vk = tus_kodu(kod);
    if (!vk) return false;
    {
        // The name is stored rather than the code, because serbest() needs it to work out the
        // extended flag again. Repeated presses of a held key are sent each time but leave one
        // entry, so one release ends them.
        KilitTut l(kilit_);
        if (basili) basili_tus_.emplace(kod);
        else basili_tus_.erase(std::string(kod));
    }
    return sonuc_(girdi_.tus(*vk, genisletilmis(kod), basili));
}

int Kontrolcu::serbest() {
    std::set<std::string> tuslar;
    std::set<int> dugmeler;
    {
        KilitTut l(kilit_);
        // Swapping empties the sets in one step, so a second caller finds nothing left to release
        // and the desktop calls below run without the lock. The count returned is of tracked
        // entries, whether or not the desktop accepted each release.
        std::swap(tuslar, basili_tus_);
        std::swap(dugmeler, basili_fare_);
    }
    for (const auto& t : tuslar)
        if (auto vk = tus_kodu(t)) girdi_.tus(*vk, genisletilmis(t), false);
    for (int d : dugmeler) girdi_.dugme(d, false);
    return static_cast<int>(tuslar.size() + dugmeler.size());
}

bool Kontrolcu::uygula(const Json& m) {
    if (!girdi_.acik() || !m.is_object()) return false;
    const std::string t = json::metin(m, "t");
    if (t == "fare") {
        const auto x = sayi(m, "x"), y = sayi(m, "y");
        return x && y && fare_git(*x, *y);
    }
    if (t == "bas" || t == "birak") {
        int d = 0;
        // A missing "d" means button 0, but one that is not an integer refuses the message.
        if (const auto it = m.find("d"); it != m.end()) {
            if (!it->is_number_integer()) return false;
            // Clamped before narrowing: 4294967296 cast straight to int would wrap to 0, a valid
            // button. Here it becomes 3, which dugme_() refuses.
            d = static_cast<int>(std::clamp<long long>(it->get<long long>(), -1, 3));
        }
        const auto x = sayi(m, "x"), y = sayi(m, "y");
        if (!x || !y) return false;
        return t == "bas" ? fare_bas(d, x, y) : fare_birak(d, x, y);
    }
    if (t == "teker") {
        // A missing axis counts as no movement, while one present with a non-numeric value refuses
        // the whole message.
        const auto ya = [&](const char* ad) -> std::optional<double> {
            if (!m.contains(ad)) return 0.0;
            return sayi(m, ad);
        };
        const auto dy = ya("dy"), dx = ya("dx");
        return dy && dx && teker(*dy, *dx);
    }
    if (t == "metin") {
        const auto it = m.find("m");
        return it != m.end() && it->is_string() && metin_yaz(it->get_ref<const std::string&>());
    }
    if (t == "tus") {
        const auto k = m.find("k");
        const auto b = m.find("b");
        if (k == m.end() || !k->is_string()) return false;
        // Only true or a nonzero number presses; a missing "b" or one of another type releases.
        const bool basili = b != m.end() && (b->is_boolean() ? b->get<bool>() : b->is_number() && *b != 0);
        return tus(k->get_ref<const std::string&>(), basili);
    }
    if (t == "pano") {
        const auto it = m.find("m");
        return it != m.end() && it->is_string() && pano_yaz(it->get_ref<const std::string&>());
    }
    return false;
}

std::string Kontrolcu::pano_oku() {
    // Having no clipboard, an empty one and a failed read all look the same to the caller: an
    // empty string.
    if (!pano_) return {};
    try {
        return utf8_onar(pano_->oku(PANO_OKUMA_SINIRI));
    } catch (const std::exception&) {
        return {};
    }
}

bool Kontrolcu::pano_yaz(std::string_view metin) {
    if (!pano_) return false;
    try {
        return pano_->yaz(utf8_kes(metin, PANO_SINIRI));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace morvanta::kontrol
