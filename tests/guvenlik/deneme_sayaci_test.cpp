#include "cekirdek/saat.h"
#include "guvenlik/guvenlik.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using morvanta::ElleSaat;
using morvanta::guvenlik::DenemeSayaci;

namespace {

void hata(DenemeSayaci& s, const std::string& ip, int adet) {
    for (int i = 0; i < adet; ++i) s.basarisiz(ip);
}

}  // namespace

TEST(DenemeSayaci, SekizHataDokuzuncuyuKapatir) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    EXPECT_TRUE(s.izin_var("10.0.0.5"));
    EXPECT_EQ(s.bekleme("10.0.0.5"), 0);
    hata(s, "10.0.0.5", 7);
    EXPECT_TRUE(s.izin_var("10.0.0.5"));
    EXPECT_EQ(s.bekleme("10.0.0.5"), 0);
    s.basarisiz("10.0.0.5");
    EXPECT_FALSE(s.izin_var("10.0.0.5"));
    const int b = s.bekleme("10.0.0.5");
    EXPECT_GT(b, 0);
    EXPECT_LE(b, 300);
}

// The attempt is taken with the check, under one lock: of 16 simultaneous
// attempts exactly eight get through, and a success gives the address a
// clean slate.
TEST(DenemeSayaci, DenemeKontrolleBirlikteAlinir) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    std::atomic<int> gecen{0};
    std::vector<std::thread> isler;
    for (int i = 0; i < 16; ++i)
        isler.emplace_back([&] {
            if (s.dene("10.0.0.9")) ++gecen;
        });
    for (auto& t : isler) t.join();
    EXPECT_EQ(gecen.load(), 8);
    EXPECT_FALSE(s.izin_var("10.0.0.9"));
    EXPECT_TRUE(s.dene("10.0.0.10"));  // per address
    s.sifirla("10.0.0.9");
    EXPECT_TRUE(s.dene("10.0.0.9"));
}

TEST(DenemeSayaci, BeklemeZamanlaAzalirVeSureSonundaAcilir) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    hata(s, "a", 8);
    EXPECT_EQ(s.bekleme("a"), 300);
    saat.ilerlet(100);
    EXPECT_EQ(s.bekleme("a"), 200);
    saat.ilerlet(198.5);
    EXPECT_EQ(s.bekleme("a"), 1);  // 1.5 s left, whole seconds
    EXPECT_FALSE(s.izin_var("a"));
    saat.ilerlet(1.5);              // exactly 300 s after: aged out
    EXPECT_TRUE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 0);
    // The old failures are gone: seven more do not block.
    hata(s, "a", 7);
    EXPECT_TRUE(s.izin_var("a"));
}

TEST(DenemeSayaci, EskiHatalarTekTekDuser) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    for (int i = 0; i < 8; ++i) {
        s.basarisiz("a");
        saat.ilerlet(10);
    }
    // Failures at 0, 10, ..., 70; now 80.
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 220);
    saat.ilerlet(220);  // the first is 300 s old
    EXPECT_TRUE(s.izin_var("a"));
    s.basarisiz("a");   // back to eight inside the window
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 10);  // until the one at 10 ages out
}

TEST(DenemeSayaci, BeklemeGercekAcilmaAniniVerir) {
    // A stray failure long before a burst must not shorten the reported wait.
    ElleSaat saat;
    DenemeSayaci s(saat);
    s.basarisiz("a");
    saat.ilerlet(100);
    hata(s, "a", 8);
    EXPECT_EQ(s.bekleme("a"), 300);
    saat.ilerlet(250);
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 50);
    saat.ilerlet(50);
    EXPECT_TRUE(s.izin_var("a"));
}

TEST(DenemeSayaci, SifirlaVeAdreslerAyri) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    hata(s, "a", 8);
    hata(s, "b", 5);
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_TRUE(s.izin_var("b"));
    EXPECT_TRUE(s.izin_var("c"));
    s.sifirla("a");
    EXPECT_TRUE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 0);
    hata(s, "a", 7);
    EXPECT_TRUE(s.izin_var("a"));
    hata(s, "b", 3);
    EXPECT_FALSE(s.izin_var("b"));
    s.sifirla("bilinmeyen");
    EXPECT_FALSE(s.izin_var("b"));
}

TEST(DenemeSayaci, OzelSinirVePencere) {
    ElleSaat saat;
    DenemeSayaci s(saat, 3, 60);
    hata(s, "a", 2);
    EXPECT_TRUE(s.izin_var("a"));
    s.basarisiz("a");
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 60);
    saat.ilerlet(60);
    EXPECT_TRUE(s.izin_var("a"));
}

TEST(DenemeSayaci, DuvarSaatiniDegilMonotonSaatiKullanir) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    hata(s, "a", 8);
    saat.ayarla(saat.duvar() + 100000);  // wall clock jumps, monotonic does not
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 300);
}

TEST(DenemeSayaci, CokSayidaAdresleBozulmaz) {
    // Enough one-off addresses to make the counter sweep stale entries; a
    // blocked address among them must survive the sweep.
    ElleSaat saat;
    DenemeSayaci s(saat);
    for (int i = 0; i < 1023; ++i) s.basarisiz("10.1." + std::to_string(i));
    saat.ilerlet(200);
    hata(s, "x", 8);
    saat.ilerlet(100);
    hata(s, "y", 8);
    EXPECT_FALSE(s.izin_var("x"));
    EXPECT_EQ(s.bekleme("x"), 200);
    EXPECT_FALSE(s.izin_var("y"));
    for (int i = 0; i < 1023; i += 100) EXPECT_TRUE(s.izin_var("10.1." + std::to_string(i)));
    for (int i = 0; i < 5000; ++i) s.basarisiz("10.2." + std::to_string(i));
    EXPECT_FALSE(s.izin_var("x"));
    EXPECT_TRUE(s.izin_var("10.2.0"));
}

// Meant for the sanitizer build: several threads on shared and own addresses.
TEST(DenemeSayaci, EsZamanliKullanim) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    constexpr int ISCI = 4;
    constexpr int TUR = 200;
    std::vector<std::thread> isciler;
    for (int n = 0; n < ISCI; ++n) {
        isciler.emplace_back([&s, n] {
            const std::string kendi = "ip-" + std::to_string(n);
            for (int i = 0; i < TUR; ++i) {
                s.basarisiz("ortak");
                s.basarisiz(kendi);
                (void)s.izin_var("ortak");
                (void)s.bekleme(kendi);
                if (i % 50 == 0) s.sifirla("gecici");
                s.basarisiz("gecici");
            }
        });
    }
    for (int i = 0; i < 50; ++i) saat.ilerlet(0.01);
    for (auto& t : isciler) t.join();
    EXPECT_FALSE(s.izin_var("ortak"));
    for (int n = 0; n < ISCI; ++n) EXPECT_FALSE(s.izin_var("ip-" + std::to_string(n)));
    EXPECT_GT(s.bekleme("ortak"), 0);
}
