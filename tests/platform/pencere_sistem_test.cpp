// The window queries against real windows under openbox, opened by the test
// as an ordinary program would.
#include "platform/ekran.h"

#include <gtest/gtest.h>

#include "x_ortami.h"

#include <atomic>
#include <thread>

using namespace morvanta;
using platform::PencereBilgisi;
using test::PencereTarifi;
using test::XOrtami;

namespace {

// Each test gets a fresh display, but p is a reference to an object the fixture does not own. x is
// declared first, so the display is set up before sistem_pencereleri() is called. liste() asks
// anew each time, so listede() and kimlikler() see the state at the moment of the call.
class PencereSistem : public ::testing::Test {
protected:
    // Ids are window numbers in plain decimal; the tests below hold the queries to this spelling.
    static std::string kimlik(Window w) { return std::to_string(w); }
    std::vector<PencereBilgisi> liste() { return p.pencereler(); }
    std::optional<PencereBilgisi> listede(Window w) {
        for (const auto& b : liste())
            if (b.id == kimlik(w)) return b;
        return std::nullopt;
    }
    std::vector<std::string> kimlikler() {
        std::vector<std::string> s;
        for (const auto& b : liste()) s.push_back(b.id);
        return s;
    }

    XOrtami x;
    platform::Pencereler& p = platform::sistem_pencereleri();
};

TEST_F(PencereSistem, BaslikliPencereCercevesiyleListelenir) {
    const Window w = x.pencere_ac(PencereTarifi("  Çizelge – Ocak ğüş  ", 200, 150, 400, 300));
    EXPECT_EQ(listede(w), (PencereBilgisi{kimlik(w), "Çizelge – Ocak ğüş", false}));
    EXPECT_EQ(p.baslik(kimlik(w)), "Çizelge – Ocak ğüş");
    EXPECT_TRUE(p.acik_mi(kimlik(w)));

    // The frame as openbox drew it, title bar and borders included.
    auto d = p.dikdortgen(kimlik(w));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, x.cerceve(w));
    // The window itself is 400 by 300, so a rectangle without title bar and borders would fail
    // here.
    EXPECT_GT(d->sag - d->sol, 400);
    EXPECT_GT(d->alt - d->ust, 300);

    x.tasi(w, 640, 480);
    d = p.dikdortgen(kimlik(w));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, x.cerceve(w));
    // 640,480 is the corner of the frame, not of the window inside it.
    EXPECT_EQ(std::pair(d->sol, d->ust), std::pair(640, 480));
}

TEST_F(PencereSistem, OndekiOnceGelir) {
    const Window a = x.pencere_ac(PencereTarifi("Birinci", 100, 100));
    const Window b = x.pencere_ac(PencereTarifi("Ikinci", 300, 200));
    // The newest window opens on top, so the list runs from front to back.
    EXPECT_EQ(kimlikler(), (std::vector{kimlik(b), kimlik(a)}));
    x.one_getir(a);
    EXPECT_EQ(kimlikler(), (std::vector{kimlik(a), kimlik(b)}));
}

TEST_F(PencereSistem, SimgeDurumundakiListelenirAmaDikdortgeniYok) {
    const Window w = x.pencere_ac(PencereTarifi("Sunum"));
    x.simge_yap(w);
    EXPECT_EQ(listede(w), (PencereBilgisi{kimlik(w), "Sunum", true}));
    EXPECT_EQ(p.dikdortgen(kimlik(w)), std::nullopt);
    EXPECT_TRUE(p.acik_mi(kimlik(w)));
    EXPECT_EQ(p.baslik(kimlik(w)), "Sunum");

    x.geri_getir(w);
    EXPECT_EQ(listede(w), (PencereBilgisi{kimlik(w), "Sunum", false}));
    EXPECT_EQ(p.dikdortgen(kimlik(w)), x.cerceve(w));
}

// xterm and older programs set WM_NAME only, in Latin-1.
TEST_F(PencereSistem, YalnizWmNameOlanBaslikUtf8Okunur) {
    PencereTarifi t("  Çay saati ");
    t.yalniz_wm_name = true;
    const Window w = x.pencere_ac(t);
    // In Latin-1 Ç is the single byte 0xC7, in UTF-8 the two bytes 0xC3 0x87, so the name must be
    // converted as well as trimmed.
    EXPECT_EQ(listede(w), (PencereBilgisi{kimlik(w), "Çay saati", false}));
    EXPECT_EQ(p.baslik(kimlik(w)), "Çay saati");
}

// Each of these is managed by the window manager (it is in its list) but is
// not worth offering.
TEST_F(PencereSistem, SunulmayanPencereler) {
    const Window ana = x.pencere_ac(PencereTarifi("Ana pencere"));
    struct Durum {
        std::string neden;
        PencereTarifi tarif;
    };
    std::vector<Durum> durumlar;
    for (const char* tur : {"DOCK", "DESKTOP", "TOOLBAR", "UTILITY", "SPLASH", "NOTIFICATION"}) {
        // Each has a proper title, so the type alone must keep it out.
        PencereTarifi t(std::string("Arac ") + tur);
        t.tur = tur;
        durumlar.push_back({std::string("tur ") + tur, t});
    }
    PencereTarifi sahipli("Kaydet iletisimi");
    sahipli.sahip = ana;
    durumlar.push_back({"sahibi var", sahipli});
    durumlar.push_back({"basliksiz", PencereTarifi("")});
    durumlar.push_back({"yalniz bosluk", PencereTarifi(" \t ")});

    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.neden);
        const Window w = x.pencere_ac(d.tarif);
        // If the window manager did not have it in its list, its absence from ours would prove
        // nothing.
        ASSERT_TRUE(x.istemcide(w));
        EXPECT_EQ(listede(w), std::nullopt);
        EXPECT_TRUE(p.acik_mi(kimlik(w)));  // it exists all the same
        x.kapat(w);
    }
    // The ordinary window is still listed, so the cases above were not passed by an empty list.
    EXPECT_EQ(kimlikler(), std::vector{kimlik(ana)});
}

TEST_F(PencereSistem, BaskaMasaustundekiListelenmez) {
    const Window w = x.pencere_ac(PencereTarifi("Uzakta"));
    const Window simge = x.pencere_ac(PencereTarifi("Uzakta simge"));
    const Window burada = x.pencere_ac(PencereTarifi("Burada"));
    x.simge_yap(simge);  // minimised windows are listed, but not from there
    x.masaustune_gonder(w, 2);
    x.masaustune_gonder(simge, 3);
    EXPECT_EQ(kimlikler(), std::vector{kimlik(burada)});
    x.masaustune_gonder(w, 0xFFFFFFFF);  // on every desktop
    EXPECT_TRUE(listede(w));
}

TEST_F(PencereSistem, KapananPencereIcinBosCevap) {
    const Window w = x.pencere_ac(PencereTarifi("Gecici"));
    x.kapat(w);
    // Xlib's default answer to a BadWindow is to end the process.
    EXPECT_FALSE(p.acik_mi(kimlik(w)));
    EXPECT_EQ(p.dikdortgen(kimlik(w)), std::nullopt);
    EXPECT_EQ(p.baslik(kimlik(w)), "");
    EXPECT_EQ(listede(w), std::nullopt);
}

TEST_F(PencereSistem, TamSayiOlmayanKimlikReddedilir) {
    const Window w = x.pencere_ac(PencereTarifi("Var olan"));
    const std::string id = kimlik(w);
    char onaltilik[32];
    std::snprintf(onaltilik, sizeof onaltilik, "0x%lx", w);
    // Lenient number parsing would let many of these through: strtoul skips a leading space, takes
    // a sign and stops at the x. 4294967297 is 2^32+1 and would turn into window 1 if cut to 32
    // bits, and the long row of nines overflows 64 bits.
    for (const std::string& k : {" " + id, id + " ", "+" + id, "-" + id, id + ".0", id + "x", std::string(onaltilik),
                                 std::string(""), std::string("abc"), std::string("0"),
                                 std::string("99999999999999999999999"), std::string("4294967297")}) {
        SCOPED_TRACE("'" + k + "'");
        EXPECT_EQ(p.dikdortgen(k), std::nullopt);
        EXPECT_EQ(p.baslik(k), "");
        EXPECT_FALSE(p.acik_mi(k));
    }
    EXPECT_TRUE(p.acik_mi("0" + id));  // leading zeros still spell the same number
}

// Windows come and go while other threads list them and read the cursor: no
// error ends the process and every entry is well formed.
TEST_F(PencereSistem, PencerelerGelipGiderkenSorgularCokmez) {
    std::atomic<bool> bitti{false};
    std::vector<std::thread> okuyucular;
    // Counted in an atomic because both threads write it; the test thread checks it after the
    // join.
    std::atomic<int> bozuk{0};
    for (int i = 0; i < 2; ++i) {
        okuyucular.emplace_back([&] {
            while (!bitti) {
                for (const auto& b : p.pencereler()) {
                    if (b.ad.empty() || b.id.empty()) ++bozuk;
                    // The window may have gone since it was listed, so the answers are ignored;
                    // what matters is that the calls return.
                    p.dikdortgen(b.id);
                    p.baslik(b.id);
                }
                platform::imlec_konumu();
            }
        });
    }
    for (int i = 0; i < 15; ++i) {
        const Window w = x.pencere_ac(PencereTarifi("Kisa omurlu " + std::to_string(i), 50 + 20 * i, 50));
        // The window is destroyed by its own connection without asking the window manager, so it
        // can vanish in the middle of a query.
        XDestroyWindow(x.x(), w);
        XSync(x.x(), False);
    }
    // Must come before the joins, since the readers run until they see it.
    bitti = true;
    for (auto& t : okuyucular) t.join();
    EXPECT_EQ(bozuk, 0);
    // The window manager updates its list some time after the last window is destroyed, hence the
    // poll.
    EXPECT_TRUE(XOrtami::bekle([&] { return liste().empty(); }));
}

}  // namespace
