// Input injection, the clipboard and keep-awake on a private X server, as
// another program on that display sees them.
#include "kontrol/kontrolcu.h"
#include "platform/girdi.h"
#include "x_ortami.h"

#include <X11/extensions/dpms.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace morvanta::platform {
namespace {

using test::XOrtami;

test::XSecenekleri iki_ekranli() {
    test::XSecenekleri s;
    s.en = 3840;
    s.boy = 1080;
    s.pencere_yoneticisi = false;
    return s;
}

std::pair<int, int> imlec(Display* d) {
    Window kok, cocuk;
    int x, y, wx, wy;
    unsigned maske;
    XQueryPointer(d, DefaultRootWindow(d), &kok, &cocuk, &x, &y, &wx, &wy, &maske);
    return {x, y};
}

// The mask from the server also carries modifiers such as Control, so it is cut down to the three
// buttons; a held ControlLeft then leaves the result unchanged.
unsigned dugme_maskesi(Display* d) {
    Window kok, cocuk;
    int x, y, wx, wy;
    unsigned maske = 0;
    XQueryPointer(d, DefaultRootWindow(d), &kok, &cocuk, &x, &y, &wx, &wy, &maske);
    return maske & (Button1Mask | Button2Mask | Button3Mask);
}

int basili_tus_sayisi(Display* d) {
    char harita[32];
    XQueryKeymap(d, harita);
    int n = 0;
    // Without the cast a signed char would be sign-extended: 0x80, one key, would become
    // 0xFFFFFF80 and count as 25.
    for (char c : harita) n += __builtin_popcount(static_cast<unsigned char>(c));
    return n;
}

TEST(GirdiX, PointerLandsOnThePixelOfTheSharedArea) {
    XOrtami x(iki_ekranli());
    x.iki_ekran();
    auto g = sistem_girdisi();
    ASSERT_TRUE(g->acik());
    EXPECT_EQ(g->masaustu(), (Alan{0, 0, 3840, 1080}));
    std::optional<std::array<int, 4>> alan;
    // The controller asks for the shared area through this function, which reads alan by
    // reference, so the loop can change the area without building a new controller.
    kontrol::Kontrolcu k(*g, nullptr, [&] { return alan; }, [](const std::string&) {});
    struct Durum {
        std::optional<std::array<int, 4>> alan;
        double ox, oy;
        std::pair<int, int> beklenen;
    };
    // Fractions are mapped inside the area and shifted by its origin: the middle of 500x300 at
    // 2100,100 is 2100+250, 100+150. A fraction of 1 means the last pixel, 1919 and not 1920.
    // Values outside 0 to 1 are clamped, so -1 gives 2100 and 9 gives 100+300-1 = 399.
    const Durum durumlar[] = {
        {std::nullopt, 0.5, 0.5, {1920, 540}},                     // the whole desktop
        {std::array{0, 0, 1920, 1080}, 1, 1, {1919, 1079}},        // the first monitor
        {std::array{1920, 0, 1920, 1080}, 0.5, 0.5, {2880, 540}},  // the second
        {std::array{2100, 100, 500, 300}, 0.5, 0.5, {2350, 250}},  // one window
        {std::array{2100, 100, 500, 300}, -1, 9, {2100, 399}},
    };
    for (const auto& d : durumlar) {
        alan = d.alan;
        ASSERT_TRUE(k.fare_git(d.ox, d.oy));
        EXPECT_TRUE(XOrtami::bekle([&] { return imlec(x.x()) == d.beklenen; })) << d.ox << "," << d.oy;
    }
}

TEST(GirdiX, TextArrivesAsItsCharactersOnAUsLayoutAndNothingStaysDown) {
    XOrtami x(iki_ekranli());
    Display* d = x.x();
    Window w = XCreateSimpleWindow(d, x.kok(), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(d, w, KeyPressMask);
    XMapRaised(d, w);
    XSync(d, False);
    // Focusing a window that is not yet viewable is a BadMatch error, and Xlib's default handler
    // ends the process on it, so the map has to take effect first.
    XOrtami::bekle([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    });
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);

    auto g = sistem_girdisi();
    kontrol::Kontrolcu k(*g, nullptr, {}, [](const std::string&) {});
    const std::u32string beklenen = U"ğüşıöç İstanbul";
    ASSERT_TRUE(k.tus("ShiftLeft", true));  // a held modifier changes nothing
    ASSERT_TRUE(k.metin_yaz("ğüşıöç İstanbul"));
    ASSERT_TRUE(k.tus("ShiftLeft", false));
    std::u32string gelen;
    XOrtami::bekle([&] {
        while (XPending(d)) {
            XEvent o;
            XNextEvent(d, &o);
            // Xlib keeps its own copy of the keyboard mapping. When keycodes are given new
            // symbols, the copy must be refreshed before the next lookup, or that key would be
            // read as its old symbol.
            if (o.type == MappingNotify) XRefreshKeyboardMapping(&o.xmapping);
            if (o.type != KeyPress) continue;
            // Index 0 is the key's unshifted symbol and ignores the modifiers in the event, so the
            // capital İ has to be found there too, with Shift held or not.
            const KeySym s = XLookupKeysym(&o.xkey, 0);
            if (s == XK_Shift_L) continue;
            // Latin-1 keysyms equal their code point, as ü does with 0xFC. Others may come as
            // 0x01000000 plus the code point: 0x0100011F loses its top byte and becomes 0x11F, ğ.
            gelen.push_back(static_cast<char32_t>(s >= 0x01000000 ? s & 0xffffff : s));
        }
        return gelen.size() >= beklenen.size();
    });
    EXPECT_EQ(gelen, beklenen);

    ASSERT_TRUE(k.tus("ControlLeft", true));
    ASSERT_TRUE(k.fare_bas(0, 0.5, 0.5));
    ASSERT_TRUE(k.fare_bas(2));
    EXPECT_TRUE(XOrtami::bekle([&] { return basili_tus_sayisi(d) == 1 && dugme_maskesi(d) == (Button1Mask | Button3Mask); }));
    EXPECT_EQ(k.serbest(), 3);
    EXPECT_TRUE(XOrtami::bekle([&] { return basili_tus_sayisi(d) == 0 && dugme_maskesi(d) == 0; }));
}

TEST(GirdiX, NothingIsPressedWhileAnotherProgramHoldsTheKeyboard) {
    XOrtami x(iki_ekranli());
    Display* d = x.x();
    auto g = sistem_girdisi();
    kontrol::Kontrolcu k(*g, nullptr, {}, [](const std::string&) {});
    ASSERT_EQ(XGrabKeyboard(d, x.kok(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(d, False);
    EXPECT_FALSE(k.tus("KeyA", true));
    EXPECT_TRUE(k.engelli());
    EXPECT_FALSE(k.fare_bas(0));
    EXPECT_EQ(basili_tus_sayisi(d), 0);
    EXPECT_EQ(dugme_maskesi(d), 0u);
    EXPECT_TRUE(k.tus("KeyA", false));  // letting go always passes
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    // The grab is looked at again within a second.
    EXPECT_TRUE(XOrtami::bekle([&] { return k.fare_bas(0); }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(k.engelli());
    // The poll above ended with a successful press, so the button is still down here.
    k.serbest();
}

TEST(GirdiX, ClipboardGoesBetweenPrograms) {
    XOrtami x(iki_ekranli());
    auto bizim = sistem_panosu();
    auto baska = sistem_panosu();
    EXPECT_EQ(baska->oku(1000), "");
    ASSERT_TRUE(bizim->yaz("Pano: çay ☕"));
    EXPECT_EQ(baska->oku(1000), "Pano: çay ☕");  // through the X server
    EXPECT_EQ(baska->oku(6), "Pano: ");
    // A core X request holds at most 262,140 bytes, so this text is too long for one. The read
    // limit of 1,048,576 leaves room for all of it, and the former owner must return the new text,
    // not its own.
    const std::string buyuk(900000, 'x');
    ASSERT_TRUE(baska->yaz(buyuk));  // the other takes the selection over
    EXPECT_EQ(bizim->oku(1u << 20), buyuk);
}

TEST(GirdiX, KeepAwakeSwitchesDpmsOffOnlyWhileAsked) {
    XOrtami x(iki_ekranli());
    Display* d = x.x();
    {
        // The screen saver's suspension is not visible to other clients
        // on Xvfb; the server takes the requests.
        auto u = sistem_uyanik();
        EXPECT_TRUE(u->ayarla(true));
        EXPECT_TRUE(u->ayarla(false));
    }
    int olay, hata;
    if (!DPMSQueryExtension(d, &olay, &hata) || !DPMSCapable(d)) GTEST_SKIP() << "DPMS yok";
    DPMSEnable(d);
    // The server must have DPMS on before the next object looks at its state, since that state is
    // what ayarla(false) has to bring back.
    XSync(d, False);
    auto u = sistem_uyanik();
    auto dpms = [&] {
        CARD16 seviye;
        BOOL acik = False;
        DPMSInfo(d, &seviye, &acik);
        return acik == True;
    };
    ASSERT_TRUE(u->ayarla(true));
    EXPECT_FALSE(dpms());
    ASSERT_TRUE(u->ayarla(false));
    EXPECT_TRUE(dpms());
    // Off already: left off afterwards too.
    DPMSDisable(d);
    XSync(d, False);
    u->ayarla(true);
    u->ayarla(false);
    EXPECT_FALSE(dpms());
}

}  // namespace
}  // namespace morvanta::platform
