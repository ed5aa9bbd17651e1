// The fan-out benchmark's screen: a desktop-like picture (windows, lines of
// glyph-like marks, gradients, a photo-like area) scrolling 20 times a second
// under a marker bar whose counter flips every 150-300 ms. Every flip is
// written to the log file as "<counter> <CLOCK_MONOTONIC ns>" once the X
// server has drawn it, so a viewer can tell how late it saw the flip.
//
//   yayilim_ekrani <flip log>      (DISPLAY names the screen; runs until killed)
#include "isaret.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace yayilim;

namespace {

constexpr int ALAN_BOY = EKRAN_BOY - SERIT_BOY;  // the visible part of the picture
constexpr int KAYMA = 10;                        // pixels per step
constexpr long long ADIM_NS = 50'000'000;        // 20 steps a second
// About two screens long, and scrolled through in exactly 10 s: a window of
// that length sees the whole picture once, whenever it starts.
constexpr int RESIM_BOY = 200 * KAYMA;
static_assert(RESIM_BOY >= ALAN_BOY);

long long simdi_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

void uyu_kadar(long long hedef_ns) {
    timespec t{static_cast<time_t>(hedef_ns / 1'000'000'000LL), static_cast<long>(hedef_ns % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

struct Resim {
    int en, boy;
    std::vector<std::uint32_t> p;  // 0x00RRGGBB, the X server's 32-bit TrueColor layout
    Resim(int e, int b) : en(e), boy(b), p(static_cast<size_t>(e) * b) {}
    void dikdortgen(int x0, int y0, int e, int b, std::uint32_t renk) {
        for (int y = std::max(0, y0); y < std::min(boy, y0 + b); ++y)
            std::fill(p.begin() + static_cast<size_t>(y) * en + std::max(0, x0),
                      p.begin() + static_cast<size_t>(y) * en + std::min(en, x0 + e), renk);
    }
};

std::uint32_t rgb(int r, int g, int b) {
    auto k = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return k(r) << 16 | k(g) << 8 | k(b);
}

// Lines of word-like groups of small random glyphs, as a page of text looks.
void metin(Resim& r, std::mt19937& rnd, int x0, int y0, int en, int boy, std::uint32_t renk) {
    for (int y = y0; y + 14 < y0 + boy; y += 18) {
        int x = x0;
        const int son = x0 + en - static_cast<int>(rnd() % (en / 3 + 1));
        while (x + 7 < son) {
            const int kelime = 2 + static_cast<int>(rnd() % 9);
            for (int h = 0; h < kelime && x + 7 < son; ++h, x += 7) {
                const unsigned desen = rnd() & rnd();  // about a quarter inked, as glyphs are
                for (int gy = 0; gy < 9; ++gy)
                    for (int gx = 0; gx < 5; ++gx)
                        if (desen >> ((gy * 5 + gx) % 31) & 1) r.dikdortgen(x + gx, y + gy, 1, 1, renk);
            }
            x += 7;
        }
    }
}

Resim masaustu(int en, int boy) {
    Resim r(en, boy);
    for (int y = 0; y < boy; ++y)
        for (int x = 0; x < en; ++x)
            r.p[static_cast<size_t>(y) * en + x] =
                rgb(30 + 20 * x / en, 60 + 60 * x / en,
                    static_cast<int>(160 + 50 * std::cos(2 * M_PI * y / boy)));  // no seam where it wraps
    std::mt19937 rnd(7);
    // Windows at scattered places: a white page of text, a title bar, now and
    // then a photo-like pane or a toolbar of coloured icons.
    for (int i = 0; i < 14; ++i) {
        const int pe = 420 + static_cast<int>(rnd() % 700), pb = 260 + static_cast<int>(rnd() % 520);
        const int x0 = static_cast<int>(rnd() % (en - pe)), y0 = static_cast<int>(rnd() % (boy - pb));
        r.dikdortgen(x0 - 1, y0 - 1, pe + 2, pb + 2, rgb(20, 20, 25));
        r.dikdortgen(x0, y0, pe, pb, rgb(248, 248, 245));
        r.dikdortgen(x0, y0, pe, 28, rgb(45 + i * 9, 60, 95 + i * 5));
        metin(r, rnd, x0 + 8, y0 + 6, pe / 2, 18, rgb(235, 235, 240));
        for (int d = 0; d < 3; ++d)
            r.dikdortgen(x0 + pe - 26 - d * 24, y0 + 7, 14, 14, rgb(200 - d * 50, 90 + d * 40, 80));
        int ic = y0 + 40;
        if (i % 3 == 0) {
            for (int d = 0; d < pe / 36 - 1; ++d)
                r.dikdortgen(x0 + 10 + d * 36, ic, 28, 28, rgb(rnd() % 256, rnd() % 256, rnd() % 256));
            ic += 40;
        }
        if (i % 4 == 1) {
            const int fe = pe / 2, fb = std::min(pb - (ic - y0) - 10, 220);
            for (int y = 0; y < fb; ++y)
                for (int x = 0; x < fe; ++x) {
                    const int n = static_cast<int>(rnd() % 24);
                    r.p[static_cast<size_t>(ic + y) * en + x0 + pe - fe - 10 + x] =
                        rgb(40 + x % 160 + n, 90 + (y * 3) % 120 + n, 150 + (x * y) % 60 + n);
                }
        }
        metin(r, rnd, x0 + 12, ic, pe - 24, pb - (ic - y0) - 8, rgb(30, 30, 35));
    }
    return r;
}

// The bar: counter cells, the white and black check cells, a grey rest.
void serit_ciz(Display* x, Window w, GC gc, unsigned sayac) {
    XSetForeground(x, gc, rgb(128, 128, 128));
    XFillRectangle(x, w, gc, (SIYAH_HUCRE + 1) * HUCRE_EN, 0, EKRAN_EN - (SIYAH_HUCRE + 1) * HUCRE_EN, SERIT_BOY);
    for (int i = 0; i <= SIYAH_HUCRE; ++i) {
        const bool beyaz = i == BEYAZ_HUCRE || (i < SAYAC_BITI && (sayac >> i & 1));
        XSetForeground(x, gc, beyaz ? 0xFFFFFF : 0x000000);
        XFillRectangle(x, w, gc, i * HUCRE_EN, 0, HUCRE_EN, SERIT_BOY);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "kullanim: yayilim_ekrani <donus kaydi>\n");
        return 2;
    }
    FILE* kayit = std::fopen(argv[1], "w");
    if (!kayit) {
        std::perror(argv[1]);
        return 1;
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "yayilim_ekrani: X ekrani acilamadi\n");
        return 1;
    }
    const int ekran = DefaultScreen(x);
    const Window kok = RootWindow(x, ekran);
    if (DisplayWidth(x, ekran) != EKRAN_EN || DisplayHeight(x, ekran) != EKRAN_BOY ||
        DefaultDepth(x, ekran) != 24) {
        std::fprintf(stderr, "yayilim_ekrani: %dx%dx24 bir ekran gerekli\n", EKRAN_EN, EKRAN_BOY);
        return 1;
    }
    GC gc = XCreateGC(x, kok, 0, nullptr);

    // The picture lives in the X server once, with its first screen repeated
    // after its end, so every scroll step is one server-side copy.
    Resim resim = masaustu(EKRAN_EN, RESIM_BOY);
    resim.p.insert(resim.p.end(), resim.p.begin(), resim.p.begin() + static_cast<size_t>(ALAN_BOY) * EKRAN_EN);
    const int tampon_boy = RESIM_BOY + ALAN_BOY;
    Pixmap tampon = XCreatePixmap(x, kok, EKRAN_EN, tampon_boy, 24);
    XImage* goruntu = XCreateImage(x, DefaultVisual(x, ekran), 24, ZPixmap, 0,
                                   reinterpret_cast<char*>(resim.p.data()), EKRAN_EN, tampon_boy, 32, 0);
    XPutImage(x, tampon, gc, goruntu, 0, 0, 0, 0, EKRAN_EN, tampon_boy);
    goruntu->data = nullptr;  // the vector owns the pixels
    XDestroyImage(goruntu);
    XSync(x, False);

    std::mt19937 rnd(11);
    unsigned sayac = 0;
    int kayma = 0;
    long long sonraki_adim = simdi_ns(), sonraki_donus = sonraki_adim;
    for (;;) {
        const long long an = std::min(sonraki_adim, sonraki_donus);
        uyu_kadar(an);
        if (an == sonraki_adim) {
            kayma = (kayma + KAYMA) % RESIM_BOY;
            XCopyArea(x, tampon, kok, gc, 0, kayma, EKRAN_EN, ALAN_BOY, 0, SERIT_BOY);
            sonraki_adim += ADIM_NS;
        }
        if (an == sonraki_donus) {
            // Flips at their own uneven pace, so they fall anywhere in a frame.
            serit_ciz(x, kok, gc, ++sayac);
            XSync(x, False);
            std::fprintf(kayit, "%u %lld\n", sayac & ((1u << SAYAC_BITI) - 1), simdi_ns());
            std::fflush(kayit);
            sonraki_donus += 150'000'000LL + static_cast<long long>(rnd() % 150) * 1'000'000LL;
        } else {
            XFlush(x);
        }
    }
}
