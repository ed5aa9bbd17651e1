// The frame loop on the fast back end of a private Xvfb: a change after a
// still spell goes out when the X server reports it, not at the next tick of
// the frame rate, and a screen that keeps changing still gets fps at most.
#include "medya/medya_ortak.h"
#include "medya/yakalayici.h"

#include <gtest/gtest.h>

#include "x_ortami.h"  // last: Xlib's macros

using namespace morvanta;
using medya::Yakalayici;

namespace {

class YakalayiciX : public ::testing::Test {
protected:
    static test::XSecenekleri secenekler() {
        test::XSecenekleri s;
        s.pencere_yoneticisi = false;
        return s;
    }

    // Black screen, the fast back end, a 320-wide picture; one reader.
    void kur(int fps) {
        x.kok_boya(0, 0, 1920, 1080, 0x000000);
        arka = platform::hizli_arka_ac(1);
        y = std::make_unique<Yakalayici>(
            *arka, fps, 320, 80, false, 320, [] { return std::optional<platform::Nokta>(); },
            [](const std::string&) {});
        y->izleyici_ekle(1);
        y->basla();
    }

    test::XOrtami x{secenekler()};
    std::unique_ptr<platform::ArkaUc> arka;
    std::unique_ptr<Yakalayici> y;  // stops before its back end goes
};

double simdi() { return sistem_saati().monoton(); }

}  // namespace

TEST_F(YakalayiciX, DuranEkrandanSonraDegisiklikHemenYakalanir) {
    kur(1);  // ticks a second apart: waiting for the next one would show
    ASSERT_EQ(y->kare_bekle(0, 5.0).second, 1);
    // A still spell longer than the interval: nothing goes out meanwhile.
    EXPECT_EQ(y->kare_bekle(1, 1.2).second, 1);

    const double boyandi = simdi();
    x.kok_boya(0, 0, 1920, 1080, 0xffffff);
    const auto k = y->jpeg_bekle(1, 5.0);
    const double geldi = simdi();
    ASSERT_EQ(k.sayac, 2);
    EXPECT_LT(geldi - boyandi, 0.6) << "the change waited for the next tick";
    const auto resim = test::jpeg_coz(*k.jpeg);
    ASSERT_EQ(resim.en, 320);
    EXPECT_EQ(test::renk(resim, 160, 90), test::BEYAZ);
    // The capture time lies between the drawing and the arrival.
    EXPECT_GE(k.zaman, boyandi);
    EXPECT_LE(k.zaman, geldi);
    const auto ham = y->ham_yeni(1, 0);
    EXPECT_EQ(ham.nesil, 2);
    EXPECT_EQ(ham.zaman, k.zaman);
}

TEST_F(YakalayiciX, SurekliDegisenEkrandaHizFpsyiAsmaz) {
    constexpr int FPS = 5;
    kur(FPS);
    ASSERT_EQ(y->kare_bekle(0, 5.0).second, 1);
    const long long bas = y->sayac();
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (unsigned long i = 1; std::chrono::steady_clock::now() < son; ++i) {
        x.kok_boya(0, 0, 1920, 1080, (i * 0x203040) & 0xffffff);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long long yayinlanan = y->sayac() - bas;
    EXPECT_LE(yayinlanan, FPS + 1);
    EXPECT_GE(yayinlanan, 1);
}
