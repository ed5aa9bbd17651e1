// Signed requests between machines, from outside: real servers on
// 127.0.0.1 that accept the same pair secret but have their own device ids.
#include "../test_sunucu.h"
#include "../web/web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

struct ImzaTest : ::testing::Test {
    WebOrtami b;  // the machine the requests are meant for
    WebOrtami c;  // another machine holding the same secret

    std::string imza(const std::string& yontem, const std::string& hedef, const std::string& govde,
                     const std::string& alici) {
        return guvenlik::istek_imzala(WebOrtami::ES_GIZLISI, {yontem, hedef, alici}, govde, b.saat);
    }
    static std::optional<HamYanit> gonder(WebOrtami& m, const std::string& yontem, const std::string& hedef,
                                          const std::string& imza, const std::string& govde) {
        Basliklar h;
        if (!imza.empty()) h.emplace_back("X-Ekran-Imza", imza);
        return m.gonder(istek_metni(yontem, hedef, h, govde));
    }
};

}  // namespace

// What A signed for B works at B once: the same bytes again, at another
// machine that holds the secret, or with another method or query get 401.
TEST_F(ImzaTest, IstekBirKezVeYalnizcaAlicisindeGecer) {
    ASSERT_NE(b.kendi().id(), c.kendi().id());
    const std::string govde = R"({"kaynak": "abc", "hedef": "ekran-1"})";
    const std::string hedef = "/api/istek?x=1";
    const std::string sorgulu = imza("POST", hedef, govde, b.kendi().id());
    const Json gecersiz{{"hata", "imza gecersiz"}};

    // Caught on the wire before B saw it, sent to C: C is not whom it names.
    auto y = gonder(c, "POST", hedef, sorgulu, govde);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->json(), gecersiz);
    y = gonder(b, "POST", "/api/istek?x=2", sorgulu, govde);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->json(), gecersiz);
    y = gonder(b, "POST", "/api/istek", sorgulu, govde);
    EXPECT_EQ(y->durum, 401);

    y = gonder(b, "POST", hedef, sorgulu, govde);
    EXPECT_NE(y->durum, 401) << y->govde;
    y = gonder(b, "POST", hedef, sorgulu, govde);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->json(), gecersiz);
    // A signed GET sent as a POST (or the other way) is another request.
    const std::string al = imza("GET", "/api/yerel", "", b.kendi().id());
    EXPECT_EQ(gonder(b, "POST", "/api/yerel", al, "")->durum, 401);
    EXPECT_EQ(gonder(b, "GET", "/api/yerel", al, "")->durum, 200);
    EXPECT_EQ(gonder(c, "GET", "/api/yerel", imza("GET", "/api/yerel", "", b.kendi().id()), "")->durum, 401);
    EXPECT_EQ(gonder(c, "GET", "/api/yerel", imza("GET", "/api/yerel", "", c.kendi().id()), "")->durum, 200);
    // The weaker credential, none, gets nothing either.
    EXPECT_EQ(gonder(b, "GET", "/api/yerel", "", "")->durum, 401);
    // Later within the window, and just past it, still nothing.
    b.saat.ilerlet(59);
    EXPECT_EQ(gonder(b, "POST", hedef, sorgulu, govde)->durum, 401);
    b.saat.ilerlet(3);
    EXPECT_EQ(gonder(b, "POST", hedef, sorgulu, govde)->durum, 401);

}

// A machine of the old form is told so, on every signed class.
TEST_F(ImzaTest, EskiBicimAcikcaReddedilir) {
    const std::string eski = "t=" + std::to_string(static_cast<long long>(b.saat.duvar())) +
                             ",v=d7493cef30f934e8edc7cf982cfd1173";
    const Json cevap{{"hata", "imza surumu eski"}};
    for (const auto& [yontem, yol] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/yerel"}, {"POST", "/api/istek"}, {"POST", "/api/oturum/uzat"}, {"POST", "/api/mesaj"}}) {
        const auto y = gonder(b, yontem, yol, eski, yontem == "POST" ? "{}" : "");
        ASSERT_TRUE(y) << yol;
        EXPECT_EQ(y->durum, 401) << yol;
        EXPECT_EQ(y->json(), cevap) << yol;
    }
}

// The open health check names the machine, so that a machine added by its
// address can sign for it.
TEST_F(ImzaTest, SaglikCihazKimliginiSoyler) {
    const auto y = b.gonder(istek_metni("GET", "/saglik", {}));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->json()["id"], b.kendi().id());
}

// A sends to B as its router does: for a book entry under the book's id,
// for a machine known only by its address under the id its health check
// gives; a peer that calls our signature old is logged and shown so.
TEST(ImzaGonderen, AliciKimligiVeEskiSurumCevabi) {
    WebOrtami b;
    WebOrtami d;  // same network key as A, in no book, never announced
    TestSunucu eski(401, R"({"hata": "imza surumu eski"})");
    const std::string b_adres = b.adres(), d_adres = d.adres(), eski_adres = "127.0.0.1:" + std::to_string(eski.port());
    AgOrtaklari o;
    o.es_bul = [&](const std::string& adres) -> std::optional<EsKaydi> {
        if (adres == b_adres) return EsKaydi{b.kendi().id(), "B", "127.0.0.1", b.port(), WebOrtami::ES_GIZLISI, ""};
        if (adres == eski_adres) return EsKaydi{"eski1", "Eski", "127.0.0.1", eski.port(), "g", ""};
        return std::nullopt;
    };
    WebOrtami a{{}, {}, o};
    d.ayarlar().ag_anahtari(a.anahtar());

    // Twice in a row within the second: each call signs afresh.
    for (int i = 0; i < 2; ++i) {
        const auto [tamam, yanit] = a.ag().makine_komutu(b_adres, "/api/istek", Json::object());
        EXPECT_NE(json::metin(yanit, "mesaj"), "Bu makine komutu kabul etmedi") << i << yanit.dump();
        const auto [tamam_d, yanit_d] = a.ag().makine_komutu(d_adres, "/api/istek", Json::object());
        EXPECT_NE(json::metin(yanit_d, "mesaj"), "Bu makine komutu kabul etmedi") << i << yanit_d.dump();
    }

    for (int i = 0; i < 3; ++i) {
        const auto [tamam, yanit] = a.ag().makine_komutu(eski_adres, "/api/kilit");
        EXPECT_FALSE(tamam);
        EXPECT_EQ(json::metin(yanit, "mesaj"), "Bu makine baska bir surum calistiriyor (imza surumu eski)");
    }
    const auto g = a.gunluk();
    // Said once, not at every call.
    EXPECT_EQ(std::count(g.begin(), g.end(),
                         "  ! " + eski_adres + " imzamizi tanimadi (imza surumu eski): iki makine ayni surumu calistirmali"),
              1);
    // An address neither in the book nor proven gets nothing at all, signed
    // or not.
    TestSunucu kimliksiz(200, R"({"urun": "morvanta"})");
    const std::string k_adres = "127.0.0.1:" + std::to_string(kimliksiz.port());
    EXPECT_FALSE(a.ag().makine_komutu(k_adres, "/api/kilit").first);
    EXPECT_EQ(kimliksiz.son_istek_satiri(), "");
}
