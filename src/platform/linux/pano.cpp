// The CLIPBOARD selection as UTF-8 text. Writing makes a thread of ours
// ("pano") the selection's owner, which answers other programs' requests
// until someone else takes the selection; reading asks the owner through a
// short connection of its own and waits a fraction of a second at most.
// Large transfers in pieces (INCR) are not spoken: texts are bounded.
#include "cekirdek/kilit.h"
#include "platform/girdi.h"
#include "platform/linux/x_baglanti.h"
#include "platform/uyandirici.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace morvanta::platform {
namespace {

using linux_::Baglanti;
using Zaman = std::chrono::steady_clock;

constexpr int OKUMA_MS = 300;  // the owner's answer must come within this

// Built once for the owner's connection and again for each read's own. `ozellik` names the
// property on our window in which a read asks for its answer.
struct PanoAtomlari {
    Atom pano, utf8, hedefler, metin, ozellik, incr;
    explicit PanoAtomlari(Display* d)
        : pano(XInternAtom(d, "CLIPBOARD", False)), utf8(XInternAtom(d, "UTF8_STRING", False)),
          hedefler(XInternAtom(d, "TARGETS", False)), metin(XInternAtom(d, "TEXT", False)),
          ozellik(XInternAtom(d, "MORVANTA_PANO", False)), incr(XInternAtom(d, "INCR", False)) {}
};

// Waits up to `son` for an event of `tur` for window `w`.
bool pano_olay_bekle(Display* d, Window w, int tur, XEvent& olay, Zaman::time_point son) {
    // Empties Xlib's queue before polling, because events already read from the socket would not
    // wake poll(). Events of other kinds are dropped. The time left is cut to whole milliseconds,
    // so 0.8 ms counts as 0 and ends the wait.
    for (;;) {
        while (XPending(d)) {
            XNextEvent(d, &olay);
            if (olay.type == tur && olay.xany.window == w) return true;
        }
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Zaman::now()).count();
        if (kalan <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kalan)) < 0) return false;
    }
}

class XPano final : public Pano {
public:
    XPano() {
        if (!x_.ac()) return;
        Display* d = x_.ekran();
        atom_ = std::make_unique<PanoAtomlari>(d);
        pencere_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XFlush(d);
        is_ = std::thread([this] { dongu_(); });
    }
    ~XPano() override {
        {
            KilitTut l(kilit_);
            dur_ = true;
        }
        uyan_.uyandir();
        if (is_.joinable()) is_.join();
        // A server that went away took the window with it; nothing is sent
        // on a broken connection.
        if (x_.ekran() && pencere_ && !x_.koptu()) XDestroyWindow(x_.ekran(), pencere_);
    }

    std::string oku(std::size_t en_cok) override {
        Baglanti b;
        if (!b.ac()) return {};
        Display* d = b.ekran();
        const PanoAtomlari a(d);
        // Ours: the server says so, not our flag, which may not have heard
        // of a new owner yet.
        if (pencere_ && XGetSelectionOwner(d, a.pano) == pencere_) {
            // The limit counts bytes, not characters.
            KilitTut l(kilit_);
            return metin_.substr(0, en_cok);
        }
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        std::string sonuc;
        // One deadline for both forms: if the refusal of UTF8_STRING takes 200 ms, 100 ms are left
        // for STRING.
        const auto son = Zaman::now() + std::chrono::milliseconds(OKUMA_MS);
        for (Atom hedef : {a.utf8, static_cast<Atom>(XA_STRING)}) {
            if (XGetSelectionOwner(d, a.pano) == None) break;
            XConvertSelection(d, a.pano, hedef, a.ozellik, w, CurrentTime);
            XFlush(d);
            XEvent olay;
            if (!pano_olay_bekle(d, w, SelectionNotify, olay, son)) break;
            if (olay.xselection.property == None) continue;  // not in this form
            Atom tur = None;
            int bicim = 0;
            unsigned long sayi = 0, kalan = 0;
            unsigned char* veri = nullptr;
            // Xlib counts the length in units of 4 bytes: for en_cok = 10 this asks for 3 units,
            // up to 12 bytes, and the assign below cuts them to 10.
            const long uzunluk = static_cast<long>(en_cok / 4 + 1);
            if (XGetWindowProperty(d, w, a.ozellik, 0, uzunluk, True, AnyPropertyType, &tur, &bicim, &sayi, &kalan,
                                   &veri) == Success &&
                veri && bicim == 8 && tur != a.incr)
                sonuc.assign(reinterpret_cast<char*>(veri), std::min<std::size_t>(sayi, en_cok));
            // Also freed when the answer was not used, as with INCR or a format other than 8; the
            // result then stays empty.
            if (veri) XFree(veri);
            break;
        }
        XDestroyWindow(d, w);
        return sonuc;
    }

    // Leaves the text for the owner thread and waits up to a second until its number is reached.
    // True means that the server named our window as the owner; a timeout or a stopped thread
    // gives false.
    bool yaz(const std::string& metin) override {
        if (!x_.ekran()) return false;
        KosulluKilit l(kilit_);
        yeni_ = metin;
        const unsigned long no = ++istenen_;
        uyan_.uyandir();
        const auto son = Zaman::now() + std::chrono::seconds(1);
        while (yapilan_ < no && !dur_)
            if (!l.bekle(kosul_, son)) break;
        return yapilan_ >= no && sahip_;
    }

private:
    void dongu_() {
        pthread_setname_np(pthread_self(), "pano");
        Display* d = x_.ekran();
        for (;;) {
            pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {uyan_.tanitici(), POLLIN, 0}};
            if (!XPending(d)) ::poll(p, 2, 1000);
            // Must come before the look at the flags: a wake-up arriving later stays pending and
            // ends the next poll, while clearing after the look could lose it.
            uyan_.temizle();
            {
                KilitTut l(kilit_);
                // A lost connection sets dur_ as well, so that waiting and later calls of yaz()
                // return instead of sitting out their second.
                if (dur_ || x_.koptu()) {
                    dur_ = true;
                    kosul_.notify_all();
                    return;
                }
                // Several writes may be served in one go: if numbers 4 and 5 arrive before this
                // round, yeni_ holds the text of 5, yapilan_ jumps to 5 and both callers are
                // released.
                if (yapilan_ < istenen_) {
                    metin_ = std::move(yeni_);
                    yeni_.clear();
                    XSetSelectionOwner(d, atom_->pano, pencere_, CurrentTime);
                    // XSetSelectionOwner reports no refusal, so the server is asked who owns the
                    // selection now.
                    sahip_ = XGetSelectionOwner(d, atom_->pano) == pencere_;
                    yapilan_ = istenen_;
                    kosul_.notify_all();
                }
            }
            while (XPending(d)) {
                XEvent olay;
                XNextEvent(d, &olay);
                if (olay.type == SelectionClear) {
                    KilitTut l(kilit_);
                    sahip_ = false;
                    metin_.clear();
                } else if (olay.type == SelectionRequest) {
                    cevapla_(olay.xselectionrequest);
                }
            }
        }
    }

    // Answers every request, even one it refuses: property None in the event says no, and without
    // an event the other side would wait in vain.
    void cevapla_(const XSelectionRequestEvent& r) {
        Display* d = x_.ekran();
        XSelectionEvent c{};
        c.type = SelectionNotify;
        c.display = d;
        c.requestor = r.requestor;
        c.selection = r.selection;
        c.target = r.target;
        c.time = r.time;
        c.property = None;
        // Old clients may leave the property out; by convention the target's name then serves.
        const Atom ozellik = r.property != None ? r.property : r.target;
        std::string metin;
        bool sahip;
        {
            // Copied so that the lock is not held during the X calls below.
            KilitTut l(kilit_);
            metin = metin_;
            sahip = sahip_;
        }
        if (sahip && r.selection == atom_->pano) {
            if (r.target == atom_->hedefler) {
                const Atom liste[] = {atom_->hedefler, atom_->utf8, XA_STRING, atom_->metin};
                // Format 32 means an array of C longs to Xlib, which is what Atom is, so the list
                // goes over as it stands.
                XChangeProperty(d, r.requestor, ozellik, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(liste), 4);
                c.property = ozellik;
            } else if (r.target == atom_->utf8 || r.target == XA_STRING || r.target == atom_->metin) {
                // TEXT leaves the encoding to the owner, so the type reported is the real one,
                // UTF8_STRING.
                XChangeProperty(d, r.requestor, ozellik, r.target == atom_->metin ? atom_->utf8 : r.target, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(metin.data()),
                                static_cast<int>(metin.size()));
                c.property = ozellik;
            }
        }
        // Sent after the property is written, so the data is there when the event arrives. With an
        // empty mask it goes to the client that created the window.
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&c));
        XFlush(d);
    }

    Baglanti x_;  // the owner thread's, once it runs
    std::unique_ptr<PanoAtomlari> atom_;
    // Stays 0 without a connection. oku() tests for that first, because None, the answer for a
    // selection without an owner, is 0 too.
    Window pencere_ = 0;
    Uyandirici uyan_;
    // kilit_ guards the text and the hand-over to the owner thread.
    Kilit kilit_;
    std::condition_variable kosul_;
    // metin_ is what requests are answered with; yeni_ holds a written text until the thread takes
    // it over.
    std::string metin_ GUARDED_BY(kilit_), yeni_ GUARDED_BY(kilit_);
    bool sahip_ GUARDED_BY(kilit_) = false;
    bool dur_ GUARDED_BY(kilit_) = false;
    // The number of the last write asked for and of the last one handled; the thread has work
    // while yapilan_ is behind.
    unsigned long istenen_ GUARDED_BY(kilit_) = 0, yapilan_ GUARDED_BY(kilit_) = 0;
    std::thread is_;
};

}  // namespace

std::unique_ptr<Pano> sistem_panosu() { return std::make_unique<XPano>(); }

}  // namespace morvanta::platform
