#include "medya/ses_yakalayici.h"

#include "ses_ortami.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using namespace morvanta;
using medya::Abone;
using medya::SesBlogu;
using medya::SesYakalayici;
using test::SesOrtami;

namespace {

// A loopback stream the test feeds by hand. Like the real one, oku blocks
// until a block comes or kes() is called.
class SahteSesGirisi : public platform::SesGirisi {
public:
    struct Durum {
        std::mutex m;
        std::condition_variable kosul;
        std::deque<std::string> bekleyen;
        int okuma = 0;  // calls of oku so far
        bool kesildi = false;
        std::string hata;  // non-empty: the next oku fails with it
    };

    explicit SahteSesGirisi(std::shared_ptr<Durum> d) : d_(std::move(d)) {}
    std::string ad() const override { return "sahte.monitor"; }
    bool oku(std::string& blok, std::string& hata) override {
        std::unique_lock l(d_->m);
        ++d_->okuma;
        d_->kosul.notify_all();
        d_->kosul.wait(l, [&] { return d_->kesildi || !d_->bekleyen.empty() || !d_->hata.empty(); });
        if (d_->kesildi) return false;
        if (!d_->hata.empty()) {
            hata = d_->hata;
            return false;
        }
        blok = std::move(d_->bekleyen.front());
        d_->bekleyen.pop_front();
        return true;
    }
    void kes() override {
        std::lock_guard l(d_->m);
        d_->kesildi = true;
        d_->kosul.notify_all();
    }

private:
    std::shared_ptr<Durum> d_;
};

// Block n: its first four bytes carry n, the rest is zero.
std::string numarali_blok(int n) {
    std::string b(SesYakalayici::BLOK, '\0');
    std::memcpy(b.data(), &n, sizeof n);
    return b;
}
int numara(const SesBlogu& b) {
    int n = -1;
    std::memcpy(&n, b->data(), sizeof n);
    return n;
}

class SesYakalayiciTest : public ::testing::Test {
protected:
    SesYakalayiciTest()
        : ses([this](const std::string& s) {
                  std::lock_guard l(gunluk_kilidi);
                  satirlar.push_back(s);
              },
              [this](std::string& hata) -> std::unique_ptr<platform::SesGirisi> {
                  ++acilis;
                  if (!acilis_hatasi.empty()) {
                      hata = acilis_hatasi;
                      return nullptr;
                  }
                  return std::make_unique<SahteSesGirisi>(durum);
              },
              true) {}

    // Feeds blocks first..son-1 and waits until the capture handed all of
    // them out: it is back in oku, waiting for the next. (Before, it waits
    // in its call number `okuma`, or has not called yet.)
    void ver(int ilk, int son) {
        std::unique_lock l(durum->m);
        const int hedef = std::max(durum->okuma, 1) + (son - ilk);
        for (int i = ilk; i < son; ++i) durum->bekleyen.push_back(numarali_blok(i));
        durum->kosul.notify_all();
        ASSERT_TRUE(durum->kosul.wait_for(l, std::chrono::seconds(5), [&] { return durum->okuma >= hedef; }))
            << "teslim edilmedi: " << durum->okuma << " cagri, " << durum->bekleyen.size() << " bekliyor";
    }

    std::vector<std::string> gunluk() {
        std::lock_guard l(gunluk_kilidi);
        return satirlar;
    }

    std::shared_ptr<SahteSesGirisi::Durum> durum = std::make_shared<SahteSesGirisi::Durum>();
    std::string acilis_hatasi;
    int acilis = 0;
    std::mutex gunluk_kilidi;
    std::vector<std::string> satirlar;
    SesYakalayici ses;
};

constexpr double KISA = 0.05;  // a reader's wait where the test expects silence

TEST_F(SesYakalayiciTest, StartLogsTheDeviceAndNothingPlayingReadsSilenceAfterTheWait) {
    ASSERT_TRUE(ses.basla());
    EXPECT_TRUE(ses.calisiyor());
    EXPECT_EQ(ses.cihaz_ad(), "sahte.monitor");
    EXPECT_EQ(gunluk(), std::vector<std::string>{"  * Ses yakalama     : sahte.monitor"});

    auto a = ses.abone();
    for (auto oku : {std::function<SesBlogu()>([&] { return a->oku(KISA); }),
                     std::function<SesBlogu()>([&] { return ses.oku(KISA); })}) {
        const auto bas = std::chrono::steady_clock::now();
        const SesBlogu b = oku();
        EXPECT_GE(std::chrono::steady_clock::now() - bas, std::chrono::milliseconds(45));
        ASSERT_TRUE(b);
        EXPECT_EQ(*b, std::string(3840, '\0'));
    }
}

TEST_F(SesYakalayiciTest, AReaderThatFellBehindKeepsTheNewest25AndJumpsTo8FromTheEnd) {
    ASSERT_TRUE(ses.basla());
    auto a = ses.abone();
    ver(0, 100);  // two seconds without reading
    // The queue holds 75..99; the first read skips to 91, 8 before the end.
    EXPECT_EQ(numara(a->oku(KISA)), 91);
    for (int n = 92; n < 100; ++n) EXPECT_EQ(numara(a->oku(KISA)), n);
    EXPECT_EQ(*a->oku(KISA), *SesYakalayici::SESSIZLIK);
    // A reader that keeps up gets every block in order.
    ver(100, 105);
    for (int n = 100; n < 105; ++n) EXPECT_EQ(numara(a->oku(KISA)), n);
}

TEST_F(SesYakalayiciTest, EveryListenerReceivesEveryBlockTheSameSharedOne) {
    ASSERT_TRUE(ses.basla());
    auto a = ses.abone();
    auto b = ses.abone();
    ver(0, 6);
    for (int n = 0; n < 6; ++n) {
        const SesBlogu x = a->oku(KISA), y = b->oku(KISA), z = ses.oku(KISA);
        EXPECT_EQ(numara(x), n);
        EXPECT_EQ(x, y) << "kopyalanmamali";
        // The default subscriber is made on first use, after these blocks.
        EXPECT_EQ(z, SesYakalayici::SESSIZLIK);
    }
    ver(6, 7);
    EXPECT_EQ(numara(ses.oku(KISA)), 6);
}

TEST_F(SesYakalayiciTest, AnUnregisteredListenerGetsNothingMoreTheOthersCarryOn) {
    struct Durum {
        const char* ad;
        std::function<void(SesYakalayici&, const std::shared_ptr<Abone>&)> birak;
    };
    const Durum durumlar[] = {
        {"abone_sil", [](SesYakalayici& s, const std::shared_ptr<Abone>& a) { s.abone_sil(a); }},
        {"kapat", [](SesYakalayici&, const std::shared_ptr<Abone>& a) { a->kapat(); }},
    };
    ASSERT_TRUE(ses.basla());
    int n = 0;
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto giden = ses.abone();
        auto kalan = ses.abone();
        ASSERT_EQ(ses.abone_sayisi(), 2u);
        d.birak(ses, giden);
        d.birak(ses, giden);  // twice is harmless
        EXPECT_FALSE(giden->bagli());
        EXPECT_EQ(ses.abone_sayisi(), 1u);
        ver(n, n + 1);
        EXPECT_EQ(giden->oku(KISA), SesYakalayici::SESSIZLIK);
        EXPECT_EQ(numara(kalan->oku(KISA)), n);
        ++n;
        kalan->kapat();
    }
}

TEST_F(SesYakalayiciTest, StopReturnsWhileTheDeviceIsSilentAndLeavesListenersWithSilence) {
    ASSERT_TRUE(ses.basla());
    auto a = ses.abone();
    ver(0, 3);  // queued, not yet read
    ses.durdur();  // the source blocks with nothing to give: kes must end the wait
    EXPECT_FALSE(ses.calisiyor());
    EXPECT_FALSE(a->bagli());
    EXPECT_EQ(ses.abone_sayisi(), 0u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(a->oku(KISA), SesYakalayici::SESSIZLIK);
    EXPECT_EQ(ses.oku(KISA), SesYakalayici::SESSIZLIK);
    a->kapat();  // after the capture let go of it
    // A stop says nothing; only the start was logged.
    EXPECT_EQ(gunluk().size(), 1u);
}

TEST_F(SesYakalayiciTest, FailedStartsLeaveCaptureOffWithOneLogLine) {
    struct Durum {
        const char* ad;
        bool kutuphane;
        std::string hata;
        std::string satir;
        int acilis;
    };
    const Durum durumlar[] = {
        {"kutuphane yok", false, "", "  ! Ses kutuphanesi yok; yayin sessiz gidecek", 0},
        {"cihaz yok", true, "No such entity", "  ! Ses yakalanamadi (No such entity); yayin sessiz gidecek", 1},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        std::vector<std::string> satirlar;
        int acilis_sayisi = 0;
        SesYakalayici s(
            [&](const std::string& m) { satirlar.push_back(m); },
            [&](std::string& hata) -> std::unique_ptr<platform::SesGirisi> {
                ++acilis_sayisi;
                hata = d.hata;
                return nullptr;
            },
            d.kutuphane);
        EXPECT_FALSE(s.basla());
        EXPECT_FALSE(s.calisiyor());
        EXPECT_EQ(s.acik(), d.kutuphane);
        EXPECT_EQ(s.cihaz_ad(), "");
        EXPECT_EQ(acilis_sayisi, d.acilis);
        EXPECT_EQ(satirlar, std::vector<std::string>{d.satir});
        // Listeners may still subscribe; they hear silence.
        EXPECT_EQ(s.abone()->oku(KISA), SesYakalayici::SESSIZLIK);
    }
}

TEST_F(SesYakalayiciTest, AStreamThatBreaksEndsCaptureOnceAndListenersHearSilence) {
    ASSERT_TRUE(ses.basla());
    auto a = ses.abone();
    ver(0, 1);
    {
        std::lock_guard l(durum->m);
        durum->hata = "Connection terminated";
        durum->kosul.notify_all();
    }
    EXPECT_EQ(numara(a->oku(KISA)), 0);
    for (int i = 0; i < 100 && ses.calisiyor(); ++i) EXPECT_EQ(a->oku(KISA), SesYakalayici::SESSIZLIK);
    EXPECT_FALSE(ses.calisiyor());
    EXPECT_EQ(gunluk().back(), "  ! Ses yakalama kesildi (Connection terminated)");
    // Starting again opens a new stream.
    ses.durdur();
    {
        std::lock_guard l(durum->m);
        durum->hata.clear();
        durum->kesildi = false;
    }
    ASSERT_TRUE(ses.basla());
    EXPECT_EQ(acilis, 2);
    auto b = ses.abone();
    ver(1, 2);
    EXPECT_EQ(numara(b->oku(KISA)), 1);
}

// The whole path on a real sound server: what plays on the default sink
// reaches every listener.
TEST(SesYakalayiciGercek, ATonePlayedOnTheSpeakersReachesEveryListener) {
    if (!SesOrtami::kurulu()) GTEST_SKIP() << "pulseaudio kurulu degil";
    SesOrtami ortam;
    std::vector<std::string> satirlar;
    medya::SesYakalayici ses([&](const std::string& s) { satirlar.push_back(s); },
                             [&](std::string& hata) { return platform::ses_girisi_ac(hata, ortam.sunucu()); });
    ASSERT_TRUE(ses.basla()) << (satirlar.empty() ? "" : satirlar.back());
    EXPECT_EQ(satirlar, std::vector<std::string>{"  * Ses yakalama     : " + std::string(SesOrtami::HOPARLOR) +
                                                 ".monitor"});
    auto a = ses.abone();
    auto b = ses.abone();
    pid_t calan = ortam.cal(3.0, 440, 0.5);
    // Blocks come every 20 ms; the tone starts within a second or so.
    int tepe_a = 0, tepe_b = 0;
    for (int i = 0; i < 200 && (tepe_a < 8000 || tepe_b < 8000); ++i) {
        tepe_a = std::max(tepe_a, SesOrtami::tepe(*a->oku()));
        tepe_b = std::max(tepe_b, SesOrtami::tepe(*b->oku()));
    }
    SesOrtami::bitir(calan);
    EXPECT_GE(tepe_a, 8000);  // half of full scale played; the sink passes it unchanged
    EXPECT_GE(tepe_b, 8000);
    ses.durdur();
    EXPECT_FALSE(ses.calisiyor());
}

}  // namespace
