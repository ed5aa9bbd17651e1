// A browser asks for access, the person approves it, the browser signs in.
#include "ag/el_sikisma.h"
#include "../web/web_ortak.h"
#include "el_isteyen.h"

#include <future>
#include <map>
#include <regex>

using namespace morvanta;
using namespace morvanta::test;

namespace {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

// gtest builds a new fixture for each test, so each test works with its own ortam and the requests
// one test leaves behind do not count in the next.
struct EslesmeTest : ::testing::Test {
    WebOrtami ortam;

    // The answer may be empty. post checks nothing itself, so a caller that goes on to read the
    // answer has to be sure there is one.
    std::optional<HamYanit> post(const std::string& hedef, const Json& govde, Basliklar b = {}) {
        return ortam.gonder(istek_metni("POST", hedef, b, json::api(govde)));
    }
    Basliklar oturum() { return {{"Cookie", ortam.cerez()}}; }
    // Sent without a cookie, as a new device has no session yet. EXPECT lets the test run on after
    // a failure, and with no answer at all the caller gets a null Json.
    Json iste(const Json& govde = Json::object()) {
        auto y = post("/api/eslesme/iste", govde);
        EXPECT_TRUE(y && y->durum == 200) << (y ? y->govde : "");
        return y ? y->json() : Json();
    }
    // The asker is known by its id alone and sends no cookie. The default wait of 0 asks for the
    // current state without blocking.
    std::optional<HamYanit> durum(const std::string& id, double sure = 0) {
        return post("/api/eslesme/durum", {{"id", id}, {"sure", sure}});
    }
    // onay is a Json and not a bool, so that a test can also send a value of the wrong type. The
    // session cookie goes along because deciding is the approver's side.
    std::optional<HamYanit> karar(const std::string& id, const Json& onay) {
        return post("/api/eslesme/karar", {{"id", id}, {"onay", onay}}, oturum());
    }
};

}  // namespace

TEST_F(EslesmeTest, IstekKodVeAdVerir) {
    Json g = iste({{"ad", "  Salon TV  "}});
    EXPECT_EQ(g["tamam"], true);
    EXPECT_EQ(g["ad"], "Salon TV");
    EXPECT_EQ(g["id"].get<std::string>().size(), 24u);
    EXPECT_TRUE(std::regex_match(g["kod"].get<std::string>(), std::regex("[0-9]{4}")));

    // With no name in the body, the name is built from the User-Agent header.
    auto y = ortam.gonder(istek_metni("POST", "/api/eslesme/iste", {{"User-Agent", "Mozilla (iPhone; CPU iPhone OS)"}}, "{}"));
    EXPECT_EQ(y->json()["ad"], "iPhone (1)");

    // A third request from the same address is refused.
    y = post("/api/eslesme/iste", Json::object());
    // The two requests above are still undecided, so both count against 127.0.0.1.
    EXPECT_EQ(y->durum, 429);
    EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "Bu cihazın bekleyen isteği zaten var"}}));
}

TEST_F(EslesmeTest, OnaylananCihazBirKezOturumAlir) {
    const std::string id = iste()["id"];
    auto y = durum(id);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->json()["durum"], "bekliyor");
    EXPECT_FALSE(y->baslik("Set-Cookie"));

    // The pending list, for the approval page, needs a session.
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/eslesme"))->durum, 401);
    y = ortam.gonder(istek_metni("GET", "/api/eslesme", oturum()));
    const Json liste = y->json()["bekleyen"];
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0]["id"], id);
    EXPECT_EQ(liste[0]["tur"], "cihaz");
    EXPECT_EQ(liste[0]["ip"], "127.0.0.1");

    // A poll that is waiting answers as soon as the person decides.
    auto bekleyen = std::async(std::launch::async, [&] { return durum(id, 25); });
    // Go on only when the poll is really blocked. If the decision came first, the poll would find
    // it ready and the test would pass without trying the wake-up.
    EXPECT_TRUE(ortam.istekler().yoklayan_bekle(1, std::chrono::seconds(10)));
    y = karar(id, true);
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"onay", true}, {"tur", "cihaz"}, {"ad", "Ekran (1)"}}));
    y = bekleyen.get();
    ASSERT_TRUE(y);
    EXPECT_EQ(y->json()["durum"], "onaylandi");
    const auto cerez = y->baslik("Set-Cookie");
    ASSERT_TRUE(cerez);
    EXPECT_TRUE(cerez->starts_with("mv_oturum=")) << *cerez;
    // "mv_oturum=" is 10 characters long, so the value starts at 10 and runs up to the first
    // semicolon. In "mv_oturum=abc; Path=/" the semicolon is at 13, which gives 13 - 10 = 3
    // characters.
    const std::string deger = cerez->substr(10, cerez->find(';') - 10);
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "oturum", deger, ortam.saat));
    const auto g = ortam.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  * eslesme ile giris : 127.0.0.1"), g.end());

    // Handed out once.
    y = durum(id);
    // Reading the approval removed the request, so the same id now gets the answer for an unknown
    // one, without a cookie, and can't be decided again.
    EXPECT_EQ(y->json(), (Json{{"durum", "dustu"}}));
    EXPECT_FALSE(y->baslik("Set-Cookie"));
    EXPECT_EQ(karar(id, true)->durum, 404);
}

TEST_F(EslesmeTest, ReddVeGecersizKararlar) {
    const std::string id = iste()["id"];
    auto y = karar("baska", true);
    EXPECT_EQ(y->durum, 404);
    EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "İstek artık geçerli değil"}}));
    // Only a real true approves.
    y = karar(id, "true");
    // The string "true" is not an error but a refusal. It uses up the one decision, which is why
    // the next karar gets 404.
    EXPECT_EQ(y->json()["onay"], false);
    EXPECT_EQ(karar(id, false)->durum, 404);
    y = durum(id);
    EXPECT_EQ(y->json()["durum"], "reddedildi");
    EXPECT_FALSE(y->baslik("Set-Cookie"));
}

TEST_F(EslesmeTest, BaskaTurunIstegiCihazYolundanOkunmaz) {
    auto m = ortam.istekler().ekle("Ofis PC", "10.0.0.3", Istekler::MAKINE, "0042");
    ASSERT_TRUE(m.istek);
    // The id is real, but the device route looks for CIHAZ requests only, so it answers as if the
    // id were unknown. The request itself stays pending.
    EXPECT_EQ(durum(m.istek->id)->json(), (Json{{"durum", "dustu"}}));
    EXPECT_EQ(ortam.istekler().bekleyenler().size(), 1u);
}

TEST_F(EslesmeTest, BeklemeSuresiSinirlanir) {
    const std::string id = iste()["id"];
    // Negative and non-numbers: a negative wait answers at once.
    for (const Json& sure : {Json(-5), Json(0)}) {
        auto y = post("/api/eslesme/durum", {{"id", id}, {"sure", sure}});
        EXPECT_EQ(y->json()["durum"], "bekliyor") << sure;
    }
    // A long wait is cut to the poll's limit, and a decision still ends it early.
    auto bekleyen = std::async(std::launch::async, [&] { return durum(id, 100); });
    EXPECT_TRUE(ortam.istekler().yoklayan_bekle(1, std::chrono::seconds(10)));
    // The poll above asked for 100 seconds, so an answer of "reddedildi" shows that the decision
    // woke it.
    karar(id, false);
    EXPECT_EQ(bekleyen.get()->json()["durum"], "reddedildi");
}

TEST_F(EslesmeTest, BozukGovdeBosSayilir) {
    // One body that does not parse and two that are valid JSON but not objects. None yields an id,
    // so durum answers "dustu" with 200 and karar answers 404.
    for (const std::string& govde : {std::string("{bozuk"), std::string("[1,2]"), std::string("\"metin\"")}) {
        auto y = ortam.gonder(istek_metni("POST", "/api/eslesme/durum", {}, govde));
        EXPECT_EQ(y->durum, 200);
        EXPECT_EQ(y->json(), (Json{{"durum", "dustu"}}));
        // The session is sent so that the 404 comes from the missing id and not from a missing
        // login.
        y = ortam.gonder(istek_metni("POST", "/api/eslesme/karar", oturum(), govde));
        EXPECT_EQ(y->durum, 404);
    }
}

// Strangers at twenty addresses ask for devices and pairings, three times
// each: a newcomer always gets in, every refusal is the table's 429, no
// address holds more than its share of a kind and no kind more than its
// own; afterwards a real device and a real pairing request still get in,
// and the device, once approved, signs in.
TEST_F(EslesmeTest, CokAdrestenGelenIstekSelindenSonraGercekIsteklereYerKalir) {
    const auto sor = [&](const std::string& kaynak, const std::string& yol, const Json& govde) {
        HamIstemci c(ortam.port(), kaynak.c_str());
        EXPECT_TRUE(c.baglandi()) << kaynak;
        auto y = c.gonder(istek_metni("POST", yol, {}, json::api(govde)));
        EXPECT_TRUE(y) << kaynak << " " << yol;
        return y ? *y : HamYanit{};
    };
    // A machine request takes both steps of the handshake.
    const auto makine_iste = [&](const std::string& kaynak, const std::string& kimlik, const std::string& ad) {
        test::ElIsteyen e;
        e.kimlik = kimlik;
        e.ad = ad;
        const auto ilk = sor(kaynak, "/api/es/iste", e.ilk());
        if (ilk.durum != 200) return ilk;
        e.yanit(ilk.json());
        return sor(kaynak, "/api/es/acikla", e.acikla());
    };
    const std::vector<Json> retler = {{{"tamam", false}, {"mesaj", Istekler::HATA_IP}},
                                      {{"tamam", false}, {"mesaj", Istekler::HATA_DOLU}}};
    for (int a = 2; a < 22; ++a) {
        const std::string kaynak = "127.0.0." + std::to_string(a);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(kaynak + " " + std::to_string(i));
            for (const auto& y : {sor(kaynak, "/api/eslesme/iste", {{"ad", "sel"}}),
                                  makine_iste(kaynak, "sel" + std::to_string(a), "")}) {
                if (i == 0) {
                    EXPECT_EQ(y.durum, 200) << y.govde;
                }
                if (y.durum == 200) continue;
                EXPECT_EQ(y.durum, 429);
                EXPECT_NE(std::find(retler.begin(), retler.end(), y.json()), retler.end()) << y.govde;
            }
        }
        std::map<std::pair<std::string, std::string>, std::size_t> pay;
        std::map<std::string, std::size_t> tur;
        for (const auto& b : ortam.istekler().bekleyenler()) {
            EXPECT_LE(++pay[std::make_pair(b.tur, b.ip)], Istekler::IP_BASINA) << b.tur << " " << b.ip;
            EXPECT_LE(++tur[b.tur], Istekler::TUR_BASINA) << b.tur;
        }
    }

    const auto cihaz = sor("127.0.0.100", "/api/eslesme/iste", {{"ad", "Salon TV"}});
    ASSERT_EQ(cihaz.durum, 200) << cihaz.govde;
    const auto makine = makine_iste("127.0.0.101", "ofispc", "Ofis PC");
    ASSERT_EQ(makine.durum, 200) << makine.govde;
    std::vector<std::string> adlar;
    for (const auto& b : ortam.istekler().bekleyenler()) adlar.push_back(b.ad + " " + b.ip);
    EXPECT_NE(std::find(adlar.begin(), adlar.end(), "Salon TV 127.0.0.100"), adlar.end());
    EXPECT_NE(std::find(adlar.begin(), adlar.end(), "Ofis PC 127.0.0.101"), adlar.end());

    const std::string id = cihaz.json()["id"];
    EXPECT_EQ(karar(id, true)->json()["onay"], true);
    const auto y = durum(id);
    EXPECT_EQ(y->json()["durum"], "onaylandi");
    EXPECT_TRUE(y->baslik("Set-Cookie"));
}
