// The mailbox and guest routes as a browser, a guest and a stranger use them.
#include "ag/esler.h"
#include "guvenlik/guvenlik.h"
#include "medya/misafirler.h"
#include "medya/sinyal.h"
#include "web/yetki.h"
#include "../web/web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

// Runs the mailbox and guest routes against a whole application and checks both the answers and
// what the mailboxes and guest list then hold. post() and get() carry the session cookie unless
// oturum is false; a guest instead passes the ticket from its registration as bilet in the query.
// A message posted for a hedef raises that mailbox's surum, and a poll returns those newer than
// the surum it names. Tests also look into mailboxes through bekle(), where surum 0 shows that
// nothing is stored.
struct SinyalTest : ::testing::Test {
    WebOrtami ortam;

    std::optional<HamYanit> post(const std::string& hedef, const Json& govde, bool oturum = true) {
        std::vector<std::pair<std::string, std::string>> b;
        if (oturum) b.push_back({"Cookie", ortam.cerez()});
        return ortam.gonder(istek_metni("POST", hedef, b, json::api(govde)));
    }
    std::optional<HamYanit> get(const std::string& hedef, bool oturum = true) {
        std::vector<std::pair<std::string, std::string>> b;
        if (oturum) b.push_back({"Cookie", ortam.cerez()});
        return ortam.gonder(istek_metni("GET", hedef, b));
    }
};

}  // namespace

TEST_F(SinyalTest, MesajKutuyaGirerYoklamaOnuVerir) {
    EXPECT_EQ(post("/api/sinyal", {{"hedef", "tv-1"}, {"kimden", "pc"}, {"tur", "teklif"}, {"veri", {{"sdp", "v=0"}}}})->json(),
              (Json{{"tamam", true}}));
    post("/api/sinyal", {{"hedef", "tv-1"}});  // absent members arrive as null
    const Json y = get("/api/sinyal?id=tv-1&surum=0")->json();
    EXPECT_EQ(y, (Json{{"surum", 2},
                       {"mesajlar", Json::array({Json{{"kimden", "pc"}, {"tur", "teklif"}, {"veri", {{"sdp", "v=0"}}}},
                                                 Json{{"kimden", nullptr}, {"tur", nullptr}, {"veri", nullptr}}})}}));
    // surum counts the messages put in: after two it is 2, so asking from 0 yields both and asking
    // from 1 just the second.
    EXPECT_EQ(get("/api/sinyal?id=tv-1&surum=1")->json()["mesajlar"].size(), 1u);
}

TEST_F(SinyalTest, YabancininBozukIstekleriReddedilirKutularDegismez) {
    const struct {
        const char* yontem;
        std::string hedef;
        Json govde;
        int durum;
        Json cevap;
    } durumlar[] = {
        {"GET", "/api/sinyal", nullptr, 400, {{"hata", "gecersiz id"}}},
        {"GET", "/api/sinyal?id=a%20b", nullptr, 400, {{"hata", "gecersiz id"}}},
        {"GET", "/api/sinyal?id=" + std::string(65, 'a'), nullptr, 400, {{"hata", "gecersiz id"}}},
        {"POST", "/api/sinyal", {{"hedef", std::string(65, 'a')}}, 400, {{"hata", "gecersiz hedef"}}},
        {"POST", "/api/sinyal", Json::array({1}), 400, {{"hata", "gecersiz hedef"}}},
        {"POST", "/api/sinyal", {{"hedef", "tv"}, {"makine", "bilinmeyen"}}, 400, {{"hata", "gecersiz makine"}}},
        {"GET", "/api/sinyal?id=tv&makine=../x", nullptr, 400, {{"hata", "gecersiz makine"}}},
        {"POST", "/api/misafir", {{"ad", "Ali"}}, 400, {{"hata", "gecersiz id"}}},
        {"POST", "/api/misafir", {{"id", "a/b"}}, 400, {{"hata", "gecersiz id"}}},
    };
    for (const auto& d : durumlar) {
        // Both helpers send the session cookie by default, so a 400 comes from checking the values
        // and not from a missing login.
        auto y = std::string(d.yontem) == "GET" ? get(d.hedef) : post(d.hedef, d.govde);
        ASSERT_TRUE(y) << d.hedef;
        EXPECT_EQ(y->durum, d.durum) << d.hedef << " " << d.govde.dump();
        EXPECT_EQ(y->json(), d.cevap) << d.hedef << " " << d.govde.dump();
    }
    // A paired machine is named, but there is no relay to carry it.
    ortam.uygulama().esler().ekle("uzakpc", "Uzak", "10.9.9.9", 8420, "gizli");
    auto y = post("/api/sinyal", {{"hedef", "tv"}, {"makine", "uzakpc"}});
    EXPECT_EQ(y->durum, 503);
    EXPECT_EQ(y->json(), (Json{{"hata", "aktarici kapali"}}));

    // A message too large for a mailbox is not read, let alone stored.
    y = post("/api/sinyal", {{"hedef", "tv"}, {"veri", std::string(70000, 'x')}});
    EXPECT_EQ(y->durum, 400);
    // Box tv was also the target of the two posts with a makine, so surum 0 shows that a message
    // meant for another machine does not fall back into a local box.
    EXPECT_EQ(ortam.uygulama().sinyal().bekle("tv", 0, 0).surum, 0);
    EXPECT_TRUE(ortam.uygulama().misafirler().canli().empty());
}

TEST_F(SinyalTest, MisafirBiletleSinyallesirYoklamaIleCanliKalir) {
    // Without any credential the mailbox is closed.
    EXPECT_EQ(get("/api/sinyal?id=tv&surum=0", false)->durum, 401);

    auto y = post("/api/misafir", {{"id", "misafir-1"}, {"ad", " Ayşe "}}, false);
    ASSERT_EQ(y->durum, 200) << y->govde;
    const Json kayit = y->json();
    EXPECT_EQ(kayit["ad"], "Ayşe");
    EXPECT_EQ(kayit["ip"], "127.0.0.1");
    const std::string bilet = kayit["bilet"];
    EXPECT_EQ(ortam.gonder(istek_metni("POST", "/api/sinyal?bilet=" + bilet, {},
                                       json::api({{"hedef", "misafir-1"}, {"kimden", "misafir-1"}, {"tur", "katil"}})))
                  ->durum,
              200);

    // The guest is a source in the device list.
    bool listede = false;
    for (const auto& k : ortam.ag().cihazlar(true))
        if (k["tip"] == "misafir" && k["id"] == "misafir-1") listede = k["ad"] == "Ayşe";
    EXPECT_TRUE(listede);

    // Its open poll keeps it alive beyond 45 s of no registration.
    ortam.saat.ilerlet(40);
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/sinyal?id=misafir-1&surum=0&bilet=" + bilet))->durum, 200);
    ortam.saat.ilerlet(40);
    EXPECT_EQ(ortam.uygulama().misafirler().canli().size(), 1u);

    EXPECT_EQ(post("/api/misafir/ayril", {{"id", "misafir-1"}})->json(), (Json{{"tamam", true}}));
    EXPECT_EQ(post("/api/misafir/ayril", {{"id", "misafir-1"}})->json(), (Json{{"tamam", false}}));
    EXPECT_TRUE(ortam.uygulama().sinyal().bekle("misafir-1", 0, 0).mesajlar.empty());  // its mailbox was emptied
}

TEST_F(SinyalTest, BuMakineninKutusunaYalnizIzleyebilenlerYazarKimseOkuyamaz) {
    const std::string pc = ortam.kendi().id();
    auto y = post("/api/misafir", {{"id", "misafir-2"}}, false);
    const std::string misafir = y->json()["bilet"];
    const std::string kayit = guvenlik::bilet_uret(ortam.ayarlar().ag_anahtari(), "kayit", ortam.saat);
    const Json katil{{"hedef", pc}, {"kimden", "misafir-2"}, {"tur", "katil"}};
    auto bilet_ile = [&](const std::string& yontem, const std::string& yol, const std::string& bilet, const Json& g) {
        const char ayrac = yol.find('?') == std::string::npos ? '?' : '&';
        return ortam.gonder(istek_metni(yontem, yol + ayrac + "bilet=" + bilet, {}, g.is_null() ? "" : json::api(g)));
    };

    // A guest ticket is handed to anybody: it must not ask for this PC's screen.
    y = bilet_ile("POST", "/api/sinyal", misafir, katil);
    EXPECT_EQ(y->durum, 403);
    EXPECT_EQ(y->json(), (Json{{"hata", "yetkisiz"}}));
    EXPECT_EQ(ortam.uygulama().sinyal().bekle(pc, 0, 0).surum, 0);
    // Other boxes stay open to it, in its own name.
    EXPECT_EQ(bilet_ile("POST", "/api/sinyal", misafir, {{"hedef", "tv-1"}, {"kimden", "misafir-2"}, {"tur", "aday"}})->durum,
              200);

    // A screen's registration ticket and a session may.
    EXPECT_EQ(bilet_ile("POST", "/api/sinyal", kayit, katil)->durum, 200);
    EXPECT_EQ(post("/api/sinyal", katil)->durum, 200);
    EXPECT_EQ(ortam.uygulama().sinyal().bekle(pc, 0, 0).surum, 2);

    // Nobody reads the broadcaster's box over HTTP, not even a session.
    for (const auto& cevap : {get("/api/sinyal?id=" + pc + "&surum=0"),
                              bilet_ile("GET", "/api/sinyal?id=" + pc + "&surum=0", misafir, nullptr)}) {
        EXPECT_EQ(cevap->durum, 403);
        EXPECT_EQ(cevap->json(), (Json{{"hata", "yetkisiz"}}));
    }
}

// Guest and meeting tickets are handed to anybody, and ids are in the device
// list: a ticket may use only the boxes of its own ids. It cannot read a
// viewer's messages, send in another's name or take another guest away; a
// screen's box, first used with a session or a screen's ticket, is closed to
// it too. A page that registers again with its old id gets its box back.
TEST_F(SinyalTest, BiletYalnizKendiKutusunuKullanirBaskasininAdinaYazamaz) {
    auto kaydol = [&](const std::string& id) -> std::string { return post("/api/misafir", {{"id", id}}, false)->json()["bilet"]; };
    // Both in the same second: their tickets must still differ.
    const std::string ayse = kaydol("ayse"), mert = kaydol("mert");
    ASSERT_NE(ayse, mert);
    auto bilet_ile = [&](const std::string& yontem, const std::string& yol, const std::string& bilet, const Json& g) {
        const char ayrac = yol.find('?') == std::string::npos ? '?' : '&';
        return ortam.gonder(istek_metni(yontem, yol + ayrac + "bilet=" + bilet, {}, g.is_null() ? "" : json::api(g)));
    };
    // A signed-in screen joins the guest's presentation.
    ASSERT_EQ(post("/api/sinyal", {{"hedef", "ayse"}, {"kimden", "ekran-1"}, {"tur", "katil"}})->durum, 200);

    const struct {
        const char* ne;
        std::string yontem, yol;
        Json govde;
    } yasak[] = {
        {"reading another guest's box", "GET", "/api/sinyal?id=ayse&surum=0", nullptr},
        {"reading a screen's box", "GET", "/api/sinyal?id=ekran-1&surum=0", nullptr},
        {"sending in another guest's name", "POST", "/api/sinyal", {{"hedef", "ekran-1"}, {"kimden", "ayse"}, {"tur", "ayril"}}},
        {"sending in a screen's name", "POST", "/api/sinyal", {{"hedef", "ayse"}, {"kimden", "ekran-1"}, {"tur", "yanit"}}},
        {"sending in nobody's name", "POST", "/api/sinyal", {{"hedef", "ayse"}, {"tur", "yanit"}}},
        {"taking another guest away", "POST", "/api/misafir/ayril", {{"id", "ayse"}}},
    };
    for (const auto& d : yasak) {
        auto y = bilet_ile(d.yontem, d.yol, mert, d.govde);
        ASSERT_TRUE(y) << d.ne;
        EXPECT_EQ(y->durum, 403) << d.ne;
        EXPECT_EQ(y->json(), (Json{{"hata", "yetkisiz"}})) << d.ne;
    }
    EXPECT_EQ(ortam.uygulama().misafirler().canli().size(), 2u);
    EXPECT_EQ(ortam.uygulama().sinyal().bekle("ayse", 0, 0).mesajlar.size(), 1u) << "nothing was added or taken";

    // Its own box, its own name, and leaving itself.
    EXPECT_EQ(bilet_ile("GET", "/api/sinyal?id=ayse&surum=0", ayse, nullptr)->json()["mesajlar"].size(), 1u);
    EXPECT_EQ(bilet_ile("POST", "/api/sinyal", ayse, {{"hedef", "ekran-1"}, {"kimden", "ayse"}, {"tur", "yanit"}})->durum, 200);
    // Registering again with the same id but without ayse's ticket is a
    // newcomer: it gets a fresh id and ayse keeps her box. With her ticket,
    // the page that reloads keeps the id and the box moves to the new ticket.
    const Json baskasi = post("/api/misafir", {{"id", "ayse"}}, false)->json();
    EXPECT_NE(baskasi["id"], "ayse");
    EXPECT_EQ(bilet_ile("GET", "/api/sinyal?id=ayse&surum=0", ayse, nullptr)->durum, 200);
    EXPECT_EQ(bilet_ile("GET", "/api/sinyal?id=ayse&surum=0", baskasi["bilet"], nullptr)->durum, 403);
    const Json yeniden = post("/api/misafir", {{"id", "ayse"}, {"bilet", ayse}}, false)->json();
    EXPECT_EQ(yeniden["id"], "ayse");
    const std::string ayse2 = yeniden["bilet"];
    EXPECT_EQ(bilet_ile("GET", "/api/sinyal?id=ayse&surum=0", ayse, nullptr)->durum, 403);
    EXPECT_EQ(bilet_ile("POST", "/api/misafir/ayril", ayse2, {{"id", "ayse"}})->json(), (Json{{"tamam", true}}));
    EXPECT_EQ(ortam.uygulama().misafirler().canli().size(), 2u);
    // A session may still do all of it.
    EXPECT_EQ(post("/api/misafir/ayril", {{"id", "mert"}})->json(), (Json{{"tamam", true}}));
}

// Ids that are somebody's already never become a stranger's: this PC's own
// (whose box its broadcaster reads), a viewer's or screen's (first used with
// a trusted credential, or holding messages meant for it), a participant's.
// Each newcomer gets a fresh id instead, and the holder's box is untouched.
TEST_F(SinyalTest, BaskasininKimligiyleKayitTazeKimlikAlir) {
    const std::string pc = ortam.kendi().id();
    ASSERT_EQ(post("/api/sinyal", {{"hedef", pc}, {"kimden", "ekran-1"}, {"tur", "katil"}})->durum, 200);  // a screen
    ortam.uygulama().sinyal().yolla("izleyici-1", Json{{"tur", "teklif"}});  // the broadcaster's offer to a viewer
    const Json katilim = post("/api/toplanti/katil", {{"id", "ogrenci-1"}, {"ad", "Ali"}}, false)->json();
    ASSERT_TRUE(katilim["tamam"].get<bool>());
    // A screen registered here whose box nobody used yet, and this PC's own
    // window before it ever opened.
    ASSERT_EQ(post("/api/kayit", {{"id", "tv-yeni"}})->durum, 200);
    const std::string pencere = ortam.ag().yerel_kimlik();
    for (const std::string& id : {pc, std::string("ekran-1"), std::string("izleyici-1"), katilim["ben"]["id"].get<std::string>(),
                                  std::string("tv-yeni"), pencere}) {
        const Json m = post("/api/misafir", {{"id", id}, {"bilet", "uydurma"}}, false)->json();
        ASSERT_TRUE(m.contains("bilet")) << id;
        EXPECT_NE(m["id"], id) << id;
        EXPECT_TRUE(web::kimlik_gecerli(m["id"].get<std::string>())) << id;
    }
    EXPECT_EQ(ortam.uygulama().sinyal().bekle("izleyici-1", 0, 0).mesajlar.size(), 1u);
    // Nor does a guest's ticket read or speak for them.
    const std::string bilet = post("/api/misafir", {{"id", "misafir-x"}}, false)->json()["bilet"];
    for (const std::string& id : {std::string("tv-yeni"), pencere}) {
        auto oku = ortam.gonder(istek_metni("GET", "/api/sinyal?id=" + id + "&surum=0&bilet=" + bilet));
        EXPECT_EQ(oku->durum, 403) << id;
        auto yaz = ortam.gonder(istek_metni("POST", "/api/sinyal?bilet=" + bilet, {},
                                            json::api(Json{{"hedef", "misafir-x"}, {"kimden", id}, {"tur", "yanit"}})));
        EXPECT_EQ(yaz->durum, 403) << id;
    }
}

// Made-up ids from one stranger fill the box bound only for that stranger:
// a guest's box stays, and the stranger is refused once it made the most.
TEST_F(SinyalTest, UydurmaKutularSahipliKutulariAtmaz) {
    const Json ayse = post("/api/misafir", {{"id", "ayse"}}, false)->json();
    const std::string mert = post("/api/misafir", {{"id", "mert"}}, false)->json()["bilet"];
    int reddedilen = 0;
    for (std::size_t i = 0; i < medya::Sinyal::EN_COK_KUTU + 20; ++i) {
        auto y = ortam.gonder(istek_metni("POST", "/api/sinyal?bilet=" + mert, {},
                                          json::api(Json{{"hedef", "uydurma-" + std::to_string(i)}, {"kimden", "mert"}})));
        if (y->durum == 429) {
            EXPECT_EQ(y->json(), (Json{{"hata", "sinyal kutusu siniri"}}));
            ++reddedilen;
        }
    }
    EXPECT_GE(reddedilen, 20);
    EXPECT_LE(ortam.uygulama().sinyal().kutu_sayisi(), medya::Sinyal::EN_COK_KUTU);
    // Nothing was taken to make room: ayse's box is still hers.
    EXPECT_EQ(ortam.uygulama().sinyal().sahiplen("ayse", medya::Sinyal::bilet_sahibi(ayse["bilet"].get<std::string>())),
              medya::Sinyal::Kullanim::tamam);
}
