// Assembly and the stop order, without a display (the test pattern).
#include "uygulama/uygulama.h"

#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "platform/tekil.h"
#include "../web/web_ortak.h"
#include "ag/esler.h"
#include "ag/kayit.h"
#include "ortak.h"
#include "web/baglam.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace morvanta;

namespace {

// Ports held the way another program would hold them.
struct TutulanPortlar {
    std::vector<int> soketler;
    // Binds on all interfaces, since the address stays zero, and listens so that the port is
    // really occupied. A socket that fails is closed at once and never enters soketler, so the
    // destructor closes each held socket once.
    bool tut(int port) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) {
            ::close(s);
            return false;
        }
        soketler.push_back(s);
        return true;
    }
    ~TutulanPortlar() {
        for (int s : soketler) ::close(s);
    }
};

// The first of `adet` consecutive ports that this test could take.
int serbest_aralik(int adet) {
    // Starting from the process id keeps test processes running side by side apart: pid 1234 gives
    // 20000 + 8638 = 28638. Each round steps a whole block further, and deneme releases its ports
    // when the round ends, so the returned block is free again for the caller.
    for (int bas = 20000 + (::getpid() * 7) % 20000; bas < 65000; bas += adet) {
        TutulanPortlar deneme;
        bool hepsi = true;
        for (int p = bas; p < bas + adet && hepsi; ++p) hepsi = deneme.tut(p);
        if (hepsi) return bas;
    }
    // Zero means that no block was found; the callers assert against it.
    return 0;
}

struct UygulamaTest : ::testing::Test {
    // Declared before ayarlar because members are initialised in order: the data directory must
    // exist when the settings are loaded.
    test::VeriDizini veri;
    std::vector<std::string> satirlar;
    std::mutex kilit;
    Gunluk gunluk = [this](const std::string& s) {
        std::lock_guard l(kilit);
        satirlar.push_back(s);
    };
    std::unique_ptr<Ayarlar> ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    void SetUp() override { ::unsetenv("DISPLAY"); }
    Parcalar parcalar() {
        Parcalar p;
        p.gunluk = gunluk;
        // Discovery is off unless a test supplies its own KesifAyari, so these tests stay off the
        // network's discovery port.
        p.kesif.reset();
        return p;
    }
};

}  // namespace

// With the configured port taken, say 28638, the program listens on 28639. The stored setting
// keeps 28638, while the state record and the program's own description carry the port really in
// use, and stopping clears that record.
TEST_F(UygulamaTest, DoluPortAtlanirAyarDegismez) {
    const int bas = serbest_aralik(3);
    ASSERT_NE(bas, 0);
    TutulanPortlar dolu;
    ASSERT_TRUE(dolu.tut(bas));
    ayarlar->port(bas);
    ayarlar->https(false);
    Uygulama uyg(*ayarlar, varsayilan_yayin(), parcalar());
    uyg.hazirla();
    EXPECT_EQ(uyg.port(), bas + 1);
    EXPECT_EQ(uyg.guvenli_port(), 0);
    EXPECT_EQ(ayarlar->port(), bas);
    EXPECT_EQ(satirlar.front(), "  ! Port " + std::to_string(bas) + " kullanimda (dokunulmadi), " +
                                    std::to_string(bas + 1) + " portuna gecildi.");
    EXPECT_EQ(tekil::durum_oku(), bas + 1);
    EXPECT_EQ(uyg.baglam().kendi->port(), bas + 1);
    EXPECT_EQ(uyg.baglam().kendi->ekran(), "1280x720");  // the test pattern
    uyg.durdur();
    EXPECT_EQ(tekil::durum_oku(), std::nullopt);
}

TEST_F(UygulamaTest, HicBosPortYoksaPortYok) {
    const int bas = serbest_aralik(20);
    ASSERT_NE(bas, 0);
    TutulanPortlar dolu;
    // Holding bas to bas + 19 uses up the whole search, so hazirla must throw, and it must leave
    // no state record behind.
    for (int p = bas; p < bas + 20; ++p) ASSERT_TRUE(dolu.tut(p));
    ayarlar->port(bas);
    Uygulama uyg(*ayarlar, varsayilan_yayin(), parcalar());
    try {
        uyg.hazirla();
        FAIL() << "PortYok bekleniyordu";
    } catch (const PortYok& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::to_string(bas) + " ve sonraki 20 port dolu. --port ile baska bir port verin.");
    }
    EXPECT_EQ(tekil::durum_oku(), std::nullopt);
}

TEST_F(UygulamaTest, HttpsDinleyicisiYirmiUcPortYukarida) {
    // Thirty ports, because the HTTPS listener sits at bas + 23 and has to fall inside the free
    // block: 28638 leads to 28661.
    const int bas = serbest_aralik(30);
    ASSERT_NE(bas, 0);
    ayarlar->port(bas);
    Uygulama uyg(*ayarlar, varsayilan_yayin(), parcalar());
    uyg.hazirla();
    EXPECT_EQ(uyg.guvenli_port(), bas + 23);
    EXPECT_EQ(uyg.baglam().guvenli_port, bas + 23);
    EXPECT_TRUE(std::filesystem::exists(veri.dizin() / "sertifika.pem"));
}

TEST_F(UygulamaTest, IlkPinBirKezAlinir) {
    Uygulama uyg(*ayarlar, varsayilan_yayin(), parcalar());
    // Empty before a PIN is set and again after the first read, because pin_al hands the value
    // over and clears it.
    EXPECT_EQ(uyg.pin_al(), std::nullopt);
    uyg.pin_beklet("123456");
    EXPECT_EQ(uyg.pin_al(), "123456");
    EXPECT_EQ(uyg.pin_al(), std::nullopt);
}

// A screen's long poll holds its connection's thread; stopping must not wait
// for it to run out.
TEST_F(UygulamaTest, DurdurmaAcikUzunSorguyuBeklemez) {
    const int bas = serbest_aralik(1);
    ASSERT_NE(bas, 0);
    ayarlar->port(bas);
    ayarlar->https(false);
    Uygulama uyg(*ayarlar, varsayilan_yayin(), parcalar());
    uyg.hazirla();
    uyg.arkada_calistir();
    ASSERT_TRUE(uyg.kayit().kaydet("tv1", "TV", "127.0.0.1"));
    test::HamIstemci c(uyg.port());
    ASSERT_TRUE(c.yaz(test::istek_metni(
        "GET", "/api/atama?id=tv1&surum=1",
        {{"Cookie", "mv_oturum=" + guvenlik::oturum_uret(ayarlar->ag_anahtari())}})));
    // Waits until the poll is parked in the handler. Stopping earlier could find no open poll, and
    // the time limit would prove nothing.
    ASSERT_TRUE(uyg.kayit().yoklayan_bekle(1, std::chrono::seconds(10)));
    const auto bas_an = std::chrono::steady_clock::now();
    uyg.sunucuyu_durdur();
    EXPECT_LT(std::chrono::steady_clock::now() - bas_an, std::chrono::seconds(10));
    uyg.durdur();
}

// Stored manual peers reach discovery in their canonical form; a mended or
// dropped one rewrites the settings once. Discovery here listens on a port
// of its own and announces nowhere.
TEST_F(UygulamaTest, ElleEklenenEslerDuzeltilirKesifBaslar) {
    ayarlar->https(false);
    ayarlar->es_ekle("http://192.168.1.7:8420/");
    ayarlar->es_ekle("10.0.0.9:9000");
    ayarlar->es_ekle("bu bir adres degil");
    ayarlar->kaydet();
    Parcalar p = parcalar();
    p.port = 0;
    p.kesif = KesifAyari{test::bos_udp_portu(), [] { return std::set<std::string>{}; }};
    Uygulama uyg(*ayarlar, varsayilan_yayin(), std::move(p));
    uyg.hazirla();
    ASSERT_TRUE(uyg.kesif());
    EXPECT_TRUE(uyg.kesif()->acik());
    EXPECT_EQ(uyg.kesif()->elle(), (std::vector<std::string>{"192.168.1.7:8420", "10.0.0.9:9000"}));
    EXPECT_EQ(ayarlar->esler(), (Json{"10.0.0.9:9000", "192.168.1.7:8420"}));
    // Loads the settings again from disk, which shows that the repaired list was saved and not
    // just changed in memory.
    const auto kayitli = Ayarlar::yukle(std::nullopt, [](const std::string&) {}, false).ayarlar->esler();
    EXPECT_EQ(kayitli, ayarlar->esler());
    {
        // The program is still running here and may log from another thread.
        std::lock_guard l(kilit);
        EXPECT_NE(std::find(satirlar.begin(), satirlar.end(),
                            "  ! Es kaydi duzeltildi : http://192.168.1.7:8420/ -> 192.168.1.7:8420"),
                  satirlar.end());
        EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  ! Gecersiz es atildi  : bu bir adres degil"),
                  satirlar.end());
    }
    uyg.durdur();
    // Stopping closes discovery but keeps the object, so it can still be asked.
    EXPECT_FALSE(uyg.kesif()->acik());
}

// A machine in the pairing book signs with its pair secret, and the router
// signs for its address with the same secret.
TEST_F(UygulamaTest, DefterdekiEsinGizlisiGecer) {
    ayarlar->https(false);
    Parcalar p = parcalar();
    // Port 0 lets the system choose a free port, which uyg.port() then reports to the client.
    p.port = 0;
    Uygulama uyg(*ayarlar, varsayilan_yayin(), std::move(p));
    uyg.hazirla();
    uyg.arkada_calistir();
    const std::string gizli = "cift-gizlisi-0123456789abcdefghijklmnopqrs";
    // Signs the method, the path and this PC's id afresh on each call. The same kind of request
    // gets 401 before the pairing entry exists and 200 after it, so the entry makes the
    // difference.
    auto imzali = [&] {
        return test::HamIstemci(uyg.port())
            .gonder(test::istek_metni(
                "GET", "/api/yerel",
                {{"X-Ekran-Imza", guvenlik::istek_imzala(gizli, {"GET", "/api/yerel", uyg.kendi().id()}, "")}}));
    };
    EXPECT_EQ(imzali()->durum, 401);
    uyg.esler().ekle("bbbbbbbbbbbb", "Ofis PC", "10.0.0.9", 8420, gizli);
    EXPECT_EQ(imzali()->durum, 200);
    // The lookup key is the entry's address and port joined as host:port.
    EXPECT_EQ(uyg.ag().anahtar_icin("10.0.0.9:8420"), gizli);
    uyg.durdur();
}
