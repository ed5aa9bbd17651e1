#include "guvenlik/imza_bellegi.h"

#include "guvenlik/guvenlik.h"

#include <cmath>

namespace morvanta::guvenlik {

ImzaBellegi::ImzaBellegi(int pencere, std::size_t en_cok) : pencere_(pencere), en_cok_(en_cok) {}

void ImzaBellegi::temizle_(double simdi) {
    while (!sirali_.empty() && sirali_.begin()->first < simdi) {
        degerler_.erase(sirali_.begin()->second);
        sirali_.erase(sirali_.begin());
    }
}

bool ImzaBellegi::ilk_kez(const Imza& imza, double simdi) {
    if (!std::isfinite(simdi)) return false;
    // The check refuses the signature once the clock is past t + window + 1
    // (whole seconds); until then it must stay here.
    const double unut = static_cast<double>(imza.t) + pencere_ + 1;
    KilitTut l(kilit_);
    temizle_(simdi);
    if (degerler_.contains(imza.v) || degerler_.size() >= en_cok_) return false;
    degerler_.emplace(imza.v, unut);
    sirali_.emplace(unut, imza.v);
    return true;
}

std::size_t ImzaBellegi::boy() const {
    KilitTut l(kilit_);
    return degerler_.size();
}

}  // namespace morvanta::guvenlik
