#include "platform/tuval.h"

#include "cekirdek/kilit.h"
#include "cekirdek/utf8.h"

#include <bit>
#include <string>

// Fontconfig keeps its caches behind offsets that the leak checker cannot
// follow, so every process that drew text would report them lost at exit
// under AddressSanitizer, and say so on stderr even when suppressed. Both
// are no-ops without the sanitizer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace morvanta::platform {

// Cairo's RGB24 is a native-endian 0x00RRGGBB word: on a little-endian
// machine B, G, R, X in memory, the frame's own layout.
static_assert(std::endian::native == std::endian::little);

Tuval::Tuval(Kare& kare)
    : en_(kare.en),
      yuzey_(cairo_image_surface_create_for_data(kare.piksel.data(), CAIRO_FORMAT_RGB24, kare.en, kare.boy,
                                                 cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, kare.en))),
      cr_(cairo_create(yuzey_)) {}

Tuval::~Tuval() {
    cairo_destroy(cr_);
    cairo_surface_flush(yuzey_);
    cairo_surface_destroy(yuzey_);
}

namespace {
// Pango's font map and fontconfig behind it are shared by the whole process
// and not safe to use from several threads at once (the test pattern, the
// window placeholder and the lock screen draw on threads of their own), so
// every call that reaches them runs under this one lock.
Kilit& yazi_kilidi() {
    static Kilit k;
    return k;
}
}  // namespace

Satir::Satir(const Tuval& tuval, std::string_view metin, const char* yazi_tipi, int kenar)
    : cr_(tuval.cr()), kenar_(kenar) {
    const std::string gecerli = utf8_onar(metin);
    KilitTut kilit(yazi_kilidi());
    l_ = pango_cairo_create_layout(cr_);
    PangoFontDescription* yt = pango_font_description_from_string(yazi_tipi);
    pango_layout_set_font_description(l_, yt);
    pango_font_description_free(yt);
    pango_layout_set_width(l_, (tuval.en() - 2 * kenar) * PANGO_SCALE);
    pango_layout_set_alignment(l_, PANGO_ALIGN_CENTER);
    pango_layout_set_ellipsize(l_, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(l_, TRUE);
    pango_layout_set_text(l_, gecerli.c_str(), static_cast<int>(gecerli.size()));
    int en = 0;
    pango_layout_get_pixel_size(l_, &en, &boy_);
}

Satir::~Satir() {
    KilitTut kilit(yazi_kilidi());
    g_object_unref(l_);
}

void Satir::ciz(double y, double r, double g, double b) {
    KilitTut kilit(yazi_kilidi());
    cairo_set_source_rgb(cr_, r, g, b);
    cairo_move_to(cr_, kenar_, y);
    pango_cairo_show_layout(cr_, l_);
}

}  // namespace morvanta::platform
