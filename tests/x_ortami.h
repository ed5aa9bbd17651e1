#pragma once
// A private X server for one test: Xvfb on a display number of its own
// (parallel test processes never meet), openbox when the test needs a window
// manager, and small Xlib helpers that act like an ordinary program would:
// open windows, draw, minimise, move the pointer.
//
// Include it after the other headers: Xlib defines None, Bool, Status, True
// and False as macros.
#include "cocuk.h"
#include "ortak.h"
#include "platform/ekran.h"
#include "platform/linux/x_baglanti.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace morvanta::test {

struct XSecenekleri {
    int en = 1920, boy = 1080;
    bool pencere_yoneticisi = true;  // openbox, for everything EWMH
    bool shm = true;                 // false: a server without MIT-SHM
};

// A window to open; colours are 0xRRGGBB.
struct PencereTarifi {
    PencereTarifi(std::string baslik_ = "", int x_ = 100, int y_ = 100, int en_ = 400, int boy_ = 300,
                  unsigned long renk_ = 0x808080)
        : baslik(std::move(baslik_)), renk(renk_), x(x_), y(y_), en(en_), boy(boy_) {}
    std::string baslik;            // _NET_WM_NAME and WM_NAME; empty = untitled
    bool yalniz_wm_name = false;   // as xterm does: WM_NAME only, in Latin-1
    unsigned long renk;
    int x, y, en, boy;
    std::string tur;               // "UTILITY", "DOCK", ...: _NET_WM_WINDOW_TYPE_<tur>
    Window sahip = 0;              // WM_TRANSIENT_FOR
};

class XOrtami {
public:
    explicit XOrtami(XSecenekleri s = {}) {
        platform::linux_::x_hazirla();  // an X error in a test is recorded, not fatal
        if (const char* d = std::getenv("DISPLAY")) onceki_ = d;
        try {
            sunucu_ac(s);
            if (s.pencere_yoneticisi) yonetici_ac();
        } catch (...) {
            temizle();
            throw;
        }
    }

    ~XOrtami() { temizle(); }

    XOrtami(const XOrtami&) = delete;
    XOrtami& operator=(const XOrtami&) = delete;

    const std::string& ekran_adi() const { return ad_; }
    Display* x() const { return x_; }
    Window kok() const { return DefaultRootWindow(x_); }

    // Two monitors side by side on a 3840x1080 screen, LEFT and RIGHT; RIGHT
    // is the primary one when `sag_birincil`.
    void iki_ekran(bool sag_birincil = false) {
        calistir({"xrandr", "--setmonitor", sag_birincil ? "LEFT" : "*LEFT", "1920/508x1080/286+0+0", "screen"});
        calistir({"xrandr", "--setmonitor", sag_birincil ? "*RIGHT" : "RIGHT", "1920/508x1080/286+1920+0", "none"});
    }

    // Switches the screen to a smaller mode, as a resolution change does
    // (the maximum is the size the server started with).
    void ekran_boyutu(int en, int boy) {
        const std::string ad = std::to_string(en) + "x" + std::to_string(boy) + "_deneme";
        calistir({"xrandr", "--newmode", ad, "60", std::to_string(en), std::to_string(en + 48),
                  std::to_string(en + 80), std::to_string(en + 160), std::to_string(boy), std::to_string(boy + 3),
                  std::to_string(boy + 8), std::to_string(boy + 25)});
        calistir({"xrandr", "--addmode", "screen", ad});
        calistir({"xrandr", "--output", "screen", "--mode", ad});
    }

    // Paints a rectangle straight onto the screen, over any window.
    void kok_boya(int x, int y, int en, int boy, unsigned long renk) {
        XGCValues d{};
        d.foreground = renk;
        d.subwindow_mode = IncludeInferiors;
        GC gc = XCreateGC(x_, kok(), GCForeground | GCSubwindowMode, &d);
        XFillRectangle(x_, kok(), gc, x, y, en, boy);
        XFreeGC(x_, gc);
        XSync(x_, False);
    }

    void imlec_tasi(int x, int y) {
        XWarpPointer(x_, None, kok(), 0, 0, 0, 0, x, y);
        XSync(x_, False);
    }

    // Creates the window without showing it, so that tests can add
    // properties first.
    Window pencere_olustur(const PencereTarifi& t) {
        Window w = XCreateSimpleWindow(x_, kok(), t.x, t.y, t.en, t.boy, 0, t.renk, t.renk);
        XSizeHints ipucu{};
        ipucu.flags = USPosition | USSize;  // the window manager keeps them
        ipucu.x = t.x;
        ipucu.y = t.y;
        ipucu.width = t.en;
        ipucu.height = t.boy;
        XSetWMNormalHints(x_, w, &ipucu);
        if (!t.baslik.empty()) {
            if (t.yalniz_wm_name) {
                const std::string latin1 = latin1_yap(t.baslik);
                XChangeProperty(x_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(latin1.data()), latin1.size());
            } else {
                XChangeProperty(x_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(t.baslik.data()), t.baslik.size());
                XStoreName(x_, w, t.baslik.c_str());
            }
        }
        if (!t.tur.empty()) tur_ver(w, t.tur);
        if (t.sahip) sahip_ver(w, t.sahip);
        XSync(x_, False);
        return w;
    }

    // Maps the window and waits until it is on the screen (under the window
    // manager: framed and in its client list).
    void goster(Window w) {
        XMapWindow(x_, w);
        XSync(x_, False);
        bool tamam = bekle([&] {
            XWindowAttributes o;
            if (!XGetWindowAttributes(x_, w, &o) || o.map_state != IsViewable) return false;
            if (!yonetici_) return true;
            return ozellik32(w, atom("_NET_FRAME_EXTENTS")).size() == 4 && istemcide(w);
        });
        if (!tamam) throw std::runtime_error("pencere " + std::to_string(w) + " ekrana gelmedi");
    }

    Window pencere_ac(const PencereTarifi& t) {
        Window w = pencere_olustur(t);
        goster(w);
        return w;
    }

    void tur_ver(Window w, const std::string& tur) {
        Atom a = atom(("_NET_WM_WINDOW_TYPE_" + tur).c_str());
        XChangeProperty(x_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&a), 1);
        XSync(x_, False);
    }

    void sahip_ver(Window w, Window sahip) {
        XSetTransientForHint(x_, w, sahip);
        XSync(x_, False);
    }

    void simge_yap(Window w) {
        XIconifyWindow(x_, w, DefaultScreen(x_));
        XSync(x_, False);
        if (!bekle([&] { return durumda(w, "_NET_WM_STATE_HIDDEN"); }))
            throw std::runtime_error("pencere " + std::to_string(w) + " simge durumuna gecmedi");
    }

    void geri_getir(Window w) {
        XMapWindow(x_, w);
        XSync(x_, False);
        if (!bekle([&] { return !durumda(w, "_NET_WM_STATE_HIDDEN"); }))
            throw std::runtime_error("pencere " + std::to_string(w) + " geri gelmedi");
        goster(w);
    }

    // Moves the window so that its frame's top-left corner (the window's own
    // without a window manager) is at (x, y), and waits until it is there.
    void tasi(Window w, int x, int y) {
        XMoveWindow(x_, w, x, y);
        XSync(x_, False);
        if (!bekle([&] {
                auto [ix, iy] = ic_konum(w);
                if (!yonetici_) return ix == x && iy == y;
                auto k = ozellik32(w, atom("_NET_FRAME_EXTENTS"));
                return k.size() == 4 && ix - static_cast<int>(k[0]) == x && iy - static_cast<int>(k[2]) == y;
            }))
            throw std::runtime_error("pencere " + std::to_string(w) + " tasinamadi");
    }

    // Brings the window to the front and waits until the window manager's
    // stacking list says so.
    void one_getir(Window w) {
        XRaiseWindow(x_, w);
        XSync(x_, False);
        if (!bekle([&] {
                auto l = istif();
                return !l.empty() && l.back() == w;
            }))
            throw std::runtime_error("pencere " + std::to_string(w) + " one gelmedi");
    }

    // Ends the server under the program's feet; the helpers above are not
    // usable afterwards.
    void sunucuyu_bitir() {
        if (x_) XCloseDisplay(x_);
        x_ = nullptr;
        bitir(yonetici_);
        bitir(sunucu_);
    }

    // Asks the window manager to put the window on another virtual desktop.
    void masaustune_gonder(Window w, unsigned long masaustu) {
        istemci_mesaji(w, "_NET_WM_DESKTOP", {static_cast<long>(masaustu), 2});
        if (!bekle([&] {
                auto d = ozellik32(w, atom("_NET_WM_DESKTOP"));
                return d.size() == 1 && d[0] == masaustu;
            }))
            throw std::runtime_error("pencere " + std::to_string(w) + " masaustune gitmedi");
    }

    void kapat(Window w) {
        XDestroyWindow(x_, w);
        XSync(x_, False);
        if (yonetici_ && !bekle([&] { return !istemcide(w); }))
            throw std::runtime_error("pencere " + std::to_string(w) + " listeden cikmadi");
    }

    // The visible frame measured from the outside: the window manager's
    // frame window around the client (the client itself without one).
    platform::Dikdortgen cerceve(Window w) {
        Window ust = ust_pencere(w);
        Window kok_ = 0;
        int x = 0, y = 0;
        unsigned int en = 0, boy = 0, kenar = 0, derinlik = 0;
        XGetGeometry(x_, ust, &kok_, &x, &y, &en, &boy, &kenar, &derinlik);
        const int k2 = 2 * static_cast<int>(kenar);
        return {x, y, x + static_cast<int>(en) + k2, y + static_cast<int>(boy) + k2};
    }

    std::pair<int, int> ic_konum(Window w) {
        int x = 0, y = 0;
        Window c = 0;
        XTranslateCoordinates(x_, w, kok(), 0, 0, &x, &y, &c);
        return {x, y};
    }

    // The window manager's list, bottom to top.
    std::vector<unsigned long> istif() { return ozellik32(kok(), atom("_NET_CLIENT_LIST_STACKING")); }
    bool istemcide(Window w) {
        auto l = istif();
        return std::find(l.begin(), l.end(), w) != l.end();
    }

    Atom atom(const char* ad) { return XInternAtom(x_, ad, False); }

    std::vector<unsigned long> ozellik32(Window w, Atom ad) {
        Atom tur = 0;
        int bicim = 0;
        unsigned long n = 0, kalan = 0;
        unsigned char* veri = nullptr;
        std::vector<unsigned long> s;
        if (XGetWindowProperty(x_, w, ad, 0, 4096, False, AnyPropertyType, &tur, &bicim, &n, &kalan, &veri) ==
                Success &&
            veri && bicim == 32) {
            auto* d = reinterpret_cast<unsigned long*>(veri);
            for (unsigned long i = 0; i < n; ++i) s.push_back(d[i] & 0xFFFFFFFFul);  // Xlib widens with the sign
        }
        if (veri) XFree(veri);
        return s;
    }

    // Short polls for what the window manager does on its own time.
    template <class F>
    static bool bekle(F kosul, std::chrono::milliseconds sure = std::chrono::milliseconds(5000)) {
        const auto son = std::chrono::steady_clock::now() + sure;
        while (!kosul()) {
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Ends the X server at once, as a crash or the end of the desktop
    // session does. The test's own connection is closed first.
    void sunucuyu_oldur() {
        platform::linux_::baglantiyi_sifirla();
        if (x_) XCloseDisplay(x_);
        x_ = nullptr;
        if (sunucu_ > 0) {
            ::kill(sunucu_, SIGKILL);
            ::waitpid(sunucu_, nullptr, 0);
        }
        sunucu_ = 0;
    }

private:
    void temizle() {
        platform::linux_::baglantiyi_sifirla();  // before its server goes
        if (x_) XCloseDisplay(x_);
        x_ = nullptr;
        bitir(yonetici_);
        bitir(sunucu_);
        if (onceki_)
            ::setenv("DISPLAY", onceki_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

    bool durumda(Window w, const char* durum) {
        auto d = ozellik32(w, atom("_NET_WM_STATE"));
        return std::find(d.begin(), d.end(), atom(durum)) != d.end();
    }

    void istemci_mesaji(Window w, const char* tur, std::vector<long> veri) {
        XEvent o{};
        o.xclient.type = ClientMessage;
        o.xclient.window = w;
        o.xclient.message_type = atom(tur);
        o.xclient.format = 32;
        for (std::size_t i = 0; i < veri.size() && i < 5; ++i) o.xclient.data.l[i] = veri[i];
        XSendEvent(x_, kok(), False, SubstructureRedirectMask | SubstructureNotifyMask, &o);
        XSync(x_, False);
    }

    Window ust_pencere(Window w) {
        for (;;) {
            Window kok_ = 0, ebeveyn = 0, *cocuklar = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(x_, w, &kok_, &ebeveyn, &cocuklar, &n)) return w;
            if (cocuklar) XFree(cocuklar);
            if (ebeveyn == kok_ || ebeveyn == 0) return w;
            w = ebeveyn;
        }
    }

    static std::string latin1_yap(const std::string& utf8) {
        std::string s;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            unsigned char c = utf8[i];
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
                s += static_cast<char>(((c & 0x1F) << 6) | (utf8[++i] & 0x3F));
            } else {
                throw std::invalid_argument("Latin-1 disi baslik: " + utf8);
            }
        }
        return s;
    }

    // Runs a program on this display and checks that it succeeded.
    void calistir(std::vector<std::string> komut) {
        pid_t pid = baslat(komut, "/dev/null");
        int durum = 0;
        ::waitpid(pid, &durum, 0);
        if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0) throw std::runtime_error(komut[0] + " basarisiz oldu");
    }

    static pid_t baslat(std::vector<std::string> komut, const std::string& cikti,
                        const std::vector<std::string>& ek_ortam = {}) {
        return cocuk_baslat(std::move(komut), cikti, ek_ortam);
    }
    static void bitir(pid_t& pid) {
        cocuk_bitir(pid);
        pid = 0;
    }

    std::string gunluk() const { return dosya_oku(dizin_ / "x.log"); }

    void sunucu_ac(const XSecenekleri& s) {
        int boru[2];
        if (::pipe(boru) != 0) throw std::runtime_error("pipe");
        ::fcntl(boru[0], F_SETFD, FD_CLOEXEC);  // only the writing end goes to Xvfb
        std::vector<std::string> komut = {"Xvfb", "-displayfd", std::to_string(boru[1]), "-screen", "0",
                                          std::to_string(s.en) + "x" + std::to_string(s.boy) + "x24",
                                          "-nolisten", "tcp", "-noreset"};
        if (!s.shm) komut.insert(komut.end(), {"-extension", "MIT-SHM"});
        try {
            sunucu_ = baslat(komut, (dizin_ / "x.log").string());
        } catch (...) {
            ::close(boru[0]);
            ::close(boru[1]);
            throw;
        }
        ::close(boru[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string no;
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (no.find('\n') == std::string::npos && std::chrono::steady_clock::now() < son) {
            pollfd p{boru[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char b[16];
            ssize_t n = ::read(boru[0], b, sizeof b);
            if (n <= 0) break;  // Xvfb ended
            no.append(b, n);
        }
        ::close(boru[0]);
        if (no.find('\n') == std::string::npos) throw std::runtime_error("Xvfb acilamadi: " + gunluk());
        ad_ = ":" + no.substr(0, no.find('\n'));
        ::setenv("DISPLAY", ad_.c_str(), 1);
        platform::linux_::baglantiyi_sifirla();
        x_ = XOpenDisplay(ad_.c_str());
        if (!x_) throw std::runtime_error("Xvfb " + ad_ + " baglanti kabul etmiyor: " + gunluk());
    }

    void yonetici_ac() {
        // A home of its own, so parallel window managers share no files.
        const std::string ev = dizin_.yol().string();
        // No animations: a test measures the frame once the request is done.
        dosya_yaz(dizin_ / "rc.xml",
                  "<?xml version=\"1.0\"?>\n"
                  "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                  "  <theme><animateIconify>no</animateIconify></theme>\n"
                  "  <desktops><number>4</number></desktops>\n"
                  "</openbox_config>\n");
        yonetici_ = baslat({"openbox", "--sm-disable", "--config-file", (dizin_ / "rc.xml").string()},
                           (dizin_ / "openbox.log").string(),
                           {"XDG_CONFIG_HOME=" + ev, "XDG_CACHE_HOME=" + ev, "XDG_DATA_HOME=" + ev});
        bool hazir = bekle([&] {
            auto k = ozellik32(kok(), atom("_NET_SUPPORTING_WM_CHECK"));
            if (k.size() != 1) return false;
            auto kendi = ozellik32(k[0], atom("_NET_SUPPORTING_WM_CHECK"));
            return kendi.size() == 1 && kendi[0] == k[0];
        });
        // openbox announces itself before it handles requests, and drops a
        // map request that comes too early: map a probe until it is framed.
        Window deneme = hazir ? XCreateSimpleWindow(x_, kok(), 0, 0, 10, 10, 0, 0, 0) : 0;
        for (int i = 0; hazir && !istemcide(deneme); ++i) {
            if (i == 500) hazir = false;  // 10 s
            if (i % 5 == 0) {
                XUnmapWindow(x_, deneme);
                XMapWindow(x_, deneme);
                XSync(x_, False);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (deneme) {
            XDestroyWindow(x_, deneme);
            XSync(x_, False);
            bekle([&] { return !istemcide(deneme); });
        }
        if (!hazir) throw std::runtime_error("openbox acilamadi: " + dosya_oku(dizin_ / "openbox.log"));
    }

    GeciciDizin dizin_;
    std::optional<std::string> onceki_;
    std::string ad_;
    pid_t sunucu_ = 0, yonetici_ = 0;
    Display* x_ = nullptr;
};

}  // namespace morvanta::test
