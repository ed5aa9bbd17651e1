#include "ag/katilim.h"

#include "ayarlar/ayarlar.h"
#include "guvenlik/kripto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace morvanta {

// The stored record as far as it can be used; anything malformed is no code.
struct Katilim::Kayit {
    std::string kod;
    double bitis = 0;
    long long kalan = 0;

    static std::optional<Kayit> oku(const Json& j) {
        if (!j.is_object()) return std::nullopt;
        const auto kod = j.find("kod");
        const auto bitis = j.find("bitis");
        const auto kalan = j.find("kalan");
        // An empty code must not count as one: kod_duzelt turns input without letters or digits
        // into an empty text, which would then match.
        if (kod == j.end() || !kod->is_string() || kod->get_ref<const std::string&>().empty()) return std::nullopt;
        if (bitis == j.end() || !bitis->is_number() || !std::isfinite(bitis->get<double>())) return std::nullopt;
        if (kalan == j.end() || !kalan->is_number_integer()) return std::nullopt;
        Kayit k{kod->get<std::string>(), bitis->get<double>(), 0};
        // Unsigned values beyond long long read as the largest one.
        k.kalan = kalan->is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                                    kalan->get<std::uint64_t>(), INT64_MAX))
                                              : kalan->get<long long>();
        return k;
    }
    Json json() const { return Json{{"kod", kod}, {"bitis", bitis}, {"kalan", kalan}}; }
};

namespace {

// A number, or text that holds nothing but one (blanks around allowed).
std::optional<double> sayiya(const Json& j) {
    std::optional<double> s;
    if (j.is_number()) {
        s = j.get<double>();
    } else if (j.is_string()) {
        std::string_view t = j.get_ref<const std::string&>();
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        double d = 0;
        const auto [son, hata] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (t.empty() || hata != std::errc() || son != t.data() + t.size()) return std::nullopt;
        s = d;
    }
    // std::from_chars also reads "nan" and "inf". Infinity may pass because uret clamps it; NaN
    // has no place in a range.
    if (!s || std::isnan(*s)) return std::nullopt;
    return s;
}

}  // namespace

Katilim::Katilim(Ayarlar& ayarlar, const Saat& saat, Gunluk gunluk)
    : ayarlar_(ayarlar), saat_(saat), gunluk_(std::move(gunluk)) {
    // An empty logger is replaced by one that does nothing, so later calls need no check.
    if (!gunluk_) gunluk_ = [](const std::string&) {};
}

std::string Katilim::kod_uret() {
    std::string kod;
    for (int g = 0; g < KOD_UZUNLUK; ++g) {
        if (g) kod += '-';
        for (int i = 0; i < 4; ++i) kod += ABECE[kripto::rastgele_sayi(ABECE.size())];
    }
    return kod;
}

// ASCII only; other bytes are dropped. "abcd efgh2" becomes "ABCD-EFGH-2", grouped as kod_uret
// does it, so gecerli_ can compare the two directly.
std::string Katilim::kod_duzelt(std::string_view yazilan) {
    std::string duz;
    for (char c : yazilan) {
        if (c >= 'a' && c <= 'z') duz += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) duz += c;
    }
    std::string kod;
    for (std::size_t i = 0; i < duz.size(); i += 4) {
        if (i) kod += '-';
        kod.append(duz, i, 4);
    }
    return kod;
}

Json Katilim::uret(const Json& sure_degeri, const Json& adet_degeri) {
    double sure = VARSAYILAN_SURE;
    long long adet = VARSAYILAN_ADET;
    const auto s = sayiya(sure_degeri);
    const auto a = sayiya(adet_degeri);
    // A count is a whole number: text such as "2.5" does not convert.
    const bool adet_tam = a && (adet_degeri.is_number() || *a == std::trunc(*a));
    if (s && a && adet_tam) {
        sure = std::clamp(*s, EN_KISA_SURE, EN_UZUN_SURE);
        // Clamped while still a double, since casting a huge value such as 1e300 to long long is
        // undefined. The number 2.5 gives 2; the text "2.5" gives both defaults, 3600 s and 50.
        adet = static_cast<long long>(std::clamp(std::trunc(*a), double(EN_AZ_ADET), double(EN_COK_ADET)));
    }
    // Expiry is a wall-clock time, which still means something after a restart, unlike a monotonic
    // reading.
    Kayit k{kod_uret(), saat_.duvar() + sure, adet};
    {
        KilitTut l(kilit_);
        ayarlar_.katilim_yaz(k.json());
    }
    kaydet_();
    gunluk_("  * Katilim kodu uretildi: " + std::to_string(adet) + " makine, " +
            std::to_string(static_cast<long long>(sure / 60)) + " dakika");
    return k.json();
}

Json Katilim::durum() const {
    const auto k = Kayit::oku(ayarlar_.katilim());
    if (!k || k->kalan <= 0) return Json{{"acik", false}};
    // Far futures (an edited file) are held to a number that fits.
    const double kalan_sure = std::trunc(std::min(k->bitis - saat_.duvar(), 1e15));
    // The fraction is cut first, so with 0.4 s left the code is shown as closed.
    if (kalan_sure <= 0) return Json{{"acik", false}};
    return Json{{"acik", true}, {"kod", k->kod}, {"kalan", k->kalan}, {"kalan_sure", static_cast<long long>(kalan_sure)}};
}

bool Katilim::iptal() {
    {
        KilitTut l(kilit_);
        ayarlar_.katilim_yaz(Json::object());
    }
    kaydet_();
    gunluk_("  * Katilim kodu iptal edildi");
    return true;
}

bool Katilim::gecerli_(const Kayit& k, std::string_view kod) const {
    if (k.kalan <= 0 || !(k.bitis > saat_.duvar())) return false;
    return kripto::esit(kod_duzelt(kod), k.kod);
}

bool Katilim::gecerli_mi(std::string_view kod) const {
    // No lock: the answer can be outdated by the time it is used, so spending goes through kullan,
    // which checks again.
    const auto k = Kayit::oku(ayarlar_.katilim());
    return k && gecerli_(*k, kod);
}

bool Katilim::kullan(std::string_view kod) {
    return kanitla([&](const std::string& kayitli) { return kripto::esit(kod_duzelt(kod), kayitli); }).has_value();
}

std::optional<std::string> Katilim::kanitla(const std::function<bool(const std::string& kod)>& kanit) {
    long long kalan = 0;
    std::string kod;
    {
        KilitTut l(kilit_);
        Json kayit = ayarlar_.katilim();
        const auto k = Kayit::oku(kayit);
        if (!k || k->kalan <= 0 || !(k->bitis > saat_.duvar()) || !kanit(k->kod)) return std::nullopt;
        kod = k->kod;
        kalan = std::max(0LL, k->kalan - 1);
        kayit["kalan"] = kalan;  // other members stay as they were
        ayarlar_.katilim_yaz(kayit);
    }
    kaydet_();
    gunluk_("  + Katilim kodu kullanildi (" + std::to_string(kalan) + " kaldi)");
    return kod;
}

void Katilim::kaydet_() {
    // Caught here so that a use already spent or a code already issued still counts for the
    // caller.
    try {
        ayarlar_.kaydet();
    } catch (const std::exception& e) {
        gunluk_(std::string("  ! Ayarlar kaydedilemedi (") + e.what() + ")");
    }
}

}  // namespace morvanta
