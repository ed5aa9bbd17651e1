#include "medya/yakalayici.h"

#include "medya/medya_ortak.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

using namespace morvanta;
using medya::Yakalayici;
using platform::KareP;

namespace {

const test::Renk ZEMIN{40, 80, 120};
using test::BEYAZ;
using test::SIYAH;

// A back end run by the test: scripted frames or failures first, then
// either nothing ("unchanged") or a new frame on every call.
class SahteYakalamaArkasi : public platform::ArkaUc {
public:
    std::string ad() const override { return "sahte"; }
    std::pair<int, int> boyut() const override {
        std::lock_guard l(m_);
        if (alan_hatasi_) throw std::runtime_error("boyut yok");
        return boyut_;
    }
    std::pair<int, int> kaynak() const override {
        std::lock_guard l(m_);
        if (alan_hatasi_) throw std::runtime_error("kaynak yok");
        return kaynak_;
    }
    KareP al() override {
        std::lock_guard l(m_);
        ++al_sayisi_;
        if (!sira_.empty()) {
            auto [kare, hata] = sira_.front();
            sira_.pop_front();
            if (!hata.empty()) throw std::runtime_error(hata);
            return kare;
        }
        if (hep_yeni_) return test::duz_kare(boyut_.first, boyut_.second, {static_cast<std::uint8_t>(al_sayisi_), 0, 0});
        return nullptr;
    }
    void kapat() noexcept override {}
    // Off unless the test asks: then it answers `cevap` after blocking up to
    // `sure` seconds (whatever the loop asks for), or earlier when woken.
    platform::Degisim degisiklik_bekle(double, platform::Uyandiricilar u) override {
        double sure;
        platform::Degisim cevap;
        {
            std::lock_guard l(m_);
            if (!bekleme_) return platform::Degisim::bilinmez;
            std::tie(sure, cevap) = *bekleme_;
            ++bekleme_sayisi_;
        }
        std::vector<pollfd> izlenen;
        for (auto* x : u) izlenen.push_back({x->tanitici(), POLLIN, 0});
        const int n = ::poll(izlenen.data(), izlenen.size(), static_cast<int>(sure * 1000));
        bool uyandi = false;
        for (std::size_t i = 0; n > 0 && i < izlenen.size(); ++i)
            if (izlenen[i].revents) uyandi = u[i]->temizle() || uyandi;
        std::lock_guard l(m_);
        if (uyandi) ++uyandirilma_;
        return uyandi ? platform::Degisim::yok : cevap;
    }
    bool yenile() override {
        std::lock_guard l(m_);
        ++yenile_sayisi_;
        if (!yenile_hatasi_.empty()) throw std::runtime_error(yenile_hatasi_);
        return true;
    }

    void sifirla() {
        std::lock_guard l(m_);
        sira_.clear();
        hep_yeni_ = alan_hatasi_ = false;
        yenile_hatasi_.clear();
        al_sayisi_ = yenile_sayisi_ = bekleme_sayisi_ = uyandirilma_ = 0;
        bekleme_.reset();
    }
    void kare_ekle(KareP k) {
        std::lock_guard l(m_);
        sira_.push_back({std::move(k), ""});
    }
    void hata_ekle(const std::string& hata, int kez) {
        std::lock_guard l(m_);
        for (int i = 0; i < kez; ++i) sira_.push_back({nullptr, hata});
    }
    void hep_yeni(bool evet) {
        std::lock_guard l(m_);
        hep_yeni_ = evet;
    }
    void alan(std::pair<int, int> kaynak, std::pair<int, int> boyut) {
        std::lock_guard l(m_);
        kaynak_ = kaynak;
        boyut_ = boyut;
    }
    void bekleme(std::optional<std::pair<double, platform::Degisim>> b) {
        std::lock_guard l(m_);
        bekleme_ = b;
    }
    int bekleme_sayisi() const {
        std::lock_guard l(m_);
        return bekleme_sayisi_;
    }
    int uyandirilma() const {
        std::lock_guard l(m_);
        return uyandirilma_;
    }
    void alan_hatasi(bool evet) {
        std::lock_guard l(m_);
        alan_hatasi_ = evet;
    }
    void yenile_hatasi(const std::string& h) {
        std::lock_guard l(m_);
        yenile_hatasi_ = h;
    }
    int al_sayisi() const {
        std::lock_guard l(m_);
        return al_sayisi_;
    }
    int yenile_sayisi() const {
        std::lock_guard l(m_);
        return yenile_sayisi_;
    }

private:
    mutable std::mutex m_;
    std::deque<std::pair<KareP, std::string>> sira_;
    bool hep_yeni_ = false, alan_hatasi_ = false;
    std::pair<int, int> kaynak_{0, 0}, boyut_{200, 100};
    std::string yenile_hatasi_;
    int al_sayisi_ = 0, yenile_sayisi_ = 0;
    std::optional<std::pair<double, platform::Degisim>> bekleme_;
    int bekleme_sayisi_ = 0, uyandirilma_ = 0;
};

struct YakalayiciTest : ::testing::Test {
    SahteYakalamaArkasi arka;
    std::mutex imlec_kilidi;
    std::optional<platform::Nokta> imlec_konumu;
    std::mutex gunluk_kilidi;
    std::vector<std::string> gunluk;
    ElleSaat saat;
    std::unique_ptr<Yakalayici> y;  // after everything it uses, so it stops first

    void kur(int fps = 100, int width = 0, bool imlec = true, int web_width = 1920) {
        y = std::make_unique<Yakalayici>(
            arka, fps, width, 80, imlec, web_width,
            [this] {
                std::lock_guard l(imlec_kilidi);
                return imlec_konumu;
            },
            [this](const std::string& m) {
                std::lock_guard l(gunluk_kilidi);
                gunluk.push_back(m);
            },
            saat);
    }
    void imlec(std::optional<platform::Nokta> n) {
        std::lock_guard l(imlec_kilidi);
        imlec_konumu = n;
    }
    std::vector<std::string> satirlar() {
        std::lock_guard l(gunluk_kilidi);
        return gunluk;
    }
    // Waits (at most 5 s) until frame n is out.
    long long bekle_sayac(long long n) {
        long long s = y->sayac();
        for (int i = 0; i < 50 && s < n; ++i) s = y->kare_bekle(s, 0.1).second;
        return s;
    }
    // Waits until nothing comes for 0.2 s (the loop went idle).
    long long sakinlesmeyi_bekle() {
        long long s = y->sayac();
        for (int i = 0; i < 50; ++i) {
            long long yeni = y->kare_bekle(s, 0.2).second;
            if (yeni == s) break;
            s = yeni;
        }
        return s;
    }
};

// Polls `kosul` for up to 5 s.
template <class F>
bool olana_dek(F kosul) {
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool is_adi_var(const std::string& ad) {
    for (const auto& g : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string s;
        std::ifstream(g.path() / "comm") >> s;
        if (s == ad) return true;
    }
    return false;
}

}  // namespace

TEST_F(YakalayiciTest, IlkKareOkuyucusuzYayinlanirSonraBostaBekler) {
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    arka.hep_yeni(true);  // every later call would be a new frame
    kur();
    EXPECT_EQ(y->kare_bekle(-1, 0).first, nullptr);
    y->basla();
    ASSERT_EQ(bekle_sayac(1), 1);
    EXPECT_TRUE(is_adi_var("yakalama"));
    auto [ilk, sayac] = y->kare_bekle(-1);
    ASSERT_NE(ilk, nullptr);
    EXPECT_EQ(test::jpeg_coz(*ilk).en, 200);
    EXPECT_EQ(y->ham_kare()->en, 200);
    // Nobody reads: no capture at all.
    EXPECT_EQ(y->kare_bekle(1, 0.2).second, 1);
    EXPECT_EQ(arka.al_sayisi(), 1);

    // A reader wakes the loop at once (it waits for readers, it does not
    // poll), and the loop idles again after the reader leaves.
    y->izleyici_ekle(1);
    EXPECT_GE(y->kare_bekle(1, 5.0).second, 2);  // on a busy machine the loop may be further on
    EXPECT_EQ(y->izleyici_ekle(-1), 0);
    sakinlesmeyi_bekle();
    const int cagri = arka.al_sayisi();
    EXPECT_EQ(y->kare_bekle(y->sayac(), 0.2).second, y->sayac());
    EXPECT_EQ(arka.al_sayisi(), cagri);
}

TEST_F(YakalayiciTest, DuranEkranVeDuranImlecYayinYapmaz) {
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    imlec(platform::Nokta{5, 5});
    kur();
    y->izleyici_ekle(1);
    y->basla();
    ASSERT_EQ(bekle_sayac(1), 1);
    auto ilk = y->kare_bekle(0).first;
    // The reader gets the same frame again after its timeout.
    auto [kare, sayac] = y->kare_bekle(1, 0.2);
    EXPECT_EQ(sayac, 1);
    EXPECT_EQ(kare, ilk);
    EXPECT_GT(arka.al_sayisi(), 2);  // it kept looking
}

TEST_F(YakalayiciTest, YalnizImlecOynayincaTemizKaredenYeniKare) {
    // Unscaled JPEG (ham drawn at once) and scaled (ham drawn when asked).
    for (int width : {0, 120}) {
        SCOPED_TRACE("width " + std::to_string(width));
        y.reset();
        arka.sifirla();
        auto temiz = test::duz_kare(200, 100, ZEMIN);
        arka.kare_ekle(temiz);
        imlec(platform::Nokta{20, 20});
        kur(100, width);
        y->izleyici_ekle(1);
        y->basla();
        ASSERT_EQ(bekle_sayac(1), 1);
        KareP ham1 = y->ham_kare();
        EXPECT_EQ(test::renk(*ham1, 20, 20), SIYAH);

        imlec(platform::Nokta{120, 50});
        ASSERT_EQ(bekle_sayac(2), 2);
        KareP ham2 = y->ham_kare();
        imlec(platform::Nokta{60, 70});
        ASSERT_EQ(bekle_sayac(3), 3);
        KareP ham3 = y->ham_kare();
        EXPECT_EQ(y->ham_kare(0), ham3);  // drawn once, then the same image again

        EXPECT_EQ(test::renk(*ham2, 120, 50), SIYAH);
        EXPECT_EQ(test::renk(*ham2, 123, 58), BEYAZ);
        EXPECT_EQ(test::renk(*ham3, 60, 70), SIYAH);
        // Earlier positions are clean: the cursor is not carried over.
        for (auto [x, y] : {std::pair{20, 20}, {23, 28}, {120, 50}, {123, 58}})
            EXPECT_EQ(test::renk(*ham3, x, y), ZEMIN) << x << "," << y;
        EXPECT_EQ(test::renk(*ham2, 23, 28), ZEMIN);
        // Handed-out frames never change afterwards, and the back end's frame is never drawn on.
        EXPECT_EQ(test::renk(*ham1, 20, 20), SIYAH);
        EXPECT_EQ(test::renk(*ham1, 120, 50), ZEMIN);
        int boyali = 0;
        for (int yy = 0; yy < temiz->boy; ++yy)
            for (int x = 0; x < temiz->en; ++x) boyali += test::renk(*temiz, x, yy) != ZEMIN;
        EXPECT_EQ(boyali, 0);
    }
}

TEST_F(YakalayiciTest, JpegHamKareninOlceklenmisiyleAyni) {
    // The JPEG must be exactly ham scaled to `width` and encoded, after any
    // mix of cursor moves and new pictures: the loop only redoes the pixels
    // around the cursor, and must put back the old ones.
    for (int width : {0, 120, 60}) {  // none, bilinear, box by 3 then bilinear
        SCOPED_TRACE("width " + std::to_string(width));
        y.reset();
        arka.sifirla();
        arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
        imlec(platform::Nokta{20, 20});
        kur(100, width);
        y->izleyici_ekle(1);
        y->basla();
        medya::JpegKodlayici kodlayici;
        auto denetle = [&](long long n) {
            ASSERT_EQ(bekle_sayac(n), n);
            KareP ham = y->ham_kare(0);
            const auto beklenen = kodlayici.kodla(*medya::olcekle(ham, width), y->quality());
            EXPECT_EQ(*y->kare_bekle(n, 0).first, beklenen) << "frame " << n;
        };
        denetle(1);
        imlec(platform::Nokta{25, 22});  // overlaps the previous arrow
        denetle(2);
        imlec(platform::Nokta{190, 95});  // clipped at the corner
        denetle(3);
        arka.kare_ekle(test::duz_kare(200, 100, BEYAZ));  // a new picture, cursor still
        denetle(4);
        imlec(std::nullopt);  // pointer gone
        denetle(5);
        imlec(platform::Nokta{100, 50});
        denetle(6);
    }
}

TEST_F(YakalayiciTest, ImlecKaynakVeOranlaYerlesir) {
    // A 400 × 200 capture at desktop (1000, 500) kept at 200 wide: oran 0.5.
    struct Durum {
        bool imlec_acik;
        std::optional<platform::Nokta> konum;
        std::optional<std::pair<int, int>> uc;  // where the tip lands, if drawn
    };
    const Durum durumlar[] = {
        {true, platform::Nokta{1100, 560}, std::pair{50, 30}},
        {true, platform::Nokta{1399, 699}, std::pair{199, 99}},  // 199.5: the last pixel
        {true, platform::Nokta{999, 560}, std::nullopt},         // left of the capture
        {true, platform::Nokta{1400, 560}, std::nullopt},        // right of it
        {true, std::nullopt, std::nullopt},                      // no pointer
        {false, platform::Nokta{1100, 560}, std::nullopt},       // drawing switched off
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.konum ? std::to_string(d.konum->x) + "," + std::to_string(d.konum->y) : "yok");
        y.reset();
        arka.alan({1000, 500}, {400, 200});
        arka.kare_ekle(test::duz_kare(400, 200, ZEMIN));
        imlec(d.konum);
        kur(100, 0, d.imlec_acik, 200);
        y->basla();
        ASSERT_EQ(bekle_sayac(1), 1);
        KareP ham = y->ham_kare();
        ASSERT_EQ(ham->en, 200);
        ASSERT_EQ(ham->boy, 100);
        int degisen = 0;
        for (int yy = 0; yy < ham->boy; ++yy)
            for (int x = 0; x < ham->en; ++x) degisen += test::renk(*ham, x, yy) != ZEMIN;
        if (d.uc) {
            EXPECT_EQ(test::renk(*ham, d.uc->first, d.uc->second), SIYAH);
            EXPECT_GT(degisen, 0);
        } else {
            EXPECT_EQ(degisen, 0);
        }
    }
}

TEST_F(YakalayiciTest, GenislikKurallari) {
    struct Durum {
        int width, web_width_arg, kare_en, kare_boy;
        int web_width, ham_en, ham_boy, jpeg_en, jpeg_boy;
    };
    const Durum durumlar[] = {
        {0, 320, 640, 360, 320, 320, 180, 320, 180},      // 0: JPEG as wide as the kept frame
        {160, 320, 640, 360, 320, 320, 180, 160, 90},     // JPEG narrower than the kept frame
        {480, 320, 640, 360, 480, 480, 270, 480, 270},    // width raises web_width
        {0, 1920, 2560, 1440, 1920, 1920, 1080, 1920, 1080},
        {2560, 1920, 2560, 1440, 2560, 2560, 1440, 2560, 1440},
        {1280, 1920, 1920, 1080, 1920, 1920, 1080, 1280, 720},
        {1280, 1920, 800, 600, 1920, 800, 600, 800, 600},  // small screens are never enlarged
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE("width " + std::to_string(d.width) + ", " + std::to_string(d.kare_en) + " wide");
        y.reset();
        arka.kare_ekle(test::duz_kare(d.kare_en, d.kare_boy, ZEMIN));
        kur(100, d.width, false, d.web_width_arg);
        EXPECT_EQ(y->web_width(), d.web_width);
        y->basla();
        ASSERT_EQ(bekle_sayac(1), 1);
        KareP ham = y->ham_kare();
        EXPECT_EQ(ham->en, d.ham_en);
        EXPECT_EQ(ham->boy, d.ham_boy);
        const auto jpeg = test::jpeg_coz(*y->kare_bekle(1, 0).first);
        EXPECT_EQ(jpeg.en, d.jpeg_en);
        EXPECT_EQ(jpeg.boy, d.jpeg_boy);
    }
}

TEST_F(YakalayiciTest, KareAraligi) {
    for (auto [fps, aralik] : {std::pair{20, 0.05}, {100, 0.01}, {1, 1.0}, {0, 1.0}, {-5, 1.0}}) {
        kur(fps);
        EXPECT_DOUBLE_EQ(y->aralik(), aralik) << fps;
    }
}

TEST_F(YakalayiciTest, IzleyiciSifirinAltinaInmez) {
    kur();
    EXPECT_EQ(y->izleyici_ekle(1), 1);
    EXPECT_EQ(y->izleyici_ekle(1), 2);
    EXPECT_EQ(y->izleyici_ekle(-1), 1);
    EXPECT_EQ(y->izleyici_ekle(-1), 0);
    EXPECT_EQ(y->izleyici_ekle(-1), 0);
    EXPECT_EQ(y->izleyici_ekle(1), 1);  // a stray −1 does not swallow the next reader

    // Many readers coming and going at once lose no update.
    std::vector<std::thread> isler;
    for (int i = 0; i < 8; ++i)
        isler.emplace_back([this] {
            for (int k = 0; k < 1000; ++k) {
                y->izleyici_ekle(1);
                y->izleyici_ekle(-1);
            }
        });
    for (auto& t : isler) t.join();
    EXPECT_EQ(y->izleyici(), 1);
}

TEST_F(YakalayiciTest, YakalamaHatalariSayilirVeArkaYenilenir) {
    struct Durum {
        int hata_sayisi;
        std::string yenile_hatasi;
        int yenileme;
        std::vector<std::string> gunluk;
    };
    const std::string HATA = "  ! Ekran yakalanamadi (ekran gitti)", GELDI = "  * Ekran yakalama geri geldi";
    const std::vector<Durum> durumlar = {
        {1, "", 0, {HATA, GELDI}},
        {9, "", 0, {HATA, GELDI}},
        {10, "", 1, {HATA, GELDI}},
        {12, "yeniden acilamadi", 1, {HATA, "  ! Yakalama yenilenemedi (yeniden acilamadi)", GELDI}},
        {100, "", 10, {HATA, HATA, GELDI}},  // logged on the 1st and the 100th
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.hata_sayisi);
        y.reset();
        gunluk.clear();
        arka.sifirla();
        arka.hata_ekle("ekran gitti", d.hata_sayisi);
        arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
        arka.yenile_hatasi(d.yenile_hatasi);
        kur();
        y->geri_cekilme_ayarla(0.0001, 0.001);
        y->basla();
        ASSERT_EQ(bekle_sayac(1), 1);
        EXPECT_EQ(arka.al_sayisi(), d.hata_sayisi + 1);
        EXPECT_EQ(arka.yenile_sayisi(), d.yenileme);
        EXPECT_EQ(satirlar(), d.gunluk);
    }
}

TEST_F(YakalayiciTest, AnlikTazeKareBekler) {
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    arka.hep_yeni(true);
    kur();
    y->basla();
    ASSERT_EQ(bekle_sayac(1), 1);
    auto ilk = y->kare_bekle(0).first;
    EXPECT_EQ(y->kare_bekle(1, 0.1).second, 1);  // idle
    auto taze = y->anlik(5.0);
    ASSERT_NE(taze, nullptr);
    EXPECT_NE(taze, ilk);
    EXPECT_GE(y->sayac(), 2);
    EXPECT_EQ(y->izleyici(), 0);
}

TEST_F(YakalayiciTest, AnlikYeniKareGelmezseSonuncuyuVerir) {
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    kur();
    y->basla();
    ASSERT_EQ(bekle_sayac(1), 1);
    EXPECT_EQ(y->anlik(0.1), y->kare_bekle(0).first);
    EXPECT_EQ(y->izleyici(), 0);
}

TEST_F(YakalayiciTest, HicKareYokkenBosVeYerTutucu) {
    kur();  // the back end never has a frame
    y->basla();
    EXPECT_EQ(y->anlik(0.1), nullptr);
    EXPECT_EQ(y->kare_bekle(-1, 0), std::make_pair(std::shared_ptr<const std::string>(), 0LL));
    EXPECT_EQ(y->izleyici(), 0);
    KareP yer = y->ham_kare(0.05);
    ASSERT_NE(yer, nullptr);
    EXPECT_EQ(yer->en, 640);
    EXPECT_EQ(yer->boy, 360);
    int farkli = 0;
    for (int yy = 0; yy < yer->boy; ++yy)
        for (int x = 0; x < yer->en; ++x) farkli += test::renk(*yer, x, yy) != test::Renk{12, 16, 23};
    EXPECT_EQ(farkli, 0);
    EXPECT_EQ(yer->piksel[0], 23);  // stored B, G, R
    EXPECT_EQ(y->ham_kare(0), yer);
}

TEST_F(YakalayiciTest, HamKareIlkKareyiBekler) {
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    kur();
    KareP ham;
    std::thread okuyucu([&] { ham = y->ham_kare(5.0); });
    y->basla();
    okuyucu.join();
    ASSERT_NE(ham, nullptr);
    EXPECT_EQ(ham->en, 200);
}

TEST_F(YakalayiciTest, PaylasilanAlanArkaUctan) {
    arka.alan({-1920, 0}, {1920, 1080});
    kur();
    EXPECT_EQ(y->paylasilan_alan(), (std::array<int, 4>{-1920, 0, 1920, 1080}));
    arka.alan_hatasi(true);
    EXPECT_EQ(y->paylasilan_alan(), std::nullopt);
}

TEST_F(YakalayiciTest, OkuyucularAyniJpegNesnesiniPaylasir) {
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    kur();
    y->izleyici_ekle(1);
    y->basla();
    ASSERT_EQ(bekle_sayac(1), 1);
    std::vector<std::pair<std::shared_ptr<const std::string>, long long>> alinan(6);
    std::vector<std::thread> okuyucular;
    for (auto& a : alinan) okuyucular.emplace_back([&] { a = y->kare_bekle(1, 5.0); });
    arka.kare_ekle(test::duz_kare(200, 100, BEYAZ));
    for (auto& t : okuyucular) t.join();
    for (const auto& a : alinan) {
        EXPECT_EQ(a.second, 2);
        EXPECT_EQ(a.first, alinan[0].first);  // one object, not a copy each
    }
    EXPECT_EQ(y->kare_bekle(2, 0.1).second, 2);  // encoded once
}

TEST_F(YakalayiciTest, HamKareOkuyanlarAyniAndaGuvenle) {
    // Readers drawing the cursor copy while the loop publishes: a frame once
    // handed out never changes (a pool reusing one still in use would show).
    arka.hep_yeni(true);
    std::atomic<int> adim{0};
    y = std::make_unique<Yakalayici>(
        arka, 100, 120, 80, true, 1920,
        [&] {
            const int a = adim++;
            return platform::Nokta{10 + a % 150, 10 + a % 70};
        },
        [](const std::string&) {});
    y->izleyici_ekle(1);
    y->basla();
    std::atomic<bool> bitti{false};
    std::vector<std::vector<std::pair<KareP, std::vector<std::uint8_t>>>> gorulen(3);
    std::vector<std::thread> okuyucular;
    for (auto& g : gorulen)
        okuyucular.emplace_back([&] {
            while (!bitti) {
                KareP k = y->ham_kare(1.0);
                if (g.empty() || g.back().first != k) g.emplace_back(k, k->piksel);
                if (g.size() > 40) g.erase(g.begin());
            }
        });
    bekle_sayac(30);
    bitti = true;
    for (auto& t : okuyucular) t.join();
    for (const auto& g : gorulen) {
        ASSERT_FALSE(g.empty());
        for (const auto& [kare, icerik] : g) {
            EXPECT_EQ(kare->en, 200);
            EXPECT_TRUE(kare->piksel == icerik);
        }
    }
}

TEST_F(YakalayiciTest, HamYeniDahaYeniNesliBeklerZamaniyla) {
    kur();
    y->izleyici_ekle(1);
    // No frame ever: null after the timeout, generation 0.
    auto yok = y->ham_yeni(0, 0.05);
    EXPECT_EQ(yok.kare, nullptr);
    EXPECT_EQ(yok.nesil, 0);

    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    y->basla();
    const auto ilk = y->ham_yeni(0, 5.0);
    ASSERT_NE(ilk.kare, nullptr);
    EXPECT_EQ(ilk.nesil, 1);
    EXPECT_EQ(ilk.zaman, saat.monoton());  // taken on the loop's clock
    EXPECT_EQ(ilk.kare, y->ham_kare(0));
    const auto jpeg = y->jpeg_bekle(0, 5.0);
    EXPECT_EQ(jpeg.sayac, 1);
    EXPECT_EQ(jpeg.zaman, saat.monoton());
    EXPECT_EQ(jpeg.duvar, saat.duvar());

    // Nothing new: the same frame and generation after the timeout.
    const auto ayni = y->ham_yeni(1, 0.1);
    EXPECT_EQ(ayni.kare, ilk.kare);
    EXPECT_EQ(ayni.nesil, 1);

    // A waiting reader gets the next frame with its own capture time.
    medya::HamKare sonraki;
    std::thread okuyucu([&] { sonraki = y->ham_yeni(1, 5.0); });
    saat.ilerlet(7);
    arka.kare_ekle(test::duz_kare(200, 100, BEYAZ));
    okuyucu.join();
    EXPECT_EQ(sonraki.nesil, 2);
    ASSERT_NE(sonraki.kare, nullptr);
    EXPECT_EQ(test::renk(*sonraki.kare, 100, 50), BEYAZ);
    EXPECT_DOUBLE_EQ(sonraki.zaman, ilk.zaman + 7);
    EXPECT_DOUBLE_EQ(y->jpeg_bekle(1, 5.0).duvar, jpeg.duvar + 7);
}

TEST_F(YakalayiciTest, HamYeniImlecliKareyiVerir) {
    // Scaled JPEG: the cursor copy is drawn for the first who asks.
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    imlec(platform::Nokta{20, 20});
    kur(100, 120);
    y->izleyici_ekle(1);
    y->basla();
    const auto h = y->ham_yeni(0, 5.0);
    ASSERT_NE(h.kare, nullptr);
    EXPECT_EQ(test::renk(*h.kare, 20, 20), SIYAH);
    EXPECT_EQ(y->ham_kare(0), h.kare);
}

// A back end that reports changes: the loop waits on it instead of looking
// once a frame interval, and its stop and readers end that wait.
TEST_F(YakalayiciTest, DegisiklikBeklemesiDurInceVeIzleyiciGidinceBiter) {
    for (bool durdurarak : {true, false}) {
        SCOPED_TRACE(durdurarak ? "durdur" : "son izleyici gitti");
        y.reset();
        arka.sifirla();
        arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
        arka.bekleme(std::pair{30.0, platform::Degisim::yok});  // a still screen, for a long time
        kur(1, 0, false);
        y->izleyici_ekle(1);
        y->basla();
        ASSERT_EQ(bekle_sayac(1), 1);
        ASSERT_TRUE(olana_dek([&] { return arka.bekleme_sayisi() == 1; }));
        const auto once = std::chrono::steady_clock::now();
        if (durdurarak) {
            y->durdur();
        } else {
            y->izleyici_ekle(-1);
            ASSERT_TRUE(olana_dek([&] { return arka.uyandirilma() == 1; }));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - once, std::chrono::seconds(10));
        EXPECT_EQ(arka.uyandirilma(), 1);
        EXPECT_EQ(arka.bekleme_sayisi(), 1);  // idle, or gone: no new wait
    }
}

TEST_F(YakalayiciTest, BosDegisiklikHaberiDonguyuDondurmez) {
    // Reports a change at once every time, yet never has a frame: the loop
    // falls back to one look per interval instead of spinning.
    arka.kare_ekle(test::duz_kare(200, 100, ZEMIN));
    arka.bekleme(std::pair{0.0, platform::Degisim::var});
    kur(10, 0, false);
    y->izleyici_ekle(1);
    y->basla();
    ASSERT_EQ(bekle_sayac(1), 1);
    const int once = arka.al_sayisi();
    y->kare_bekle(1, 0.5);
    EXPECT_LE(arka.al_sayisi() - once, 2 * (5 + 1));
}
