// The lock on X11: an override-redirect window over the whole root (every
// monitor), keyboard and pointer grabbed, raised every 0.4 s, texts drawn
// with Cairo and Pango. The window, its connection and its loop belong to
// the thread "kilit"; other threads change the texts under kilit_ and wake
// the loop through an eventfd.
#include "platform/kilit_ekrani.h"

#include "cekirdek/kilit.h"
#include "cekirdek/utf8.h"
#include "platform/linux/x_baglanti.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo/cairo.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvanta::platform {
namespace {

// Like its connection, a GC of a server that went away cannot be freed
// without Xlib waiting on that connection for ever: it is kept, as the
// connection is.
void kopuk_gc_sakla(GC gc) {
    static std::mutex kilit;
    static auto* saklanan = new std::vector<GC>;
    std::lock_guard l(kilit);
    saklanan->push_back(gc);
}

using namespace std::chrono_literals;

enum class Hal { yok, bekliyor, acik, basarisiz };
using Acilis = KilitEkrani::Acilis;
constexpr std::size_t EN_UZUN_PIN = 64;

struct Yazilar {
    std::string baslik, mesaj, alt_yazi;
};

class XKilitEkrani final : public KilitEkrani {
public:
    XKilitEkrani(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {
        // Non-blocking, because the loop reads it on every pass whether or not a wake is pending.
        uyandir_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~XKilitEkrani() override {
        // The thread has to be joined before the descriptor closes, since dongu_ still polls and
        // reads it.
        kapat();
        if (uyandir_ >= 0) ::close(uyandir_);
    }

    bool goster(const std::string& baslik, const std::string& mesaj, const std::string& alt_yazi,
                double en_uzun) override {
        {
            KosulluKilit l(kilit_);
            // An empty title falls back to the default one; the other two may stay empty and ciz_
            // then skips them.
            yazilar_ = {baslik.empty() ? VARSAYILAN_BASLIK : utf8_onar(baslik), utf8_onar(mesaj), utf8_onar(alt_yazi)};
            // Kept between 1 second and AZAMI_SURE: 0 gives 1, 100000 gives 43200. A running loop
            // compares son_ on every pass, so a new value moves its deadline without a restart.
            son_ = saat_.monoton() + std::clamp(en_uzun, 1.0, AZAMI_SURE);
            if (hal_ == Hal::acik && !dur_) {
                l.birak();
                durt_();
                return true;
            }
        }
        bitir_(false);  // a window that ended on its own: its thread is done
        {
            // Reset only after the join and before the new thread starts: dongu_ tests dur_ while
            // it tries for the keyboard and would give up at once on a stale stop.
            KilitTut l(kilit_);
            dur_ = false;
            hal_ = Hal::bekliyor;
            kendiliginden_ = true;
        }
        is_ = std::thread([this] { dongu_(); });
        KosulluKilit l(kilit_);
        // Leaves room for the keyboard attempts in dongu_, which sleep 16 × 50 ms = 0.8 s at the
        // longest.
        const auto son = std::chrono::steady_clock::now() + 1s;
        while (hal_ == Hal::bekliyor)
            if (!l.bekle(degisti_, son)) break;
        if (hal_ == Hal::acik) return true;
        l.birak();
        // Also stops a thread that is still trying when the wait runs out: dur_ makes it leave,
        // and the join waits until its window is gone.
        bitir_(true);  // nothing may stay on the screen of a lock that failed
        return false;
    }

    void yazi_guncelle(const std::optional<std::string>& mesaj, const std::optional<std::string>& alt_yazi) override {
        {
            KilitTut l(kilit_);
            if (mesaj) yazilar_.mesaj = utf8_onar(*mesaj);
            if (alt_yazi) yazilar_.alt_yazi = utf8_onar(*alt_yazi);
        }
        durt_();
    }

    bool kapat() override {
        bitir_(true);
        return true;
    }

    bool acik() const override {
        KilitTut l(kilit_);
        return hal_ == Hal::acik;
    }

private:
    void durt_() {
        // The eventfd adds up what is written, and one read takes the sum and resets it, so
        // several changes between two passes cost a single repaint.
        const std::uint64_t bir = 1;
        if (uyandir_ >= 0) {
            [[maybe_unused]] auto n = ::write(uyandir_, &bir, sizeof bir);
        }
    }

    // Ends the window thread; `istenen`: at our request (no acilinca).
    void bitir_(bool istenen) {
        {
            KilitTut l(kilit_);
            if (istenen) {
                // Both flags change under one lock, so a loop that is just ending by itself sees
                // the request and does not call acilinca.
                dur_ = true;
                kendiliginden_ = false;
            }
        }
        durt_();
        // A thread cannot join itself, which kapat() called from inside acilinca would otherwise
        // attempt.
        if (is_.joinable() && is_.get_id() != std::this_thread::get_id()) is_.join();
    }

    void hal_koy_(Hal h) {
        {
            KilitTut l(kilit_);
            hal_ = h;
        }
        degisti_.notify_all();
    }

    enum class Son { bitti, yeniden };

    void dongu_() {
        ::pthread_setname_np(::pthread_self(), "kilit");
        // A window destroyed or a connection killed (xkill) by another
        // program is no unlock: the lock comes back on a new connection.
        while (pencere_() == Son::yeniden) gunluk_("  ! Kilit penceresi kapatildi, yeniden aciliyor");
    }

    Son pencere_() {
        linux_::Baglanti b;
        if (!b.ac()) {
            if (!ekran_sorunu_.exchange(true)) gunluk_("  ! Kilit ekrani acilamadi (X ekrani yok)");
            hal_koy_(Hal::basarisiz);
            return Son::bitti;
        }
        ekran_sorunu_ = false;
        Display* d = b.ekran();
        const int ekran = DefaultScreen(d);
        const Window kok = RootWindow(d, ekran);
        const int en = DisplayWidth(d, ekran), boy = DisplayHeight(d, ekran);
        XSetWindowAttributes o{};
        o.override_redirect = True;
        o.background_pixel = (6ul << 16) | (18ul << 8) | 26ul;
        o.event_mask = KeyPressMask | KeyReleaseMask | ExposureMask | ButtonPressMask | VisibilityChangeMask |
                       StructureNotifyMask | FocusChangeMask;
        const Window w = XCreateWindow(d, kok, 0, 0, en, boy, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel | CWEventMask, &o);
        XStoreName(d, w, "Morvanta");
        XMapRaised(d, w);
        XSync(d, False);
        // Another client holding the keyboard (a screen locker, a menu)
        // keeps it for a while: retry, and fail rather than show a lock that
        // lets the keyboard through.
        bool klavye = false;
        // The station tries again every second while a program holds the
        // keyboard: the log says it once until a lock comes up.
        bool bildirildi = klavye_sorunu_.load();
        for (int deneme = 0; deneme < 16 && !klavye; ++deneme) {
            {
                KilitTut l(kilit_);
                if (dur_) break;
            }
            klavye = XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
            if (!klavye) {
                if (!bildirildi) gunluk_("  ! Kilit klavyeyi alamadi, yeniden deneniyor");
                bildirildi = true;
                std::this_thread::sleep_for(50ms);
            }
        }
        if (!klavye) {
            if (!klavye_sorunu_.exchange(true)) gunluk_("  ! Kilit ekrani acilamadi (klavye baska bir programda)");
            XDestroyWindow(d, w);
            XSync(d, False);
            hal_koy_(Hal::basarisiz);
            return Son::bitti;
        }
        XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, w, None, CurrentTime);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        klavye_sorunu_ = false;
        hal_koy_(Hal::acik);

        // Drawn in memory and put on the window whole: no per-display state
        // of Cairo's own outlives the connection.
        cairo_surface_t* yuzey = cairo_image_surface_create(CAIRO_FORMAT_RGB24, en, boy);
        GC gc = XCreateGC(d, w, 0, nullptr);
        const bool koyulur = DefaultDepth(d, ekran) == 24 && cairo_surface_status(yuzey) == CAIRO_STATUS_SUCCESS;
        // The PIN field, opened by Ctrl+Alt+Shift+U; it lives on this thread only.
        bool alan_acik = false;
        std::string pin, alan_mesaj;
        auto koy = [&] {
            ciz_(yuzey, en, boy, alan_acik, pin.size(), alan_mesaj);
            if (!koyulur) return;
            XImage* g = XCreateImage(d, DefaultVisual(d, ekran), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(cairo_image_surface_get_data(yuzey)), en, boy, 32,
                                     cairo_image_surface_get_stride(yuzey));
            if (!g) return;
            XPutImage(d, w, gc, g, 0, 0, 0, 0, en, boy);
            g->data = nullptr;  // Cairo's memory
            XDestroyImage(g);
        };
        koy();
        // Taken away by another program (unmapped, moved into a window of
        // its own, the grab or the focus lost): put back at once.
        auto geri_koy = [&](bool kok_altina) {
            if (kok_altina) XReparentWindow(d, w, kok, 0, 0);
            XMapRaised(d, w);
            XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
            XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, w, None, CurrentTime);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        };
        auto one_al = std::chrono::steady_clock::now();
        bool kendiliginden = false, yeniden = false;
        Acilis neden = Acilis::ekran_koptu;
        for (;;) {
            {
                KilitTut l(kilit_);
                if (dur_) break;
                if (saat_.monoton() >= son_) {
                    gunluk_("  ! Kilit azami sureye ulasti, aciliyor");
                    kendiliginden = true;
                    neden = Acilis::azami_sure;
                    break;
                }
            }
            if (b.koptu()) {  // xkill, or the server went away: a new connection tells which
                yeniden = true;
                break;
            }
            bool boya = false, ac = false;
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == Expose && e.xexpose.count == 0) boya = true;
                if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured) XRaiseWindow(d, w);
                if (e.type == UnmapNotify && e.xunmap.window == w) geri_koy(false);
                if (e.type == ReparentNotify && e.xreparent.window == w && e.xreparent.parent != kok) geri_koy(true);
                if (e.type == FocusOut && e.xfocus.window == w && e.xfocus.mode == NotifyNormal) geri_koy(false);
                if (e.type == DestroyNotify && e.xdestroywindow.window == w) yeniden = true;
                if (e.type == KeyPress && !ac) {
                    const KeySym k = XLookupKeysym(&e.xkey, 0);
                    const unsigned hepsi = ControlMask | ShiftMask | Mod1Mask;
                    boya = true;
                    if ((k == XK_u || k == XK_U) && (e.xkey.state & hepsi) == hepsi) {
                        alan_acik = true;
                        pin.clear();
                        alan_mesaj.clear();
                        continue;
                    }
                    if (!alan_acik) continue;
                    char t[8];
                    KeySym ks = NoSymbol;
                    const int n = XLookupString(&e.xkey, t, sizeof t, &ks, nullptr);
                    if (ks == XK_Escape) {
                        alan_acik = false;
                        pin.clear();
                        alan_mesaj.clear();
                    } else if (ks == XK_Return || ks == XK_KP_Enter) {
                        const auto sor = pin_sor;
                        const auto sonuc = sor ? sor(pin) : std::pair<bool, std::string>{false, "PIN doğrulanamadı"};
                        std::fill(pin.begin(), pin.end(), '\0');
                        pin.clear();
                        if (sonuc.first) ac = true;
                        else alan_mesaj = utf8_onar(sonuc.second);
                    } else if (ks == XK_BackSpace) {
                        if (!pin.empty()) pin.pop_back();
                    } else if (n == 1 && t[0] >= 0x20 && t[0] < 0x7F && pin.size() < EN_UZUN_PIN) {
                        pin.push_back(t[0]);
                    }
                }
            }
            if (yeniden) break;
            if (ac) {
                gunluk_("  * Kilit PIN ile acildi");
                kendiliginden = true;
                neden = Acilis::pin;
                break;
            }
            const auto simdi = std::chrono::steady_clock::now();
            if (simdi >= one_al) {
                geri_koy(false);
                XFlush(d);
                one_al = simdi + std::chrono::milliseconds(static_cast<int>(ONE_ALMA_ARALIGI * 1000));
            }
            std::uint64_t sayac;
            if (uyandir_ >= 0 && ::read(uyandir_, &sayac, sizeof sayac) == sizeof sayac) boya = true;
            if (boya) koy();
            XFlush(d);
            pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {uyandir_, POLLIN, 0}};
            const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(one_al - std::chrono::steady_clock::now());
            ::poll(p, 2, static_cast<int>(std::clamp<long long>(kalan.count(), 1, 100)));
        }
        cairo_surface_destroy(yuzey);
        if (!b.koptu()) {  // nothing is sent on a broken connection
            XFreeGC(d, gc);
            XUngrabPointer(d, CurrentTime);
            XUngrabKeyboard(d, CurrentTime);
            if (!yeniden) XDestroyWindow(d, w);  // else it is gone already
            XSync(d, False);
        } else {
            kopuk_gc_sakla(gc);
        }
        b.kapat();
        if (yeniden) return Son::yeniden;
        bool bildir;
        {
            KilitTut l(kilit_);
            bildir = kendiliginden && kendiliginden_ && !dur_;
        }
        hal_koy_(Hal::yok);
        if (bildir && acilinca) {
            try {
                acilinca(neden);
            } catch (...) {
            }
        }
        return Son::bitti;
    }

    void ciz_(cairo_surface_t* yuzey, int en, int boy, bool alan_acik, std::size_t pin_boyu,
              const std::string& alan_mesaj) {
        Yazilar y;
        {
            KilitTut l(kilit_);
            y = yazilar_;
        }
        cairo_t* cr = cairo_create(yuzey);
        cairo_set_source_rgb(cr, 6 / 255.0, 18 / 255.0, 26 / 255.0);
        cairo_paint(cr);
        const int h = std::max(boy, 320);
        struct Parca {
            const std::string& metin;
            double oran, kayma;
            bool kalin;
            int r, g, b;
        };
        std::string alan;
        if (alan_acik) {
            alan = "PIN: ";
            for (std::size_t i = 0; i < pin_boyu; ++i) alan += "\u25CF";
            alan += "_";
        }
        const std::string bos;
        const Parca parcalar[] = {{y.baslik, 0.052, -0.06, true, 255, 255, 255},
                                  {y.mesaj, 0.028, 0.02, false, 221, 213, 208},
                                  {y.alt_yazi, 0.02, 0.10, false, 179, 162, 152},
                                  {alan, 0.028, 0.20, true, 255, 255, 255},
                                  {alan_acik ? alan_mesaj : bos, 0.02, 0.26, false, 255, 120, 100}};
        for (const auto& p : parcalar) {
            if (p.metin.empty()) continue;
            PangoLayout* dizgi = pango_cairo_create_layout(cr);
            PangoFontDescription* yazi = pango_font_description_new();
            pango_font_description_set_family(yazi, "DejaVu Sans");
            pango_font_description_set_weight(yazi, p.kalin ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_font_description_set_absolute_size(yazi, static_cast<int>(h * p.oran) * PANGO_SCALE);
            pango_layout_set_font_description(dizgi, yazi);
            pango_layout_set_width(dizgi, std::max(1, en - 80) * PANGO_SCALE);
            pango_layout_set_wrap(dizgi, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(dizgi, PANGO_ALIGN_CENTER);
            pango_layout_set_text(dizgi, p.metin.c_str(), -1);
            int gen = 0, yuk = 0;
            pango_layout_get_pixel_size(dizgi, &gen, &yuk);
            const double orta = boy / 2.0 + static_cast<int>(h * p.kayma);
            cairo_set_source_rgb(cr, p.r / 255.0, p.g / 255.0, p.b / 255.0);
            cairo_move_to(cr, 40, orta - yuk / 2.0);
            pango_cairo_show_layout(cr, dizgi);
            pango_font_description_free(yazi);
            g_object_unref(dizgi);
        }
        cairo_destroy(cr);
        cairo_surface_flush(yuzey);
    }

    const Saat& saat_;
    Gunluk gunluk_;
    int uyandir_ = -1;
    std::atomic<bool> klavye_sorunu_{false};  // the last try failed on the keyboard grab
    std::atomic<bool> ekran_sorunu_{false};   // the last try found no display
    std::thread is_;  // the window thread; started and joined by callers of goster/kapat
    // kilit_ guards the texts, the deadline, the state and the stop request.
    mutable Kilit kilit_;
    std::condition_variable degisti_;
    Yazilar yazilar_ GUARDED_BY(kilit_);
    // In seconds of saat_.monoton(), not wall-clock time.
    double son_ GUARDED_BY(kilit_) = 0;
    Hal hal_ GUARDED_BY(kilit_) = Hal::yok;
    bool dur_ GUARDED_BY(kilit_) = false;
    bool kendiliginden_ GUARDED_BY(kilit_) = true;
};

}  // namespace

std::unique_ptr<KilitEkrani> kilit_ekrani(const Saat& saat, Gunluk gunluk) {
    linux_::x_hazirla();
    return std::make_unique<XKilitEkrani>(saat, gunluk ? std::move(gunluk) : varsayilan_gunluk());
}

}  // namespace morvanta::platform
