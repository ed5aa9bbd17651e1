// Two machines pair through the endpoints: the panel of one starts, the
// person at the other compares the code and approves.
#include "ag/el_sikisma.h"
#include "ag/el_sikismalar.h"
#include "ag/esler.h"
#include "ag/katilim.h"
#include "istasyon/denetim.h"
#include "uygulama/secenekler.h"
#include "../web/web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

std::optional<HamYanit> post(WebOrtami& o, const std::string& hedef, const Json& govde, bool oturum = true) {
    Basliklar b;
    if (oturum) b.push_back({"Cookie", o.cerez()});
    return o.gonder(istek_metni("POST", hedef, b, json::api(govde)));
}

struct IkiMakine : ::testing::Test {
    WebOrtami a, b;

    // A's panel starts a pairing with B; B's approval list shows it.
    Json baslat() {
        auto y = post(a, "/api/es/baslat", {{"adres", b.adres()}});
        EXPECT_TRUE(y && y->durum == 200) << (y ? y->govde : "");
        return y ? y->json() : Json();
    }
    Json bekle(const std::string& id) { return post(a, "/api/es/bekle", {{"id", id}})->json(); }
    std::string bekleyen_id() {
        auto l = b.istekler().bekleyenler();
        return l.empty() ? "" : l.front().id;
    }
    void karar(bool onay) {
        auto y = post(b, "/api/eslesme/karar", {{"id", bekleyen_id()}, {"onay", onay}});
        ASSERT_EQ(y->durum, 200) << y->govde;
    }
};

}  // namespace

TEST_F(IkiMakine, AyniKodIkiTaraftaOnaylaninceIkisiAyniSirriTutar) {
    const Json bas = baslat();
    EXPECT_EQ(bas["tamam"], true);
    EXPECT_EQ(bas["adres"], b.adres());
    const auto bekleyen = b.istekler().bekleyenler();
    ASSERT_EQ(bekleyen.size(), 1u);
    EXPECT_EQ(bekleyen[0].tur, "makine");
    EXPECT_EQ(bekleyen[0].kod, bas["kod"]);  // the code a person compares on both screens
    EXPECT_EQ(bekleyen[0].ip, "127.0.0.1");

    // Until the person decides, the panel keeps asking.
    EXPECT_EQ(post(b, "/api/es/durum", {{"id", bas["id"]}, {"sure", 0}}, false)->json()["durum"], "bekliyor");
    karar(true);
    EXPECT_EQ(bekle(bas["id"]), (Json{{"tamam", true}, {"durum", "onaylandi"}, {"ad", "Sinif PC"}}));

    const auto a_da = a.uygulama().esler().al(b.kendi().id());
    const auto b_de = b.uygulama().esler().al(a.kendi().id());
    ASSERT_TRUE(a_da && b_de);
    EXPECT_EQ(a_da->gizli, b_de->gizli);
    EXPECT_EQ(a_da->gizli.size(), 43u);
    EXPECT_EQ(a_da->port, b.port());
    EXPECT_EQ(b_de->port, a.port());
    EXPECT_EQ(a_da->ip, "127.0.0.1");

    // The list never shows a secret; the handshake is over for good.
    auto liste = a.gonder(istek_metni("GET", "/api/esler", {{"Cookie", a.cerez()}}))->json();
    ASSERT_EQ(liste["makineler"].size(), 1u);
    EXPECT_EQ(liste["makineler"][0]["id"], b.kendi().id());
    EXPECT_FALSE(liste["makineler"][0].contains("gizli"));
    EXPECT_EQ(post(a, "/api/es/bekle", {{"id", bas["id"]}})->json()["mesaj"],
              "Bu eşleştirme isteği artık geçerli değil");
}

TEST_F(IkiMakine, YenidenEslesmeYeniSirVerirEskisiGecmez) {
    const Json ilk_bas = baslat();
    karar(true);
    ASSERT_EQ(bekle(ilk_bas["id"])["durum"], "onaylandi");
    const std::string ilk = b.uygulama().esler().al(a.kendi().id())->gizli;

    // Whoever names a paired machine's id gets a new secret, never the one in the book.
    const Json bas = baslat();
    karar(true);
    EXPECT_EQ(bekle(bas["id"])["durum"], "onaylandi");
    const std::string yeni = b.uygulama().esler().al(a.kendi().id())->gizli;
    EXPECT_NE(yeni, ilk);
    EXPECT_EQ(a.uygulama().esler().al(b.kendi().id())->gizli, yeni);
    const auto gizliler = b.uygulama().esler().gizliler();
    EXPECT_EQ(std::count(gizliler.begin(), gizliler.end(), ilk), 0);
}

TEST_F(IkiMakine, RedHicbirSeyKaydetmez) {
    const Json bas = baslat();
    karar(false);
    EXPECT_EQ(bekle(bas["id"]), (Json{{"tamam", true}, {"durum", "reddedildi"}, {"ad", ""}}));
    EXPECT_FALSE(a.uygulama().esler().var_mi(b.kendi().id()));
    EXPECT_FALSE(b.uygulama().esler().var_mi(a.kendi().id()));
    // The refused handshake is gone on the requester's side too.
    EXPECT_EQ(post(a, "/api/es/bekle", {{"id", bas["id"]}})->durum, 502);
}

TEST_F(IkiMakine, KaldirmaTekTaraflidir) {
    const Json bas = baslat();
    karar(true);
    bekle(bas["id"]);
    EXPECT_EQ(post(b, "/api/es/kaldir", {{"id", a.kendi().id()}})->json(),
              (Json{{"tamam", true}, {"mesaj", "Eşleşme kaldırıldı"}}));
    EXPECT_EQ(post(b, "/api/es/kaldir", {{"id", a.kendi().id()}})->json(),
              (Json{{"tamam", false}, {"mesaj", "Bu makine listede yok"}}));
    EXPECT_TRUE(a.uygulama().esler().var_mi(b.kendi().id()));
}

TEST(EsUclari, YabancininBozukIstegiHicbirSeyEklemez) {
    WebOrtami o;
    const std::string ac = cift_uret().ac;
    const std::string sifir_noktasi = b64(std::string(32, '\0'));  // gives the all-zero shared value
    const struct {
        Json govde;
        int durum;
        std::string mesaj;
    } durumlar[] = {
        {Json::array({1, 2}), 400, "gecersiz kimlik"},
        {{{"id", ""}, {"ac", ac}}, 400, "gecersiz kimlik"},
        {{{"id", "a b"}, {"ac", ac}}, 400, "gecersiz kimlik"},
        {{{"id", std::string(65, 'a')}, {"ac", ac}}, 400, "gecersiz kimlik"},
        {{{"id", "abc123"}, {"port", "abc"}, {"ac", ac}}, 400, "gecersiz port"},
        {{{"id", "abc123"}, {"port", 70000}, {"ac", ac}}, 400, "gecersiz port"},
        {{{"id", "abc123"}, {"port", -1}, {"ac", ac}}, 400, "gecersiz port"},
        {{{"id", "abc123"}, {"port", 1.5}, {"ac", ac}}, 400, "gecersiz port"},
        {{{"id", "abc123"}}, 400, "Karşı taraftan geçersiz anahtar geldi"},
        {{{"id", "abc123"}, {"ac", ac.substr(1)}}, 400, "Karşı taraftan geçersiz anahtar geldi"},
        {{{"id", "abc123"}, {"ac", sifir_noktasi}}, 400, "Karşı taraftan geçersiz anahtar geldi"},
        {{{"id", "abc123"}, {"ac", std::string(5000, 'A')}}, 400, "Karşı taraftan geçersiz anahtar geldi"},
    };
    for (const auto& d : durumlar) {
        auto y = post(o, "/api/es/iste", d.govde, false);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->durum, d.durum) << d.govde.dump();
        EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", d.mesaj}})) << d.govde.dump();
    }
    EXPECT_TRUE(o.istekler().bekleyenler().empty());

    // A good request: the name is cut, blanks and "=" around the key are read the same.
    auto y = post(o, "/api/es/iste",
                  {{"id", " abc123 "}, {"ad", "  " + std::string(60, 'x')}, {"port", "8425"}, {"ac", " " + ac + "= "}},
                  false);
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["ac"].get<std::string>().size(), 43u);
    auto l = o.istekler().bekleyenler();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].ad, std::string(40, 'x'));
    // The device flow's poll does not answer for a machine request.
    EXPECT_EQ(post(o, "/api/eslesme/durum", {{"id", y->json()["id"]}, {"sure", 0}}, false)->json(),
              (Json{{"durum", "dustu"}}));
}

TEST(EsUclari, BaslatmaHatalariPanelineMetinOlarakDoner) {
    WebOrtami o;
    // A machine of an older version knows no pairing route.
    WebOrtami eski([](web::Yollar& y) {
        y.isleyici_koy("POST", "/api/es/iste", [](web::Istek& r, const Json&) { r._json(Json::object(), 404); });
    });
    const int kapali_port = test::bos_tcp_portu();
    const struct {
        std::string adres;
        int durum;
        std::string mesaj;  // prefix
    } durumlar[] = {
        {"bu bir adres degil", 400, "Geçerli bir adres yazın"},
        {"", 400, "Geçerli bir adres yazın"},
        {eski.adres(), 502, "Karşı bilgisayarda eski bir sürüm var; önce onu güncelleyin"},
        {"127.0.0.1:" + std::to_string(kapali_port), 502, "Karşı bilgisayara ulaşılamadı ("},
    };
    for (const auto& d : durumlar) {
        auto y = post(o, "/api/es/baslat", {{"adres", d.adres}});
        ASSERT_TRUE(y);
        EXPECT_EQ(y->durum, d.durum) << d.adres;
        EXPECT_EQ(y->json()["mesaj"].get<std::string>().rfind(d.mesaj, 0), 0u) << y->govde;
    }
    // Starting a pairing takes a real session even when the panel is open to all.
    o.ayarlar().guvenlik("acik");
    EXPECT_EQ(post(o, "/api/es/baslat", {{"adres", eski.adres()}}, false)->durum, 401);
}

TEST_F(IkiMakine, KatilimKoduOnaysizEslestirirBittigindeReddeder) {
    const std::string kod = a.uygulama().katilim().uret(Json(600), Json(1))["kod"];
    std::vector<std::string> satirlar;
    const Gunluk yaz = [&](const std::string& s) { satirlar.push_back(s); };

    // Typed in lower case without dashes: the same code.
    std::string yazilan;
    for (char c : kod)
        if (c != '-') yazilan += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(katilimi_calistir(b.uygulama().el_sikismalar(), yazilan + "@" + a.adres(), 8420, yaz))
        << (satirlar.empty() ? "" : satirlar.back());
    EXPECT_EQ(satirlar.back(), "  + Katilim tamam: Sinif PC ile eslesildi");
    const auto a_da = a.uygulama().esler().al(b.kendi().id());
    ASSERT_TRUE(a_da);
    EXPECT_EQ(a_da->gizli, b.uygulama().esler().al(a.kendi().id())->gizli);
    EXPECT_TRUE(a.istekler().bekleyenler().empty());  // nobody was asked
    const auto g = a.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  + Katilim kodu ile eslesildi: Sinif PC (127.0.0.1)"), g.end());
    const Json olay = a.uygulama().denetim()->son(5, {"eslesme"});
    ASSERT_EQ(olay.size(), 1u);
    EXPECT_EQ(olay[0], (Json{{"z", olay[0]["z"]}, {"tur", "eslesme"}, {"ad", "Sinif PC"}, {"kim", "127.0.0.1"},
                             {"sebep", "katilim_kodu"}}));

    // The one use is spent: the next machine is refused, and nothing waits in A's table.
    WebOrtami c;
    EXPECT_FALSE(katilimi_calistir(c.uygulama().el_sikismalar(), kod + "@" + a.adres(), 8420, yaz));
    EXPECT_EQ(satirlar.back(), "  ! Katilim basarisiz (Karşı bilgisayar isteği reddetti (403))");
    EXPECT_FALSE(a.uygulama().esler().var_mi(c.kendi().id()));
    EXPECT_FALSE(c.uygulama().esler().var_mi(a.kendi().id()));
    EXPECT_TRUE(a.istekler().bekleyenler().empty());
    // A wrong code, over and over, never fills the table for the others.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(post(a, "/api/es/iste", {{"id", "yabanci1"}, {"ac", cift_uret().ac}, {"katilim", "YANLIS"}}, false)->durum,
                  403);
    EXPECT_EQ(post(a, "/api/es/iste", {{"id", "yabanci1"}, {"ac", cift_uret().ac}}, false)->durum, 200);
    EXPECT_EQ(a.uygulama().denetim()->say({"eslesme"}), 1u);  // refusals record nothing
}
