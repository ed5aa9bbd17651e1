// What a guest's ticket opens, tried from outside: anybody on the network
// gets one from the open registration route.
#include "ag/ag.h"
#include "../web/web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

struct MisafirErisimi : ::testing::Test {
    WebOrtami ortam;

    std::optional<HamYanit> gonder(const char* yontem, const std::string& hedef, const Json& govde, Basliklar b = {}) {
        return ortam.gonder(istek_metni(yontem, hedef, b, govde.is_null() ? "" : json::api(govde)));
    }
    Basliklar oturum() { return {{"Cookie", ortam.cerez()}}; }
    // Registers a guest as a stranger does: no credential at all.
    Json misafir(const std::string& id, const std::string& ad) {
        auto y = gonder("POST", "/api/misafir", {{"id", id}, {"ad", ad}});
        EXPECT_TRUE(y && y->durum == 200) << (y ? y->govde : "baglanti yok");
        return y ? y->json() : Json();
    }
    std::string biletli(const std::string& yol, const Json& m) {
        return yol + (yol.find('?') == std::string::npos ? "?" : "&") + "bilet=" + m["bilet"].get<std::string>();
    }
    void ekran(const std::string& id) {
        ASSERT_EQ(gonder("POST", "/api/kayit", {{"id", id}}, oturum())->durum, 200);
    }
    std::string pencere() { return ortam.ag().yerel_kimlik(); }
};

}  // namespace

// The device list a guest reads names the screens it may present to and its
// own card, and carries no ticket and no picture's address: a preview ticket
// would show every screen, every second.
TEST_F(MisafirErisimi, CihazListesiBiletVeOnizlemeTasimaz) {
    ekran("tv1");
    ekran(pencere());
    const Json ayse = misafir("misafir-ayse", "Ayse"), mert = misafir("misafir-mert", "Mert");

    auto y = gonder("GET", biletli("/api/cihazlar", ayse), nullptr);
    ASSERT_TRUE(y);
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->govde.find("bilet"), std::string::npos) << y->govde;
    EXPECT_EQ(y->govde.find("anlik"), std::string::npos) << y->govde;
    const Json liste = y->json();
    std::set<std::string> kimler;
    for (const auto& k : liste["cihazlar"]) {
        kimler.insert(k["id"].get<std::string>());
        for (const char* ad : {"onizleme", "url", "isletme"}) EXPECT_FALSE(k.contains(ad)) << ad << " in " << k.dump();
    }
    EXPECT_EQ(kimler, (std::set<std::string>{ortam.kendi().id(), "tv1", "misafir-ayse"}));
    EXPECT_EQ(liste["kontrol"], (Json{{"acik", false}}));

    // A session still gets the previews; no credential gets nothing.
    const Json tam = gonder("GET", "/api/cihazlar", nullptr, oturum())->json();
    EXPECT_TRUE(tam["cihazlar"][0]["onizleme"].get<std::string>().starts_with("/anlik.jpg?bilet="));
    EXPECT_EQ(gonder("GET", "/api/cihazlar", nullptr)->durum, 401);
    // Nor does the guest's ticket open a picture itself.
    for (const char* yol : {"/anlik.jpg", "/stream.mjpg", "/dis.jpg"})
        EXPECT_EQ(gonder("GET", biletli(yol, mert), nullptr)->durum, 401) << yol;
}

// A guest puts only its own presentation on a screen, and only where the
// screen agrees: this PC's own window asks too, and nothing is stopped.
TEST_F(MisafirErisimi, YansitmaYalnizKendiSunumuVeOnayla) {
    ekran("tv1");
    ekran(pencere());
    const Json ayse = misafir("misafir-ayse", "Ayse"), mert = misafir("misafir-mert", "Mert");
    auto yansit = [&](const Json& govde) { return gonder("POST", biletli("/api/yansit", ayse), govde); };
    const Json yetkisiz{{"hata", "yetkisiz"}};

    const struct {
        const char* ne;
        Json govde;
    } yasak[] = {
        {"another guest as the source", {{"hedefler", {"tv1"}}, {"kaynak", "misafir-mert"}}},
        {"this PC as the source", {{"hedefler", {"tv1"}}, {"kaynak", ortam.kendi().id()}}},
        {"a stop", {{"hedefler", {"tv1"}}}},
        {"a stop of this PC's window", {{"hedefler", {ortam.kendi().id()}}, {"kaynak", ""}}},
    };
    for (const auto& d : yasak) {
        auto y = yansit(d.govde);
        ASSERT_TRUE(y) << d.ne;
        EXPECT_EQ(y->durum, 403) << d.ne;
        EXPECT_EQ(y->json(), yetkisiz) << d.ne;
    }

    // Its own presentation asks each screen, this PC's window included.
    auto y = yansit({{"hedefler", {"tv1", ortam.kendi().id()}}, {"kaynak", "misafir-ayse"}});
    ASSERT_EQ(y->durum, 200);
    const Json sonuclar = y->json()["sonuclar"];
    ASSERT_EQ(sonuclar.size(), 2u);
    for (const auto& s : sonuclar) EXPECT_EQ(s["mesaj"], "Onay bekleniyor") << s.dump();
    for (const std::string& id : {std::string("tv1"), pencere()}) {
        const Json atama = gonder("GET", "/api/atama?id=" + id + "&surum=0", nullptr, oturum())->json();
        EXPECT_TRUE(atama["kaynak"].is_null()) << id << ": nothing is shown before the screen agrees";
        EXPECT_EQ(atama["istek"]["kaynak"], "misafir-ayse") << id;
        EXPECT_EQ(atama["istek"]["isteyen"], "Misafir 127.0.0.1") << id;
    }
    EXPECT_TRUE(ortam.pencereler().empty());

    // A session mirrors to this PC's window at once, as before.
    y = gonder("POST", "/api/yansit", {{"hedefler", {ortam.kendi().id()}}, {"kaynak", "misafir-mert"}}, oturum());
    EXPECT_EQ(y->json()["sonuclar"][0]["mesaj"], "Yansitildi");
    (void)mert;
}
