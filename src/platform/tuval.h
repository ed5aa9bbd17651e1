#pragma once
// Drawing straight into a frame with Cairo and Pango.
#include "platform/ekran.h"

#include <pango/pangocairo.h>

#include <string_view>

namespace morvanta::platform {

class Tuval {
public:
    explicit Tuval(Kare& kare);
    ~Tuval();  // the drawing is in the frame from here on
    Tuval(const Tuval&) = delete;
    Tuval& operator=(const Tuval&) = delete;

    cairo_t* cr() const { return cr_; }
    int en() const { return en_; }

private:
    int en_;
    cairo_surface_t* yuzey_;
    cairo_t* cr_;
};

// One line of text, centred across the canvas less `kenar` on each side and
// cut with an ellipsis when too wide; text that is not valid UTF-8 is mended.
// Measured before it is drawn, so that lines can be stacked. Any thread may
// draw: the calls into Pango share one process-wide lock.
class Satir {
public:
    Satir(const Tuval& tuval, std::string_view metin, const char* yazi_tipi, int kenar = 0);
    ~Satir();
    Satir(const Satir&) = delete;
    Satir& operator=(const Satir&) = delete;

    int boy() const { return boy_; }
    void ciz(double y, double r, double g, double b);  // its top at y

private:
    cairo_t* cr_;
    PangoLayout* l_ = nullptr;
    int kenar_;
    int boy_ = 0;
};

}  // namespace morvanta::platform
