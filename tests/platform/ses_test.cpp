// The loopback against a real PulseAudio daemon of the test's own.
#include "platform/ses.h"

#include "ses_ortami.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace morvanta;
using test::SesOrtami;

namespace {

TEST(SesGirisi, RecordsTheMonitorOfTheDefaultSinkInWholeBlocks) {
    if (!SesOrtami::kurulu()) GTEST_SKIP() << "pulseaudio kurulu degil";
    SesOrtami ortam;
    std::string hata;
    auto giris = platform::ses_girisi_ac(hata, ortam.sunucu());
    ASSERT_TRUE(giris) << hata;
    EXPECT_EQ(giris->ad(), std::string(SesOrtami::HOPARLOR) + ".monitor");

    // The null sink runs without anything playing: silence, block by block.
    std::string blok;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(giris->oku(blok, hata)) << hata;
        ASSERT_EQ(blok.size(), platform::SesGirisi::BLOK);
        EXPECT_EQ(SesOrtami::tepe(blok), 0);
    }
}

TEST(SesGirisi, NoServerIsAQuickErrorAndNothingIsStartedForIt) {
    test::GeciciDizin d;
    std::string hata;
    const auto bas = std::chrono::steady_clock::now();
    auto giris = platform::ses_girisi_ac(hata, "unix:" + (d / "yok").string());
    EXPECT_FALSE(giris);
    EXPECT_FALSE(hata.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(3));
}

// A suspended sink delivers nothing; kes() must still end the wait at once.
TEST(SesGirisi, CutEndsAReadThatWaitsOnASuspendedSink) {
    if (!SesOrtami::kurulu()) GTEST_SKIP() << "pulseaudio kurulu degil";
    SesOrtami ortam;
    std::string hata;
    auto giris = platform::ses_girisi_ac(hata, ortam.sunucu());
    ASSERT_TRUE(giris) << hata;
    std::string blok;
    ASSERT_TRUE(giris->oku(blok, hata)) << hata;
    ASSERT_EQ(ortam.komut({"pactl", "suspend-sink", SesOrtami::HOPARLOR, "1"}), 0);

    std::promise<bool> sonuc;
    auto gelecek = sonuc.get_future();
    std::thread okuyucu([&] {
        std::string b, h;
        bool tamam = true;
        while (tamam) tamam = giris->oku(b, h);  // what was buffered, then the wait
        sonuc.set_value(h.empty());
    });
    // Still waiting a while later: nothing comes from a suspended sink.
    EXPECT_EQ(gelecek.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    giris->kes();
    const bool bitti = gelecek.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!bitti) {  // leave the stuck reader behind rather than hang the suite
        okuyucu.detach();
        (void)giris.release();
        FAIL() << "kes okumayi bitirmedi";
    }
    okuyucu.join();
    EXPECT_TRUE(gelecek.get()) << "kes hatasiz bitmeli";
}

}  // namespace
