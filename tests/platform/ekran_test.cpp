// Monitors, the cursor and both capture back ends against a private Xvfb:
// real pixels drawn by the test and read back through the back ends.
#include "platform/ekran.h"

#include <gtest/gtest.h>

#include "x_ortami.h"

#include <cstdio>

using namespace morvanta;
using platform::Alan;
using platform::KareP;
using test::XOrtami;
using test::XSecenekleri;

namespace {

XSecenekleri yoneticisiz(int en = 1920, int boy = 1080, bool shm = true) {
    XSecenekleri s;
    s.en = en;
    s.boy = boy;
    s.pencere_yoneticisi = false;
    s.shm = shm;
    return s;
}

// 0xRRGGBB of one pixel; the frame holds B, G, R, X.
unsigned long renk(const platform::Kare& k, int x, int y) {
    const std::uint8_t* p = k.satir(y) + static_cast<std::size_t>(x) * 4;
    return (static_cast<unsigned long>(p[2]) << 16) | (p[1] << 8) | p[0];
}

std::string onaltili(unsigned long r) {
    char b[16];
    std::snprintf(b, sizeof b, "%06lx", r);
    return b;
}

// Checks a painted box pixel by pixel along its edges: the corners inside
// have the colour, the pixels just outside do not.
void kutu_var(const platform::Kare& k, int x, int y, int en, int boy, unsigned long r, unsigned long dis) {
    const auto bak = [&](int px, int py, unsigned long beklenen) {
        if (px < 0 || py < 0 || px >= k.en || py >= k.boy) return;
        EXPECT_EQ(onaltili(renk(k, px, py)), onaltili(beklenen)) << "(" << px << ", " << py << ")";
    };
    for (auto [px, py] : {std::pair{x, y}, {x + en - 1, y}, {x, y + boy - 1}, {x + en - 1, y + boy - 1}})
        bak(px, py, r);
    for (auto [px, py] : {std::pair{x - 1, y}, {x + en, y}, {x, y - 1}, {x, y + boy}}) bak(px, py, dis);
}

// Frames come through a second connection: give the server's event a moment.
KareP kare_bekle(platform::ArkaUc& a) {
    KareP k;
    XOrtami::bekle([&] { return (k = a.al()) != nullptr; }, std::chrono::milliseconds(3000));
    return k;
}

// Nothing arrives while we keep asking for a fifth of a second.
bool hep_bos(platform::ArkaUc& a) {
    for (int i = 0; i < 20; ++i) {
        if (a.al()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TEST(EkranListesi, TekEkrandaEkranVeTumuAyni) {
    XOrtami x(yoneticisiz(1280, 800));
    EXPECT_TRUE(platform::ekran_var());
    EXPECT_EQ(platform::ekran_alanlari(), (std::vector<Alan>{{0, 0, 1280, 800}, {0, 0, 1280, 800}}));
}

TEST(EkranListesi, IkiEkrandaBirincilBirinciSiradaSifirHepsiniKapsar) {
    const Alan hepsi{0, 0, 3840, 1080}, sol{0, 0, 1920, 1080}, sag{1920, 0, 1920, 1080};
    for (bool sag_birincil : {false, true}) {
        XOrtami x(yoneticisiz(3840, 1080));
        x.iki_ekran(sag_birincil);
        const auto beklenen = sag_birincil ? std::vector<Alan>{hepsi, sag, sol} : std::vector<Alan>{hepsi, sol, sag};
        EXPECT_EQ(platform::ekran_alanlari(), beklenen) << "sag birincil: " << sag_birincil;
    }
}

TEST(EkranImlec, KonumTasinanYerdir) {
    XOrtami x(yoneticisiz());
    for (auto [px, py] : {std::pair{0, 0}, {1919, 1079}, {777, 333}}) {
        x.imlec_tasi(px, py);
        EXPECT_EQ(platform::imlec_konumu(), (platform::Nokta{px, py}));
    }
}

// Without a display everything is empty and the back ends refuse clearly.
TEST(EkranYok, HerSeyBosVeArkaUclarAcilmaz) {
    const char* onceki = std::getenv("DISPLAY");
    const std::string eski = onceki ? onceki : "";
    for (const char* ekran : {static_cast<const char*>(nullptr), ":4093"}) {  // unset; nobody listening
        SCOPED_TRACE(ekran ? ekran : "DISPLAY yok");
        if (ekran)
            ::setenv("DISPLAY", ekran, 1);
        else
            ::unsetenv("DISPLAY");
        platform::linux_::baglantiyi_sifirla();

        EXPECT_FALSE(platform::ekran_var());
        EXPECT_TRUE(platform::ekran_alanlari().empty());
        EXPECT_EQ(platform::imlec_konumu(), std::nullopt);
        auto& p = platform::sistem_pencereleri();
        EXPECT_TRUE(p.pencereler().empty());
        EXPECT_EQ(p.dikdortgen("1"), std::nullopt);
        EXPECT_EQ(p.baslik("1"), "");
        EXPECT_FALSE(p.acik_mi("1"));
        try {
            platform::hizli_arka_ac(1);
            ADD_FAILURE() << "hizli arka uc acildi";
        } catch (const std::runtime_error& h) {
            EXPECT_NE(std::string(h.what()).find("Ekran 1"), std::string::npos) << h.what();
        }
        EXPECT_THROW(platform::uyumlu_arka_ac(0), std::runtime_error);
    }
    if (onceki)
        ::setenv("DISPLAY", eski.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    platform::linux_::baglantiyi_sifirla();
}

// The fast back end on a still 1920x1080 screen with a few known boxes.
class EkranHizli : public ::testing::Test {
protected:
    EkranHizli() : x(yoneticisiz()) {
        x.kok_boya(0, 0, 1920, 1080, 0x000000);
        x.kok_boya(100, 50, 200, 100, 0x123456);  // distinct bytes: a swapped channel shows
        x.kok_boya(1800, 1000, 120, 80, 0xfedcba);  // against the bottom-right corner
    }
    XOrtami x;
};

TEST_F(EkranHizli, IlkKareAcilistaAlinirCizilenYerdedir) {
    auto a = platform::hizli_arka_ac(1);
    EXPECT_EQ(a->ad(), "X11 XShm + XDamage");
    EXPECT_EQ(a->boyut(), std::pair(1920, 1080));
    EXPECT_EQ(a->kaynak(), std::pair(0, 0));
    x.kok_boya(0, 0, 1920, 1080, 0xffffff);  // after construction: not in the first frame
    KareP k = a->al();
    ASSERT_TRUE(k);
    ASSERT_EQ(k->en, 1920);
    ASSERT_EQ(k->boy, 1080);
    ASSERT_EQ(k->piksel.size(), 1920u * 1080 * 4);
    kutu_var(*k, 100, 50, 200, 100, 0x123456, 0x000000);
    kutu_var(*k, 1800, 1000, 120, 80, 0xfedcba, 0x000000);
    EXPECT_EQ(renk(*k, 0, 0), 0x000000u);
    // ...while the white screen drawn since is the next frame.
    KareP sonraki = kare_bekle(*a);
    ASSERT_TRUE(sonraki);
    EXPECT_EQ(renk(*sonraki, 150, 100), 0xffffffu);
}

TEST_F(EkranHizli, YalnizDegisinceKareVerir) {
    auto a = platform::hizli_arka_ac(1);
    ASSERT_TRUE(a->al());  // the first frame
    EXPECT_TRUE(hep_bos(*a)) << "duran ekran";

    x.imlec_tasi(600, 400);
    x.imlec_tasi(900, 700);
    EXPECT_TRUE(hep_bos(*a)) << "yalniz imlec oynadi";

    x.kok_boya(640, 360, 32, 16, 0x00ff00);
    KareP k = kare_bekle(*a);
    ASSERT_TRUE(k) << "cizim kare vermedi";
    kutu_var(*k, 640, 360, 32, 16, 0x00ff00, 0x000000);
    kutu_var(*k, 100, 50, 200, 100, 0x123456, 0x000000);  // the rest is still there
    EXPECT_TRUE(hep_bos(*a)) << "ayni degisiklik iki kez";
}

TEST_F(EkranHizli, DegisiklikBeklemesiCizimdeVeUyandirmadaBiter) {
    using std::chrono::steady_clock;
    auto a = platform::hizli_arka_ac(1);
    platform::Uyandirici u;
    platform::Uyandirici* const uyandiricilar[] = {&u};
    EXPECT_EQ(a->degisiklik_bekle(30, uyandiricilar), platform::Degisim::var) << "ilk kare bekliyor";
    ASSERT_TRUE(a->al());

    // Still screen, pointer moves included: the time runs out.
    x.imlec_tasi(600, 400);
    auto once = steady_clock::now();
    EXPECT_EQ(a->degisiklik_bekle(0.2, uyandiricilar), platform::Degisim::yok);
    EXPECT_GE(steady_clock::now() - once, std::chrono::milliseconds(190));

    // Drawing ends a long wait, and the frame is there.
    std::thread ressam([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        x.kok_boya(640, 360, 32, 16, 0x00ff00);
    });
    once = steady_clock::now();
    EXPECT_EQ(a->degisiklik_bekle(30, uyandiricilar), platform::Degisim::var);
    EXPECT_LT(steady_clock::now() - once, std::chrono::seconds(10));
    ressam.join();
    KareP k = a->al();
    ASSERT_TRUE(k) << "bildirilen degisiklik kare vermedi";
    kutu_var(*k, 640, 360, 32, 16, 0x00ff00, 0x000000);

    // A wake from another thread ends it too, and is taken back.
    std::thread uyandiran([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        u.uyandir();
    });
    once = steady_clock::now();
    EXPECT_EQ(a->degisiklik_bekle(30, uyandiricilar), platform::Degisim::yok);
    EXPECT_LT(steady_clock::now() - once, std::chrono::seconds(10));
    uyandiran.join();
    EXPECT_FALSE(u.temizle());
    // A wake that came first ends the next wait at once.
    u.uyandir();
    once = steady_clock::now();
    EXPECT_EQ(a->degisiklik_bekle(30, uyandiricilar), platform::Degisim::yok);
    EXPECT_LT(steady_clock::now() - once, std::chrono::seconds(10));

    // A change that came before the wait is not lost.
    x.kok_boya(10, 10, 20, 20, 0xffffff);
    EXPECT_EQ(a->degisiklik_bekle(30, uyandiricilar), platform::Degisim::var);
    EXPECT_TRUE(a->al());
    EXPECT_TRUE(hep_bos(*a));
}

TEST_F(EkranHizli, KapatIkiKezCagrilabilirSonraAlHataVerir) {
    auto a = platform::hizli_arka_ac(1);
    a->kapat();
    a->kapat();
    EXPECT_THROW(a->al(), std::runtime_error);
    ASSERT_TRUE(a->yenile());
    KareP k = a->al();
    ASSERT_TRUE(k);
    kutu_var(*k, 100, 50, 200, 100, 0x123456, 0x000000);
}

// After a change of resolution the old rectangle no longer fits: both back
// ends fail on every call until they are opened again for the new size.
TEST_F(EkranHizli, CozunurlukDegisinceHerCagridaHataYenileyinceYeniBoyut) {
    auto hizli = platform::hizli_arka_ac(1);
    auto uyumlu = platform::uyumlu_arka_ac(1);
    ASSERT_TRUE(hizli->al());
    x.ekran_boyutu(1280, 720);
    x.kok_boya(10, 10, 20, 20, 0xffffff);
    ASSERT_TRUE(XOrtami::bekle([&] {
        try {
            hizli->al();
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
    EXPECT_THROW(hizli->al(), std::runtime_error) << "hata bir kez verilip unutuldu";
    EXPECT_THROW(uyumlu->al(), std::runtime_error);

    for (auto* a : {&hizli, &uyumlu}) {
        ASSERT_TRUE((*a)->yenile());
        EXPECT_EQ((*a)->boyut(), std::pair(1280, 720));
        KareP k = (*a)->al();
        ASSERT_TRUE(k);
        ASSERT_EQ(std::pair(k->en, k->boy), std::pair(1280, 720));
        kutu_var(*k, 10, 10, 20, 20, 0xffffff, 0x000000);  // the mode change cleared the rest
    }
}

TEST(EkranHizliAcilmaz, ListedeOlmayanEkranNumarasiylaAdiylaHataVerir) {
    XOrtami x(yoneticisiz());
    for (int m : {0, 2, -1, 7}) {  // 0 is every monitor at once: only the compatible back end does that
        try {
            platform::hizli_arka_ac(m);
            ADD_FAILURE() << "ekran " << m << " acildi";
        } catch (const std::runtime_error& h) {
            EXPECT_EQ(std::string(h.what()),
                      "Ekran " + std::to_string(m) + " icin hizli yakalama acilamadi (ekran listesinde yok)");
        }
    }
}

TEST(EkranHizliAcilmaz, XShmYoksaNedeniniSoyler) {
    XOrtami x(yoneticisiz(1920, 1080, false));
    try {
        platform::hizli_arka_ac(1);
        ADD_FAILURE() << "XShm olmadan acildi";
    } catch (const std::runtime_error& h) {
        EXPECT_EQ(std::string(h.what()), "Ekran 1 icin hizli yakalama acilamadi (XShm yok)");
    }
}

// Two monitors side by side, each painted its own colour, with a marker
// near the top-left corner of each.
class EkranIkiEkran : public ::testing::Test {
protected:
    static constexpr unsigned long SOL = 0x2040c0, SAG = 0xc08020, ISARET = 0xff00ff;
    explicit EkranIkiEkran(bool shm = true) : x(yoneticisiz(3840, 1080, shm)) {
        x.iki_ekran();
        x.kok_boya(0, 0, 1920, 1080, SOL);
        x.kok_boya(1920, 0, 1920, 1080, SAG);
        x.kok_boya(10, 0, 4, 4, ISARET);
        x.kok_boya(1930, 0, 4, 4, ISARET);
    }
    XOrtami x;
};

TEST_F(EkranIkiEkran, HizliIkinciEkranSagYaridir) {
    auto a = platform::hizli_arka_ac(2);
    EXPECT_EQ(a->kaynak(), std::pair(1920, 0));
    EXPECT_EQ(a->boyut(), std::pair(1920, 1080));
    KareP k = a->al();
    ASSERT_TRUE(k);
    ASSERT_EQ(k->en, 1920);
    kutu_var(*k, 10, 0, 4, 4, ISARET, SAG);
    EXPECT_EQ(renk(*k, 0, 1079), SAG);
    EXPECT_EQ(renk(*k, 1919, 1079), SAG);

    x.kok_boya(500, 500, 50, 50, 0xffffff);  // on the other monitor
    EXPECT_TRUE(hep_bos(*a)) << "diger ekrandaki degisiklik kare verdi";
    x.kok_boya(1910, 500, 50, 50, 0xffffff);  // across the border: 40 px of it here
    k = kare_bekle(*a);
    ASSERT_TRUE(k);
    kutu_var(*k, 0, 500, 40, 50, 0xffffff, SAG);
}

TEST_F(EkranIkiEkran, UyumluHerCagrildigindaTamKopya) {
    struct Durum {
        int monitor;
        std::pair<int, int> kaynak, boyut;
    };
    for (const Durum& d : {Durum{0, {0, 0}, {3840, 1080}}, Durum{1, {0, 0}, {1920, 1080}},
                           Durum{2, {1920, 0}, {1920, 1080}}}) {
        SCOPED_TRACE("ekran " + std::to_string(d.monitor));
        auto a = platform::uyumlu_arka_ac(d.monitor);
        EXPECT_EQ(a->ad(), "X11 XShmGetImage");
        EXPECT_EQ(a->kaynak(), d.kaynak);
        EXPECT_EQ(a->boyut(), d.boyut);
        for (int i = 0; i < 2; ++i) {  // a still screen gives a frame every time
            KareP k = a->al();
            ASSERT_TRUE(k);
            ASSERT_EQ(std::pair(k->en, k->boy), d.boyut);
            ASSERT_EQ(k->piksel.size(), static_cast<std::size_t>(k->en) * k->boy * 4);
            for (int sx : {0, 1920}) {  // the markers in the monitors' corners
                const int kx = sx - d.kaynak.first;
                if (kx >= 0 && kx < k->en) kutu_var(*k, kx + 10, 0, 4, 4, ISARET, sx == 0 ? SOL : SAG);
            }
        }
    }
}

TEST_F(EkranIkiEkran, UyumluListeDisindaHataVerir) {
    for (int m : {3, -1}) EXPECT_THROW(platform::uyumlu_arka_ac(m), std::runtime_error) << m;
}

// A server without shared memory (a remote display): XGetImage instead.
class EkranXShmsiz : public EkranIkiEkran {
protected:
    EkranXShmsiz() : EkranIkiEkran(false) {}
};

TEST_F(EkranXShmsiz, UyumluXGetImageIleAyniResmiVerir) {
    auto a = platform::uyumlu_arka_ac(0);
    EXPECT_EQ(a->ad(), "X11 XGetImage");
    KareP k = a->al();
    ASSERT_TRUE(k);
    ASSERT_EQ(std::pair(k->en, k->boy), std::pair(3840, 1080));
    kutu_var(*k, 10, 0, 4, 4, ISARET, SOL);
    kutu_var(*k, 1930, 0, 4, 4, ISARET, SAG);
    EXPECT_EQ(renk(*k, 1919, 1079), SOL);
    EXPECT_EQ(renk(*k, 1920, 1079), SAG);
    EXPECT_EQ(renk(*k, 3839, 1079), SAG);
}

// The server going away is an error of the back end, not the end of the
// process (Xlib's default would exit).
TEST(EkranSunucuGidince, ArkaUcHataVerirSorgularBosDoner) {
    XOrtami x(yoneticisiz());
    auto hizli = platform::hizli_arka_ac(1);
    auto uyumlu = platform::uyumlu_arka_ac(1);
    ASSERT_TRUE(hizli->al());
    ASSERT_FALSE(platform::ekran_alanlari().empty());  // the shared connection is open

    x.sunucuyu_bitir();
    ::unsetenv("DISPLAY");  // no other test's server may answer a reconnect
    EXPECT_THROW(hizli->al(), std::runtime_error);
    EXPECT_THROW(uyumlu->al(), std::runtime_error);
    hizli->kapat();
    uyumlu->kapat();
    EXPECT_TRUE(platform::ekran_alanlari().empty());
    EXPECT_EQ(platform::imlec_konumu(), std::nullopt);
    EXPECT_TRUE(platform::sistem_pencereleri().pencereler().empty());
}
