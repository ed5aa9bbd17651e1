#include "platform/linux/x_baglanti.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

#include <unistd.h>

namespace morvanta::platform::linux_ {

namespace {

// What the handlers learnt about each connection opened here; errors on
// other connections are let pass.
struct Durum {
    unsigned long son_hata = 0;  // serial of the last failed request
    bool hata = false;
    bool koptu = false;
};

// kayit_kilidi guards kayitlar().
Kilit kayit_kilidi;
std::map<Display*, Durum>& kayitlar() REQUIRES(kayit_kilidi) {
    static auto* k = new std::map<Display*, Durum>;  // outlives every connection
    return *k;
}

// An X error is the answer to one request (a window that has just closed,
// a grab outside the screen): note it and carry on.
int hata_yakala(Display* ekran, XErrorEvent* olay) {
    KilitTut k(kayit_kilidi);
    if (auto i = kayitlar().find(ekran); i != kayitlar().end()) {
        i->second.hata = true;
        i->second.son_hata = olay->serial;
    }
    return 0;
}

// Xlib's own handler for a lost server ends the process at once. Ours
// returns, so that the connection's exit handler below has its say; a
// connection that is not ours still ends the process there.
int kopma_yakala(Display* ekran) {
    bool bizim = false;
    {
        KilitTut k(kayit_kilidi);
        bizim = kayitlar().count(ekran) != 0;
    }
    if (!bizim) std::fprintf(stderr, "X sunucusu ile baglanti koptu (%s)\n", DisplayString(ekran));
    return 0;
}

// Called instead of exit() when the server goes away; calls on the
// connection fail from then on.
void koptu_bildir(Display* ekran, void*) {
    KilitTut k(kayit_kilidi);
    if (auto i = kayitlar().find(ekran); i != kayitlar().end()) i->second.koptu = true;
}

Display* baglan() {
    x_hazirla();
    Display* e = XOpenDisplay(nullptr);
    if (!e) return nullptr;
    {
        KilitTut k(kayit_kilidi);
        kayitlar()[e] = Durum{};
    }
    XSetIOErrorExitHandler(e, koptu_bildir, nullptr);
    return e;
}

// Connections whose server went away. Xlib cannot close one of them: its
// display lock stays taken after the lost-server handlers, and XCloseDisplay
// waits for it for ever. Its socket is closed; the rest is kept here.
std::vector<Display*>& kopuklar() REQUIRES(kayit_kilidi) {
    static auto* k = new std::vector<Display*>;
    return *k;
}

void birak(Display* e) noexcept {
    if (!e) return;
    bool koptu = false;
    {
        KilitTut k(kayit_kilidi);
        if (auto i = kayitlar().find(e); i != kayitlar().end()) koptu = i->second.koptu;
    }
    if (koptu) {
        ::close(ConnectionNumber(e));
    } else {
        XCloseDisplay(e);
    }
    KilitTut k(kayit_kilidi);
    if (koptu) kopuklar().push_back(e);
    kayitlar().erase(e);  // the address may come back for a new connection
}

bool kopuk(Display* e) {
    KilitTut k(kayit_kilidi);
    auto i = kayitlar().find(e);
    return i != kayitlar().end() && i->second.koptu;
}

// The shared connection; kilit guards it, and OrtakBaglanti holds kilit for its life.
struct Ortak {
    Kilit kilit;
    Display* ekran GUARDED_BY(kilit) = nullptr;
    bool denendi GUARDED_BY(kilit) = false;
};
Ortak& ortak() {
    static auto* o = new Ortak;
    return *o;
}

}  // namespace

void x_hazirla() {
    static std::once_flag bir;
    std::call_once(bir, [] {
        XInitThreads();
        XSetErrorHandler(hata_yakala);
        XSetIOErrorHandler(kopma_yakala);
    });
}

bool Baglanti::ac() {
    kapat();
    ekran_ = baglan();
    return ekran_ != nullptr;
}

void Baglanti::kapat() noexcept {
    birak(ekran_);
    ekran_ = nullptr;
}

bool Baglanti::koptu() const { return ekran_ && kopuk(ekran_); }

OrtakBaglanti::OrtakBaglanti() : kilit_(ortak().kilit) {
    auto& o = ortak();
    if (o.ekran && kopuk(o.ekran)) {  // the server went away: try once more
        birak(o.ekran);
        o.ekran = nullptr;
        o.denendi = false;
    }
    if (!o.denendi) {
        o.ekran = baglan();
        o.denendi = true;
    }
    ekran_ = o.ekran;
}

void baglantiyi_sifirla() {
    auto& o = ortak();
    KilitTut k(o.kilit);
    birak(o.ekran);
    o.ekran = nullptr;
    o.denendi = false;
}

HataIzle::HataIzle(Display* ekran) : ekran_(ekran), ilk_(NextRequest(ekran)) {}

bool HataIzle::hata_var() {
    XSync(ekran_, False);
    KilitTut k(kayit_kilidi);
    auto i = kayitlar().find(ekran_);
    if (i == kayitlar().end()) return false;
    return i->second.koptu || (i->second.hata && i->second.son_hata >= ilk_);
}

std::vector<Alan> ekran_listesi(Display* e) {
    const Window kok = DefaultRootWindow(e);
    std::vector<Alan> tek;
    int olay = 0, hata = 0, buyuk = 0, kucuk = 0;
    if (XRRQueryExtension(e, &olay, &hata) && XRRQueryVersion(e, &buyuk, &kucuk) &&
        (buyuk > 1 || (buyuk == 1 && kucuk >= 5))) {
        int n = 0;
        XRRMonitorInfo* m = XRRGetMonitors(e, kok, True, &n);
        if (m) {
            // The primary one first, the others in the order given.
            std::vector<std::pair<bool, Alan>> sirali;
            for (int i = 0; i < n; ++i)
                sirali.push_back({m[i].primary != 0, {m[i].x, m[i].y, m[i].width, m[i].height}});
            XRRFreeMonitors(m);
            std::stable_partition(sirali.begin(), sirali.end(), [](const auto& s) { return s.first; });
            for (const auto& s : sirali) tek.push_back(s.second);
        }
    }
    if (tek.empty()) {
        XWindowAttributes o;
        if (!XGetWindowAttributes(e, kok, &o)) return {};
        tek.push_back({0, 0, o.width, o.height});
    }
    int sol = INT_MAX, ust = INT_MAX, sag = INT_MIN, alt = INT_MIN;
    for (const Alan& a : tek) {
        sol = std::min(sol, a.left);
        ust = std::min(ust, a.top);
        sag = std::max(sag, a.left + a.width);
        alt = std::max(alt, a.top + a.height);
    }
    std::vector<Alan> liste{{sol, ust, sag - sol, alt - ust}};
    liste.insert(liste.end(), tek.begin(), tek.end());
    return liste;
}

}  // namespace morvanta::platform::linux_

namespace morvanta::platform {

bool ekran_var() {
    linux_::OrtakBaglanti b;
    return b.ekran() != nullptr;
}

}  // namespace morvanta::platform
