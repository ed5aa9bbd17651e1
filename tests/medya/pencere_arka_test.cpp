// Back-end choice, the window-sharing wrapper and its placeholder, against
// a scripted desktop and scripted windows; time only moves when told.
#include "medya/pencere_arka.h"
#include "medya/sahte_pencereler.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace morvanta;
using medya::PencereArka;
using platform::Alan;
using platform::Dikdortgen;
using platform::Kare;
using platform::KareP;
using test::SahtePencereler;

namespace {

// ---- a scripted desktop --------------------------------------------------

// Every pixel says where it is on the desktop and which picture it belongs
// to: B, G = low bytes of x, y; R = high nibbles of x, y (both moved by
// 1024, so that negative ones fit); X = picture number.
struct Konum {
    // Desktop coordinates as konum() decodes them, so a crop can be checked by where its pixels
    // come from instead of by its own row and column.
    int x, y, surum;
    bool operator==(const Konum&) const = default;
};
// gtest prints values through this operator, so a failed comparison shows the wrong position and
// picture number instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Konum& k) {
    return o << "(" << k.x << ", " << k.y << ", #" << k.surum << ")";
}

// Undoes the packing of resim(). Desktop pixel (799, 599) is stored as 1823 = 0x71f and 1623 =
// 0x657, that is B = 0x1f, G = 0x57, R = 0x67; the low nibble of R completes x and the high one y.
// Each axis has 12 bits, so positions from -1024 to 3071 survive, which covers the monitors used
// here. x and y must lie inside the picture.
Konum konum(const Kare& k, int x, int y) {
    const std::uint8_t* p = k.satir(y) + x * 4;
    return {(p[0] | (p[2] & 0x0f) << 8) - 1024, (p[1] | (p[2] >> 4) << 8) - 1024, p[3]};
}

// Paints by desktop position, not picture position: the same desktop pixel gets the same B, G and
// R in the picture of monitor 0 and in that of a single monitor. Only the low byte of surum is
// kept, so picture numbers are distinct up to 255.
KareP resim(const Alan& a, int surum) {
    auto k = std::make_shared<Kare>(a.width, a.height);
    for (int y = 0; y < a.height; ++y) {
        std::uint8_t* p = k->satir(y);
        const int dy = a.top + y + 1024;
        for (int x = 0; x < a.width; ++x, p += 4) {
            const int dx = a.left + x + 1024;
            p[0] = dx & 0xff;
            p[1] = dy & 0xff;
            p[2] = static_cast<std::uint8_t>((dx >> 8) | (dy >> 8) << 4);
            p[3] = static_cast<std::uint8_t>(surum);
        }
    }
    return k;
}

// Monitor 1 at the origin, 2 to its right and 100 lower, 3 to its left;
// 0 holds them all.
const std::vector<Alan> EKRANLAR = {
    {-640, 0, 2080, 600}, {0, 0, 800, 600}, {800, 100, 640, 480}, {-640, 0, 640, 480}};

// Opens fast-style back ends: a picture only when the screen changed.
class SahteMasaustu {
public:
    // Defined after SahteArka, because make_unique needs the complete type.
    std::unique_ptr<platform::ArkaUc> ac(int m);
    void degistir() { ++surum_; }  // something drew on the screen
    int surum() const { return surum_; }
    // Makes later calls of ac() for this monitor throw; a back end that is already open keeps
    // delivering.
    void boz(int m) {
        std::lock_guard l(kilit_);
        bozuk_.insert(m);
    }
    void onar(int m) {
        std::lock_guard l(kilit_);
        bozuk_.erase(m);
    }
    std::vector<int> acilanlar() {
        std::lock_guard l(kilit_);
        return acilanlar_;
    }
    std::vector<int> kapananlar() {
        std::lock_guard l(kilit_);
        return kapananlar_;
    }
    // How long the last wait for a change was asked to last.
    double son_bekleme() {
        std::lock_guard l(kilit_);
        return son_bekleme_;
    }

private:
    friend class SahteArka;
    // Starts at 1 while SahteArka::gorulen_ starts at 0, so a freshly opened back end has a first
    // picture even if nothing was drawn. Atomic, since al() reads it without taking kilit_.
    std::atomic<int> surum_{1};
    std::mutex kilit_;
    std::set<int> bozuk_;
    std::vector<int> acilanlar_, kapananlar_;
    // Negative until the first wait; a test polls this to learn that its waiting thread has
    // reached the back end.
    double son_bekleme_ = -1;
};

class SahteArka : public platform::ArkaUc {
public:
    // The desktop is held by reference and must outlive the back end. at() throws for a monitor
    // number that is not in EKRANLAR.
    SahteArka(SahteMasaustu& m, int no) : m_(m), no_(no), alan_(EKRANLAR.at(no)) {}
    std::string ad() const override { return "sahte-" + std::to_string(no_); }
    std::pair<int, int> boyut() const override { return {alan_.width, alan_.height}; }
    std::pair<int, int> kaynak() const override { return {alan_.left, alan_.top}; }
    // Reads the number once, so the one remembered is also the one painted. The memory is per back
    // end: reopening a monitor yields the current picture again, even on a still screen.
    KareP al() override {
        const int s = m_.surum_;
        if (s == gorulen_) return nullptr;
        gorulen_ = s;
        return resim(alan_, s);
    }
    void kapat() noexcept override {
        std::lock_guard l(m_.kilit_);
        m_.kapananlar_.push_back(no_);
    }
    // The scripted desktop reports no change: only a waker ends the wait.
    platform::Degisim degisiklik_bekle(double saniye, platform::Uyandiricilar u) override {
        {
            // Recorded before blocking, and in a scope of its own: if the lock were held during
            // poll(), son_bekleme() and kapat() would hang until the wait ended.
            std::lock_guard l(m_.kilit_);
            m_.son_bekleme_ = saniye;
        }
        std::vector<pollfd> izlenen;
        for (auto* x : u) izlenen.push_back({x->tanitici(), POLLIN, 0});
        // poll() takes whole milliseconds, so 0.15 s becomes about 150. This is real time, unlike
        // the hand-moved clock; with no wakers it just sleeps for the full period.
        const int n = ::poll(izlenen.data(), izlenen.size(), static_cast<int>(saniye * 1000));
        // After a timeout or a failed poll() n is not positive and no waker is touched; otherwise
        // only those whose descriptor reported something are cleared.
        for (std::size_t i = 0; n > 0 && i < izlenen.size(); ++i)
            if (izlenen[i].revents) u[i]->temizle();
        return platform::Degisim::yok;
    }

private:
    SahteMasaustu& m_;
    int no_;
    Alan alan_;
    int gorulen_ = 0;
};

// The throw comes before the bookkeeping, so acilanlar() lists successful openings only. The
// exception text matters: the tests expect it inside the log lines of PencereArka.
std::unique_ptr<platform::ArkaUc> SahteMasaustu::ac(int m) {
    std::lock_guard l(kilit_);
    if (bozuk_.count(m)) throw std::runtime_error("sahte: ekran " + std::to_string(m) + " bozuk");
    acilanlar_.push_back(m);
    return std::make_unique<SahteArka>(*this, m);
}

class Gunlukcu {
public:
    // The returned function keeps a pointer to this object, so the recorder must outlive whatever
    // logs through it.
    Gunluk yazici() {
        return [this](const std::string& s) {
            std::lock_guard l(kilit_);
            satirlar_.push_back(s);
        };
    }
    std::vector<std::string> satirlar() {
        std::lock_guard l(kilit_);
        return satirlar_;
    }
    // Counts whole lines that match exactly. It works on the copy from satirlar() and must not
    // hold kilit_ itself, as std::mutex cannot be locked twice by one thread.
    long kac(const std::string& satir) {
        auto v = satirlar();
        return std::count(v.begin(), v.end(), satir);
    }

private:
    std::mutex kilit_;
    std::vector<std::string> satirlar_;
};

// Compares with a newly drawn placeholder byte for byte, so it also needs the same title to give
// the same pixels each time. A null picture counts as no placeholder.
bool yer_tutucu_mu(const KareP& k, const std::string& baslik) {
    return k && k->en == 640 && k->boy == 360 && k->piksel == medya::yer_tutucu(baslik)->piksel;
}

// The crop must show exactly desktop rectangle `d` of picture `surum`.
void kirpik_dogru(const KareP& k, Dikdortgen d, int surum) {
    // The size is asserted before pixels are read, because the corner positions depend on it. sag
    // and alt are exclusive, hence the -1 at the far corners; checking three corners catches a
    // wrong offset as well as a wrong row stride. A failed ASSERT leaves only this helper, not the
    // calling test.
    ASSERT_TRUE(k);
    ASSERT_EQ(k->en, d.sag - d.sol);
    ASSERT_EQ(k->boy, d.alt - d.ust);
    EXPECT_EQ(konum(*k, 0, 0), (Konum{d.sol, d.ust, surum}));
    EXPECT_EQ(konum(*k, k->en - 1, 0), (Konum{d.sag - 1, d.ust, surum}));
    EXPECT_EQ(konum(*k, k->en - 1, k->boy - 1), (Konum{d.sag - 1, d.alt - 1, surum}));
}

class PencereArkaTest : public testing::Test {
protected:
    std::unique_ptr<PencereArka> kur(int monitor = 1) { return kur(monitor, masa); }
    // The first back end is opened here, so acilanlar() already starts with `monitor`. Later
    // openings go through the lambda, which refers to m; the desktop must therefore live longer
    // than the returned object.
    std::unique_ptr<PencereArka> kur(int monitor, SahteMasaustu& m) {
        return std::make_unique<PencereArka>(
            m.ac(monitor), monitor, [&m](int n) { return m.ac(n); }, pencereler, EKRANLAR, gunluk.yazici(),
            saat);
    }
    // Makes the next look at the window rectangle due; nothing happens until al() or a wait is
    // called.
    void tazele() { saat.ilerlet(PencereArka::TAZELEME); }

    ElleSaat saat;
    SahteMasaustu masa;
    SahtePencereler pencereler;
    Gunlukcu gunluk;
    const Dikdortgen ORTADA{100, 50, 500, 350};  // well inside monitor 1
};

}  // namespace

// ---- arka_uc_sec ---------------------------------------------------------

namespace {

// Carries nothing but a name, which is enough to tell which opener arka_uc_sec used and with what
// argument.
class Etiketli : public platform::ArkaUc {
public:
    explicit Etiketli(std::string ad) : ad_(std::move(ad)) {}
    std::string ad() const override { return ad_; }
    std::pair<int, int> boyut() const override { return {1, 1}; }
    std::pair<int, int> kaynak() const override { return {0, 0}; }
    KareP al() override { return nullptr; }
    void kapat() noexcept override {}

private:
    std::string ad_;
};

class ArkaUcSecTest : public testing::Test {
protected:
    // The rest period of the fast method lives outside any object, so a failure in one test would
    // otherwise steer the next. Clearing on both sides also protects tests outside this fixture.
    void SetUp() override { medya::hizli_kara_listeyi_temizle(); }
    void TearDown() override { medya::hizli_kara_listeyi_temizle(); }

    // Returns the name of the chosen back end. The openers are rebuilt per call but read the
    // fixture's flags when they run, so a test can change ekran or hizli_bozuk between calls.
    std::string sec(int monitor, bool zorla = false) {
        medya::ArkaAcicilari a;
        a.hizli = [this](int m) -> std::unique_ptr<platform::ArkaUc> {
            // Counted before the possible throw, so failed attempts are included.
            ++hizli_denemesi;
            if (hizli_bozuk) throw std::runtime_error("ilk kare gelmedi");
            return std::make_unique<Etiketli>("hizli " + std::to_string(m));
        };
        a.uyumlu = [](int m) -> std::unique_ptr<platform::ArkaUc> {
            // Only monitors 0 to 2 open here, which lets a test make the fallback itself fail by
            // asking for 3 or 4.
            if (m > 2) throw std::runtime_error("ekran " + std::to_string(m) + " yok");
            return std::make_unique<Etiketli>("uyumlu " + std::to_string(m));
        };
        a.desen = [](const std::string& makine) { return std::make_unique<Etiketli>("desen " + makine); };
        a.ekran_var = [this] { return ekran; };
        return medya::arka_uc_sec(a, monitor, zorla, "kutu", gunluk.yazici(), saat)->ad();
    }

    ElleSaat saat;
    Gunlukcu gunluk;
    bool ekran = true, hizli_bozuk = false;
    int hizli_denemesi = 0;
    // The part in brackets is the text of the exception thrown by the fast opener in sec().
    const std::string DUSUS = "  ! Hizli yakalama kullanilamiyor (ilk kare gelmedi); uyumlu yakalamaya geciliyor";
};

}  // namespace

TEST_F(ArkaUcSecTest, EkransizMakinedeHerMonitorIcinDenemeDeseni) {
    ekran = false;
    // Monitor 7 is included because the compatible opener would throw for it: getting the pattern
    // shows that opener was not asked either.
    for (auto [m, zorla] : {std::pair{0, false}, {1, false}, {2, true}, {7, false}})
        EXPECT_EQ(sec(m, zorla), "desen kutu") << m;
    EXPECT_EQ(hizli_denemesi, 0);
}

TEST_F(ArkaUcSecTest, Monitor0VeZorlamaHizliyiHicDenemez) {
    for (auto [m, zorla] : {std::pair{0, false}, {0, true}, {1, true}, {2, true}})
        EXPECT_EQ(sec(m, zorla), "uyumlu " + std::to_string(m)) << m << zorla;
    EXPECT_EQ(hizli_denemesi, 0);
    // The control: without force, monitor 2 does get the fast method, so the zero above is not due
    // to an opener that is never used.
    EXPECT_EQ(sec(2), "hizli 2");
}

TEST_F(ArkaUcSecTest, HizliHatasiBesDakikaBoyuncaUyumluyaYonlendirir) {
    hizli_bozuk = true;
    EXPECT_EQ(sec(1), "uyumlu 1");
    hizli_bozuk = false;  // would work again, but rests
    // The steps add up to 1 + 150 + 148.75 = 299.75 s, just short of the limit. Monitor 2 is asked
    // as well, since a failure on monitor 1 rests the fast method for both.
    for (double adim : {1.0, 150.0, 148.75}) {
        saat.ilerlet(adim);
        EXPECT_EQ(sec(1), "uyumlu 1");
        EXPECT_EQ(sec(2), "uyumlu 2");
    }
    // Seven calls so far, but only the first tried the fast method and logged; the resting ones
    // fall back silently.
    EXPECT_EQ(hizli_denemesi, 1);
    EXPECT_EQ(gunluk.satirlar(), std::vector<std::string>{DUSUS});

    saat.ilerlet(0.25);  // 300 s after the failure
    EXPECT_EQ(sec(2), "hizli 2");
    // Zero means no rest is pending; the successful opening has reset it.
    EXPECT_EQ(medya::hizli_kara_liste(), 0.0);
}

TEST_F(ArkaUcSecTest, BeklemeDuvarSaatiyleOlculurVeIlkBasariylaSilinir) {
    const double t0 = saat.duvar();
    hizli_bozuk = true;
    EXPECT_EQ(sec(1), "uyumlu 1");
    EXPECT_EQ(medya::hizli_kara_liste(), t0 + 300);

    // Only the wall clock moves: the rest is over.
    hizli_bozuk = false;
    // The end itself is already outside the rest: at exactly t0 + 300 the fast method is tried
    // again.
    saat.ayarla(t0 + 300);
    EXPECT_EQ(sec(1), "hizli 1");

    // The wall clock is set back into the old rest; the success cleared it.
    saat.ayarla(t0 + 10);
    EXPECT_EQ(sec(1), "hizli 1");
    EXPECT_EQ(gunluk.kac(DUSUS), 1);
}

TEST_F(ArkaUcSecTest, UyumluHatasiCagiranaUlasir) {
    EXPECT_THROW(sec(3, true), std::runtime_error);
    hizli_bozuk = true;
    EXPECT_THROW(sec(4), std::runtime_error);
    // The forced call skips the fast method and logs nothing; the second logs its fallback before
    // the compatible opener throws.
    EXPECT_EQ(gunluk.kac(DUSUS), 1);
}

// ---- PencereArka ---------------------------------------------------------

TEST_F(PencereArkaTest, TumEkranAltinKareleriniAynenVerir) {
    auto a = kur();
    auto ilk = a->al();
    ASSERT_TRUE(ilk);
    EXPECT_EQ(konum(*ilk, 799, 599), (Konum{799, 599, 1}));
    EXPECT_FALSE(a->al());  // still screen
    masa.degistir();
    ASSERT_TRUE(a->al());
    EXPECT_EQ(a->ad(), "sahte-1");
    EXPECT_EQ(a->boyut(), std::pair(800, 600));
    EXPECT_EQ(a->kaynak(), std::pair(0, 0));
    EXPECT_EQ(a->secim(), std::nullopt);
}

TEST_F(PencereArkaTest, PaylasilanPencereMonitorununResmindenKirpilir) {
    struct Durum {
        int monitor;
        Dikdortgen d;
        int alt;               // the monitor the crop comes from
        Dikdortgen gorunen;    // what that monitor shows of the window
    };
    // The monitor is picked by the window's centre. In the fourth case (-401 + 400) / 2 must stay
    // -0.5, which is on monitor 3; integer division would round it to 0 and pick monitor 1. The
    // crop then ends at x = 0, and the part of the window on monitor 1 is not shown.
    for (const Durum& t : {
             Durum{1, {100, 50, 500, 350}, 1, {100, 50, 500, 350}},
             Durum{1, {900, 150, 1300, 450}, 2, {900, 150, 1300, 450}},  // monitor 2 starts at (800, 100)
             Durum{1, {-500, 100, -100, 400}, 3, {-500, 100, -100, 400}},
             Durum{1, {-401, 100, 400, 300}, 3, {-401, 100, 0, 300}},  // centre x -0.5: on monitor 3
             Durum{0, {900, 150, 1300, 450}, 0, {900, 150, 1300, 450}},  // the combined picture never switches
         }) {
        SCOPED_TRACE(t.d.sol);
        // A new desktop per case, so that its list of openings holds this case alone; the windows
        // and the log are shared by all five.
        SahteMasaustu yerel;
        auto a = kur(t.monitor, yerel);
        pencereler.ekle("42", "Hesap", t.d);
        // The window's own title wins over the name passed in.
        EXPECT_EQ(a->sec("42", "baska"), std::pair(true, std::string("Hesap")));
        // The first al() already delivers, even when another monitor is needed: sec() itself has
        // switched the back end.
        kirpik_dogru(a->al(), t.gorunen, 1);
        EXPECT_EQ(a->secim(), (PencereArka::Secim{"42", "Hesap"}));
        EXPECT_EQ(a->kaynak(), std::pair(t.gorunen.sol, t.gorunen.ust));
        EXPECT_EQ(a->boyut(), std::pair(t.gorunen.sag - t.gorunen.sol, t.gorunen.alt - t.gorunen.ust));
        EXPECT_EQ(a->ad(), "sahte-" + std::to_string(t.alt));

        // Moving it inside the same picture never reopens anything.
        pencereler.tasi("42", {t.d.sol - 10, t.d.ust, t.d.sag - 10, t.d.alt});
        tazele();
        ASSERT_TRUE(a->al());
        // One opening for the configured monitor and one more if the window is elsewhere. The
        // fourth window's centre moves from -0.5 to -10.5 and so stays on monitor 3.
        std::vector<int> beklenen{t.monitor};
        if (t.alt != t.monitor) beklenen.push_back(t.alt);
        EXPECT_EQ(yerel.acilanlar(), beklenen);
    }
    EXPECT_EQ(gunluk.kac("  * Paylasilan pencere: Hesap"), 5);
}

TEST_F(PencereArkaTest, DikdortgenCeyrekSaniyedeBirOkunurVeEskiKareYenidenKirpilir) {
    auto a = kur();
    pencereler.ekle("42", "Hesap", ORTADA);
    a->sec("42", "");
    kirpik_dogru(a->al(), ORTADA, 1);

    const Dikdortgen kayik{200, 100, 600, 400};
    pencereler.tasi("42", kayik);
    saat.ilerlet(0.125);
    // An hour on the wall clock must not make the rectangle due; only 0.125 s have passed on the
    // clock that counts.
    saat.ayarla(saat.duvar() + 3600);  // the wall clock is not what counts
    EXPECT_FALSE(a->al());
    // The reported origin belongs to the rectangle last read, not to where the window is by now.
    EXPECT_EQ(a->kaynak(), std::pair(100, 50));

    // The two halves make 0.25 s, and the look is due.
    saat.ilerlet(0.125);
    kirpik_dogru(a->al(), kayik, 1);  // same screen, new place
    EXPECT_EQ(a->kaynak(), std::pair(200, 100));
    EXPECT_FALSE(a->al());
    masa.degistir();
    kirpik_dogru(a->al(), kayik, 2);
}

TEST_F(PencereArkaTest, SimgeDurumundakiPencereBirKezYerTutucuVerir) {
    auto a = kur();
    pencereler.ekle("42", "Hesap", ORTADA);
    a->sec("42", "");
    ASSERT_TRUE(a->al());

    pencereler.simge("42", true);
    tazele();
    EXPECT_TRUE(yer_tutucu_mu(a->al(), "Hesap"));
    // The placeholder is not repeated, and changes on the screen are not passed on while the
    // window is minimised.
    for (int i = 0; i < 3; ++i) {
        masa.degistir();
        tazele();
        EXPECT_FALSE(a->al()) << i;
    }
    EXPECT_EQ(a->secim(), (PencereArka::Secim{"42", "Hesap"}));

    pencereler.simge("42", false);
    tazele();
    // Picture 4, since the loop drew three times after picture 1. The selection outlived the
    // minimised phase, so no new sec() is needed.
    kirpik_dogru(a->al(), ORTADA, 4);
}

TEST_F(PencereArkaTest, PencereBaskaEkranaSurukleninceOEkranAcilir) {
    auto a = kur();
    pencereler.ekle("42", "Hesap", ORTADA);
    a->sec("42", "");
    ASSERT_TRUE(a->al());

    const Dikdortgen sagda{700, 150, 1100, 450};  // centre (900, 300) on monitor 2
    pencereler.tasi("42", sagda);
    tazele();
    EXPECT_FALSE(a->al());  // the new back end has not delivered yet
    EXPECT_EQ(gunluk.kac("  * Pencere 2. ekrana tasindi"), 1);
    EXPECT_EQ(masa.acilanlar(), (std::vector<int>{1, 2}));
    // The old back end is closed once its successor is in use.
    EXPECT_EQ(masa.kapananlar(), std::vector<int>{1});
    EXPECT_EQ(a->ad(), "sahte-2");
    // Only what lies on monitor 2 is in the picture, and that is what is reported.
    kirpik_dogru(a->al(), {800, 150, 1100, 450}, 1);
    // Origin and size describe the visible part: the window is 400 wide from x = 700, but 100 of
    // those columns lie left of monitor 2.
    EXPECT_EQ(a->kaynak(), std::pair(800, 150));
    EXPECT_EQ(a->boyut(), std::pair(300, 300));

    // The whole screen again means the configured monitor again, without
    // claiming that a window moved.
    EXPECT_EQ(a->sec("", ""), std::pair(true, std::string(medya::TUM_EKRAN_MESAJI)));
    EXPECT_EQ(masa.acilanlar(), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(masa.kapananlar(), (std::vector<int>{1, 2}));
    EXPECT_EQ(a->secim(), std::nullopt);
    auto tam = a->al();
    ASSERT_TRUE(tam);
    EXPECT_EQ(tam->en, 800);
    EXPECT_EQ(gunluk.kac("  * Pencere 1. ekrana tasindi"), 0);
}

TEST_F(PencereArkaTest, AcilamayanEkranMevcutEkraniKorur) {
    auto a = kur();
    masa.boz(2);
    pencereler.ekle("42", "Hesap", ORTADA);
    a->sec("42", "");
    ASSERT_TRUE(a->al());

    pencereler.tasi("42", {700, 150, 1100, 450});
    tazele();
    // After a failed switch the same al() still returns a crop, unlike a successful one, which has
    // to wait for the new back end.
    kirpik_dogru(a->al(), {700, 150, 800, 450}, 1);  // what monitor 1 shows of it
    EXPECT_EQ(gunluk.kac("  ! Ekran 2 acilamadi (sahte: ekran 2 bozuk); 1 kullaniliyor"), 1);
    EXPECT_EQ(masa.acilanlar(), std::vector<int>{1});
    // The new monitor is opened before the old back end is given up; closing first would leave
    // nothing to fall back on.
    EXPECT_TRUE(masa.kapananlar().empty());
    EXPECT_EQ(a->ad(), "sahte-1");
}

TEST_F(PencereArkaTest, MerkeziHicbirEkrandaOlmayanPencere) {
    // Centre below both monitors: the current one stays; under 2 visible
    // pixels gives the placeholder.
    for (auto [ust, gorunen] : {std::pair{590, 10}, {598, 2}, {599, 1}, {650, 0}}) {
        SCOPED_TRACE(ust);
        auto a = kur();
        pencereler.ekle("42", "Hesap", ORTADA);
        a->sec("42", "");
        ASSERT_TRUE(a->al());
        // The centre is at ust + 200, so at least 790, while monitor 1 ends at 600. The visible
        // rows are 600 - ust: 10, 2, 1 and, for 650, none.
        const Dikdortgen d{100, ust, 500, ust + 400};
        pencereler.tasi("42", d);
        tazele();
        auto k = a->al();
        if (gorunen >= 2)
            kirpik_dogru(k, {100, ust, 500, 600}, 1);
        else
            EXPECT_TRUE(yer_tutucu_mu(k, "Hesap"));
        EXPECT_EQ(a->ad(), "sahte-1");
    }
    // One opening per round, from kur(): a centre outside the monitors triggers no switch.
    EXPECT_EQ(masa.acilanlar(), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(PencereArkaTest, KapananPencereTumEkranaDonerVeSonTamKareyiVerir) {
    auto a = kur();
    pencereler.ekle("42", "Hesap", ORTADA);
    a->sec("42", "");
    ASSERT_TRUE(a->al());
    masa.degistir();
    ASSERT_TRUE(a->al());  // full picture #2 is the last one

    pencereler.kapat("42");
    tazele();
    auto k = a->al();
    // The screen has not changed since picture 2, so the back end has nothing new; the full
    // picture kept from the last crop is delivered instead.
    ASSERT_TRUE(k);
    EXPECT_EQ(k->en, 800);
    EXPECT_EQ(konum(*k, 0, 0), (Konum{0, 0, 2}));
    EXPECT_EQ(gunluk.kac("  ! Paylasilan pencere kapandi (Hesap); tum ekrana donuldu"), 1);
    EXPECT_EQ(a->secim(), std::nullopt);
    EXPECT_EQ(a->boyut(), std::pair(800, 600));
    EXPECT_FALSE(a->al());  // and not once more
}

TEST_F(PencereArkaTest, SecimAdlariVeReddedilenKimlik) {
    struct Durum {
        std::string baslik, verilen, kayit;
    };
    auto a = kur();
    // The order is own title, given name, then "Pencere". Blank names count as empty, outer spaces
    // are dropped and a line break becomes a space, which keeps the log entry on one line.
    for (const auto& t : {Durum{"Hesap", "Sunum", "Hesap"}, Durum{"", "Sunum", "Sunum"},
                          Durum{"", "", "Pencere"}, Durum{"", " \t ", "Pencere"},
                          Durum{"  Satir\nbir ", "", "Satir bir"}}) {
        pencereler.ekle("7", t.baslik, ORTADA);
        EXPECT_EQ(a->sec("7", t.verilen), std::pair(true, t.kayit));
        EXPECT_EQ(a->secim(), (PencereArka::Secim{"7", t.kayit}));
        EXPECT_EQ(gunluk.satirlar().back(), "  * Paylasilan pencere: " + t.kayit);
    }

    const auto oncesi = gunluk.satirlar();
    // The identifier is taken literally here: " 7" is refused although window 7 exists. A refusal
    // leaves both the selection and the log as they were.
    for (std::string_view yok : {"8", "abc", " 7"})
        EXPECT_EQ(a->sec(yok, "Sunum"), std::pair(false, std::string(medya::BULUNAMADI_MESAJI)));
    EXPECT_EQ(a->secim(), (PencereArka::Secim{"7", "Satir bir"}));
    EXPECT_EQ(gunluk.satirlar(), oncesi);
}

TEST_F(PencereArkaTest, YeniSecimDuranEkrandaHemenYayinlanir) {
    auto a = kur();
    auto tam = a->al();
    ASSERT_TRUE(tam);
    EXPECT_FALSE(a->al());

    pencereler.ekle("42", "Hesap", ORTADA);
    a->sec("42", "");
    kirpik_dogru(a->al(), ORTADA, 1);
    EXPECT_FALSE(a->al());

    a->sec("", "");
    // Compares pointers: the kept full picture itself is handed out again, not a copy. Each change
    // of selection gives one delivery, after which the still screen yields null again.
    EXPECT_EQ(a->al(), tam);
    EXPECT_FALSE(a->al());

    pencereler.simge("42", true);
    a->sec("42", "");
    EXPECT_TRUE(yer_tutucu_mu(a->al(), "Hesap"));
    EXPECT_FALSE(a->al());
}

TEST_F(PencereArkaTest, YenileAcikEkraniYenidenKurar) {
    auto a = kur();
    pencereler.ekle("42", "Hesap", {900, 150, 1300, 450});
    a->sec("42", "");  // now on monitor 2
    kirpik_dogru(a->al(), {900, 150, 1300, 450}, 1);

    EXPECT_TRUE(a->yenile());
    // yenile() reopens the monitor in use, 2, and not the configured monitor 1.
    EXPECT_EQ(masa.acilanlar(), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(masa.kapananlar(), (std::vector<int>{1, 2}));
    kirpik_dogru(a->al(), {900, 150, 1300, 450}, 1);  // the new one's first picture

    masa.boz(2);
    EXPECT_FALSE(a->yenile());
    EXPECT_EQ(gunluk.kac("  ! Yakalama yeniden kurulamadi (sahte: ekran 2 bozuk)"), 1);
    EXPECT_EQ(masa.kapananlar(), (std::vector<int>{1, 2}));  // the old one stays in use
    masa.degistir();
    // The failed rebuild has cost nothing: the previous back end still notices the change and
    // delivers picture 2.
    kirpik_dogru(a->al(), {900, 150, 1300, 450}, 2);

    a->kapat();
    // The third entry is the back end that survived the failed yenile().
    EXPECT_EQ(masa.kapananlar(), (std::vector<int>{1, 2, 2}));
}

TEST_F(PencereArkaTest, OkumalarYakalamaIleYarismaz) {
    auto a = kur();
    pencereler.ekle("42", "Hesap", ORTADA);
    std::atomic<bool> dur{false};
    std::thread okuyucu([&] {
        // Reads all four accessors while the main thread switches monitors and selections.
        // Whatever the timing, a name must be one of the two real ones, the size positive and the
        // selection's title intact.
        while (!dur) {
            auto ad = a->ad();
            EXPECT_TRUE(ad == "sahte-1" || ad == "sahte-2") << ad;
            auto [en, boy] = a->boyut();
            EXPECT_GT(en * boy, 0);
            a->kaynak();
            if (auto s = a->secim()) {
                EXPECT_EQ(s->ad, "Hesap");
            }
        }
    });
    // i % 3 turns sharing off every third round and i % 2 moves the window between the monitors,
    // so the two patterns mix over six rounds.
    for (int i = 0; i < 200; ++i) {
        a->sec(i % 3 ? "42" : "", "");
        pencereler.tasi("42", i % 2 ? Dikdortgen{900, 150, 1300, 450} : ORTADA);
        masa.degistir();
        tazele();
        a->al();
    }
    // Must come before join(), as the reader loops until it sees the flag.
    dur = true;
    okuyucu.join();
}

// ---- the placeholder -----------------------------------------------------

TEST(YerTutucu, BasliksizDuzSiyah) {
    auto k = medya::yer_tutucu(std::nullopt);
    ASSERT_EQ(k->en, 640);
    ASSERT_EQ(k->boy, 360);
    ASSERT_EQ(k->piksel.size(), 640u * 360 * 4);
    // Steps over whole pixels and checks three of the four bytes; the unused X byte may hold
    // anything.
    for (std::size_t i = 0; i < k->piksel.size(); i += 4)
        ASSERT_TRUE(k->piksel[i] == 0 && k->piksel[i + 1] == 0 && k->piksel[i + 2] == 0) << i;
}

TEST(YerTutucu, BaslikVeIkinciSatirOrtadaGri) {
    // The second title has characters that are special in markup as well as non-ASCII letters, and
    // the third is far too wide for 640 pixels. The same layout must hold for each.
    for (const std::string& baslik :
         {std::string("Hesap Tablosu"), std::string("Ünlü <b>başlık</b> & \"tırnak\""), std::string(300, 'W')}) {
        SCOPED_TRACE(baslik.substr(0, 20));
        auto k = medya::yer_tutucu(baslik);
        ASSERT_EQ(k->en, 640);
        ASSERT_EQ(k->boy, 360);
        // The box of lit pixels starts inside out, so the first lit pixel sets all four sides. If
        // nothing is drawn, tam_gri stays 0 and the test fails there.
        int sol = 640, sag = -1, ust = 360, alt = -1, tam_gri = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint8_t* p = k->satir(y) + x * 4;
                // Grey on black, edges included: no colour, nothing brighter.
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] <= 150) << x << "," << y;
                if (p[0] == 0) continue;
                // Adds 1 for a pixel of full text grey; darker ones are the smoothed edges of
                // letters and count only for the box.
                tam_gri += p[0] == 150;
                sol = std::min(sol, x), sag = std::max(sag, x);
                ust = std::min(ust, y), alt = std::max(alt, y);
            }
        EXPECT_GT(tam_gri, 20);
        // Two lines, one above and one below the centre, centred on (320, 180).
        EXPECT_LT(ust, 170);
        EXPECT_GT(alt, 190);
        EXPECT_NEAR((sol + sag) / 2.0, 320, 8);
        EXPECT_NEAR((ust + alt) / 2.0, 180, 8);
        EXPECT_GE(sol, 10);  // a long title is shortened, not cut by the edge
        EXPECT_LE(sag, 630);
    }
}

TEST_F(PencereArkaTest, SecimDegisiklikBeklemesiniBitirir) {
    auto a = kur();
    ASSERT_TRUE(a->al());
    pencereler.ekle("42", "Hesap", ORTADA);
    // The capture thread waits on a still screen; choosing a window does not
    // wait for that to end, and the new selection is there at once.
    std::atomic<bool> bitti{false};
    std::thread bekleyen([&] {
        // No waker is passed in, so only one that PencereArka adds for itself can end this wait
        // early.
        a->degisiklik_bekle(60, {});
        bitti = true;
    });
    while (masa.son_bekleme() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto once = std::chrono::steady_clock::now();
    EXPECT_EQ(a->sec("42", "").first, true);
    bekleyen.join();
    // Far below the 60 s asked for, yet generous enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - once, std::chrono::seconds(10));
    EXPECT_TRUE(bitti);
    // The scripted back end only ever answers `yok`, so this `var` comes from the wrapper: the new
    // selection has not been fetched yet. The al() below fetches it, and later waits block again.
    EXPECT_EQ(a->degisiklik_bekle(60, {}), platform::Degisim::var);
    kirpik_dogru(a->al(), ORTADA, 1);

    // While a window is shared, a wait lasts until the next look at its
    // rectangle at most, and none when that look is due.
    saat.ilerlet(0.1);
    EXPECT_EQ(a->degisiklik_bekle(60, {}), platform::Degisim::yok);
    // The 60 s were cut to what remains until the next look. The fixture's clock stands still
    // during that real wait, so a further full TAZELEME is certain to make the look due.
    EXPECT_NEAR(masa.son_bekleme(), PencereArka::TAZELEME - 0.1, 1e-9);
    saat.ilerlet(PencereArka::TAZELEME);
    EXPECT_EQ(a->degisiklik_bekle(60, {}), platform::Degisim::var);
}
