// The tickets a screen gets for the paired machines, and what such a ticket
// opens where it is used: the real server on 127.0.0.1 with a real pairing
// book.
#include "../web/web_ortak.h"
#include "ag/esler.h"
#include "guvenlik/kripto.h"
#include "web/yetki.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

class EsBiletleri : public ::testing::Test {
protected:
    WebOrtami ortam;

    void SetUp() override {
        ortam.ayarlar().guvenlik("pin");
        // A paired machine whose record is exactly 10.0.0.9:8420.
        ortam.uygulama().esler().ekle("pc9", "Ofis", "10.0.0.9", 8420, "gizli-pc9");
    }

    Basliklar oturum() { return {{"Cookie", ortam.cerez()}}; }
    std::optional<HamYanit> post(const std::string& hedef, const Json& govde, const Basliklar& b = {}) {
        return ortam.gonder(istek_metni("POST", hedef, b, json::api(govde)));
    }
    std::optional<HamYanit> get(const std::string& hedef, const Basliklar& b = {}) {
        return ortam.gonder(istek_metni("GET", hedef, b));
    }
    std::string kendi_id() { return ortam.kendi().id(); }
    // A ticket a paired machine made for screen `ekran` at machine `makine`.
    std::string es_bileti(const std::string& ekran, const std::string& makine) {
        return guvenlik::adli_bilet_uret(WebOrtami::ES_GIZLISI, web::kayit_amaci(makine), ekran,
                                         guvenlik::KAYIT_SURESI, ortam.saat);
    }
};

// Tickets for the paired machines are handed only to a real session, in
// every mode: not to a caller that open mode lets in without one, not to
// this machine's own screen ticket, not to a paired machine's.
TEST_F(EsBiletleri, YalnizcaGercekOturumaVerilir) {
    const std::string kendi_bileti = guvenlik::bilet_uret(ortam.anahtar(), "kayit", ortam.saat);
    struct Durum {
        const char* ne;
        const char* mod;
        std::string sorgu;
        bool cerez;
        bool esler;
    };
    const std::vector<Durum> durumlar = {
        {"open mode, nobody", "acik", "", false, false},
        {"open mode, session", "acik", "", true, true},
        {"PIN mode, session", "pin", "", true, true},
        {"own screen ticket", "pin", "?bilet=" + kendi_bileti, false, false},
        {"paired machine's ticket", "pin", "?bilet=" + es_bileti("tv1", kendi_id()), false, false},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ne);
        ortam.ayarlar().guvenlik(d.mod);
        const Basliklar b = d.cerez ? oturum() : Basliklar{};
        for (auto y : {post("/api/kayit" + d.sorgu, Json{{"id", "tv1"}}, b),
                       get("/api/atama" + (d.sorgu.empty() ? "?id=tv1" : d.sorgu + "&id=tv1") + "&surum=0", b)}) {
            ASSERT_TRUE(y);
            ASSERT_EQ(y->durum, 200) << y->govde;
            const Json esler = y->json()["esler"];
            if (!d.esler) {
                EXPECT_EQ(esler, Json::array());
                continue;
            }
            // One entry, its ticket for this screen at that machine only.
            ASSERT_EQ(esler.size(), 1u);
            EXPECT_EQ(esler[0]["adres"], "10.0.0.9:8420");
            const std::string bilet = esler[0]["bilet"];
            EXPECT_TRUE(guvenlik::jeton_gecerli("gizli-pc9", web::kayit_amaci("pc9"), bilet, ortam.saat));
            EXPECT_EQ(guvenlik::bilet_adi(bilet), "tv1");
            EXPECT_FALSE(guvenlik::jeton_gecerli("gizli-pc9", "kayit", bilet, ortam.saat));
        }
    }
    // PIN mode, nothing at all: no answer to read tickets from.
    ortam.ayarlar().guvenlik("pin");
    EXPECT_EQ(post("/api/kayit", Json{{"id", "tv1"}})->durum, 401);
}

// A paired machine's ticket for screen S at this machine acts for S here
// and for nothing else: not another screen, not another machine, not the
// other routes a plain screen ticket opens.
TEST_F(EsBiletleri, BiletEkranaVeMakineyeBaglidir) {
    ASSERT_TRUE(post("/api/kayit", Json{{"id", "tv2"}}, oturum())->durum == 200);
    ASSERT_TRUE(ortam.kayit().istek_koy("tv2", Json{{"hedef", "tv2"}, {"kaynak", "pc9"}, {"isteyen", "Ofis PC"}}));
    const std::string bilet = es_bileti("tv1", kendi_id());
    const std::string q = "?bilet=" + bilet;

    auto y = post("/api/kayit" + q, Json{{"id", "tv1"}, {"ad", "Salon"}});
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["id"], "tv1");
    EXPECT_EQ(get("/api/atama" + q + "&id=tv1&surum=0")->durum, 200);
    EXPECT_EQ(post("/api/ad" + q, Json{{"id", "tv1"}, {"ad", "Salon 2"}})->json()["tamam"], true);

    const auto reddedildi = [](const std::optional<HamYanit>& r, int durum) { return r && r->durum == durum; };
    // Another screen with the same ticket.
    EXPECT_TRUE(reddedildi(post("/api/kayit" + q, Json{{"id", "tv2"}, {"sahip", "pc9"}, {"sahip_ad", "X"},
                                                         {"kaynak_ad", "Y"}}), 403));
    EXPECT_TRUE(reddedildi(post("/api/kayit" + q, Json{{"id", "tv3"}}), 403));
    EXPECT_TRUE(reddedildi(get("/api/atama" + q + "&id=tv2&surum=0"), 403));
    EXPECT_TRUE(reddedildi(post("/api/ad" + q, Json{{"id", "tv2"}, {"ad", "Ele gecirildi"}}), 403));
    EXPECT_TRUE(reddedildi(post("/api/yayin/karar" + q, Json{{"hedef", "tv2"}, {"onay", false}}), 403));
    EXPECT_FALSE(ortam.kayit().al("tv3"));
    EXPECT_NE(ortam.kayit().al("tv2")->ad, "Ele gecirildi");
    EXPECT_TRUE(ortam.kayit().al("tv2")->istek);
    EXPECT_TRUE(ortam.kayit().al("tv2")->dis_ad.empty());

    // Made for another machine, or with the screen's name changed after
    // signing, or the old plain form under the pair secret, or for a route
    // outside the screen's: refused at the door.
    std::string degismis = bilet;
    const auto bir = degismis.find('.') + 1;
    degismis.replace(bir, degismis.find('.', bir) - bir, kripto::hex("tv2"));
    const std::string eski = guvenlik::bilet_uret(WebOrtami::ES_GIZLISI, "kayit", ortam.saat);
    for (const std::string& b : {es_bileti("tv1", "baska0makine"), degismis, eski}) {
        EXPECT_TRUE(reddedildi(post("/api/kayit?bilet=" + b, Json{{"id", "tv1"}}), 401)) << b;
        EXPECT_TRUE(reddedildi(post("/api/kayit?bilet=" + b, Json{{"id", "tv2"}}), 401)) << b;
    }
    EXPECT_TRUE(reddedildi(get("/api/sinyal" + q + "&id=tv1"), 401));
    EXPECT_TRUE(reddedildi(post("/api/kaynak" + q, Json{{"id", "tv1"}}), 401));

    // It lasts as long as a screen ticket.
    ortam.saat.ilerlet(guvenlik::KAYIT_SURESI + 1);
    EXPECT_TRUE(reddedildi(post("/api/kayit" + q, Json{{"id", "tv1"}}), 401));
}

// The screen's source at the paired machine's address gets a ticket; the
// same address dressed up (a user part, another port) gets none, so no
// ticket made with that pair's secret rides to another host.
TEST_F(EsBiletleri, YalnizcaTamKayitAdresineBiletGider) {
    const std::vector<std::pair<std::string, bool>> durumlar = {
        {"http://10.0.0.9:8420/stream.mjpg", true},
        {"http://10.0.0.9:x@evil.example/stream.mjpg", false},
        {"http://10.0.0.9:8420@evil.example/stream.mjpg", false},
        {"http://evil@10.0.0.9:8420/stream.mjpg", false},
        {"http://10.0.0.9:8421/stream.mjpg", false},
        {"http://10.0.0.9/stream.mjpg", false},
    };
    for (const auto& [adres, biletli] : durumlar) {
        SCOPED_TRACE(adres);
        ASSERT_TRUE(ortam.kayit().kaydet("tel", "Tel", "10.0.0.50"));
        ASSERT_TRUE(ortam.kayit().ata("tel", Json{{"kaynak", "pc9"}, {"url_temel", adres}}));
        auto y = post("/api/kayit", Json{{"id", "tel"}}, oturum());
        ASSERT_TRUE(y);
        const std::string url = y->json()["url"];
        if (!biletli) {
            EXPECT_EQ(url, adres);
            continue;
        }
        ASSERT_TRUE(url.starts_with(adres + "?bilet=")) << url;
        EXPECT_TRUE(guvenlik::jeton_gecerli("gizli-pc9", "akis", url.substr(adres.size() + 7), ortam.saat));
    }
}

}  // namespace
