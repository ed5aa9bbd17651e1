/*
 * Draws the cursor arrow into flat-coloured frames and reads the pixels back to check its shape,
 * position, size and clipping. The fixture holds a frame beside an untouched copy, and comparing
 * the two gives the box of changed pixels. The tests that vary the frame size build their own
 * frames instead and look for anything that differs from the background.
 */
#include "medya/imlec.h"

#include "medya/medya_ortak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvanta;
using platform::Kare;

namespace {

// Neither black nor white, so both the outline and the fill of the arrow count as a change.
const test::Renk IMLEC_ZEMINI{50, 60, 70};
using test::BEYAZ;
using test::SIYAH;

struct ImlecTest : ::testing::Test {
    Kare kare = *test::duz_kare(200, 100, IMLEC_ZEMINI);
    // Members are initialised in declaration order, so this has to stay below kare; it is the
    // picture before any drawing.
    const Kare once = kare;

    test::Renk at(int x, int y) const { return test::renk(kare, x, y); }

    // Bounds of the pixels that changed: left, top, right, bottom; all -1
    // when nothing did.
    std::array<int, 4> degisen_alan() const {
        std::array<int, 4> a{-1, -1, -1, -1};
        for (int y = 0; y < kare.boy; ++y)
            for (int x = 0; x < kare.en; ++x)
                if (test::renk(kare, x, y) != test::renk(once, x, y)) {
                    // The first changed pixel seeds the box. Without this, min() would hold left
                    // and top at -1 for good.
                    if (a[0] < 0) a = {x, y, x, y};
                    a = {std::min(a[0], x), std::min(a[1], y), std::max(a[2], x), std::max(a[3], y)};
                }
        return a;
    }
};

}  // namespace

TEST_F(ImlecTest, UcSiyahIciBeyazDisiDokunulmaz) {
    medya::imlec_ciz(kare, 20, 10);
    // Relative to the tip, at size 1.
    struct Nokta {
        int dx, dy;
        test::Renk renk;
        const char* ne;
    };
    const Nokta noktalar[] = {
        {0, 0, SIYAH, "tip"},
        {0, 9, SIYAH, "left edge"},
        {10, 10, SIYAH, "slanted edge"},
        {1, 3, BEYAZ, "just inside the tip"},
        {5, 10, BEYAZ, "body"},
        {6, 15, BEYAZ, "tail"},
        {3, 15, IMLEC_ZEMINI, "notch between body and tail"},
        {-1, 0, IMLEC_ZEMINI, "left of the tip"},
        {1, 0, IMLEC_ZEMINI, "right of the tip"},
        {11, 5, IMLEC_ZEMINI, "right of the slanted edge"},
        {1, 19, IMLEC_ZEMINI, "below the body"},
    };
    for (const auto& n : noktalar) EXPECT_EQ(at(20 + n.dx, 10 + n.dy), n.renk) << n.ne;
    // Nothing but white and black, and nothing outside the arrow's box.
    for (int y = 0; y < kare.boy; ++y)
        for (int x = 0; x < kare.en; ++x) {
            // Blended edge colours are not allowed: a gray pixel on the outline would fail here.
            auto r = at(x, y);
            if (r == test::renk(once, x, y)) continue;
            EXPECT_TRUE(r == BEYAZ || r == SIYAH) << x << "," << y;
        }
    // A frame 200 wide gives size 1, so the box, with both ends included, runs from the tip (20,
    // 10) to 20 + 12 = 32 and 10 + 19 = 29.
    EXPECT_EQ(degisen_alan(), (std::array<int, 4>{20, 10, 32, 29}));
}

// The position is rounded down, not to the nearest pixel: 9.6 lands in row 9. The white pixel at
// (21, 12) is the same point one right and three below the tip as in the shape test.
TEST_F(ImlecTest, KesirliKonumYuvarlanir) {
    medya::imlec_ciz(kare, 20.4, 9.6);  // the tip is in pixel (20, 9)
    EXPECT_EQ(at(20, 9), SIYAH);
    EXPECT_EQ(at(21, 12), BEYAZ);
    EXPECT_EQ(at(20, 8), IMLEC_ZEMINI);
}

TEST(ImlecBoyutTest, GenislikleBuyur) {
    // max(1, W / 900): the arrow's box runs to the pixels holding x + 12 o and y + 19 o.
    struct Durum {
        int en;
        double olcek;
        int sag, alt;
    };
    // At 1920 the scale is 2.133, so the box ends at 100 + 25.6 and 50 + 40.5, in pixels 125 and
    // 90. At 450 the ratio 0.5 is raised to 1, which gives the same box as at 900.
    for (const auto& d : {Durum{450, 1.0, 112, 69}, Durum{900, 1.0, 112, 69}, Durum{1920, 1920 / 900.0, 125, 90},
                          Durum{3840, 3840 / 900.0, 151, 131}}) {
        SCOPED_TRACE(d.en);
        EXPECT_DOUBLE_EQ(medya::imlec_olcegi(d.en), d.olcek);
        // 200 rows leave room for the largest arrow, whose last row is 131, so clipping can't
        // falsify the measured box.
        Kare k = *test::duz_kare(d.en, 200, IMLEC_ZEMINI);
        medya::imlec_ciz(k, 100, 50);
        int sag = -1, alt = -1;
        for (int y = 0; y < k.boy; ++y)
            for (int x = 0; x < k.en; ++x)
                if (test::renk(k, x, y) != IMLEC_ZEMINI) {
                    sag = std::max(sag, x);
                    alt = std::max(alt, y);
                }
        EXPECT_EQ(sag, d.sag);
        EXPECT_EQ(alt, d.alt);
        EXPECT_EQ(test::renk(k, 100, 50), SIYAH);
        // The body is filled at every size.
        EXPECT_EQ(test::renk(k, 100 + static_cast<int>(3 * d.olcek), 50 + static_cast<int>(8 * d.olcek)), BEYAZ);
    }
}

TEST_F(ImlecTest, CerceveDisindaCizilmez) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -0.01 must be refused although a cast to int would turn it into 0, and 200.0 is already one
    // past the last column, 199. NaN fails every ordered comparison, and 1e12 does not fit an int.
    // All points share one frame, so a stray pixel would fail the later ones too.
    for (auto [x, y] : {std::pair{-1.0, 5.0}, {-0.01, 5.0}, {5.0, -0.5}, {200.0, 5.0}, {5.0, 100.0}, {nan, 5.0},
                        {5.0, nan}, {1e12, 5.0}}) {
        medya::imlec_ciz(kare, x, y);
        EXPECT_EQ(degisen_alan()[0], -1) << x << "," << y;
    }
}

TEST(ImlecKirpmaTest, KenarlardaTasmadanKirpilir) {
    // The sanitizer build catches any write past the frame.
    struct Durum {
        int en, boy;
        double x, y;
    };
    // Corners, a single pixel, and frames thinner than the arrow: at 1920 × 3 the scale is 2.13,
    // so the arrow is about 41 rows tall with three rows at most to land in. The tip's own pixel
    // must be black in each case.
    for (const auto& d : {Durum{200, 100, 199, 99}, Durum{200, 100, 199.4, 0}, Durum{200, 100, 0, 99},
                          Durum{200, 100, 195, 90}, Durum{1, 1, 0, 0}, Durum{1920, 3, 1919, 2}, Durum{1920, 3, 5, 0},
                          Durum{3, 1920, 2, 1900}}) {
        SCOPED_TRACE(std::to_string(d.en) + "x" + std::to_string(d.boy));
        Kare k = *test::duz_kare(d.en, d.boy, IMLEC_ZEMINI);
        medya::imlec_ciz(k, d.x, d.y);
        EXPECT_EQ(k.piksel.size(), static_cast<std::size_t>(d.en) * d.boy * 4);
        EXPECT_EQ(test::renk(k, static_cast<int>(d.x), static_cast<int>(d.y)), SIYAH);
    }
}

TEST(ImlecParcaTest, ParcayaCizilenTumKaredenKesilenleAyni) {
    // The loop draws the arrow onto a piece of the frame; the piece must get
    // the very pixels the whole frame would, at any fraction and cut.
    Kare tum = *test::duz_kare(120, 80, IMLEC_ZEMINI);
    for (double x : {10.0, 33.3, 47.85, 81.8, 119.5})
        for (double y : {0.0, 16.0, 22.7, 79.2})
            for (auto [sol, ust] : {std::pair{0, 0}, {7, 3}, {40, 15}, {90, 70}}) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " piece at " + std::to_string(sol) + "," +
                             std::to_string(ust));
                Kare beklenen = tum;
                // The scale is given outright because it otherwise follows from the frame's width,
                // and the width of a piece says nothing about the whole frame.
                medya::imlec_ciz(beklenen, x, y, 1.6);
                Kare parca = *test::duz_kare(25, 9, IMLEC_ZEMINI);
                // sol and ust place the piece in the frame, while x and y stay in frame
                // coordinates. The tip may lie outside the piece: with x = 33.3 and a piece
                // starting at column 40 it is 6.7 pixels to the left, yet the arrow reaches 12 ×
                // 1.6 = 19.2 pixels to the right of it.
                medya::imlec_ciz(parca, x, y, 1.6, sol, ust);
                int farkli = 0;
                for (int py = 0; py < parca.boy; ++py)
                    for (int px = 0; px < parca.en; ++px)
                        if (sol + px < tum.en && ust + py < tum.boy)
                            farkli += test::renk(parca, px, py) != test::renk(beklenen, sol + px, ust + py);
                EXPECT_EQ(farkli, 0);
            }
}
