// The picture for machines without a display.
#include "platform/ekran.h"
#include "platform/tuval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace morvanta;
using platform::KareP;

namespace {

// The next frame; the pattern gives one at most every 50 ms.
KareP sonraki(platform::ArkaUc& a) {
    for (int i = 0; i < 200; ++i) {
        if (KareP k = a.al()) return k;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// Rows y0 .. y1 - 1 of a frame.
std::vector<std::uint8_t> bant(const platform::Kare& k, int y0, int y1) {
    return {k.satir(y0), k.satir(y1)};
}

int dolu_piksel(const std::vector<std::uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < b.size(); i += 4) n += b[i] > 200 && b[i + 1] > 200 && b[i + 2] > 200;
    return n;
}

}  // namespace

TEST(DenemeDeseni, HareketliVeEtiketli) {
    auto a = platform::deneme_deseni_ac("salon-pc");
    EXPECT_EQ(a->ad(), "Deneme deseni (ekran yok)");
    EXPECT_EQ(a->boyut(), std::pair(1280, 720));
    EXPECT_EQ(a->kaynak(), std::pair(0, 0));

    KareP ilk = a->al();
    ASSERT_TRUE(ilk);
    EXPECT_EQ(std::pair(ilk->en, ilk->boy), std::pair(1280, 720));
    EXPECT_EQ(ilk->piksel.size(), 1280u * 720 * 4);
    EXPECT_EQ(a->al(), nullptr);  // not again at once
    EXPECT_GT(dolu_piksel(bant(*ilk, 100, 200)), 1000);  // the title in white

    KareP ikinci = sonraki(*a);
    ASSERT_TRUE(ikinci);
    EXPECT_NE(ikinci->piksel, ilk->piksel);
    EXPECT_NE(bant(*ikinci, 590, 700), bant(*ilk, 590, 700));  // the bar moved
    a->kapat();
}

TEST(DenemeDeseni, MakineAdiYazilir) {
    auto a = platform::deneme_deseni_ac("salon-pc");
    auto b = platform::deneme_deseni_ac("muhasebe-dizustu");
    KareP ka = a->al(), kb = b->al();
    ASSERT_TRUE(ka && kb);
    EXPECT_EQ(bant(*ka, 100, 200), bant(*kb, 100, 200));  // the same title
    EXPECT_NE(bant(*ka, 205, 270), bant(*kb, 205, 270));  // different names
    // Bad UTF-8 in the name is drawn as a replacement, not refused.
    EXPECT_TRUE(platform::deneme_deseni_ac("bozuk\xff\xfe")->al());
}

// Text drawn on several threads at once (the pattern, window placeholders,
// later the lock screen) comes out whole every time.
TEST(Tuval, BirkacIsParcacigindaYaziCizilir) {
    auto ciz = [] {
        platform::Kare k(320, 60);
        {
            platform::Tuval t(k);
            platform::Satir s(t, "Morvanta çizim sınaması", "Sans Bold 20");
            s.ciz(10, 1, 1, 1);
        }
        return dolu_piksel(bant(k, 0, k.boy));
    };
    const int tek = ciz();
    ASSERT_GT(tek, 100);
    std::vector<std::thread> isler;
    std::atomic<int> farkli{0};
    for (int i = 0; i < 4; ++i)
        isler.emplace_back([&] {
            for (int j = 0; j < 25; ++j) farkli += ciz() != tek;
        });
    for (auto& t : isler) t.join();
    EXPECT_EQ(farkli, 0);
}
