// The remote-control benchmark's witness: an X client that selects pointer
// motion on the root window and prints every move as "<x> <y> <unix time>"
// the moment the server delivers it, the time read right after the event
// arrives, so that no pipe or reader in between adds to the figure.
//
//   hareket_izleyici      (DISPLAY names the screen; runs until killed)
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

int main() {
    Display* e = XOpenDisplay(nullptr);
    if (!e) {
        std::fprintf(stderr, "hareket_izleyici: no display\n");
        return 1;
    }
    XSelectInput(e, DefaultRootWindow(e), PointerMotionMask);
    XFlush(e);
    std::printf("hazir\n");
    std::fflush(stdout);
    for (;;) {
        XEvent olay;
        XNextEvent(e, &olay);
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        if (olay.type != MotionNotify) continue;
        std::printf("%d %d %lld.%06ld\n", olay.xmotion.x_root, olay.xmotion.y_root, static_cast<long long>(t.tv_sec),
                    t.tv_nsec / 1000);
        std::fflush(stdout);
    }
}
