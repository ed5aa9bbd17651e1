#include "platform/kilit_ekrani.h"

#include "x_ortami.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>

namespace morvanta {
namespace {

using test::XOrtami;

struct KilitOrtami {
    XOrtami x;
    ElleSaat saat;
    std::mutex m;
    std::vector<std::string> gunluk;
    std::atomic<int> acildi{0};
    std::atomic<int> pin_sorusu{0};
    std::atomic<platform::KilitEkrani::Acilis> son_acilis{platform::KilitEkrani::Acilis::ekran_koptu};
    std::unique_ptr<platform::KilitEkrani> kilit;

    explicit KilitOrtami(test::XSecenekleri s = {}) : x(s) {
        kilit = platform::kilit_ekrani(saat, [this](const std::string& g) {
            std::lock_guard l(m);
            gunluk.push_back(g);
        });
        kilit->acilinca = [this](platform::KilitEkrani::Acilis a) {
            ++acildi;
            son_acilis = a;
        };
        kilit->pin_sor = [this](const std::string& pin) {
            ++pin_sorusu;
            return pin == "4321" ? std::pair<bool, std::string>{true, ""} : std::pair<bool, std::string>{false, "PIN yanlış"};
        };
    }
    bool gunlukte(const std::string& s) {
        std::lock_guard l(m);
        return std::find(gunluk.begin(), gunluk.end(), s) != gunluk.end();
    }
    // Runs xdotool on this display (XTest: the keys go where a real keyboard's would).
    void tus(const std::string& tuslar) {
        std::vector<std::string> komut{"xdotool", "key", "--delay", "20"};
        std::istringstream s(tuslar);
        for (std::string t; s >> t;) komut.push_back(t);
        pid_t pid = test::cocuk_baslat(komut, "/dev/null");
        int durum = 0;
        ::waitpid(pid, &durum, 0);
        ASSERT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << tuslar;
    }
    unsigned long piksel(int px, int py) {
        XImage* g = XGetImage(x.x(), x.kok(), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!g) return 0xFFFFFFFF;
        const unsigned long p = XGetPixel(g, 0, 0) & 0xFFFFFF;
        XDestroyImage(g);
        return p;
    }
    // Bright pixels (the title's white) in a band of the screen.
    int parlak(int px, int py, int en, int boy) {
        XImage* g = XGetImage(x.x(), x.kok(), px, py, en, boy, AllPlanes, ZPixmap);
        if (!g) return -1;
        int n = 0;
        for (int j = 0; j < boy; ++j)
            for (int i = 0; i < en; ++i)
                if ((XGetPixel(g, i, j) & 0xFFFFFF) == 0xFFFFFF) ++n;
        XDestroyImage(g);
        return n;
    }
};

constexpr unsigned long ARKA = 0x06121A;

TEST(KilitEkrani, IkiEkraniKaplarTuslarOncekiPencereyeGitmezAcilTusAcar) {
    KilitOrtami o(test::XSecenekleri{3840, 1080});
    o.x.iki_ekran();
    // A program with the focus, as a terminal would have it.
    Window w = o.x.pencere_ac(test::PencereTarifi("Terminal", 100, 100, 600, 400, 0x00FF00));
    XSelectInput(o.x.x(), w, KeyPressMask);
    XSetInputFocus(o.x.x(), w, RevertToParent, CurrentTime);
    XSync(o.x.x(), False);
    o.tus("a");
    XEvent e;
    ASSERT_TRUE(XOrtami::bekle([&] { return XCheckWindowEvent(o.x.x(), w, KeyPressMask, &e); }));

    ASSERT_TRUE(o.kilit->goster("Süreniz doldu", "Görevliye başvurun", "PC 7"));
    EXPECT_TRUE(o.kilit->acik());
    // Both monitors show the lock: its background at their corners, the
    // white title in the middle band of the picture.
    ASSERT_TRUE(XOrtami::bekle([&] { return o.parlak(0, 400, 3840, 160) > 200; }));
    EXPECT_EQ(o.piksel(5, 5), ARKA);
    EXPECT_EQ(o.piksel(1920 + 5, 1000), ARKA);
    EXPECT_EQ(o.piksel(300, 300), ARKA);  // over the program's green window

    o.tus("x y z Return");
    o.tus("alt+F4");
    o.tus("ctrl+shift+u");  // two of the three modifiers: nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(XCheckWindowEvent(o.x.x(), w, KeyPressMask, &e));
    EXPECT_TRUE(o.kilit->acik());

    o.kilit->yazi_guncelle(std::nullopt, "Kalan süre  00:10");
    // The emergency key opens only the PIN field; a wrong PIN keeps the
    // lock, Escape closes the field without asking, the right PIN opens it.
    o.tus("ctrl+alt+shift+u");
    o.tus("1 2 3 4 Return");
    ASSERT_TRUE(XOrtami::bekle([&] { return o.pin_sorusu.load() == 1; }));
    o.tus("ctrl+alt+shift+u 4 3 2 1 Escape Return");
    o.tus("4 3 2 1 Return");  // the field is closed: nothing asked
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(o.pin_sorusu.load(), 1);
    EXPECT_TRUE(o.kilit->acik());
    EXPECT_EQ(o.acildi.load(), 0);
    o.tus("ctrl+alt+shift+u 4 3 2 1 Return");
    ASSERT_TRUE(XOrtami::bekle([&] { return !o.kilit->acik(); }));
    EXPECT_EQ(o.pin_sorusu.load(), 2);
    EXPECT_EQ(o.acildi.load(), 1);
    EXPECT_EQ(o.son_acilis.load(), platform::KilitEkrani::Acilis::pin);
    EXPECT_NE(o.piksel(5, 5), ARKA);
    XSetInputFocus(o.x.x(), w, RevertToParent, CurrentTime);
    XSync(o.x.x(), False);
    while (XCheckWindowEvent(o.x.x(), w, KeyPressMask, &e)) {
    }
    o.tus("b");
    EXPECT_TRUE(XOrtami::bekle([&] { return XCheckWindowEvent(o.x.x(), w, KeyPressMask, &e); }));
}

TEST(KilitEkrani, OnIkiSaatSonraKendiliginden) {
    KilitOrtami o(test::XSecenekleri{800, 600, false});
    ASSERT_TRUE(o.kilit->goster("", "", "", 1e9));  // kept to 12 hours
    o.saat.ilerlet(43199);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(o.kilit->acik());
    ASSERT_TRUE(o.kilit->goster("Yeni", "", ""));  // showing again starts the 12 hours anew
    o.saat.ilerlet(43199);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(o.kilit->acik());
    o.saat.ilerlet(2);
    ASSERT_TRUE(XOrtami::bekle([&] { return !o.kilit->acik(); }));
    EXPECT_TRUE(o.gunlukte("  ! Kilit azami sureye ulasti, aciliyor"));
    EXPECT_EQ(o.acildi.load(), 1);
    EXPECT_EQ(o.son_acilis.load(), platform::KilitEkrani::Acilis::azami_sure);
    // Closing what is not there, twice: no harm, no report.
    EXPECT_TRUE(o.kilit->kapat());
    EXPECT_TRUE(o.kilit->kapat());
    EXPECT_EQ(o.acildi.load(), 1);
}

TEST(KilitEkrani, KlavyeBaskasindaysaKilitYokSayilir) {
    KilitOrtami o(test::XSecenekleri{800, 600, false});
    Window w = o.x.pencere_ac(test::PencereTarifi("Menu", 10, 10, 100, 100));
    ASSERT_EQ(XGrabKeyboard(o.x.x(), w, True, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(o.x.x(), False);
    EXPECT_FALSE(o.kilit->goster("Kilit", "", ""));
    EXPECT_FALSE(o.kilit->acik());
    EXPECT_TRUE(o.gunlukte("  ! Kilit klavyeyi alamadi, yeniden deneniyor"));
    EXPECT_NE(o.piksel(400, 300), ARKA);  // nothing left on the screen
    XUngrabKeyboard(o.x.x(), CurrentTime);
    XSync(o.x.x(), False);
    // The same object can be shown again after a refused attempt, once the keyboard is free.
    EXPECT_TRUE(o.kilit->goster("Kilit", "", ""));
    EXPECT_TRUE(o.kilit->kapat());
    EXPECT_FALSE(o.kilit->acik());
    EXPECT_EQ(o.acildi.load(), 0);  // closed on request: not reported
}

// The lock's window, as another program sees it: a viewable child of the
// root named "Morvanta"; 0 when there is none.
Window kilit_penceresi(XOrtami& x) {
    Window kok = 0, ebeveyn = 0, *cocuklar = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x.x(), x.kok(), &kok, &ebeveyn, &cocuklar, &n)) return 0;
    Window bulunan = 0;
    for (unsigned int i = 0; i < n && !bulunan; ++i) {
        char* ad = nullptr;
        XWindowAttributes o{};
        if (XFetchName(x.x(), cocuklar[i], &ad) && ad && std::string(ad) == "Morvanta" &&
            XGetWindowAttributes(x.x(), cocuklar[i], &o) && o.map_state == IsViewable)
            bulunan = cocuklar[i];
        if (ad) XFree(ad);
    }
    if (cocuklar) XFree(cocuklar);
    return bulunan;
}

// Another program at the station takes the lock's window away: unmaps it,
// moves it into a hidden window of its own, destroys it or kills its
// connection (xkill). The screen is covered again within a second, the lock
// says it is up all along, and none of it counts as an unlock.
TEST(KilitEkrani, BaskaProgramKaldiramaz) {
    struct Saldiri {
        const char* ad;
        std::function<void(XOrtami&, Window)> yap;
    } saldirilar[] = {
        {"windowunmap", [](XOrtami& x, Window w) { XUnmapWindow(x.x(), w); }},
        {"reparent",
         [](XOrtami& x, Window w) {
             const Window kap = XCreateSimpleWindow(x.x(), x.kok(), 0, 0, 10, 10, 0, 0, 0);  // never mapped
             XReparentWindow(x.x(), w, kap, 0, 0);
         }},
        {"destroy", [](XOrtami& x, Window w) { XDestroyWindow(x.x(), w); }},
        {"xkill", [](XOrtami& x, Window w) { XKillClient(x.x(), w); }},
    };
    KilitOrtami o(test::XSecenekleri{800, 600});
    ASSERT_TRUE(o.kilit->goster("Kilit", "", ""));
    for (const auto& s : saldirilar) {
        SCOPED_TRACE(s.ad);
        const Window w = kilit_penceresi(o.x);
        ASSERT_NE(w, 0u);
        s.yap(o.x, w);
        XSync(o.x.x(), False);
        EXPECT_TRUE(XOrtami::bekle([&] { return kilit_penceresi(o.x) != 0 && o.piksel(400, 300) == ARKA; },
                                   std::chrono::milliseconds(1000)));
        EXPECT_TRUE(o.kilit->acik());
    }
    EXPECT_EQ(o.acildi.load(), 0);
    EXPECT_TRUE(o.kilit->kapat());
    EXPECT_EQ(kilit_penceresi(o.x), 0u);
    EXPECT_EQ(o.acildi.load(), 0);
}

TEST(KilitEkrani, EkranYoksaAcilmaz) {
    const char* eski = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the text getenv points to; eski itself is later only
    // compared with null.
    const std::string onceki = eski ? eski : "";
    ::setenv("DISPLAY", ":9999", 1);
    std::vector<std::string> gunluk;
    ElleSaat saat;
    auto k = platform::kilit_ekrani(saat, [&](const std::string& g) { gunluk.push_back(g); });
    EXPECT_FALSE(k->goster("Kilit"));
    EXPECT_FALSE(k->acik());
    EXPECT_EQ(gunluk, (std::vector<std::string>{"  ! Kilit ekrani acilamadi (X ekrani yok)"}));
    if (eski) ::setenv("DISPLAY", onceki.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace morvanta
