// The meeting routes as participants of one room, a participant of another
// room and a stranger use them: each ticket acts only as the participant it
// was issued with, a removal keeps the removed one out, and a join never
// takes an id whose mailbox box somebody else holds.
#include "isbirligi/sohbet.h"
#include "medya/misafirler.h"
#include "medya/sinyal.h"
#include "web/yetki.h"
#include "../web/web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

struct ToplantiUcTest : ::testing::Test {
    WebOrtami ortam;

    // A request from the loopback address `kaynak` (another machine), with
    // the ticket `bilet` in the query when one is given.
    HamYanit iste(const char* yontem, std::string hedef, const Json& govde, const std::string& bilet = {},
                  const char* kaynak = "127.0.0.1", std::vector<std::pair<std::string, std::string>> b = {}) {
        if (!bilet.empty()) hedef += (hedef.find('?') == std::string::npos ? "?bilet=" : "&bilet=") + bilet;
        const std::string govde_metni = govde.is_null() ? "" : json::api(govde);
        auto y = HamIstemci(ortam.port(), kaynak).gonder(istek_metni(yontem, hedef, std::move(b), govde_metni));
        EXPECT_TRUE(y) << hedef;
        return y.value_or(HamYanit{});
    }
    struct Katilan {
        std::string id, bilet;
    };
    Katilan katil(const Json& govde, const char* kaynak = "127.0.0.1") {
        const Json j = iste("POST", "/api/toplanti/katil", govde, {}, kaynak).json();
        EXPECT_EQ(j["tamam"], true) << j.dump();
        return {j["ben"]["id"].get<std::string>(), j["bilet"].get<std::string>()};
    }
    Json liste(const std::string& oda) {
        return iste("GET", "/api/toplanti?oda=" + oda + "&surum=0", nullptr, {}, "127.0.0.1",
                    {{"Cookie", ortam.cerez()}})
            .json();
    }
    medya::Sinyal& sinyal() { return ortam.uygulama().sinyal(); }
    std::string sahibi(const std::string& bilet) { return medya::Sinyal::bilet_sahibi(bilet); }
};

const Json YETKISIZ{{"hata", "yetkisiz"}};

}  // namespace

// Another room's participant, a participant of the same room and a screen's
// ticket try the owner's actions, leaving, heartbeats and chat in the
// teacher's name: all refused, and the room, the chat and the teacher's box
// stay as they were. Without a credential nothing is reached at all.
TEST_F(ToplantiUcTest, BaskasininAdinaIslemReddedilirHicbirSeyDegismez) {
    const auto ogretmen = katil({{"oda", "sinif"}, {"ad", "Öğretmen"}, {"id", "ogretmen"}});
    ortam.saat.ilerlet(1);
    const auto ali = katil({{"oda", "sinif"}, {"ad", "Ali"}});
    const auto yabanci = katil({{"oda", "baska"}, {"ad", "Yabancı"}}, "127.0.0.2");
    sinyal().yolla("ogretmen", Json{{"kimden", ali.id}, {"tur", "teklif"}});
    const Json once = liste("sinif");

    const std::pair<const char*, Json> istekler[] = {
        {"/api/toplanti/yonet", {{"oda", "sinif"}, {"id", "ogretmen"}, {"islem", "cikar"}, {"hedef", ali.id}}},
        {"/api/toplanti/yonet", {{"oda", "sinif"}, {"id", "ogretmen"}, {"islem", "sustur"}, {"hedef", ali.id}}},
        {"/api/toplanti/yonet", {{"oda", "sinif"}, {"id", "ogretmen"}, {"islem", "hepsini_sustur"}}},
        {"/api/toplanti/nabiz", {{"oda", "sinif"}, {"id", "ogretmen"}, {"durum", {{"el", true}, {"ad", "X"}}}}},
        {"/api/toplanti/ayril", {{"oda", "sinif"}, {"id", "ogretmen"}}},
        {"/api/sohbet", {{"metin", "Ödev yok"}, {"kim", "Öğretmen"}, {"oda", "sinif"}, {"kimlik", "ogretmen"}}},
    };
    const std::string kayit = guvenlik::bilet_uret(ortam.anahtar(), "kayit", ortam.saat);
    for (const auto& [yol, govde] : istekler) {
        for (const auto& [kim, bilet] : {std::pair{"yabanci", yabanci.bilet}, std::pair{"ali", ali.bilet},
                                         std::pair{"kayit", kayit}}) {
            if (std::string(yol) == "/api/sohbet" && std::string(kim) == "kayit") continue;  // below
            const auto y = iste("POST", yol, govde, bilet, "127.0.0.2");
            EXPECT_EQ(y.durum, 403) << kim << " " << yol << " " << govde.dump();
            EXPECT_EQ(y.json(), YETKISIZ) << kim << " " << yol;
        }
        EXPECT_EQ(iste("POST", yol, govde).durum, 401) << yol;
    }
    EXPECT_EQ(liste("sinif"), once);
    EXPECT_TRUE(ortam.uygulama().sohbet()->bekle("sinif", 0, 0).mesajlar.empty());
    EXPECT_EQ(sinyal().sahiplen("ogretmen", sahibi(ogretmen.bilet)), medya::Sinyal::Kullanim::tamam);
    EXPECT_EQ(sinyal().bekle("ogretmen", 0, 0).mesajlar.size(), 1u);

    // Each in its own name: a participant that is not the owner gets the
    // owner's refusal, and its chat carries its own name whatever it says.
    EXPECT_EQ(iste("POST", "/api/toplanti/yonet", {{"oda", "sinif"}, {"id", ali.id}, {"islem", "cikar"}, {"hedef", "ogretmen"}},
                   ali.bilet)
                  .json(),
              (Json{{"tamam", false}, {"mesaj", "Bu işlem için toplantıyı kuran kişi olmalısınız"}}));
    auto y = iste("POST", "/api/sohbet", {{"metin", "Selam"}, {"kim", "Öğretmen"}, {"oda", "sinif"}, {"kimlik", ali.id}},
                  ali.bilet);
    ASSERT_EQ(y.durum, 200);
    EXPECT_EQ(y.json()["mesaj"]["kim"], "Ali");
    EXPECT_EQ(y.json()["mesaj"]["kimlik"], ali.id);
    y = iste("POST", "/api/sohbet", {{"metin", "Selam"}, {"oda", "sinif"}}, yabanci.bilet);
    EXPECT_EQ(y.durum, 403);  // a participant speaks only in its own meeting's room
    EXPECT_EQ(iste("POST", "/api/sohbet", {{"metin", "Selam"}}, ali.bilet).durum, 403);

    // The owner's own actions work.
    EXPECT_EQ(iste("POST", "/api/toplanti/yonet", {{"oda", "sinif"}, {"id", "ogretmen"}, {"islem", "sustur"}, {"hedef", ali.id}},
                   ogretmen.bilet)
                  .json(),
              (Json{{"tamam", true}, {"mesaj", ""}}));
    EXPECT_EQ(iste("POST", "/api/toplanti/nabiz", {{"oda", "sinif"}, {"id", ali.id}, {"durum", {{"sessiz_istendi", false}}}},
                   ali.bilet)
                  .json(),
              (Json{{"tamam", true}}));
    EXPECT_EQ(iste("POST", "/api/toplanti/yonet", {{"oda", "sinif"}, {"id", "ogretmen"}, {"islem", "cikar"}, {"hedef", ali.id}},
                   ogretmen.bilet)
                  .json(),
              (Json{{"tamam", true}, {"mesaj", ""}}));
    EXPECT_EQ(liste("sinif")["katilimcilar"].size(), 1u);
    EXPECT_EQ(iste("POST", "/api/toplanti/ayril", {{"oda", "sinif"}, {"id", "ogretmen"}}, ogretmen.bilet).json(),
              (Json{{"tamam", true}}));
    EXPECT_EQ(sinyal().bekle("ogretmen", 0, 0).mesajlar.size(), 0u);  // its box went with it
}

// A meeting ticket reads the participant list of its own room only.
TEST_F(ToplantiUcTest, KatilimciListesiYalnizKendiOdasinin) {
    const auto ali = katil({{"oda", "sinif"}, {"ad", "Ali"}});
    const auto yabanci = katil({{"oda", "baska"}});
    EXPECT_EQ(iste("GET", "/api/toplanti?oda=sinif&surum=0", nullptr, ali.bilet).json()["katilimcilar"].size(), 1u);
    auto y = iste("GET", "/api/toplanti?oda=sinif&surum=0", nullptr, yabanci.bilet);
    EXPECT_EQ(y.durum, 403);
    EXPECT_EQ(y.json(), YETKISIZ);
    EXPECT_EQ(iste("GET", "/api/toplanti?oda=sinif&surum=0", nullptr).durum, 401);
    const std::string kayit = guvenlik::bilet_uret(ortam.anahtar(), "kayit", ortam.saat);
    EXPECT_EQ(iste("GET", "/api/toplanti?oda=sinif&surum=0", nullptr, kayit).durum, 200);
}

// A removed participant stays out for 60 s: with a new id from its
// address, and with its old ticket from another address. Somebody else
// joins; after the minute the removed one does too.
TEST_F(ToplantiUcTest, CikarilanYeniKimlikleYaDaEskiBiletleGiremez) {
    const auto ogretmen = katil({{"oda", "sinif"}, {"id", "ogretmen"}});
    const auto ali = katil({{"oda", "sinif"}, {"id", "ali"}}, "127.0.0.2");
    ASSERT_EQ(iste("POST", "/api/toplanti/yonet", {{"oda", "sinif"}, {"id", "ogretmen"}, {"islem", "cikar"}, {"hedef", "ali"}},
                   ogretmen.bilet)
                  .json()["tamam"],
              true);
    ortam.saat.ilerlet(0.5);
    const std::pair<Json, const char*> denemeler[] = {
        {{{"oda", "sinif"}, {"id", "ali-2"}}, "127.0.0.2"},
        {{{"oda", "sinif"}}, "127.0.0.2"},
        {{{"oda", "sinif"}, {"id", "ali-3"}, {"bilet", ali.bilet}}, "127.0.0.3"},
        {{{"oda", "sinif"}, {"id", "ali"}, {"bilet", ali.bilet}}, "127.0.0.3"},
    };
    for (const auto& [govde, kaynak] : denemeler) {
        const auto y = iste("POST", "/api/toplanti/katil", govde, {}, kaynak);
        EXPECT_EQ(y.durum, 409) << govde.dump() << " " << kaynak;
        EXPECT_EQ(y.json(), (Json{{"tamam", false},
                                  {"mesaj", "Toplantıdan çıkarıldınız. 59 saniye sonra yeniden girebilirsiniz."}}))
            << govde.dump();
    }
    // Its old ticket no longer acts in the room either.
    EXPECT_EQ(iste("POST", "/api/sohbet", {{"metin", "geri"}, {"oda", "sinif"}}, ali.bilet).durum, 403);
    EXPECT_EQ(iste("POST", "/api/toplanti/nabiz", {{"oda", "sinif"}, {"id", "ali"}}, ali.bilet).json(), (Json{{"tamam", false}}));
    katil({{"oda", "sinif"}, {"id", "veli"}}, "127.0.0.4");
    ortam.saat.ilerlet(60);
    EXPECT_EQ(iste("POST", "/api/toplanti/katil", {{"oda", "sinif"}, {"id", "ali-2"}}, {}, "127.0.0.2").durum, 200);
}

// An id whose box somebody holds is never handed to a newcomer, also from
// the holder's own address: a participant's (in the room or gone from it),
// a guest's, a viewer's, this PC's and its own screen's (whose box may not
// exist yet). The newcomer gets a fresh id and the holder keeps its box;
// the page that reloads with its ticket keeps its id.
TEST_F(ToplantiUcTest, KutusuSahipliKimlikYeniGelenindirOlmaz) {
    const auto ogrenci = katil({{"oda", "sinif"}, {"id", "ogrenci-1"}, {"ad", "Ali"}});
    const auto zaman_asimi = katil({{"oda", "sinif"}, {"id", "gitti-1"}});
    sinyal().yolla("ogrenci-1", Json{{"tur", "teklif"}});
    const std::string misafir = iste("POST", "/api/misafir", {{"id", "misafir-1"}}).json()["id"];
    ASSERT_EQ(misafir, "misafir-1");
    // A watch page asks this PC's broadcaster for an offer.
    ASSERT_EQ(iste("POST", "/api/sinyal", {{"hedef", ortam.kendi().id()}, {"kimden", "izleyici-1"}, {"tur", "katil"}}, {},
                   "127.0.0.1", {{"Cookie", ortam.cerez()}})
                  .durum,
              200);
    // gitti-1's page stops; its record goes, its box stays its own.
    ortam.saat.ilerlet(8);
    iste("POST", "/api/toplanti/nabiz", {{"oda", "sinif"}, {"id", "ogrenci-1"}}, ogrenci.bilet);
    ortam.saat.ilerlet(5);
    ASSERT_EQ(liste("sinif")["katilimcilar"].size(), 1u);

    for (const std::string& id : {std::string("ogrenci-1"), std::string("gitti-1"), misafir, std::string("izleyici-1"),
                                  ortam.kendi().id(), ortam.kendi().id() + "-ekran"}) {
        const auto yeni = katil({{"oda", "sinif"}, {"id", id}, {"bilet", "uydurma"}});
        EXPECT_NE(yeni.id, id);
        EXPECT_TRUE(web::kimlik_gecerli(yeni.id)) << yeni.id;
        if (id != ortam.kendi().id() + "-ekran") {  // no box yet, so nothing to read
            EXPECT_EQ(iste("GET", "/api/sinyal?id=" + id + "&surum=0", nullptr, yeni.bilet).durum, 403) << id;
        }
        EXPECT_EQ(iste("POST", "/api/toplanti/ayril", {{"oda", "sinif"}, {"id", yeni.id}}, yeni.bilet).json(),
                  (Json{{"tamam", true}}));
    }
    const Json kalan = liste("sinif")["katilimcilar"];
    ASSERT_EQ(kalan.size(), 1u);
    EXPECT_EQ(kalan[0]["id"], "ogrenci-1");
    EXPECT_EQ(kalan[0]["ad"], "Ali");
    auto y = iste("GET", "/api/sinyal?id=ogrenci-1&surum=0", nullptr, ogrenci.bilet);
    ASSERT_EQ(y.durum, 200);
    EXPECT_EQ(y.json()["mesajlar"].size(), 1u);
    EXPECT_EQ(sinyal().sahiplen("gitti-1", sahibi(zaman_asimi.bilet)), medya::Sinyal::Kullanim::tamam);

    // The reload: same id, same record, the box with the new ticket; the
    // old ticket is spent.
    const Json j =
        iste("POST", "/api/toplanti/katil", {{"oda", "sinif"}, {"id", "ogrenci-1"}, {"ad", "Ali"}, {"bilet", ogrenci.bilet}})
            .json();
    EXPECT_EQ(j["ben"]["id"], "ogrenci-1");
    EXPECT_EQ(j["ben"]["girdi"], kalan[0]["girdi"]);
    const std::string yeni_bilet = j["bilet"];
    y = iste("GET", "/api/sinyal?id=ogrenci-1&surum=0", nullptr, yeni_bilet);
    EXPECT_EQ(y.durum, 200);
    EXPECT_EQ(y.json()["mesajlar"].size(), 1u);
    EXPECT_EQ(iste("GET", "/api/sinyal?id=ogrenci-1&surum=0", nullptr, ogrenci.bilet).durum, 403);
    EXPECT_EQ(iste("POST", "/api/toplanti/nabiz", {{"oda", "sinif"}, {"id", "ogrenci-1"}}, ogrenci.bilet).durum, 403);
    EXPECT_EQ(iste("POST", "/api/toplanti/nabiz", {{"oda", "sinif"}, {"id", "ogrenci-1"}}, yeni_bilet).json(),
              (Json{{"tamam", true}}));
    // The one that timed out comes back with its ticket under its id.
    EXPECT_EQ(katil({{"oda", "sinif"}, {"id", "gitti-1"}, {"bilet", zaman_asimi.bilet}}).id, "gitti-1");
}
