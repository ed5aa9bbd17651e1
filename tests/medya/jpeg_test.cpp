/*
 * Encodes made-up frames and decodes them again to check size, colour, quality and the refusal of
 * bad input. JPEG loses detail, so colours are compared with a tolerance, on flat quarters; the
 * finely detailed picture serves for comparing output sizes and for reuse. Each test makes several
 * calls on one encoder, which also shows whether anything carries over from one call to the next.
 */
#include "medya/jpeg.h"

#include "medya/medya_ortak.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace morvanta;
using platform::Kare;

namespace {

// A different channel dominates in each, so swapping red and blue would miss by far more than the
// tolerance: 220 against 40 in the red quarter.
const test::Renk KIRMIZI{220, 30, 40}, YESIL{20, 200, 60}, MAVI{30, 50, 210};
using test::BEYAZ;

// Four coloured quarters.
Kare dortlu(int en, int boy) {
    // Halves are integer halves: at 33 × 17 the left part is columns 0 to 15 and the top part rows
    // 0 to 7.
    Kare k = *test::duz_kare(en, boy);
    for (int y = 0; y < boy; ++y)
        for (int x = 0; x < en; ++x)
            test::boya(k, x, y, y < boy / 2 ? (x < en / 2 ? KIRMIZI : YESIL) : (x < en / 2 ? MAVI : BEYAZ));
    return k;
}

// Sharp fine detail, like text: a JPEG of it shrinks a lot at low quality.
Kare ayrintili(int en, int boy) {
    Kare k = *test::duz_kare(en, boy, BEYAZ);
    for (int y = 0; y < boy; ++y)
        for (int x = 0; x < en; ++x)
            if ((x * 7 + y * 3) % 11 < 3 || (x / 3 + y / 2) % 5 == 0) test::boya(k, x, y, {20, 20, 20});
    return k;
}

void renk_yakin(const test::Renk& a, const test::Renk& b, int pay, const std::string& ne) {
    // The bytes are promoted to int before the subtraction, so 30 - 40 is -10 and not a wrapped
    // 246.
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(a[k] - b[k]), pay) << ne << " channel " << k;
}

}  // namespace

TEST(JpegTest, GeriCozulurBoyutVeRenklerYakin) {
    medya::JpegKodlayici kodlayici;
    // Odd sizes too: 4:2:0 pads the last block row and column.
    for (auto [en, boy] : {std::pair{64, 48}, {33, 17}, {1281, 721}}) {
        SCOPED_TRACE(std::to_string(en) + "x" + std::to_string(boy));
        const Kare k = dortlu(en, boy);
        const std::string jpeg = kodlayici.kodla(k, 85);
        // Must stop the test here: on an empty string size() - 2 would wrap round and substr would
        // throw.
        ASSERT_GE(jpeg.size(), 4u);
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        // The end-of-image marker has to be the very last thing, so leftover buffer bytes after
        // the picture would fail.
        EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
        const Kare c = test::jpeg_coz(jpeg);
        ASSERT_EQ(c.en, en);
        ASSERT_EQ(c.boy, boy);
        // Samples sit in the middle of each quarter, away from the borders where compression mixes
        // neighbouring colours.
        renk_yakin(test::renk(c, en / 4, boy / 4), KIRMIZI, 10, "red");
        renk_yakin(test::renk(c, 3 * en / 4, boy / 4), YESIL, 10, "green");
        renk_yakin(test::renk(c, en / 4, 3 * boy / 4), MAVI, 10, "blue");
        renk_yakin(test::renk(c, 3 * en / 4, 3 * boy / 4), BEYAZ, 10, "white");
    }
}

TEST(JpegTest, AyniKodlayiciBoyutDegisinceDogruKalir) {
    // The output buffer is kept between calls: large, small, large again.
    medya::JpegKodlayici kodlayici;
    for (auto [en, boy] : {std::pair{800, 600}, {16, 16}, {1920, 1080}, {16, 16}}) {
        const Kare c = test::jpeg_coz(kodlayici.kodla(ayrintili(en, boy), 95));
        ASSERT_EQ(c.en, en);
        ASSERT_EQ(c.boy, boy);
    }
}

TEST(JpegTest, KaliteKullanilir) {
    medya::JpegKodlayici kodlayici;
    const Kare k = ayrintili(320, 240);
    const auto dusuk = kodlayici.kodla(k, 10).size(), orta = kodlayici.kodla(k, 70).size(),
               yuksek = kodlayici.kodla(k, 95).size();
    EXPECT_LT(dusuk, orta);
    EXPECT_LT(orta, yuksek);
    // Out-of-range qualities are clamped, not refused.
    EXPECT_EQ(kodlayici.kodla(k, 0), kodlayici.kodla(k, 1));
    EXPECT_EQ(kodlayici.kodla(k, 500), kodlayici.kodla(k, 100));
}

TEST(JpegTest, BosKareReddedilir) {
    medya::JpegKodlayici kodlayici;
    EXPECT_THROW(kodlayici.kodla(Kare(), 70), std::invalid_argument);
    Kare eksik(10, 10);
    // The frame claims 10 × 10, which takes 400 bytes, but holds 12. The buffer has to be checked
    // against the size before any row is read.
    eksik.piksel.resize(12);
    EXPECT_THROW(kodlayici.kodla(eksik, 70), std::invalid_argument);
}
