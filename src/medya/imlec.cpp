#include "medya/imlec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvanta::medya {

namespace {

constexpr std::uint8_t BEYAZ[4] = {255, 255, 255, 255};  // B, G, R, X
constexpr std::uint8_t SIYAH[4] = {0, 0, 0, 255};

// Writes in the coordinates of the whole frame; `kare` holds the part of it
// from (sol, ust) on, and everything outside that part is dropped.
struct Cizici {
    platform::Kare& kare;
    int sol, ust;
    void nokta(int x, int y, const std::uint8_t* renk) const {
        x -= sol;
        y -= ust;
        if (x < 0 || y < 0 || x >= kare.en || y >= kare.boy) return;
        std::memcpy(kare.satir(y) + static_cast<std::size_t>(x) * 4, renk, 4);
    }
    void yatay(int x0, int x1, int y, const std::uint8_t* renk) const {
        y -= ust;
        if (y < 0 || y >= kare.boy) return;
        x0 = std::max(x0 - sol, 0);
        x1 = std::min(x1 - sol, kare.en - 1);
        std::uint8_t* p = kare.satir(y);
        for (int x = x0; x <= x1; ++x) std::memcpy(p + static_cast<std::size_t>(x) * 4, renk, 4);
    }
    // Bresenham from one end to the other, both ends included.
    void cizgi(int x0, int y0, int x1, int y1, const std::uint8_t* renk) const {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int hata = dx + dy;
        for (;;) {
            nokta(x0, y0, renk);
            if (x0 == x1 && y0 == y1) break;
            const int h2 = 2 * hata;
            if (h2 >= dy) {
                hata += dy;
                x0 += sx;
            }
            if (h2 <= dx) {
                hata += dx;
                y0 += sy;
            }
        }
    }
};

int yuvarla(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

double imlec_olcegi(int en) { return std::max(1.0, en / 900.0); }

void imlec_ciz(platform::Kare& kare, double x, double y) {
    if (!(x >= 0 && x < kare.en && y >= 0 && y < kare.boy)) return;
    imlec_ciz(kare, x, y, imlec_olcegi(kare.en));
}

std::array<int, 4> imlec_alani(double x, double y, double o) {
    int en_x = 0, en_y = 0;
    for (const auto& [px, py] : IMLEC) {
        en_x = std::max(en_x, px);
        en_y = std::max(en_y, py);
    }
    // One pixel of slack on each side of the points the edge is drawn through.
    return {static_cast<int>(std::floor(x)) - 1, static_cast<int>(std::floor(y)) - 1,
            static_cast<int>(std::floor(x + en_x * o)) + 2, static_cast<int>(std::floor(y + en_y * o)) + 2};
}

void imlec_ciz(platform::Kare& kare, double x, double y, double o, int sol, int ust) {
    if (!std::isfinite(x) || !std::isfinite(y) || !(o > 0 && o < 1e4)) return;
    // Far off the frame: nothing to do (and no huge numbers below).
    if (x < sol - 1e5 || y < ust - 1e5 || x > sol + kare.en + 1.0 || y > ust + kare.boy + 1.0) return;
    // Pixel (i, j) is the square [i, i+1) × [j, j+1); moved by half a pixel,
    // centres fall on whole numbers, which the fill and the edge work in.
    x -= 0.5;
    y -= 0.5;
    constexpr int N = static_cast<int>(IMLEC.size());
    double px[N], py[N];
    double ust_y = y, alt_y = y;
    for (int i = 0; i < N; ++i) {
        px[i] = x + IMLEC[i].first * o;
        py[i] = y + IMLEC[i].second * o;
        ust_y = std::min(ust_y, py[i]);
        alt_y = std::max(alt_y, py[i]);
    }
    const Cizici c{kare, sol, ust};

    // Inside: every row through pixel centres, even-odd between the edge
    // crossings; an edge counts from its upper end up to, not including,
    // its lower end, so a vertex between two edges is counted once.
    const int y0 = std::max(ust, static_cast<int>(std::ceil(ust_y)));
    const int y1 = std::min(ust + kare.boy - 1, static_cast<int>(std::floor(alt_y)));
    for (int sy = y0; sy <= y1; ++sy) {
        double kesisim[N];
        int n = 0;
        for (int i = 0; i < N; ++i) {
            const int j = (i + 1) % N;
            const double ya = py[i], yb = py[j];
            if ((ya <= sy && sy < yb) || (yb <= sy && sy < ya))
                kesisim[n++] = px[i] + (sy - ya) * (px[j] - px[i]) / (yb - ya);
        }
        for (int k = 1; k < n; ++k)  // a handful: insertion sort
            for (int m = k; m > 0 && kesisim[m] < kesisim[m - 1]; --m) std::swap(kesisim[m], kesisim[m - 1]);
        for (int k = 0; k + 1 < n; k += 2)
            c.yatay(static_cast<int>(std::ceil(kesisim[k])), static_cast<int>(std::floor(kesisim[k + 1])), sy,
                    BEYAZ);
    }
    // The edge over it.
    for (int i = 0; i < N; ++i) {
        const int j = (i + 1) % N;
        c.cizgi(yuvarla(px[i]), yuvarla(py[i]), yuvarla(px[j]), yuvarla(py[j]), SIYAH);
    }
}

}  // namespace morvanta::medya
