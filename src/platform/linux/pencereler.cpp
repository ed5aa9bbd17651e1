// Top-level windows as the window manager describes them (EWMH), over the
// shared connection. A window may close between any two requests: every
// failed request counts as "not there" and nothing throws.
#include "cekirdek/utf8.h"
#include "platform/ekran.h"
#include "platform/linux/x_baglanti.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <charconv>

namespace morvanta::platform {

namespace {

using linux_::OrtakBaglanti;

enum AtomNo {
    ISTIF,
    ISTEMCILER,
    AD,
    UTF8,
    DURUM,
    GIZLI,
    CERCEVE,
    TUR,
    MASAUSTU,
    GECERLI_MASAUSTU,
    ARAC_ILK,  // window types that are never offered, up to the end
};
constexpr const char* ATOM_ADLARI[] = {
    "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
    // tool windows: panels, the desktop, palettes, splash screens, notices,
    // and the short-lived popups that a window manager rarely lists
    "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"};
constexpr int ATOM_SAYISI = sizeof(ATOM_ADLARI) / sizeof(ATOM_ADLARI[0]);

// Atoms belong to the server: read them again for each query (one round trip).
struct Atomlar {
    Atom a[ATOM_SAYISI] = {};
    explicit Atomlar(Display* e) { XInternAtoms(e, const_cast<char**>(ATOM_ADLARI), ATOM_SAYISI, False, a); }
    Atom operator[](int i) const { return a[i]; }
};

// A format-32 property; Xlib hands each value over as a C long.
std::optional<std::vector<unsigned long>> ozellik32(Display* e, Window w, Atom ad, Atom tur) {
    Atom gelen_tur = 0;
    int bicim = 0;
    unsigned long sayi = 0, kalan = 0;
    unsigned char* veri = nullptr;
    if (XGetWindowProperty(e, w, ad, 0, 1 << 16, False, tur, &gelen_tur, &bicim, &sayi, &kalan, &veri) != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> sonuc;
    if (veri && gelen_tur == tur && bicim == 32) {
        const auto* d = reinterpret_cast<const unsigned long*>(veri);
        sonuc.emplace();
        for (unsigned long i = 0; i < sayi; ++i) sonuc->push_back(d[i] & 0xFFFFFFFFul);
    }
    if (veri) XFree(veri);
    return sonuc;
}

// _NET_WM_NAME, else WM_NAME in whatever encoding the client chose.
std::string baslik_oku(Display* e, Window w, const Atomlar& a) {
    {
        Atom tur = 0;
        int bicim = 0;
        unsigned long sayi = 0, kalan = 0;
        unsigned char* veri = nullptr;
        if (XGetWindowProperty(e, w, a[AD], 0, 4096, False, a[UTF8], &tur, &bicim, &sayi, &kalan, &veri) ==
                Success &&
            veri) {
            std::string s = tur == a[UTF8] && bicim == 8 ? std::string(reinterpret_cast<char*>(veri), sayi) : "";
            XFree(veri);
            s = kirp(utf8_onar(s));
            if (!s.empty()) return s;
        }
    }
    XTextProperty metin{};
    if (!XGetWMName(e, w, &metin)) return {};
    std::string s;
    char** liste = nullptr;
    int n = 0;
    if (metin.value && Xutf8TextPropertyToTextList(e, &metin, &liste, &n) >= Success && liste) {
        if (n > 0 && liste[0]) s = liste[0];
        XFreeStringList(liste);
    }
    if (metin.value) XFree(metin.value);
    return std::string(kirp(utf8_onar(s)));
}

bool simgede(Display* e, Window w, const Atomlar& a) {
    auto durum = ozellik32(e, w, a[DURUM], XA_ATOM);
    return durum && std::find(durum->begin(), durum->end(), a[GIZLI]) != durum->end();
}

// The frame as the user sees it: the client area in root coordinates with
// the window manager's decoration around it.
std::optional<Dikdortgen> cerceve(Display* e, Window w, const XWindowAttributes& o, const Atomlar& a) {
    int x = 0, y = 0;
    Window cocuk = 0;
    if (!XTranslateCoordinates(e, w, o.root, 0, 0, &x, &y, &cocuk)) return std::nullopt;
    const int kenar_kalinligi = o.border_width;  // 0 under a window manager
    Dikdortgen d{x - kenar_kalinligi, y - kenar_kalinligi, x + o.width + kenar_kalinligi,
                 y + o.height + kenar_kalinligi};
    if (auto kenar = ozellik32(e, w, a[CERCEVE], XA_CARDINAL); kenar && kenar->size() >= 4) {
        const auto k = [&](int i) { return static_cast<int>(std::min((*kenar)[i], 0xFFFFul)); };
        d.sol -= k(0);
        d.sag += k(1);
        d.ust -= k(2);
        d.alt += k(3);
    }
    if (d.sag - d.sol < 2 || d.alt - d.ust < 2) return std::nullopt;
    return d;
}

std::optional<Window> pencere_no(std::string_view id) {
    unsigned long n = 0;
    const char* son = id.data() + id.size();
    auto [p, hata] = std::from_chars(id.data(), son, n);
    if (id.empty() || hata != std::errc{} || p != son || n == 0 || n > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<Window>(n);
}

class SistemPencereleri : public Pencereler {
public:
    std::vector<PencereBilgisi> pencereler() override {
        OrtakBaglanti b;
        Display* e = b.ekran();
        if (!e) return {};
        const Atomlar a(e);
        const Window kok = DefaultRootWindow(e);
        auto liste = ozellik32(e, kok, a[ISTIF], XA_WINDOW);
        if (!liste) liste = ozellik32(e, kok, a[ISTEMCILER], XA_WINDOW);
        if (!liste) return {};
        const auto gecerli = ozellik32(e, kok, a[GECERLI_MASAUSTU], XA_CARDINAL);

        std::vector<PencereBilgisi> sonuc;
        for (auto i = liste->rbegin(); i != liste->rend(); ++i) {  // bottom to top in the property
            const Window w = *i;
            XWindowAttributes o;
            if (!XGetWindowAttributes(e, w, &o)) continue;  // closed meanwhile
            const bool simge = simgede(e, w, a);
            if (o.map_state == IsUnmapped && !simge) continue;
            Window sahip = 0;
            if (XGetTransientForHint(e, w, &sahip) && sahip != 0) continue;
            if (auto turler = ozellik32(e, w, a[TUR], XA_ATOM)) {
                const bool arac = std::any_of(turler->begin(), turler->end(), [&](unsigned long t) {
                    return std::find(a.a + ARAC_ILK, a.a + ATOM_SAYISI, t) != a.a + ATOM_SAYISI;
                });
                if (arac) continue;
            }
            std::string ad = baslik_oku(e, w, a);
            if (ad.empty()) continue;
            // On another virtual desktop: mapped as far as the client knows,
            // but nothing of it is on the screen.
            if (auto masaustu = ozellik32(e, w, a[MASAUSTU], XA_CARDINAL);
                masaustu && !masaustu->empty() && gecerli && !gecerli->empty() &&
                (*masaustu)[0] != 0xFFFFFFFFul && (*masaustu)[0] != (*gecerli)[0])
                continue;
            if (!simge && !cerceve(e, w, o, a)) continue;
            sonuc.push_back({std::to_string(w), std::move(ad), simge});
        }
        return sonuc;
    }

    std::optional<Dikdortgen> dikdortgen(std::string_view id) override {
        const auto w = pencere_no(id);
        if (!w) return std::nullopt;
        OrtakBaglanti b;
        Display* e = b.ekran();
        if (!e) return std::nullopt;
        const Atomlar a(e);
        XWindowAttributes o;
        if (!XGetWindowAttributes(e, *w, &o) || simgede(e, *w, a)) return std::nullopt;
        return cerceve(e, *w, o, a);
    }

    std::string baslik(std::string_view id) override {
        const auto w = pencere_no(id);
        if (!w) return {};
        OrtakBaglanti b;
        Display* e = b.ekran();
        if (!e) return {};
        return baslik_oku(e, *w, Atomlar(e));
    }

    bool acik_mi(std::string_view id) override {
        const auto w = pencere_no(id);
        if (!w) return false;
        OrtakBaglanti b;
        Display* e = b.ekran();
        if (!e) return false;
        XWindowAttributes o;
        return XGetWindowAttributes(e, *w, &o) != 0;
    }
};

}  // namespace

Pencereler& sistem_pencereleri() {
    static SistemPencereleri p;
    return p;
}

}  // namespace morvanta::platform
