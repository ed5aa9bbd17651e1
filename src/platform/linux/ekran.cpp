// Monitor list and cursor position over the shared connection.
#include "platform/ekran.h"
#include "platform/linux/x_baglanti.h"

#include <X11/Xlib.h>

namespace morvanta::platform {

std::vector<Alan> ekran_alanlari() {
    linux_::OrtakBaglanti b;
    if (!b.ekran()) return {};
    return linux_::ekran_listesi(b.ekran());
}

std::optional<Nokta> imlec_konumu() {
    linux_::OrtakBaglanti b;
    Display* e = b.ekran();
    if (!e) return std::nullopt;
    Window kok = 0, cocuk = 0;
    int x = 0, y = 0, px = 0, py = 0;
    unsigned int tuslar = 0;
    // False when the pointer is on another screen of the server.
    if (!XQueryPointer(e, DefaultRootWindow(e), &kok, &cocuk, &x, &y, &px, &py, &tuslar)) return std::nullopt;
    return Nokta{x, y};
}

}  // namespace morvanta::platform
