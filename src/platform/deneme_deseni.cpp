// The picture for machines without a display: clearly labelled, and moving,
// so a viewer can tell a live stream from a frozen one.
#include "cekirdek/utf8.h"
#include "platform/ekran.h"
#include "platform/tuval.h"

#include <chrono>
#include <ctime>

namespace morvanta::platform {

namespace {

constexpr int EN = 1280, BOY = 720;
constexpr auto ARALIK = std::chrono::milliseconds(50);

class DenemeDeseni : public ArkaUc {
public:
    explicit DenemeDeseni(const std::string& makine_adi) : makine_(utf8_onar(makine_adi)) {}

    std::string ad() const override { return "Deneme deseni (ekran yok)"; }
    std::pair<int, int> boyut() const override { return {EN, BOY}; }
    std::pair<int, int> kaynak() const override { return {0, 0}; }

    KareP al() override {
        try {
            if (sayac_ > 0 && std::chrono::steady_clock::now() - son_ < ARALIK) return nullptr;
            KareP k = ciz(sayac_++);
            son_ = std::chrono::steady_clock::now();  // the first one may wait for the fonts
            return k;
        } catch (...) {
            return nullptr;  // a picture we cannot draw is simply not sent
        }
    }

    void kapat() noexcept override {}

private:
    KareP ciz(unsigned long n) const {
        auto k = std::make_shared<Kare>(EN, BOY);
        Tuval tuval(*k);
        cairo_t* cr = tuval.cr();

        cairo_set_source_rgb(cr, 0.09, 0.11, 0.16);
        cairo_paint(cr);
        // Colour bars, the classic way to check a picture's colours.
        const double renkler[][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
        const double bant = EN / 7.0;
        for (int i = 0; i < 7; ++i) {
            cairo_set_source_rgb(cr, renkler[i][0] * 0.75, renkler[i][1] * 0.75, renkler[i][2] * 0.75);
            cairo_rectangle(cr, i * bant, 440, bant + 1, 120);
            cairo_fill(cr);
        }
        // The moving bar: a new place on every frame, one sweep every 4 s.
        const int adim = 16, bar = 48;
        const int x = static_cast<int>((n * adim) % EN);
        cairo_set_source_rgb(cr, 1, 0.55, 0.1);
        cairo_rectangle(cr, x, 600, bar, 80);
        cairo_fill(cr);

        char saat[32] = "";
        const std::time_t t = std::time(nullptr);
        std::tm yerel{};
        if (localtime_r(&t, &yerel)) std::strftime(saat, sizeof saat, "%Y-%m-%d %H:%M:%S", &yerel);
        Satir(tuval, "Morvanta deneme deseni", "Sans Bold 48").ciz(110, 1, 1, 1);
        Satir(tuval, makine_, "Sans 32").ciz(210, 0.85, 0.85, 0.85);
        Satir(tuval, saat, "Monospace 28").ciz(280, 0.7, 0.8, 1);
        Satir(tuval, "Bu makinede ekran bulunamadi", "Sans 20").ciz(360, 0.6, 0.6, 0.6);
        return k;
    }

    const std::string makine_;
    unsigned long sayac_ = 0;
    std::chrono::steady_clock::time_point son_{};
};

}  // namespace

std::unique_ptr<ArkaUc> deneme_deseni_ac(const std::string& makine_adi) {
    return std::make_unique<DenemeDeseni>(makine_adi);
}

}  // namespace morvanta::platform
