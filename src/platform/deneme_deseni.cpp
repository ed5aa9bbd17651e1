// The picture for machines without a display: clearly labelled, and moving,
// so a viewer can tell a live stream from a frozen one.
#include "cekirdek/utf8.h"
#include "platform/ekran.h"

#include <pango/pangocairo.h>

#include <chrono>
#include <ctime>

// Fontconfig keeps its caches behind offsets that the leak checker cannot
// follow, so every process that drew text would report them lost at exit
// under AddressSanitizer, and say so on stderr even when suppressed. Both
// are no-ops without the sanitizer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace morvanta::platform {

namespace {

constexpr int EN = 1280, BOY = 720;
constexpr auto ARALIK = std::chrono::milliseconds(50);

void yazi_yaz(cairo_t* cr, const std::string& metin, const char* yazi_tipi, double y, double r, double g,
              double b) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    PangoFontDescription* yt = pango_font_description_from_string(yazi_tipi);
    pango_layout_set_font_description(l, yt);
    pango_font_description_free(yt);
    pango_layout_set_text(l, metin.c_str(), -1);
    int en = 0, boy = 0;
    pango_layout_get_pixel_size(l, &en, &boy);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, (EN - en) / 2.0, y);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
}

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
        // Cairo's RGB24 is a native-endian 0x00RRGGBB word: B, G, R, X in memory.
        cairo_surface_t* yuzey =
            cairo_image_surface_create_for_data(k->piksel.data(), CAIRO_FORMAT_RGB24, EN, BOY, EN * 4);
        cairo_t* cr = cairo_create(yuzey);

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
        yazi_yaz(cr, "Morvanta deneme deseni", "Sans Bold 48", 110, 1, 1, 1);
        yazi_yaz(cr, makine_, "Sans 32", 210, 0.85, 0.85, 0.85);
        yazi_yaz(cr, saat, "Monospace 28", 280, 0.7, 0.8, 1);
        yazi_yaz(cr, "Bu makinede ekran bulunamadi", "Sans 20", 360, 0.6, 0.6, 0.6);

        cairo_destroy(cr);
        cairo_surface_flush(yuzey);
        cairo_surface_destroy(yuzey);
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
