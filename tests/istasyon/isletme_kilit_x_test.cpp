// The station with the real lock window on Xvfb: a program that holds the
// keyboard across the end of a session delays the lock only until it lets go.
#include "istasyon/isletme.h"
#include "platform/kilit_ekrani.h"

#include "x_ortami.h"

#include <gtest/gtest.h>

namespace morvanta {
namespace {

TEST(IsletmeKilitX, KlavyeyiTutanProgramKilidiYalnizcaBirakanaDekGeciktirir) {
    test::XOrtami x(test::XSecenekleri{800, 600});
    ElleSaat saat;
    auto kilit = platform::kilit_ekrani(saat, [](const std::string&) {});
    IsletmeParcalari p;
    p.kilit = kilit.get();
    p.saat = &saat;
    p.gunluk = [](const std::string&) {};
    Isletme is(Json{{"uyari_dakika", 0}}, std::move(p));
    ASSERT_TRUE(is.oturum_baslat(1).first);

    // A full-screen game: its own window, the keyboard grabbed.
    Window oyun = x.pencere_ac(test::PencereTarifi("Oyun", 0, 0, 800, 600));
    ASSERT_EQ(XGrabKeyboard(x.x(), oyun, True, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(x.x(), False);
    saat.ilerlet(60);
    is.tik();
    Json d = is.durum();
    EXPECT_TRUE(d["kilitli"].get<bool>());
    EXPECT_TRUE(d["kilit_bekliyor"].get<bool>());
    EXPECT_FALSE(kilit->acik());
    saat.ilerlet(1);
    is.tik();
    EXPECT_TRUE(is.durum()["kilit_bekliyor"].get<bool>());

    XUngrabKeyboard(x.x(), CurrentTime);
    XSync(x.x(), False);
    saat.ilerlet(1);
    is.tik();
    d = is.durum();
    EXPECT_TRUE(kilit->acik());
    EXPECT_TRUE(d["kilitli"].get<bool>());
    EXPECT_FALSE(d["kilit_bekliyor"].get<bool>());
    EXPECT_TRUE(d["oturum"].is_null());
    is.durdur();
    EXPECT_FALSE(kilit->acik());
}

}  // namespace
}  // namespace morvanta
