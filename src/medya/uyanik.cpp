#include "medya/uyanik.h"

#include <utility>

namespace morvanta::medya {

Uyanik::Uyanik(platform::EkranUyanik* ekran, Gunluk gunluk) : ekran_(ekran), gunluk_(std::move(gunluk)) {}

bool Uyanik::acik() {
    KilitTut l(kilit_);
    return acik_;
}

// A refusal is logged once; the flag follows the requests all the same, so
// nothing is retried every period until the state changes.
bool Uyanik::soyle_(bool uyanik) {
    if (!ekran_) return false;
    std::string hata;
    try {
        if (ekran_->ayarla(uyanik)) return true;
        hata = "masaustu reddetti";
    } catch (const std::exception& e) {
        hata = e.what();
    }
    if (!uyardi_) gunluk_("  ! Ekran uyanik tutulamadi (" + hata + ")");
    uyardi_ = true;
    return false;
}

bool Uyanik::ac() {
    KilitTut l(kilit_);
    if (acik_) return false;
    acik_ = true;
    if (soyle_(true)) gunluk_("  * Ekran uyanik tutuluyor (yayin suruyor)");
    return true;
}

bool Uyanik::kapat() {
    KilitTut l(kilit_);
    if (!acik_) return false;
    acik_ = false;
    soyle_(false);
    return true;
}

}  // namespace morvanta::medya
