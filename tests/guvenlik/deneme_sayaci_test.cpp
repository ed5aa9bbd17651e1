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

// --- the instance-wide budget -------------------------------------------------

namespace {

constexpr int G = DenemeSayaci::GENEL_SINIR;
constexpr int HAK = DenemeSayaci::HAK;

std::string adres(int i) { return "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250); }

// Failures from as many addresses as it takes to put the instance under
// pressure, none of them near its own limit.
void baski_kur(DenemeSayaci& s) {
    for (int i = 0; i < G; ++i) s.basarisiz("baski-" + std::to_string(i));
}

int gecenler(DenemeSayaci& s, const std::string& ip, int adet) {
    int n = 0;
    for (int i = 0; i < adet; ++i) n += s.dene(ip);
    return n;
}

}  // namespace

// Ten addresses taking turns, 9 guesses each: with a limit per address
// alone 80 would have been checked. Here the instance's budget goes first,
// then each address's own few, then one through the gate; the refused ones
// are not recorded against their addresses.
TEST(DenemeSayaci, BircokAdresGenelSinirdaDurur) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    int gecen = 0;
    for (int tur = 0; tur < 9; ++tur)
        for (int i = 0; i < 10; ++i) gecen += s.dene(adres(i));
    EXPECT_EQ(gecen, G + 10 * HAK + 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(s.izin_var(adres(i))) << i;
        EXPECT_EQ(s.bekleme(adres(i)), 1) << i;  // the gate's first delay, not a per-address block
    }
    // An address never seen still has its own allowance.
    EXPECT_EQ(gecenler(s, "10.8.0.1", HAK + 1), HAK);
}

// Each use of the gate doubles the delay of the next, up to the cap.
TEST(DenemeSayaci, KapiGecikmesiIkiyeKatlanirVeTavandaKalir) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    baski_kur(s);
    std::vector<int> beklemeler;
    for (int i = 0; i < 11; ++i) {
        const std::string ip = adres(i);
        ASSERT_EQ(gecenler(s, ip, HAK), HAK) << i;  // its own allowance first
        const int b = s.bekleme(ip);
        saat.ilerlet(b);
        ASSERT_TRUE(s.dene(ip)) << i;               // then the gate, once open
        EXPECT_FALSE(s.dene(ip)) << i;
        beklemeler.push_back(s.bekleme(ip));
    }
    EXPECT_EQ(beklemeler, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
}

// The owner is never locked out for long: on a fresh address by its own
// allowance; after using it up, once the gate opens; and once the PIN was
// right from an address, pressure from others no longer holds that address.
TEST(DenemeSayaci, SahipBaskiAltindaYineGirer) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    baski_kur(s);
    for (int i = 0; i < 5; ++i) gecenler(s, adres(i), HAK + 1);  // others take the gate
    const std::string sahip = "192.168.1.20";
    ASSERT_TRUE(s.dene(sahip));  // a typo, on its own allowance
    ASSERT_TRUE(s.dene(sahip));  // the right PIN
    s.sifirla(sahip);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(s.dene(sahip)) << i;  // its own limit only
    s.sifirla(sahip);

    // An address that spent its allowance waits for the gate, then gets in.
    const std::string ikinci = "192.168.1.21";
    EXPECT_EQ(gecenler(s, ikinci, HAK + 1), HAK);
    const int b = s.bekleme(ikinci);
    EXPECT_GT(b, 0);
    EXPECT_LE(b, static_cast<int>(DenemeSayaci::GECIKME_TAVANI));
    saat.ilerlet(b - 0.5);
    EXPECT_FALSE(s.dene(ikinci));
    saat.ilerlet(0.5);
    EXPECT_TRUE(s.dene(ikinci));
}

// A room code is weaker than the PIN: its success takes only its own
// attempt back, so the address keeps its earlier failures, and it does not
// make the address one that pressure lets through.
TEST(DenemeSayaci, GeriAlmaHatalariSilmez) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    hata(s, "a", 7);
    ASSERT_TRUE(s.dene("a"));
    s.geri_al("a");              // the eighth attempt was a room code
    EXPECT_TRUE(s.izin_var("a"));
    ASSERT_TRUE(s.dene("a"));    // a wrong PIN: eight failures
    EXPECT_FALSE(s.izin_var("a"));
    EXPECT_EQ(s.bekleme("a"), 300);
    s.geri_al("bilinmeyen");     // nothing to take back: nothing changes
    EXPECT_FALSE(s.izin_var("a"));

    // Under pressure a room-code success leaves the address an ordinary one.
    baski_kur(s);
    for (int i = 0; i < HAK; ++i) {
        ASSERT_TRUE(s.dene("b"));
        s.geri_al("b");
    }
    ASSERT_TRUE(s.dene("b"));    // the gate
    EXPECT_FALSE(s.izin_var("b"));
}

// Pressure ends when the instance's failures age out, and the gate starts
// again from its shortest delay.
TEST(DenemeSayaci, BaskiPencereyleBiter) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    baski_kur(s);
    for (int i = 0; i < 4; ++i) {
        gecenler(s, adres(i), HAK);
        saat.ilerlet(s.bekleme(adres(i)));
        ASSERT_TRUE(s.dene(adres(i)));
    }
    EXPECT_EQ(s.bekleme(adres(9)), 0);  // allowance left
    gecenler(s, adres(9), HAK);
    EXPECT_EQ(s.bekleme(adres(9)), 8);
    saat.ilerlet(DenemeSayaci::GENEL_PENCERE);
    EXPECT_TRUE(s.izin_var(adres(9)));
    EXPECT_EQ(gecenler(s, "yeni", 8), 8);  // no pressure: the address's own limit
    baski_kur(s);
    gecenler(s, adres(10), HAK);
    ASSERT_TRUE(s.dene(adres(10)));  // the gate, open at once
    gecenler(s, adres(11), HAK);
    EXPECT_EQ(s.bekleme(adres(11)), 1);  // from the shortest delay again, not 16
}

// Simultaneous attempts from many addresses under pressure: the budget
// holds exactly, whatever the order.
TEST(DenemeSayaci, EsZamanliAdreslerGenelSiniriAsamaz) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    for (int i = 0; i < G - 1; ++i) s.basarisiz("baski-" + std::to_string(i));
    std::atomic<int> gecen{0};
    std::vector<std::thread> isler;
    for (int n = 0; n < 32; ++n)
        isler.emplace_back([&, n] { gecen += gecenler(s, adres(n), HAK + 2); });
    for (auto& t : isler) t.join();
    EXPECT_EQ(gecen.load(), 1 + 32 * HAK + 1);  // the last free one, the allowances, the gate
}

// A flood of addresses under pressure: the allowance table stays bounded;
// past its bound a new address has only the gate, and a day later the
// table has room again.
TEST(DenemeSayaci, HakTablosuSinirli) {
    ElleSaat saat;
    DenemeSayaci s(saat);
    baski_kur(s);
    for (std::size_t i = 0; i < DenemeSayaci::EN_COK_HAK_ADRESI; ++i) ASSERT_TRUE(s.dene(adres(static_cast<int>(i))));
    EXPECT_EQ(gecenler(s, "sonra-gelen", 3), 1);  // the gate once
    saat.ilerlet(DenemeSayaci::HAK_PENCERESI);
    baski_kur(s);
    EXPECT_EQ(gecenler(s, "ertesi-gun", HAK), HAK);
}
