#pragma once
// A lock screen that only records what it was asked, for the station's tests.
#include "platform/kilit_ekrani.h"

#include <mutex>
#include <string>
#include <vector>

namespace morvanta::test {

class SahteKilit final : public platform::KilitEkrani {
public:
    bool goster(const std::string& baslik, const std::string& mesaj, const std::string& alt_yazi, double) override {
        std::lock_guard l(m);
        ++gosterim;
        if (basarisiz) return false;
        if (basarisiz_kalan > 0) {  // another program holds the keyboard for a while
            --basarisiz_kalan;
            return false;
        }
        this->baslik = baslik;
        this->mesaj = mesaj;
        this->alt_yazi = alt_yazi;
        acik_ = true;
        return true;
    }
    void yazi_guncelle(const std::optional<std::string>& m2, const std::optional<std::string>& a) override {
        std::lock_guard l(m);
        if (m2) mesaj = *m2;
        if (a) alt_yazi = *a;
    }
    bool kapat() override {
        std::lock_guard l(m);
        acik_ = false;
        return true;
    }
    bool acik() const override {
        std::lock_guard l(m);
        return acik_;
    }
    // Someone at the station typed a PIN into the lock's field.
    std::pair<bool, std::string> pin_gir(const std::string& pin) {
        auto sonuc = pin_sor ? pin_sor(pin) : std::pair<bool, std::string>{false, "PIN doğrulanamadı"};
        if (sonuc.first) kendiliginden_kapan(Acilis::pin);
        return sonuc;
    }
    // The window went away without being asked (its longest duration, a lost display).
    void kendiliginden_kapan(Acilis a) {
        {
            std::lock_guard l(m);
            acik_ = false;
        }
        if (acilinca) acilinca(a);
    }

    mutable std::mutex m;
    bool basarisiz = false;
    int basarisiz_kalan = 0;  // the next this many shows fail
    int gosterim = 0;
    std::string baslik, mesaj, alt_yazi;

private:
    bool acik_ = false;
};

}  // namespace morvanta::test
