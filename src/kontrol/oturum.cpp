/*
 * Keeps at most one holder of control and passes only that viewer's messages to Kontrolcu, limited
 * by a token bucket. Methods that change the holder or inject input take sira_ first and keep it
 * through the desktop calls; kilit_ covers just the fields, so it is free again before the desktop
 * is touched.
 */
#include "kontrol/oturum.h"

#include "cekirdek/utf8.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvanta::kontrol {
namespace {

constexpr const char* VARSAYILAN_AD = "Uzak kullanıcı";

std::string birakilan(int n) { return n > 0 ? " (" + std::to_string(n) + " tuş bırakıldı)" : ""; }

// A message that only lets go of something: never dropped by the rate
// limit, or a key could stay down until the session ends.
bool birakma_mi(const Json& m) {
    const std::string t = json::metin(m, "t");
    if (t == "birak") return true;
    if (t != "tus") return false;
    const auto b = m.find("b");
    // Missing, null, false and 0 all count as a release, as they do in Kontrolcu::uygula().
    return b == m.end() || b->is_null() || *b == false || *b == 0;
}

}  // namespace

Oturum::Oturum(Kontrolcu& kontrolcu, const Saat& saat, Gunluk gunluk)
    : kontrolcu_(kontrolcu), saat_(saat), gunluk_(std::move(gunluk)) {}

bool Oturum::acik() {
    KilitTut l(kilit_);
    return !izleyici_.empty();
}

bool Oturum::baslat(const std::string& izleyici, const std::string& ad) {
    KilitTut s(sira_);
    std::string onceki, onceki_ad, yeni_ad;
    {
        KilitTut l(kilit_);
        onceki = izleyici_;
        onceki_ad = ad_;
        izleyici_ = izleyici;
        ad_ = ad.empty() ? VARSAYILAN_AD : utf8_kes(ad, 40);
        yeni_ad = ad_;
        baslangic_ = saat_.duvar();
        kova_ = KOVA;
        kova_zamani_ = saat_.monoton();
    }
    // The same viewer starting again keeps its pressed keys, though its timer and bucket have been
    // reset above.
    if (!onceki.empty() && onceki != izleyici) {
        const int n = kontrolcu_.serbest();
        gunluk_("  ~ Uzaktan kontrol devralindi: " + onceki_ad + " -> " + yeni_ad + birakilan(n));
    }
    gunluk_("  + Uzaktan kontrol   : " + yeni_ad + " basladi");
    return true;
}

std::optional<std::string> Oturum::sonlandir(const std::optional<std::string>& izleyici) {
    KilitTut s(sira_);
    std::string v, ad;
    {
        KilitTut l(kilit_);
        // Without an id any holder is ended; with one, a viewer that has already lost control
        // cannot end its successor's.
        if (izleyici_.empty() || (izleyici && *izleyici != izleyici_)) return std::nullopt;
        v = std::exchange(izleyici_, {});
        ad = std::exchange(ad_, {});
        baslangic_ = 0;
    }
    const int n = kontrolcu_.serbest();
    gunluk_("  - Uzaktan kontrol   : " + ad + " bitti" + birakilan(n));
    return v;
}

bool Oturum::bitir(const std::optional<std::string>& izleyici) { return sonlandir(izleyici).has_value(); }

bool Oturum::izinli_mi(const std::string& izleyici) {
    KilitTut l(kilit_);
    return !izleyici.empty() && izleyici == izleyici_;
}

Json Oturum::durum() {
    KilitTut l(kilit_);
    if (izleyici_.empty()) return Json{{"acik", false}};
    // The wall clock can be set back during a session, so a negative duration shows as 0.
    const auto sure = static_cast<long long>(std::floor(std::max(0.0, saat_.duvar() - baslangic_)));
    return Json{{"acik", true}, {"ad", ad_}, {"sure", sure}};
}

bool Oturum::uygula(const std::string& izleyici, const Json& mesaj) {
    KilitTut s(sira_);
    {
        KilitTut l(kilit_);
        if (izleyici.empty() || izleyici != izleyici_) return false;
        const double simdi = saat_.monoton();
        // Refills by elapsed time up to the cap: a pause of 0.1 s gives back 25 messages, and 2 s
        // fills an empty bucket.
        kova_ = std::min(KOVA, kova_ + std::max(0.0, simdi - kova_zamani_) * HIZ);
        kova_zamani_ = simdi;
        if (kova_ < 1.0 && !birakma_mi(mesaj)) return false;
        // A release let through on an empty bucket stops at 0 instead of building a debt that
        // would delay later input.
        kova_ = std::max(0.0, kova_ - 1.0);
    }
    // Under sira_: control cannot pass on, and release what this presses,
    // while the desktop performs it.
    return kontrolcu_.uygula(mesaj);
}

}  // namespace morvanta::kontrol
