// Two machines pair through the endpoints: the panel of one starts, the
// person at the other compares the code and approves.
#include "ag/el_sikisma.h"
#include "ag/el_sikismalar.h"
#include "ag/esler.h"
#include "ag/katilim.h"
#include "istasyon/denetim.h"
#include "uygulama/secenekler.h"
#include "../web/web_ortak.h"
#include "el_isteyen.h"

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
    const std::string t = taahhut("abc123", cift_uret().ac, nonce_uret());
    const auto ile = [&](Json j) {
        j["surum"] = ES_SURUMU;
        return j;
    };
    const struct {
        Json govde;
        int durum;
        std::string mesaj;
    } durumlar[] = {
        {ile({{"id", ""}, {"taahhut", t}}), 400, "gecersiz kimlik"},
        {ile({{"id", "a b"}, {"taahhut", t}}), 400, "gecersiz kimlik"},
        {ile({{"id", std::string(65, 'a')}, {"taahhut", t}}), 400, "gecersiz kimlik"},
        {ile({{"id", "abc123"}, {"port", "abc"}, {"taahhut", t}}), 400, "gecersiz port"},
        {ile({{"id", "abc123"}, {"port", 70000}, {"taahhut", t}}), 400, "gecersiz port"},
        {ile({{"id", "abc123"}, {"port", -1}, {"taahhut", t}}), 400, "gecersiz port"},
        {ile({{"id", "abc123"}, {"port", 1.5}, {"taahhut", t}}), 400, "gecersiz port"},
        {ile({{"id", "abc123"}}), 400, "gecersiz taahhut"},
        {ile({{"id", "abc123"}, {"taahhut", t.substr(1)}}), 400, "gecersiz taahhut"},
        {ile({{"id", "abc123"}, {"taahhut", std::string(5000, 'A')}}), 400, "gecersiz taahhut"},
    };
    for (const auto& d : durumlar) {
        auto y = post(o, "/api/es/iste", d.govde, false);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->durum, d.durum) << d.govde.dump();
        EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", d.mesaj}})) << d.govde.dump();
    }

    // The reveal: an unknown handshake, a bad key, a bad nonce. Each is
    // heard once, so every case opens its own handshake.
    const std::string sifir_noktasi = b64(std::string(32, '\0'));  // gives the all-zero shared value
    const struct {
        std::function<void(Json&, ElIsteyen&)> boz;
        std::string mesaj;
    } aciklamalar[] = {
        {[](Json& j, ElIsteyen&) { j["id"] = "baska"; }, ElSikismalar::HATA_GECERSIZ},
        {[](Json& j, ElIsteyen&) { j.erase("id"); }, ElSikismalar::HATA_GECERSIZ},
        {[](Json& j, ElIsteyen&) { j["ac"] = std::string(5000, 'A'); }, HATA_TAAHHUT},
        {[](Json& j, ElIsteyen&) { j["nonce"] = "kisa"; }, HATA_TAAHHUT},
        {[](Json& j, ElIsteyen&) { j.erase("ac"); }, HATA_TAAHHUT},
        {[&](Json& j, ElIsteyen&) { j["ac"] = sifir_noktasi; }, HATA_TAAHHUT},
    };
    for (const auto& d : aciklamalar) {
        ElIsteyen e;
        auto y = post(o, "/api/es/iste", e.ilk(), false);
        ASSERT_EQ(y->durum, 200) << y->govde;
        e.yanit(y->json());
        Json j = e.acikla();
        d.boz(j, e);
        y = post(o, "/api/es/acikla", j, false);
        EXPECT_EQ(y->durum, 400) << j.dump();
        EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", d.mesaj}})) << j.dump();
        o.saat.ilerlet(Acilislar::OMUR + 1);  // an unanswered one lapses
    }
    EXPECT_TRUE(o.istekler().bekleyenler().empty());

    // A good request: the name is cut, blanks and "=" around the key are read the same.
    ElIsteyen e;
    e.kimlik = "abc123";
    e.ad = "  " + std::string(60, 'x');
    Json ilk = e.ilk();
    ilk["id"] = " abc123 ";
    ilk["port"] = "8425";
    auto y = post(o, "/api/es/iste", ilk, false);
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["surum"], ES_SURUMU);
    EXPECT_EQ(y->json()["kimlik"], o.kendi().id());
    EXPECT_EQ(y->json()["ac"].get<std::string>().size(), 43u);
    EXPECT_TRUE(o.istekler().bekleyenler().empty());  // nothing to show before the reveal
    e.yanit(y->json());
    Json acikla = e.acikla();
    acikla["ac"] = " " + e.cift.ac + "= ";
    // The padded key is not what was committed to: refused.
    y = post(o, "/api/es/acikla", acikla, false);
    EXPECT_EQ(y->json()["mesaj"], HATA_TAAHHUT);

    ElIsteyen iyi;
    iyi.kimlik = "abc123";
    iyi.ad = "  " + std::string(60, 'x');
    y = post(o, "/api/es/iste", iyi.ilk(), false);
    iyi.yanit(y->json());
    y = post(o, "/api/es/acikla", iyi.acikla(), false);
    ASSERT_EQ(y->durum, 200) << y->govde;
    auto l = o.istekler().bekleyenler();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].ad, std::string(40, 'x'));
    EXPECT_EQ(l[0].kod, iyi.kod());
    // A reveal is heard once.
    EXPECT_EQ(post(o, "/api/es/acikla", iyi.acikla(), false)->json()["mesaj"], ElSikismalar::HATA_GECERSIZ);
    // The device flow's poll does not answer for a machine request.
    EXPECT_EQ(post(o, "/api/eslesme/durum", {{"id", y->json()["id"]}, {"sure", 0}}, false)->json(),
              (Json{{"durum", "dustu"}}));
}

// The requester commits first: one that reveals another key than the one
// it committed to is refused, and nothing reaches the approval list.
TEST(EsUclari, TaahhuttenSonraAnahtariniDegistirenReddedilir) {
    WebOrtami o;
    ElIsteyen e;
    auto y = post(o, "/api/es/iste", e.ilk(), false);
    ASSERT_EQ(y->durum, 200);
    e.yanit(y->json());
    // Having seen the approver's key, it tries another key of its own.
    ElIsteyen baska;
    Json j = e.acikla();
    j["ac"] = baska.cift.ac;
    y = post(o, "/api/es/acikla", j, false);
    EXPECT_EQ(y->durum, 400);
    EXPECT_EQ(y->json()["mesaj"], HATA_TAAHHUT);
    // Nor can it go back to the committed key: the handshake is over.
    EXPECT_EQ(post(o, "/api/es/acikla", e.acikla(), false)->json()["mesaj"], ElSikismalar::HATA_GECERSIZ);
    EXPECT_TRUE(o.istekler().bekleyenler().empty());
    const auto g = o.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  ! Eslestirme anahtari taahhude uymadi: 127.0.0.1"), g.end());

    // Commitments that are never revealed hold their place: one address
    // cannot keep asking for fresh keys to try its luck with the code.
    for (std::size_t i = 0; i < Acilislar::IP_BASINA; ++i)
        EXPECT_EQ(post(o, "/api/es/iste", ElIsteyen().ilk(), false)->durum, 200);
    EXPECT_EQ(post(o, "/api/es/iste", ElIsteyen().ilk(), false)->durum, 429);
    o.saat.ilerlet(Acilislar::OMUR + 1);
    EXPECT_EQ(post(o, "/api/es/iste", ElIsteyen().ilk(), false)->durum, 200);
}

// Both sides of an old and a new form meet with a clear message.
TEST(EsUclari, EskiBicimEslesmeAcikMesajlaDurur) {
    WebOrtami o;
    // An old requester sends its key at once; it shows "mesaj" of a 200 answer.
    auto y = post(o, "/api/es/iste", {{"id", "eski01"}, {"ac", cift_uret().ac}, {"katilim", ""}}, false);
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->json()["tamam"], false);
    EXPECT_EQ(y->json()["mesaj"], HATA_ESKI_SURUM);
    EXPECT_EQ(post(o, "/api/es/acikla", {{"surum", 1}, {"id", "x"}}, false)->json()["mesaj"], HATA_ESKI_SURUM);
    EXPECT_TRUE(o.istekler().bekleyenler().empty());
    const auto g = o.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  ! Eski surum eslestirme istegi: 127.0.0.1"), g.end());

    // An old approver looks for a key in step one and refuses.
    WebOrtami eski([](web::Yollar& y) {
        y.isleyici_koy("POST", "/api/es/iste", [](web::Istek& r, const Json&) {
            r._json(Json{{"tamam", false}, {"mesaj", "Karşı taraftan geçersiz anahtar geldi"}}, 400);
        });
    });
    y = post(o, "/api/es/baslat", {{"adres", eski.adres()}});
    EXPECT_EQ(y->durum, 502);
    EXPECT_EQ(y->json()["mesaj"], HATA_ESKI_SURUM);
}

// What a listener saw of an enrolment is worth nothing: the code itself
// never crossed the network, a proof fits one handshake only, and even the
// code does not take over an id the book already holds.
TEST_F(IkiMakine, DinlenenKatilimTekrarlanamazKimlikAlamaz) {
    const std::string kod = a.uygulama().katilim().uret(Json(600), Json(5))["kod"];
    ElIsteyen b_gibi;  // B enrols, by hand so that the test sees the wire
    b_gibi.kimlik = b.kendi().id();
    const Json ilk = b_gibi.ilk();
    auto y = post(a, "/api/es/iste", ilk, false);
    b_gibi.yanit(y->json());
    const Json acikla = b_gibi.acikla(kod);
    y = post(a, "/api/es/acikla", acikla, false);
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["katilim"], katilim_kaniti(kod, b_gibi.t, false));  // A proves the code in turn
    const std::string dinlenen = ilk.dump() + acikla.dump() + y->govde;
    EXPECT_EQ(dinlenen.find(kod), std::string::npos);
    EXPECT_EQ(dinlenen.find(kod.substr(0, 4)), std::string::npos);
    const std::string gizli = a.uygulama().esler().al(b.kendi().id())->gizli;
    ASSERT_EQ(a.uygulama().katilim().durum()["kalan"], 4);

    // The listener replays both steps: A answers with a fresh key and nonce,
    // so the proof it heard does not fit.
    y = post(a, "/api/es/iste", ilk, false);
    ASSERT_EQ(y->durum, 200);
    Json tekrar = acikla;
    tekrar["id"] = y->json()["id"];
    y = post(a, "/api/es/acikla", tekrar, false);
    EXPECT_EQ(y->durum, 409);  // B's id is taken
    // Even with B gone from the book, the proof fits only the handshake it was made for.
    a.uygulama().esler().sil(b.kendi().id());
    y = post(a, "/api/es/iste", ilk, false);
    tekrar["id"] = y->json()["id"];
    y = post(a, "/api/es/acikla", tekrar, false);
    EXPECT_EQ(y->durum, 403);
    EXPECT_FALSE(a.uygulama().esler().var_mi(b.kendi().id()));
    a.uygulama().esler().ekle(b.kendi().id(), "Sinif PC", "127.0.0.1", b.port(), gizli);
    // The reveal it heard, sent again as it was: heard once already.
    EXPECT_EQ(post(a, "/api/es/acikla", acikla, false)->json()["mesaj"], ElSikismalar::HATA_GECERSIZ);

    // Whoever knows the code still cannot enrol under B's id without B's secret.
    for (const std::string gizli_sanilan : {"", "tahmin"}) {
        ElIsteyen sahte;
        sahte.kimlik = b.kendi().id();
        y = post(a, "/api/es/iste", sahte.ilk(), false);
        sahte.yanit(y->json());
        y = post(a, "/api/es/acikla", sahte.acikla(kod, gizli_sanilan), false);
        EXPECT_EQ(y->durum, 409);
        EXPECT_EQ(y->json()["mesaj"], "Bu kimlikle eşleşmiş bir makine zaten var; önce o eşleşmeyi kaldırın");
    }
    EXPECT_EQ(a.uygulama().esler().al(b.kendi().id())->gizli, gizli);
    EXPECT_EQ(a.uygulama().katilim().durum()["kalan"], 4);  // refusals spend nothing
    EXPECT_TRUE(a.istekler().bekleyenler().empty());
    // No person is asked to approve such a claim either.
    ElIsteyen sahte;
    sahte.kimlik = b.kendi().id();
    y = post(a, "/api/es/iste", sahte.ilk(), false);
    sahte.yanit(y->json());
    EXPECT_EQ(post(a, "/api/es/acikla", sahte.acikla(), false)->durum, 409);
    EXPECT_TRUE(a.istekler().bekleyenler().empty());

    // The holder of the secret may pair again (and gets a new secret).
    ElIsteyen gercek;
    gercek.kimlik = b.kendi().id();
    y = post(a, "/api/es/iste", gercek.ilk(), false);
    gercek.yanit(y->json());
    y = post(a, "/api/es/acikla", gercek.acikla(kod, gizli), false);
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_NE(a.uygulama().esler().al(b.kendi().id())->gizli, gizli);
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
    EXPECT_EQ(satirlar.back(),
              "  ! Katilim basarisiz (Karşı bilgisayar isteği reddetti (403): Katılım kodu geçersiz ya da süresi dolmuş)");
    EXPECT_FALSE(a.uygulama().esler().var_mi(c.kendi().id()));
    EXPECT_FALSE(c.uygulama().esler().var_mi(a.kendi().id()));
    EXPECT_TRUE(a.istekler().bekleyenler().empty());
    // A wrong code, over and over, never fills the table for the others.
    const auto dene = [&](const std::string& katilim) {
        ElIsteyen e;
        auto y = post(a, "/api/es/iste", e.ilk(), false);
        e.yanit(y->json());
        return post(a, "/api/es/acikla", e.acikla(katilim), false)->durum;
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dene("YANLIS"), 403);
    EXPECT_EQ(dene(""), 200);
    EXPECT_EQ(a.uygulama().denetim()->say({"eslesme"}), 1u);  // refusals record nothing
}

// A machine in the middle relays a pairing from A's panel to B and plays
// both sides with keys of its own. Towards A it must answer with its key
// before A reveals its own; towards B it can see B's code before it
// reveals, so it walks away from every handshake whose code differs, and
// B lets one address leave only Acilislar::IP_BASINA of those a minute.
// Both screens show one code only by chance (one in 10,000 per try), and
// the person at B sees no request at all otherwise.
TEST_F(IkiMakine, OrtadakiAdamIkiTaraftaAyniKoduGosteremez) {
    struct Araci {
        std::optional<AnahtarCifti> cift;
        Tutanak a_ile;
        std::string kod_a;
        int acilan = 0, reddedilen = 0, eslesen = 0;
    } m;
    const std::string b_adresi = b.adres(), b_kimligi = b.kendi().id();
    WebOrtami araci([&](web::Yollar& y) {
        y.isleyici_koy("POST", "/api/es/iste", [&](web::Istek& r, const Json& g) {
            m.cift.emplace(cift_uret());
            m.a_ile = Tutanak{json::metin(g, "id"), b_kimligi, "", "", m.cift->ac, nonce_uret()};
            r._json(Json{{"tamam", true}, {"surum", ES_SURUMU}, {"id", "araci-acilis"}, {"kimlik", b_kimligi},
                         {"ac", m.cift->ac}, {"nonce", m.a_ile.onaylayan_nonce}});
        });
        y.isleyici_koy("POST", "/api/es/acikla", [&](web::Istek& r, const Json& g) {
            m.a_ile.isteyen_ac = json::metin(g, "ac");
            m.a_ile.isteyen_nonce = json::metin(g, "nonce");
            m.kod_a = dogrulama_kodu(ortak_sir(m.cift->ozel, m.a_ile.isteyen_ac), m.a_ile);
            // Now towards B, as A, as often as B lets it.
            for (int i = 0; i < 5 && !m.eslesen; ++i) {
                ElIsteyen e;
                e.kimlik = m.a_ile.isteyen;
                try {
                    e.yanit(gonder(b_adresi, "/api/es/iste", e.ilk()));
                } catch (const EsHatasi&) {
                    ++m.reddedilen;
                    continue;
                }
                ++m.acilan;
                if (e.kod() != m.kod_a) continue;  // walks away unseen
                gonder(b_adresi, "/api/es/acikla", e.acikla());
                ++m.eslesen;
            }
            r._json(Json{{"tamam", true}, {"surum", ES_SURUMU}, {"id", "araci-istek"}});
        });
    });
    auto y = post(a, "/api/es/baslat", {{"adres", araci.adres()}});
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["kod"], m.kod_a);  // A shows the code of its handshake with the relay
    // One chance in 10,000 per try that the codes meet: the bound the code
    // gives, not a fault, and what follows does not hold then.
    if (m.eslesen) GTEST_SKIP() << "the codes met by chance (one in 10,000 per try)";
    EXPECT_EQ(m.acilan, static_cast<int>(Acilislar::IP_BASINA));
    EXPECT_EQ(m.reddedilen, 5 - m.acilan);
    // The person at B approves only a request that shows A's code: there is none.
    for (const auto& i : b.istekler().bekleyenler()) EXPECT_NE(i.kod, m.kod_a);
    EXPECT_FALSE(b.uygulama().esler().var_mi(a.kendi().id()));
}
