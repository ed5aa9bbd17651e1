/*
 * Opens a capture back end for a monitor and wraps it so that frames show either the whole picture
 * or one window cut from it. sec() stores the selection; al() pulls a full frame, rechecks the
 * window's rectangle every TAZELEME seconds, follows the window to another monitor and crops the
 * last full frame. Capture, waiting and selection share kilit_. What other threads read is copied
 * into gorunum_ under a lock of its own, so the getters do not wait for a capture.
 */
#include "medya/pencere_arka.h"

#include "cekirdek/utf8.h"
#include "medya/olcek.h"
#include "platform/tuval.h"


#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace morvanta::medya {

using platform::ArkaUc;
using platform::Dikdortgen;
using platform::Kare;
using platform::KareP;

namespace {

// Wall time until which the fast back end rests. A lost update between two
// threads only moves the end of one rest.
std::atomic<double> kara_liste_{0.0};

// Opens a back end; on failure the pointer is null and the text says why.
std::pair<std::unique_ptr<ArkaUc>, std::string> ac_dene(const ArkaAcici& ac, int monitor) {
    // A back end can fail by throwing or by returning null; both end up as a null pointer with a
    // text, so callers can fall back or keep what they have.
    try {
        auto a = ac(monitor);
        if (a) return {std::move(a), ""};
        return {nullptr, "arka uc acilamadi"};
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    } catch (...) {
        return {nullptr, "bilinmeyen hata"};
    }
}

// One line of text for the log and the picture: control characters become
// blanks, blanks at both ends go.
std::string tek_satir(std::string_view s) {
    std::string t(s);
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, count as
    // below 0x20 and be blanked.
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return std::string(kirp(t));
}

// Integer half, rounded down also for negative sums (monitors left of or
// above the primary).
int yarisi(long long toplam) {
    // For -3 this gives -((3 + 1) / 2) = -2, where plain division would give -1.
    return static_cast<int>(toplam >= 0 ? toplam / 2 : -((-toplam + 1) / 2));
}

}  // namespace

double hizli_kara_liste() { return kara_liste_.load(); }
void hizli_kara_listeyi_temizle() { kara_liste_.store(0.0); }

std::unique_ptr<ArkaUc> arka_uc_sec(int monitor, bool uyumlu_zorla, const std::string& makine_adi,
                                    Gunluk gunluk, const Saat& saat) {
    static const ArkaAcicilari sistem;
    return arka_uc_sec(sistem, monitor, uyumlu_zorla, makine_adi, std::move(gunluk), saat);
}

std::unique_ptr<ArkaUc> arka_uc_sec(const ArkaAcicilari& acicilar, int monitor, bool uyumlu_zorla,
                                    const std::string& makine_adi, Gunluk gunluk, const Saat& saat) {
    if (!acicilar.ekran_var()) return acicilar.desen(makine_adi);
    // The fast facility cannot combine monitors.
    if (uyumlu_zorla || monitor == 0 || saat.duvar() < kara_liste_.load())
        return acicilar.uyumlu(monitor);
    auto [hizli, hata] = ac_dene(acicilar.hizli, monitor);
    if (hizli) {
        kara_liste_.store(0.0);
        // A structured binding is not moved implicitly on return, and a unique_ptr cannot be
        // copied.
        return std::move(hizli);
    }
    // A failure at wall time 1000 sends calls to the compatible back end until 1300.
    kara_liste_.store(saat.duvar() + HIZLI_BEKLEME);
    if (gunluk) gunluk("  ! Hizli yakalama kullanilamiyor (" + hata + "); uyumlu yakalamaya geciliyor");
    return acicilar.uyumlu(monitor);
}

KareP yer_tutucu(const std::optional<std::string>& baslik) {
    constexpr int EN = 640, BOY = 360, SOL = 20;
    auto kare = std::make_shared<Kare>(EN, BOY);
    if (!baslik) return kare;

    platform::Tuval t(*kare);
    platform::Satir ust(t, *baslik, "Sans 18", SOL), alt(t, "simge durumunda", "Sans 18", SOL);
    // Centres both lines as one block: two lines of 30 pixels each start at 150 and 180.
    const int y = BOY / 2 - (ust.boy() + alt.boy()) / 2;
    constexpr double GRI = 150 / 255.0;
    ust.ciz(y, GRI, GRI, GRI);
    alt.ciz(y + ust.boy(), GRI, GRI, GRI);
    return kare;
}

PencereArka::PencereArka(std::unique_ptr<ArkaUc> alt, int monitor, ArkaAcici ac,
                         platform::Pencereler& pencereler, std::vector<platform::Alan> ekranlar,
                         Gunluk gunluk, const Saat& saat)
    : ac_(ac ? std::move(ac) : ArkaAcici([](int m) { return arka_uc_sec(m, false); })),
      pencereler_(pencereler),
      ekranlar_(std::move(ekranlar)),
      gunluk_(gunluk ? std::move(gunluk) : Gunluk([](const std::string&) {})),
      saat_(saat),
      monitor_(monitor),
      alt_(std::move(alt)),
      acik_(monitor) {
    // Has to come before the first view is built, which dereferences alt_.
    if (!alt_) throw std::invalid_argument("PencereArka: arka uc yok");
    gorunumu_guncelle_();
}

std::string PencereArka::ad() const {
    KilitTut l(gorunum_kilidi_);
    return gorunum_.ad;
}

std::pair<int, int> PencereArka::boyut() const {
    KilitTut l(gorunum_kilidi_);
    return gorunum_.boyut;
}

// Position and size are read under one lock and so belong together; separate calls to kaynak() and
// boyut() could fall on either side of a change.
std::array<int, 4> PencereArka::konum_boyut() const {
    KilitTut l(gorunum_kilidi_);
    return {gorunum_.kaynak.first, gorunum_.kaynak.second, gorunum_.boyut.first, gorunum_.boyut.second};
}

std::pair<int, int> PencereArka::kaynak() const {
    KilitTut l(gorunum_kilidi_);
    return gorunum_.kaynak;
}

std::optional<PencereArka::Secim> PencereArka::secim() const {
    KilitTut l(gorunum_kilidi_);
    return gorunum_.secim;
}

KareP PencereArka::al() {
    KilitTut l(kilit_);
    return al_();
}

KareP PencereArka::al_() {
    KareP tam = alt_->al();
    // Kept so that a window that moved, or was just selected, can be cropped again while the
    // screen itself is still and the back end returns null.
    if (tam) son_tam_ = tam;
    // A new selection is published at once, even over a still screen.
    const bool yeni = std::exchange(yeni_secim_, false);
    if (!hedef_) return tam ? tam : (yeni ? son_tam_ : nullptr);

    // The refresh stands first because || would skip it when a new selection is pending.
    const bool degisti = alani_tazele_() || yeni;
    if (!hedef_) {  // the window closed
        // The refresh went through sec_, which set the flag again; the full frame returned here
        // already answers it.
        yeni_secim_ = false;
        return son_tam_;
    }
    if (!alan_) return degisti ? yer_tutucu_() : nullptr;
    // After a move to another monitor `tam` is still the old monitor's picture. son_tam_ was
    // emptied by the switch, so nothing is cropped until the new back end delivers.
    if (!son_tam_ || (!tam && !degisti)) return nullptr;
    return kirp_(*son_tam_, *alan_);
}

platform::Degisim PencereArka::degisiklik_bekle(double saniye, platform::Uyandiricilar uyandiricilar) {
    KilitTut l(kilit_);
    if (yeni_secim_ || secen_.load() > 0) return platform::Degisim::var;
    if (hedef_) {
        // A window that moves without drawing anything is only seen by the check.
        if (!kontrol_) return platform::Degisim::var;
        // With the last check at 10.00 and the time now 10.10, the wait lasts at most 0.15 s.
        saniye = std::min(saniye, *kontrol_ + TAZELEME - saat_.monoton());
        if (saniye <= 0) return platform::Degisim::var;
    }
    // kilit_ stays held during the wait, so sec() needs its own waker in the list to get the lock
    // soon.
    std::vector<platform::Uyandirici*> hepsi(uyandiricilar.begin(), uyandiricilar.end());
    hepsi.push_back(&secim_uyandiricisi_);
    return alt_->degisiklik_bekle(saniye, hepsi);
}

bool PencereArka::alani_tazele_() {
    const double simdi = saat_.monoton();
    if (kontrol_ && simdi - *kontrol_ < TAZELEME) return false;
    kontrol_ = simdi;
    if (!pencereler_.acik_mi(hedef_->id)) {
        // Logged first, since sec_ clears hedef_ and the name with it.
        gunluk_("  ! Paylasilan pencere kapandi (" + hedef_->ad + "); tum ekrana donuldu");
        sec_("", "");
        return true;
    }
    auto yeni = pencereler_.dikdortgen(hedef_->id);
    // Compares optionals, so a rectangle that appears or disappears counts as a change too.
    const bool degisti = yeni != alan_;
    alan_ = yeni;
    if (alan_) ekrana_gec_(ekran_bul_(*alan_), true);
    if (degisti) gorunumu_guncelle_();
    return degisti;
}

int PencereArka::ekran_bul_(const Dikdortgen& d) const {
    if (monitor_ == 0) return 0;  // the combined picture holds every window
    // The window belongs to the monitor that holds its centre. Ranges are half-open: with monitors
    // at 0 and 1920, x = 1920 is on the second. A centre on no monitor keeps the open one.
    const int x = yarisi(static_cast<long long>(d.sol) + d.sag);
    const int y = yarisi(static_cast<long long>(d.ust) + d.alt);
    for (std::size_t i = 1; i < ekranlar_.size(); ++i) {
        const auto& e = ekranlar_[i];
        if (e.left <= x && x < e.left + e.width && e.top <= y && y < e.top + e.height)
            return static_cast<int>(i);
    }
    return acik_;
}

void PencereArka::ekrana_gec_(int m, bool pencere_icin) {
    if (m == acik_) return;
    auto [yeni, hata] = ac_dene(ac_, m);
    // The old back end stays in use; while a window is shared, the next rectangle check tries
    // again.
    if (!yeni) {
        gunluk_("  ! Ekran " + std::to_string(m) + " acilamadi (" + hata + "); " + std::to_string(acik_) +
                " kullaniliyor");
        return;
    }
    auto eski = std::exchange(alt_, std::move(yeni));
    acik_ = m;
    // The old frame has another origin, and cropping it with the new one would cut the wrong
    // place.
    son_tam_.reset();
    gorunumu_guncelle_();
    if (pencere_icin) gunluk_("  * Pencere " + std::to_string(m) + ". ekrana tasindi");
    eski->kapat();
}

KareP PencereArka::kirp_(const Kare& tam, const Dikdortgen& d) {
    const auto [kx, ky] = alt_->kaynak();
    const long long ox = static_cast<long long>(d.sol) - kx, oy = static_cast<long long>(d.ust) - ky;
    // Clamps to the picture: a window from 1820 to 2420 on a monitor that starts at 1920 has ox =
    // -100 and gives columns 0 to 500.
    auto sinirla = [](long long v, int ust) { return static_cast<int>(std::clamp<long long>(v, 0, ust)); };
    const int x0 = sinirla(ox, tam.en), x1 = sinirla(ox + d.sag - d.sol, tam.en);
    const int y0 = sinirla(oy, tam.boy), y1 = sinirla(oy + d.alt - d.ust, tam.boy);
    // The window is (almost) entirely off the captured monitor.
    if (x1 - x0 < 2 || y1 - y0 < 2) return yer_tutucu_();

    auto k = kirpma_havuzu_.al(x1 - x0, y1 - y0);
    parca_al(tam, {x0, y0, x1, y1}, *k);
    return k;
}

// Only while a window is shared; drawn again only when its title changes.
KareP PencereArka::yer_tutucu_() {
    // References into the cache, so the assignments below update it.
    auto& [baslik, kare] = yer_tutucu_onbellek_;
    if (!kare || baslik != hedef_->ad) {
        kare = yer_tutucu(hedef_->ad);
        baslik = hedef_->ad;
    }
    return kare;
}

void PencereArka::gorunumu_guncelle_() {
    // Built before gorunum_kilidi_ is taken, so readers are held up only for the final move.
    Gorunum g{alt_->ad(), alt_->boyut(), alt_->kaynak(), hedef_};
    if (hedef_ && alan_) {
        // What the crop shows of the window, so that the cursor and
        // injected clicks land where the viewer sees them; the whole
        // rectangle when nothing of it is on the captured picture.
        const auto& d = *alan_;
        const auto [kx, ky] = g.kaynak;
        const auto [en, boy] = g.boyut;
        const int x0 = std::max(d.sol, kx), x1 = std::min(d.sag, kx + en);
        const int y0 = std::max(d.ust, ky), y1 = std::min(d.alt, ky + boy);
        // The same 2-pixel limit as in kirp_, which shows the placeholder below it.
        if (x1 - x0 >= 2 && y1 - y0 >= 2) {
            g.kaynak = {x0, y0};
            g.boyut = {x1 - x0, y1 - y0};
        } else {
            g.kaynak = {d.sol, d.ust};
            g.boyut = {d.sag - d.sol, d.alt - d.ust};
        }
    }
    KilitTut l(gorunum_kilidi_);
    gorunum_ = std::move(g);
}

bool PencereArka::yenile() {
    KilitTut l(kilit_);
    // Reopens acik_ rather than monitor_, so a shared window is still captured on the monitor it
    // moved to. The old back end is closed only once the new one is open.
    auto [yeni, hata] = ac_dene(ac_, acik_);
    if (!yeni) {
        gunluk_("  ! Yakalama yeniden kurulamadi (" + hata + ")");
        return false;
    }
    auto eski = std::exchange(alt_, std::move(yeni));
    son_tam_.reset();
    eski->kapat();
    gorunumu_guncelle_();
    return true;
}

void PencereArka::kapat() noexcept {
    // The lock keeps the back end from being closed in the middle of al() or a wait.
    KilitTut l(kilit_);
    alt_->kapat();
}

std::pair<bool, std::string> PencereArka::sec(std::string_view kimlik, std::string_view ad) {
    // Counted before waking, so a wait that has not started yet sees the count and returns at
    // once. Lowered only with the lock held, so the capture thread cannot begin another wait in
    // between.
    ++secen_;
    secim_uyandiricisi_.uyandir();
    KilitTut l(kilit_);
    --secen_;
    return sec_(kimlik, ad);
}

// Also run from al() when the shared window closes.
std::pair<bool, std::string> PencereArka::sec_(std::string_view kimlik, std::string_view ad) {
    if (kimlik.empty()) {
        hedef_.reset();
        alan_.reset();
        ekrana_gec_(monitor_, false);
        yeni_secim_ = true;
        // ekrana_gec_ returns early when the configured monitor is already open, so the view is
        // renewed here.
        gorunumu_guncelle_();
        return {true, std::string(TUM_EKRAN_MESAJI)};
    }
    // Checked before any state changes: an unknown id leaves the current selection as it is.
    if (!pencereler_.acik_mi(kimlik)) return {false, std::string(BULUNAMADI_MESAJI)};

    std::string baslik = tek_satir(pencereler_.baslik(kimlik));
    if (baslik.empty()) baslik = tek_satir(ad);
    if (baslik.empty()) baslik = "Pencere";
    hedef_ = Secim{std::string(kimlik), baslik};
    // Drops the previous window's rectangle and check time, so that the refresh below looks at the
    // new window at once.
    alan_.reset();
    kontrol_.reset();
    yeni_secim_ = true;
    alani_tazele_();
    if (!hedef_) {  // closed in between; the refresh went back to the whole screen
        gorunumu_guncelle_();
        return {false, std::string(BULUNAMADI_MESAJI)};
    }
    gunluk_("  * Paylasilan pencere: " + baslik);
    // The refresh renews the view only when the rectangle changed; a window without one would
    // otherwise leave the former selection visible to the getters.
    gorunumu_guncelle_();
    return {true, baslik};
}

}  // namespace morvanta::medya
