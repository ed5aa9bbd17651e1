// Input injection through XTest. Keys go by keysym, so that a shortcut means
// the same on any layout; text goes through spare keycodes, each mapped to
// the character's keysym on every level for the time it is used, so that
// any character comes out whatever the layout and whatever modifier is held.
#include "cekirdek/kilit.h"
#include "platform/girdi.h"
#include "platform/linux/x_baglanti.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace morvanta::platform {
namespace {

using linux_::Baglanti;

// Windows virtual-key code (and extended flag) to keysym.
KeySym tus_simgesi(int vk, bool gen) {
    if (vk >= 48 && vk <= 57) return XK_0 + (vk - 48);
    if (vk >= 65 && vk <= 90) return XK_a + (vk - 65);
    if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
    if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
    switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return gen ? XK_KP_Enter : XK_Return;
    case 19: return XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 44: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 91: return XK_Super_L;
    case 92: return XK_Super_R;
    case 93: return XK_Menu;
    case 106: return XK_KP_Multiply;
    case 107: return XK_KP_Add;
    case 109: return XK_KP_Subtract;
    case 110: return XK_KP_Decimal;
    case 111: return XK_KP_Divide;
    case 144: return XK_Num_Lock;
    case 145: return XK_Scroll_Lock;
    case 160: return XK_Shift_L;
    case 161: return XK_Shift_R;
    case 162: return XK_Control_L;
    case 163: return XK_Control_R;
    case 164: return XK_Alt_L;
    case 165: return XK_Alt_R;
    case 186: return XK_semicolon;
    case 187: return XK_equal;
    case 188: return XK_comma;
    case 189: return XK_minus;
    case 190: return XK_period;
    case 191: return XK_slash;
    case 192: return XK_grave;
    case 193: return XK_backslash;
    case 219: return XK_bracketleft;
    case 220: return XK_backslash;
    case 221: return XK_bracketright;
    case 222: return XK_apostrophe;
    case 226: return XK_less;
    case 255: return XK_yen;
    default: return NoSymbol;
    }
}

// The keysym of a Unicode character (X's direct range, which every
// toolkit understands).
KeySym karakter_simgesi(char32_t c) {
    if (c >= 0x20 && c <= 0x7e) return c;  // Latin-1 keysyms equal their code points
    if (c >= 0xa0 && c <= 0xff) return c;
    return 0x01000000 | c;
}

class XGirdi final : public Girdi {
public:
    XGirdi() {
        int olay, hata, ana, alt;
        if (!x_.ac()) return;
        Display* d = x_.ekran();
        if (!XTestQueryExtension(d, &olay, &hata, &ana, &alt)) {
            x_.kapat();
            return;
        }
        XDisplayKeycodes(d, &en_az_, &en_cok_);
        int genislik = 0;
        KeySym* harita = XGetKeyboardMapping(d, en_az_, en_cok_ - en_az_ + 1, &genislik);
        if (harita) {
            // Spare keycodes: none of their levels carries a keysym. The
            // last ones are the least likely to be real keys.
            for (int k = en_cok_; k >= en_az_ && yedekler_.size() < YEDEK; --k) {
                bool bos = true;
                for (int s = 0; s < genislik; ++s)
                    if (harita[(k - en_az_) * genislik + s] != NoSymbol) bos = false;
                if (bos) yedekler_.push_back({k, 0, 0});
            }
            XFree(harita);
        }
    }
    ~XGirdi() override {
        KilitTut l(kilit_);
        if (!x_.ekran()) return;
        geri_al_();
        XSync(x_.ekran(), False);
    }

    bool acik() const override { return x_.ekran() != nullptr; }

    Alan masaustu() override {
        KilitTut l(kilit_);
        Display* d = x_.ekran();
        if (!d) return {};
        return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    }

    Gonderim git(int x, int y) override {
        KilitTut l(kilit_);
        if (auto g = hazir_(false); g != Gonderim::tamam) return g;
        XTestFakeMotionEvent(x_.ekran(), -1, x, y, CurrentTime);
        return bitir_();
    }

    Gonderim dugme(int dugme, bool basili) override {
        static constexpr unsigned X_DUGME[] = {1, 2, 3};
        if (dugme < 0 || dugme > 2) return Gonderim::hata;
        KilitTut l(kilit_);
        if (auto g = hazir_(basili); g != Gonderim::tamam) return g;
        XTestFakeButtonEvent(x_.ekran(), X_DUGME[dugme], basili ? True : False, CurrentTime);
        return bitir_();
    }

    Gonderim teker(int dikey, int yatay) override {
        KilitTut l(kilit_);
        if (auto g = hazir_(true); g != Gonderim::tamam) return g;
        // One X click per notch; a fraction of a notch still turns once.
        auto tikla = [&](int miktar, unsigned arti, unsigned eksi) {
            if (!miktar) return;
            const int n = std::clamp(static_cast<int>(std::lround(std::abs(miktar) / 120.0)), 1, EN_COK_TIK);
            for (int i = 0; i < n; ++i) {
                XTestFakeButtonEvent(x_.ekran(), miktar > 0 ? arti : eksi, True, CurrentTime);
                XTestFakeButtonEvent(x_.ekran(), miktar > 0 ? arti : eksi, False, CurrentTime);
            }
        };
        tikla(dikey, 4, 5);
        tikla(yatay, 7, 6);
        return bitir_();
    }

    Gonderim tus(int vk, bool gen, bool basili) override {
        const KeySym s = tus_simgesi(vk, gen);
        if (s == NoSymbol) return Gonderim::hata;
        KilitTut l(kilit_);
        if (auto g = hazir_(basili); g != Gonderim::tamam) return g;
        KeyCode k = XKeysymToKeycode(x_.ekran(), s);
        if (!k) return Gonderim::hata;
        XTestFakeKeyEvent(x_.ekran(), k, basili ? True : False, CurrentTime);
        return bitir_();
    }

    Gonderim yazi(const std::u32string& metin) override {
        KilitTut l(kilit_);
        if (auto g = hazir_(true); g != Gonderim::tamam) return g;
        if (yedekler_.empty()) return Gonderim::hata;
        for (char32_t c : metin) {
            if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c > 0x10ffff) continue;
            const KeyCode k = yedek_(karakter_simgesi(c));
            XTestFakeKeyEvent(x_.ekran(), k, True, CurrentTime);
            XTestFakeKeyEvent(x_.ekran(), k, False, CurrentTime);
        }
        return bitir_();
    }

private:
    static constexpr std::size_t YEDEK = 24;
    static constexpr int EN_COK_TIK = 20;
    static constexpr int SEVIYE = 8;  // levels written per spare keycode
    struct Yedek {
        int kod;
        KeySym simge;  // 0: not mapped by us now
        unsigned long kullanim;
    };

    // Whether another client holds the keyboard (a screen locker): our own
    // grab fails then. Checked at most once a second, and only before what
    // would press something, so that releases always go through.
    Gonderim hazir_(bool basiyor) REQUIRES(kilit_) {
        Display* d = x_.ekran();
        if (!d || x_.koptu()) return Gonderim::hata;
        if (!basiyor) return Gonderim::tamam;
        const auto simdi = std::chrono::steady_clock::now();
        if (simdi - son_bakis_ < std::chrono::seconds(1)) return engelli_ ? Gonderim::engelli : Gonderim::tamam;
        son_bakis_ = simdi;
        const int s = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (s == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
        engelli_ = s == AlreadyGrabbed || s == GrabFrozen;
        return engelli_ ? Gonderim::engelli : Gonderim::tamam;
    }

    Gonderim bitir_() REQUIRES(kilit_) {
        XFlush(x_.ekran());
        return x_.koptu() ? Gonderim::hata : Gonderim::tamam;
    }

    // A keycode that gives `s` on every level: one already mapped to it, else
    // the least recently used spare one, remapped.
    KeyCode yedek_(KeySym s) REQUIRES(kilit_) {
        ++saat_;
        Yedek* en_eski = &yedekler_.front();
        for (auto& y : yedekler_) {
            if (y.simge == s) {
                y.kullanim = saat_;
                return static_cast<KeyCode>(y.kod);
            }
            if (y.kullanim < en_eski->kullanim) en_eski = &y;
        }
        KeySym seviyeler[SEVIYE];
        std::fill(std::begin(seviyeler), std::end(seviyeler), s);
        XChangeKeyboardMapping(x_.ekran(), en_eski->kod, SEVIYE, seviyeler, 1);
        en_eski->simge = s;
        en_eski->kullanim = saat_;
        return static_cast<KeyCode>(en_eski->kod);
    }

    void geri_al_() REQUIRES(kilit_) {
        KeySym bos[SEVIYE] = {};
        for (auto& y : yedekler_)
            if (y.simge) {
                XChangeKeyboardMapping(x_.ekran(), y.kod, SEVIYE, bos, 1);
                y.simge = 0;
            }
    }

    Kilit kilit_;
    Baglanti x_;
    int en_az_ = 8, en_cok_ = 255;
    std::vector<Yedek> yedekler_ GUARDED_BY(kilit_);
    unsigned long saat_ GUARDED_BY(kilit_) = 0;
    std::chrono::steady_clock::time_point son_bakis_ GUARDED_BY(kilit_){};
    bool engelli_ GUARDED_BY(kilit_) = false;
};

}  // namespace

std::unique_ptr<Girdi> sistem_girdisi() { return std::make_unique<XGirdi>(); }

}  // namespace morvanta::platform
