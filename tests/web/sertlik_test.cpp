// What a stranger on the network can try against the server: bodies sent
// before access is granted, too many connections, names that forge log
// lines, open mode used as a way to an admin session.
#include "web_ortak.h"


namespace morvanta::test {
namespace {

std::string yalniz_basliklar(std::string_view yol, std::size_t uzunluk, std::string ek = "") {
    return "POST " + std::string(yol) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + ek +
           "Content-Length: " + std::to_string(uzunluk) + "\r\n\r\n";
}

TEST(GovdedenOnceErisim, ReddedilenIstekGovdesiGelmedenYanitlanir) {
    WebOrtami o;
    struct Durum {
        const char* yol;
        std::size_t uzunluk;
        std::string ek;
        int durum;
    };
    const Durum durumlar[] = {
        {"/api/dosya", 209715200, "", 401},                       // no session, no ticket
        {"/api/ayar", 209715200, "", 401},
        {"/api/uygula", 2 * 1048576, "X-Ekran-Imza: 1.abc\r\n", 401},  // signed: too long to check
        {"/api/kurulum/pin", 1000, "", 401},
        {"/api/yok", 209715200, "Cookie: " + o.cerez() + "\r\n", 404},  // signed in, no such route
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.yol);
        HamIstemci c(o.port());
        ASSERT_TRUE(c.yaz(yalniz_basliklar(d.yol, d.uzunluk, d.ek)));
        auto y = c.oku(3000);  // no byte of the body was sent
        ASSERT_TRUE(y);
        EXPECT_EQ(y->durum, d.durum);
        EXPECT_NE(y->basliklar.find("\r\nConnection: close"), std::string::npos);
        EXPECT_TRUE(c.kapandi(3000));
    }
}

// A browser sends its body at once; the refusal must still reach it instead
// of a reset from closing on unread data.
TEST(GovdedenOnceErisim, GovdesiniGondermisIstemciYanitiOkuyabilir) {
    WebOrtami o;
    HamIstemci c(o.port());
    ASSERT_TRUE(c.yaz(yalniz_basliklar("/api/dosya", 4u << 20)));
    const std::string parca(256 * 1024, 'x');
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.yaz(parca));
    auto y = c.oku(3000);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 401);
}

TEST(GovdedenOnceErisim, IzinliIstekBeklenenDevamiAlirVeGovdesiOkunur) {
    WebOrtami o;
    HamIstemci c(o.port());
    const std::string govde = R"({"pin": "yanlis"})";
    ASSERT_TRUE(c.yaz(yalniz_basliklar("/api/giris", govde.size(), "Expect: 100-continue\r\n")));
    auto ara = c.oku(3000);
    ASSERT_TRUE(ara);
    EXPECT_EQ(ara->durum, 100);
    ASSERT_TRUE(c.yaz(govde));
    auto y = c.oku(3000);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->json()["mesaj"], "PIN hatalı");
}


TEST(BaglantiSiniri, BirAdresinBostaBaglantilariOtekileriBeklemez) {
    WebOrtami o;
    const auto saglik = istek_metni("GET", "/saglik");
    std::vector<std::unique_ptr<HamIstemci>> bostakiler;
    for (std::size_t i = 0; i < web::Sunucu::ADRES_BASINA; ++i) {
        bostakiler.push_back(std::make_unique<HamIstemci>(o.port()));
        ASSERT_TRUE(bostakiler.back()->baglandi());
    }
    // The idle ones are all being served before the next one comes.
    for (int i = 0; i < 200 && o.sunucu().baglanti_sayisi() < web::Sunucu::ADRES_BASINA; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(o.sunucu().baglanti_sayisi(), web::Sunucu::ADRES_BASINA);

    HamIstemci fazla(o.port());
    EXPECT_TRUE(fazla.kapandi(2000));
    EXPECT_FALSE(fazla.gonder(saglik));

    HamIstemci baskasi(o.port(), "127.0.0.2");
    auto y = baskasi.gonder(saglik);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200);

    // A place freed is a place for the same address again.
    bostakiler.pop_back();
    for (int i = 0; i < 200 && o.sunucu().baglanti_sayisi() > web::Sunucu::ADRES_BASINA; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    HamIstemci yeni(o.port());
    y = yeni.gonder(saglik);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200);
}


TEST(AdSiniri, EkranAdiKisalirVeGunlukSatiriUyduramaz) {
    WebOrtami o;
    const std::string sahte = "TV\x1b[2J\n  * giris yapildi     : 6.6.6.6" + std::string(2000, 'x');
    auto kayit = o.gonder(istek_metni("POST", "/api/kayit", {{"Cookie", o.cerez()}},
                                      Json{{"id", "tv-1"}, {"ad", sahte}}.dump()));
    ASSERT_TRUE(kayit);
    ASSERT_EQ(kayit->durum, 200);
    auto ad = o.gonder(istek_metni("POST", "/api/ad", {{"Cookie", o.cerez()}},
                                   Json{{"id", "tv-1"}, {"ad", "Salon\r\n" + std::string(100, 'y')}}.dump()));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->json()["tamam"], true);
    EXPECT_EQ(o.kayit().al("tv-1")->ad, "Salon\r\n" + std::string(33, 'y'));

    bool katildi = false;
    for (const auto& satir : o.gunluk()) {
        EXPECT_EQ(satir.find_first_of("\r\n\x1b"), std::string::npos) << satir;
        if (satir.starts_with("  + ekran katildi     : TV?[2J?  * giris yapildi     : 6.6.6.6xx (")) {
            katildi = true;
            EXPECT_LT(satir.size(), 80u) << satir;
        }
    }
    EXPECT_TRUE(katildi);
}


// Open mode opens what a session may do, never what an admin may: nothing a
// stranger can read leads to an admin session.
TEST(AcikMod, OkunabilenHicbirSeyYoneticiOturumuVermez) {
    WebOrtami o;
    o.ayarlar().guvenlik("acik");
    o.ayarlar().oda_kodu(true);
    auto post = [&](const std::string& yol, const Json& govde, const std::string& cerez = "") {
        std::vector<std::pair<std::string, std::string>> b;
        if (!cerez.empty()) b.emplace_back("Cookie", cerez);
        return o.gonder(istek_metni("POST", yol, b, govde.dump()));
    };
    auto get = [&](const std::string& yol, const std::string& cerez = "") {
        std::vector<std::pair<std::string, std::string>> b;
        if (!cerez.empty()) b.emplace_back("Cookie", cerez);
        return o.gonder(istek_metni("GET", yol, b));
    };

    // A device asks; a stranger sees the request but not the id its session hangs on.
    auto iste = post("/api/eslesme/iste", Json{{"ad", "Salon TV"}});
    ASSERT_EQ(iste->durum, 200);
    const std::string id = iste->json()["id"];
    auto liste = get("/api/eslesme");
    ASSERT_EQ(liste->durum, 200);
    ASSERT_EQ(liste->json()["bekleyen"].size(), 1u);
    EXPECT_EQ(liste->json()["bekleyen"][0]["ad"], "Salon TV");
    EXPECT_FALSE(liste->json()["bekleyen"][0].contains("id"));
    EXPECT_EQ(liste->json().dump().find(id), std::string::npos);
    // The stranger cannot decide either.
    EXPECT_EQ(post("/api/eslesme/karar", Json{{"id", id}, {"onay", true}})->durum, 401);

    // A real session sees the id and approves; the device, and only the device, is let in.
    auto yonetici_listesi = get("/api/eslesme", o.cerez());
    EXPECT_EQ(yonetici_listesi->json()["bekleyen"][0]["id"], id);
    EXPECT_EQ(post("/api/eslesme/karar", Json{{"id", id}, {"onay", true}}, o.cerez())->json()["onay"], true);
    auto durum = post("/api/eslesme/durum", Json{{"id", id}, {"sure", 0}});
    EXPECT_EQ(durum->json()["durum"], "onaylandi");
    EXPECT_TRUE(durum->baslik("Set-Cookie"));

    // The room code is readable here, so here it signs nobody in.
    auto oda = get("/api/oda");
    ASSERT_EQ(oda->durum, 200);
    const std::string kod = oda->json()["kod"];
    EXPECT_FALSE(kod.empty());
    auto giris = post("/api/giris", Json{{"pin", kod}});
    EXPECT_EQ(giris->durum, 401);
    EXPECT_FALSE(giris->baslik("Set-Cookie"));

    // And the session class itself stays open, the admin class closed.
    EXPECT_EQ(get("/panel")->durum, 200);
    EXPECT_EQ(get("/api/kurulum")->durum, 401);
    EXPECT_EQ(post("/api/oda", Json{{"acik", false}})->durum, 401);
}

// With a PIN the room code still signs in, as the watch page promises.
TEST(AcikMod, PinModundaOdaKoduGirisYapar) {
    WebOrtami o;
    o.ayarlar().oda_kodu(true);
    auto kod = guvenlik::oda_kodu(o.anahtar(), o.saat);
    auto y = o.gonder(istek_metni("POST", "/api/giris", {}, Json{{"pin", kod}}.dump()));
    EXPECT_EQ(y->durum, 200);
    EXPECT_TRUE(y->baslik("Set-Cookie"));
}


// A capture that never delivers a picture (a screen that cannot be read).
class BosArka : public platform::ArkaUc {
public:
    std::string ad() const override { return "bos"; }
    std::pair<int, int> boyut() const override { return {64, 48}; }
    std::pair<int, int> kaynak() const override { return {0, 0}; }
    platform::KareP al() override { return nullptr; }
    void kapat() noexcept override {}
};

TEST(KaresizAkis, IzleyiciAyrilincaVeSunucuDururkenBiter) {
    auto ortam = std::make_unique<WebOrtami>(WebOrtami::YolDegisikligi{}, web::Sureler{}, AgOrtaklari{},
                                             [](Parcalar& p, Json&) {
                                                 p.arka_acici = [](int) { return std::make_unique<BosArka>(); };
                                             });
    auto& y = *ortam->uygulama().yakalayici();
    auto izleyici_bekle = [&](int n) {
        for (int i = 0; i < 300 && y.izleyici() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return y.izleyici() == n;
    };
    {
        HamIstemci c(ortam->port());
        ASSERT_TRUE(c.yaz(istek_metni("GET", "/stream.mjpg", {{"Cookie", ortam->cerez()}})));
        ASSERT_TRUE(c.oku(3000));  // the headers, and then nothing
        ASSERT_TRUE(izleyici_bekle(1));
    }
    EXPECT_TRUE(izleyici_bekle(0));

    // Another viewer stays; stopping the program does not wait for a frame.
    HamIstemci kalan(ortam->port());
    ASSERT_TRUE(kalan.yaz(istek_metni("GET", "/stream.mjpg", {{"Cookie", ortam->cerez()}})));
    ASSERT_TRUE(kalan.oku(3000));
    ASSERT_TRUE(izleyici_bekle(1));
    ortam.reset();
    EXPECT_TRUE(kalan.kapandi(1000));
}

}  // namespace
}  // namespace morvanta::test
