// The two monitor back ends. Each has a connection of its own: the frame
// loop's thread is its only user, and a 8 MB grab never holds up the window
// queries on the shared connection.
#include "platform/ekran.h"
#include "platform/kare_havuzu.h"
#include "platform/linux/x_baglanti.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvanta::platform {

namespace {

using linux_::Baglanti;
using linux_::HataIzle;

// The server hands out 32-bit pixels; on a little-endian server with the
// usual 8-8-8 masks their bytes are B, G, R, X, which is what Kare holds.
bool bgrx_mi(const XImage* g) {
    return g->bits_per_pixel == 32 && g->byte_order == LSBFirst && g->red_mask == 0xff0000 &&
           g->green_mask == 0xff00 && g->blue_mask == 0xff;
}

// Into a frame of the pool, whose old pixels are all overwritten.
KareP kareye_kopyala(const XImage* g, KareHavuzu& havuz) {
    auto k = havuz.al(g->width, g->height);
    const std::size_t satir = static_cast<std::size_t>(g->width) * 4;
    const auto* kaynak = reinterpret_cast<const std::uint8_t*>(g->data);
    if (static_cast<std::size_t>(g->bytes_per_line) == satir) {
        std::memcpy(k->piksel.data(), kaynak, satir * g->height);
    } else {
        for (int y = 0; y < g->height; ++y)
            std::memcpy(k->satir(y), kaynak + static_cast<std::size_t>(y) * g->bytes_per_line, satir);
    }
    return k;
}

std::string alan_yazisi(int monitor) { return "Ekran " + std::to_string(monitor); }

// An XShm image of one rectangle. The segment is marked for removal as soon
// as the server has attached it, so it cannot outlive the process.
class ShmGoruntu {
public:
    ~ShmGoruntu() { birak(nullptr); }

    // Empty text on success, else why not.
    std::string kur(Display* e, int en, int boy) {
        const int ekran_no = DefaultScreen(e);
        goruntu_ = XShmCreateImage(e, DefaultVisual(e, ekran_no), DefaultDepth(e, ekran_no), ZPixmap, nullptr,
                                   &bilgi_, en, boy);
        if (!goruntu_) return "XShmCreateImage";
        if (!bgrx_mi(goruntu_)) return "desteklenmeyen piksel bicimi";
        bilgi_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(goruntu_->bytes_per_line) * boy, IPC_CREAT | 0600);
        if (bilgi_.shmid < 0) return std::string("shmget: ") + std::strerror(errno);
        void* adres = shmat(bilgi_.shmid, nullptr, 0);
        if (adres == reinterpret_cast<void*>(-1)) {
            shmctl(bilgi_.shmid, IPC_RMID, nullptr);
            bilgi_.shmid = -1;
            return std::string("shmat: ") + std::strerror(errno);
        }
        bilgi_.shmaddr = goruntu_->data = static_cast<char*>(adres);
        bilgi_.readOnly = False;
        HataIzle iz(e);
        XShmAttach(e, &bilgi_);
        const bool hata = iz.hata_var();  // XSync: the server has attached, or refused
        shmctl(bilgi_.shmid, IPC_RMID, nullptr);
        if (hata) return "XShmAttach";  // a server on another machine cannot share memory
        bagli_ = e;
        return {};
    }

    // Detaches on the server's side too while `e` is still usable.
    void birak(Display* e) noexcept {
        if (bagli_ && e) {
            XShmDetach(e, &bilgi_);
            XSync(e, False);
        }
        bagli_ = nullptr;
        if (bilgi_.shmaddr) shmdt(bilgi_.shmaddr);
        bilgi_.shmaddr = nullptr;
        if (goruntu_) {
            goruntu_->data = nullptr;
            XDestroyImage(goruntu_);
        }
        goruntu_ = nullptr;
    }

    bool al(Display* e, int x, int y) { return XShmGetImage(e, DefaultRootWindow(e), goruntu_, x, y, AllPlanes); }
    const XImage* goruntu() const { return goruntu_; }

private:
    XImage* goruntu_ = nullptr;
    XShmSegmentInfo bilgi_{};
    Display* bagli_ = nullptr;
};

bool kesisir(const XRectangle& r, const Alan& a) {
    return r.x < a.left + a.width && a.left < r.x + r.width && r.y < a.top + a.height && a.top < r.y + r.height;
}

// What both back ends share: one monitor, a connection of their own and an
// XShm image of the monitor.
class XArka : public ArkaUc {
public:
    std::pair<int, int> boyut() const override { return {alan_.width, alan_.height}; }
    std::pair<int, int> kaynak() const override { return {alan_.left, alan_.top}; }

    bool yenile() override {
        kapat();
        try {
            ac();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

protected:
    XArka(int monitor, std::string tur) : monitor_(monitor), tur_(std::move(tur)) {}

    // Connects and sets up; throws through acilamadi.
    virtual void ac() = 0;

    [[noreturn]] void acilamadi(const std::string& neden) {
        kapat();
        throw std::runtime_error(alan_yazisi(monitor_) + " icin " + tur_ + " acilamadi (" + neden + ")");
    }

    [[noreturn]] void yakalanamadi(const std::string& neden) const {
        throw std::runtime_error(alan_yazisi(monitor_) + " yakalanamadi (" + neden + ")");
    }

    Display* acik_ekran() {
        Display* e = b_.ekran();
        if (!e || b_.koptu()) yakalanamadi("X sunucusu yok");
        return e;
    }

    KareP shm_ile_al() {
        if (!shm_.al(b_.ekran(), alan_.left, alan_.top)) yakalanamadi("XShmGetImage");
        return kareye_kopyala(shm_.goruntu(), havuz_);
    }

    const int monitor_;
    const std::string tur_;
    Baglanti b_;
    Alan alan_;
    ShmGoruntu shm_;
    KareHavuzu havuz_{2};  // a whole monitor every frame: not allocated afresh
};

// XShm grab of one monitor; XDamage on the root tells when it is worth one.
class HizliArka : public XArka {
public:
    explicit HizliArka(int monitor) : XArka(monitor, "hizli yakalama") { ac(); }
    ~HizliArka() override { kapat(); }

    std::string ad() const override { return "X11 XShm + XDamage"; }

    KareP al() override {
        if (ilk_) return std::move(ilk_);
        Display* e = acik_ekran();
        olaylari_oku(e);
        if (b_.koptu()) yakalanamadi("X sunucusu gitti");
        if (!hasar_var_ && !borc_) return nullptr;
        hasar_var_ = false;
        // Take the damage first, then the picture: whatever draws in
        // between raises the next event.
        XDamageSubtract(e, hasar_, None, bolge_);
        int n = 0;
        XRectangle* parcalar = XFixesFetchRegion(e, bolge_, &n);
        bool bizde = false;
        for (int i = 0; i < n && !bizde; ++i) bizde = kesisir(parcalar[i], alan_);
        if (parcalar) XFree(parcalar);
        if (!bizde && !borc_) return nullptr;
        // A failed grab is owed until one succeeds, so that a broken capture
        // (a smaller screen after a mode change) fails on every call rather
        // than passing for a still screen.
        borc_ = true;
        KareP k = shm_ile_al();
        borc_ = false;
        return k;
    }

    // The X connection's descriptor is polled together with the wakers; the
    // damage events that it brings stay noted for al().
    Degisim degisiklik_bekle(double saniye, Uyandiricilar uyandiricilar) override {
        if (ilk_ || borc_ || hasar_var_) return Degisim::var;
        Display* e = b_.ekran();
        if (!e || b_.koptu()) return Degisim::var;  // al() tells what is wrong
        constexpr std::size_t EN_COK = 4;
        if (uyandiricilar.size() > EN_COK) uyandiricilar = uyandiricilar.first(EN_COK);
        using namespace std::chrono;
        const auto son = steady_clock::now() + duration_cast<steady_clock::duration>(
                                                   duration<double>(std::clamp(saniye, 0.0, 3600.0)));
        for (;;) {
            // Events that Xlib has read already never make the socket readable.
            olaylari_oku(e);
            if (hasar_var_ || b_.koptu()) return Degisim::var;
            const auto kalan = ceil<milliseconds>(son - steady_clock::now()).count();
            if (kalan <= 0) return Degisim::yok;
            pollfd izlenen[1 + EN_COK];
            izlenen[0] = {ConnectionNumber(e), POLLIN, 0};
            for (std::size_t i = 0; i < uyandiricilar.size(); ++i)
                izlenen[1 + i] = {uyandiricilar[i]->tanitici(), POLLIN, 0};
            const int n = ::poll(izlenen, 1 + uyandiricilar.size(), static_cast<int>(kalan));
            if (n < 0 && errno != EINTR) return Degisim::var;
            bool uyandi = false;
            for (std::size_t i = 0; n > 0 && i < uyandiricilar.size(); ++i)
                if (izlenen[1 + i].revents) uyandi = uyandiricilar[i]->temizle() || uyandi;
            if (uyandi) return Degisim::yok;
            if (n > 0 && (izlenen[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return Degisim::var;
        }
    }

    void kapat() noexcept override {
        ilk_.reset();
        hasar_var_ = false;
        Display* e = b_.koptu() ? nullptr : b_.ekran();
        if (e) {
            if (hasar_) XDamageDestroy(e, hasar_);
            if (bolge_) XFixesDestroyRegion(e, bolge_);
        }
        hasar_ = 0;
        bolge_ = 0;
        borc_ = false;
        shm_.birak(e);
        b_.kapat();
    }

private:
    void ac() override {
        if (!b_.ac()) acilamadi("ekran yok");
        Display* e = b_.ekran();
        int olay = 0, hata = 0, buyuk = 0, kucuk = 0;
        if (!XShmQueryExtension(e)) acilamadi("XShm yok");
        if (!XDamageQueryExtension(e, &hasar_olayi_, &hata) || !XDamageQueryVersion(e, &buyuk, &kucuk))
            acilamadi("XDamage yok");
        if (!XFixesQueryExtension(e, &olay, &hata) || !XFixesQueryVersion(e, &buyuk, &kucuk))
            acilamadi("XFixes yok");
        const auto liste = linux_::ekran_listesi(e);
        if (monitor_ < 1 || static_cast<std::size_t>(monitor_) >= liste.size())
            acilamadi("ekran listesinde yok");
        alan_ = liste[monitor_];
        if (auto neden = shm_.kur(e, alan_.width, alan_.height); !neden.empty()) acilamadi(neden);

        HataIzle iz(e);
        hasar_ = XDamageCreate(e, DefaultRootWindow(e), XDamageReportNonEmpty);
        bolge_ = XFixesCreateRegion(e, nullptr, 0);
        XDamageSubtract(e, hasar_, None, None);
        if (iz.hata_var()) acilamadi("XDamageCreate");
        // What was drawn before this point is in the first frame anyway.
        while (XPending(e) > 0) {
            XEvent o;
            XNextEvent(e, &o);
        }
        try {
            ilk_ = shm_ile_al();
        } catch (const std::exception&) {
            acilamadi("ilk kare alinamadi");
        }
    }

    // Reads every event at hand without blocking; a damage report is kept
    // until al() takes the picture.
    void olaylari_oku(Display* e) {
        while (XPending(e) > 0) {
            XEvent olay;
            XNextEvent(e, &olay);
            if (olay.type == hasar_olayi_ + XDamageNotify) hasar_var_ = true;
        }
    }

    Damage hasar_ = 0;
    XserverRegion bolge_ = 0;
    int hasar_olayi_ = 0;
    bool borc_ = false;
    bool hasar_var_ = false;  // a damage report came since the last grab
    KareP ilk_;
};

// A full copy on every call: XShm where the server allows it, else XGetImage.
class UyumluArka : public XArka {
public:
    explicit UyumluArka(int monitor) : XArka(monitor, "yakalama") { ac(); }
    ~UyumluArka() override { kapat(); }

    std::string ad() const override { return shm_mi_ ? "X11 XShmGetImage" : "X11 XGetImage"; }

    KareP al() override {
        Display* e = acik_ekran();
        if (shm_mi_) return shm_ile_al();
        XImage* g = XGetImage(e, DefaultRootWindow(e), alan_.left, alan_.top, alan_.width, alan_.height, AllPlanes,
                              ZPixmap);
        if (!g) yakalanamadi("XGetImage");
        if (!bgrx_mi(g)) {
            XDestroyImage(g);
            yakalanamadi("desteklenmeyen piksel bicimi");
        }
        KareP k = kareye_kopyala(g, havuz_);
        XDestroyImage(g);
        return k;
    }

    void kapat() noexcept override {
        shm_.birak(b_.koptu() ? nullptr : b_.ekran());
        b_.kapat();
    }

private:
    void ac() override {
        if (!b_.ac()) acilamadi("ekran yok");
        Display* e = b_.ekran();
        const auto liste = linux_::ekran_listesi(e);
        if (monitor_ < 0 || static_cast<std::size_t>(monitor_) >= liste.size()) acilamadi("ekran listesinde yok");
        alan_ = liste[monitor_];
        shm_mi_ = XShmQueryExtension(e) && shm_.kur(e, alan_.width, alan_.height).empty();
        if (!shm_mi_) shm_.birak(e);
    }

    bool shm_mi_ = false;
};

}  // namespace

std::unique_ptr<ArkaUc> hizli_arka_ac(int monitor) { return std::make_unique<HizliArka>(monitor); }

std::unique_ptr<ArkaUc> uyumlu_arka_ac(int monitor) { return std::make_unique<UyumluArka>(monitor); }

}  // namespace morvanta::platform
