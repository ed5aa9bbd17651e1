// A room-code viewer from outside, against the real handlers: a student who
// read the code off the screen watches, mirrors and chats, and decides
// nothing.
#include "ag/istekler.h"
#include "ag/kayit.h"
#include "kontrol/oturum.h"
#include "medya/sinyal.h"
#include "web_ortak.h"

#include <regex>

using namespace morvanta;
using namespace morvanta::test;

namespace {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

AgOrtaklari bir_esli() {
    AgOrtaklari o;
    o.esler = [] { return std::vector<EsKaydi>{{"pc9", "Ofis", "10.0.0.9", 8420, WebOrtami::ES_GIZLISI, ""}}; };
    return o;
}

struct IzleyiciTest : ::testing::Test {
    WebOrtami ortam{{}, {}, bir_esli()};
    void SetUp() override {
        ortam.ayarlar().pin_degistir("4321");
        ortam.ayarlar().oda_kodu(true);
    }
    // Signs in with the room code as a student does; the cookie it got.
    Basliklar oda_koduyla_gir() {
        const std::string kod = guvenlik::oda_kodu(ortam.anahtar(), ortam.saat);
        auto y = ortam.gonder(istek_metni("POST", "/api/giris", {}, R"({"pin": ")" + kod + "\"}"));
        EXPECT_TRUE(y && y->durum == 200);
        const std::string c = y ? y->baslik("Set-Cookie").value_or("") : "";
        return {{"Cookie", c.substr(0, c.find(';'))}};
    }
    Basliklar oturum() { return {{"Cookie", ortam.cerez()}}; }
    std::optional<HamYanit> get(const std::string& hedef, const Basliklar& b) {
        return ortam.gonder(istek_metni("GET", hedef, b));
    }
    std::optional<HamYanit> post(const std::string& hedef, const Basliklar& b, const Json& govde = Json::object()) {
        return ortam.gonder(istek_metni("POST", hedef, b, json::api(govde)));
    }
};

}  // namespace

// The room code gives a viewer's cookie, not a session: the same name, its
// own purpose and a lifetime of hours, and it ends when room codes go off.
TEST_F(IzleyiciTest, OdaKoduIzleyiciCereziVerir) {
    const std::string kod = guvenlik::oda_kodu(ortam.anahtar(), ortam.saat);
    auto y = ortam.gonder(istek_metni("POST", "/api/giris", {}, R"({"pin": ")" + kod + "\"}"));
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->govde, R"({"tamam": true})");
    const std::string cerez = y->baslik("Set-Cookie").value_or("");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(cerez, m, std::regex("mv_oturum=([^;]+); Path=/; Max-Age=43200; HttpOnly; SameSite=Lax")))
        << cerez;
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "izleyici", m[1].str(), ortam.saat));
    EXPECT_FALSE(guvenlik::jeton_gecerli(ortam.anahtar(), "oturum", m[1].str(), ortam.saat));
    // Two sign-ins in the same second are two viewers.
    EXPECT_NE(oda_koduyla_gir(), oda_koduyla_gir());

    const Basliklar izleyici{{"Cookie", "mv_oturum=" + m[1].str()}};
    EXPECT_EQ(get("/", izleyici)->durum, 200);
    // The sign-in page stays the way to become more than a viewer.
    EXPECT_EQ(get("/giris?sonra=/onay", izleyici)->durum, 200);
    ortam.ayarlar().oda_kodu(false);
    auto z = get("/api/cihazlar", izleyici);
    EXPECT_EQ(z->durum, 401);
    EXPECT_EQ(z->govde, R"({"hata": "giris gerekli"})");

    // The PIN still gives the full session.
    y = ortam.gonder(istek_metni("POST", "/api/giris", {}, R"({"pin": "4321"})"));
    const std::string tam = y->baslik("Set-Cookie").value_or("");
    EXPECT_TRUE(tam.ends_with("; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax")) << tam;
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "oturum", tam.substr(10, tam.find(';') - 10), ortam.saat));
}

// What the student tried: a new PIN, its own control request approved, the
// power and station routes. None of it; the PIN stays the owner's.
TEST_F(IzleyiciTest, YonetimVeKararlarReddedilir) {
    const Basliklar izleyici = oda_koduyla_gir();
    for (const char* yol : {"/api/kurulum/pin", "/api/oda", "/api/guc", "/api/kilit", "/api/istasyon/guc",
                            "/api/istasyon/kilit", "/api/es/baslat", "/api/katilim", "/api/guncelleme/kur"}) {
        auto y = post(yol, izleyici, Json{{"acik", false}, {"islem", "kapat"}});
        EXPECT_EQ(y->durum, 401) << yol;
        EXPECT_EQ(y->govde, R"({"hata": "yetki yok"})") << yol;
    }
    EXPECT_TRUE(guvenlik::pin_dogrula("4321", ortam.ayarlar().pin_ozet()));
    EXPECT_TRUE(ortam.ayarlar().oda_kodu());
    for (const char* yol : {"/api/pin", "/api/ayar", "/api/kontrol/kes", "/api/es", "/api/es-sil", "/api/pencereler"}) {
        auto y = post(yol, izleyici, Json{{"eski", "4321"}, {"yeni", "1111"}, {"ad", "Ele gecirildi"}});
        EXPECT_EQ(y->durum, 403) << yol;
        EXPECT_EQ(y->govde, R"({"hata": "yetki yok"})") << yol;
    }
    EXPECT_TRUE(guvenlik::pin_dogrula("4321", ortam.ayarlar().pin_ozet()));
    EXPECT_EQ(ortam.ayarlar().ad(), "Sinif PC");

    // The approval page and the pending list with the ids the decisions need.
    auto onay = get("/onay", izleyici);
    EXPECT_EQ(onay->durum, 303);
    EXPECT_EQ(onay->baslik("Location"), "/giris?sonra=/onay");
    EXPECT_EQ(get("/api/eslesme", izleyici)->durum, 403);

    // Every kind of request in the approval table: a device, remote control
    // of this PC, another machine's mirroring. The viewer decides none.
    auto cihaz = post("/api/eslesme/iste", {}, Json{{"ad", "Ogrenci tel"}});
    ASSERT_EQ(cihaz->durum, 200);
    ASSERT_TRUE(ortam.uygulama().kontrol_izni_iste("ekran-ogrenci", "Ogrenci", "127.0.0.1").first);
    ASSERT_TRUE(ortam.istekler().ekle("Ofis PC", "10.0.0.9", Istekler::YAYIN, "", Json{{"hedef", "tv1"}}).istek);
    const auto bekleyenler = ortam.istekler().bekleyenler();
    ASSERT_EQ(bekleyenler.size(), 3u);
    for (const auto& b : bekleyenler) {
        auto y = post("/api/eslesme/karar", izleyici, Json{{"id", b.id}, {"onay", true}});
        EXPECT_EQ(y->durum, 401) << b.tur;
        EXPECT_EQ(y->govde, R"({"hata": "yetki yok"})") << b.tur;
    }
    EXPECT_EQ(ortam.istekler().bekleyenler().size(), 3u);
    EXPECT_FALSE(ortam.uygulama().kontrol_oturumu()->acik());

    // A screen's own decision on a mirroring request waiting on it.
    ASSERT_EQ(post("/api/kayit", oturum(), Json{{"id", "tv1"}})->durum, 200);
    ASSERT_TRUE(ortam.kayit().istek_koy("tv1", Json{{"hedef", "tv1"}, {"kaynak", "pc9"}, {"isteyen", "Ogrenci"}}));
    auto y = post("/api/yayin/karar", izleyici, Json{{"hedef", "tv1"}, {"onay", true}});
    EXPECT_EQ(y->durum, 403);
    EXPECT_TRUE(ortam.kayit().al("tv1")->istek);

    // The owner still decides.
    y = post("/api/eslesme/karar", oturum(), Json{{"id", bekleyenler[0].id}, {"onay", false}});
    EXPECT_EQ(y->json()["tamam"], true);
}

// What the room needs still works: the watch page and its picture, the
// panel (told it serves a viewer), the device list, mirroring, chat.
TEST_F(IzleyiciTest, IzlerYansitirVeSohbetEder) {
    const Basliklar izleyici = oda_koduyla_gir();
    EXPECT_EQ(get("/", izleyici)->durum, 200);
    EXPECT_EQ(get("/yardim", izleyici)->durum, 200);
    auto panel = get("/panel", izleyici);
    ASSERT_EQ(panel->durum, 200);
    EXPECT_NE(panel->govde.find(R"("ad": "", "izleyici": true)"), std::string::npos);
    EXPECT_EQ(get("/panel", oturum())->govde.find("izleyici\": true"), std::string::npos);
    {
        HamIstemci c(ortam.port());
        ASSERT_TRUE(c.yaz(istek_metni("GET", "/stream.mjpg", izleyici)));
        auto akis = c.oku();
        ASSERT_TRUE(akis);
        EXPECT_EQ(akis->durum, 200);
        EXPECT_EQ(akis->baslik("Content-Type"), "multipart/x-mixed-replace; boundary=kare");
    }
    auto anlik = get("/anlik.jpg", izleyici);
    EXPECT_EQ(anlik->durum, 200);
    EXPECT_EQ(anlik->baslik("Content-Type"), "image/jpeg");
    EXPECT_EQ(get("/api/oda", izleyici)->json()["acik"], true);
    auto cihazlar = get("/api/cihazlar", izleyici);
    EXPECT_EQ(cihazlar->durum, 200);
    EXPECT_TRUE(cihazlar->json()["cihazlar"].is_array());
    auto yansit = post("/api/yansit", izleyici, Json::object());
    EXPECT_EQ(yansit->durum, 400);  // reached the handler: no target given
    EXPECT_EQ(yansit->json()["mesaj"], "Hedef seçilmedi");
    auto yazi = post("/api/sohbet", izleyici, Json{{"metin", "merhaba"}, {"kim", "Ogrenci"}});
    EXPECT_EQ(yazi->json()["tamam"], true);
    auto okuma = get("/api/sohbet?surum=0", izleyici);
    ASSERT_EQ(okuma->durum, 200);
    EXPECT_EQ(okuma->json()["mesajlar"].back()["metin"], "merhaba");
    auto cikis = post("/api/cikis", izleyici);
    EXPECT_EQ(cikis->baslik("Set-Cookie"), "mv_oturum=; Path=/; Max-Age=0; HttpOnly");
}

// The watch page is a screen of its own: the viewer registers it, polls and
// names it, and only it. Its answer carries no tickets for the paired
// machines (those are stronger than the room code); a session's does.
TEST_F(IzleyiciTest, EkranKimligiIzleyiciyeBaglanir) {
    const Basliklar a = oda_koduyla_gir(), b = oda_koduyla_gir();
    auto y = post("/api/kayit", a, Json{{"id", "ekran-a"}, {"ev", true}});
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->json()["esler"], Json::array());
    EXPECT_FALSE(y->json()["url"].get<std::string>().empty());  // its picture: this PC's stream
    auto oturumla = post("/api/kayit", oturum(), Json{{"id", "tv1"}});
    ASSERT_EQ(oturumla->json()["esler"].size(), 1u);
    EXPECT_EQ(oturumla->json()["esler"][0]["id"], "pc9");
    EXPECT_EQ(get("/api/atama?id=ekran-a&surum=0", a)->json()["esler"], Json::array());

    auto reddedildi = [](const std::optional<HamYanit>& r) {
        return r && r->durum == 403 && r->govde == R"({"hata": "yetkisiz"})";
    };
    // Another viewer cannot take, read or rename it; nor can either touch a
    // screen a session registered.
    for (const auto& [kim, id] : std::vector<std::pair<Basliklar, std::string>>{{b, "ekran-a"}, {a, "tv1"}, {b, "tv1"}}) {
        EXPECT_TRUE(reddedildi(post("/api/kayit", kim, Json{{"id", id}, {"sahip", "pc9"}, {"sahip_ad", "X"},
                                                            {"kaynak_ad", "Y"}}))) << id;
        EXPECT_TRUE(reddedildi(get("/api/atama?id=" + id + "&surum=0", kim))) << id;
        EXPECT_TRUE(reddedildi(post("/api/ad", kim, Json{{"id", id}, {"ad", "Ele gecirildi"}}))) << id;
    }
    EXPECT_NE(ortam.kayit().al("tv1")->ad, "Ele gecirildi");
    EXPECT_TRUE(ortam.kayit().al("tv1")->dis_ad.empty());
    EXPECT_EQ(post("/api/ad", a, Json{{"id", "ekran-a"}, {"ad", "Ayse"}})->json()["tamam"], true);
    EXPECT_EQ(ortam.kayit().al("ekran-a")->ad, "Ayse");

    // A session takes any screen, this one too: then the viewer has lost it.
    EXPECT_EQ(post("/api/kayit", oturum(), Json{{"id", "ekran-a"}})->durum, 200);
    EXPECT_TRUE(reddedildi(get("/api/atama?id=ekran-a&surum=0", a)));

    // A screen its viewer left is gone once stale; then another may have the id.
    ASSERT_EQ(post("/api/kayit", a, Json{{"id", "ekran-eski"}})->durum, 200);
    EXPECT_TRUE(reddedildi(post("/api/kayit", b, Json{{"id", "ekran-eski"}})));
    ortam.saat.ilerlet(ESKIME + 1);
    EXPECT_EQ(post("/api/kayit", b, Json{{"id", "ekran-eski"}})->durum, 200);
    EXPECT_TRUE(reddedildi(get("/api/atama?id=ekran-eski&surum=0", a)));
}

// Watching over WebRTC: the viewer asks this PC's box for the picture and
// reads its own box, like any screen; another viewer cannot read that box or
// speak in its name. A guest ticket still cannot ask this PC for its picture.
TEST_F(IzleyiciTest, SinyalKutusuIzleyicininKendisi) {
    const Basliklar a = oda_koduyla_gir(), b = oda_koduyla_gir();
    const std::string pc = ortam.kendi().id();
    auto y = post("/api/sinyal", a, Json{{"hedef", "ekran-a"}, {"kimden", "ekran-a"}, {"tur", "isaret"}});
    ASSERT_EQ(y->durum, 200) << y->govde;
    y = post("/api/sinyal", a, Json{{"hedef", pc}, {"kimden", "ekran-a"}, {"tur", "katil"}});
    EXPECT_EQ(y->durum, 200) << y->govde;
    auto kutu = get("/api/sinyal?id=ekran-a&surum=0", a);
    ASSERT_EQ(kutu->durum, 200);
    EXPECT_EQ(kutu->json()["mesajlar"][0]["tur"], "isaret");

    EXPECT_EQ(get("/api/sinyal?id=ekran-a&surum=0", b)->durum, 403);
    EXPECT_EQ(post("/api/sinyal", b, Json{{"hedef", pc}, {"kimden", "ekran-a"}, {"tur", "katil"}})->durum, 403);
    EXPECT_EQ(get("/api/sinyal?id=" + pc + "&surum=0", a)->durum, 403);  // nobody reads this PC's box

    const std::string misafir = guvenlik::sahipli_bilet_uret(ortam.anahtar(), "misafir", ortam.saat);
    y = post("/api/sinyal?bilet=" + misafir, {}, Json{{"hedef", pc}, {"kimden", "m1"}, {"tur", "katil"}});
    EXPECT_EQ(y->durum, 403);
}

// The room's device list shows the screens and sources with no picture and
// no ticket in it; a viewer's mirroring asks each screen, this PC's own
// window included, and a viewer stops nothing.
TEST_F(IzleyiciTest, ListesiResimsizYansitmasiOnayliDurduramaz) {
    const Basliklar izleyici = oda_koduyla_gir();
    const std::string pc = ortam.kendi().id(), pencere = ortam.ag().yerel_kimlik();
    for (const std::string& id : {std::string("tv1"), pencere})
        ASSERT_EQ(post("/api/kayit", oturum(), {{"id", id}})->durum, 200);
    auto y = get("/api/cihazlar", izleyici);
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->govde.find("bilet"), std::string::npos) << y->govde;
    const Json liste = y->json();
    EXPECT_GE(liste["cihazlar"].size(), 2u);
    for (const auto& k : liste["cihazlar"])
        for (const char* ad : {"onizleme", "url", "isletme"}) EXPECT_FALSE(k.contains(ad)) << k.dump();

    for (const Json& dur : {Json{{"hedefler", {"tv1"}}}, Json{{"hedefler", {pc}}, {"kaynak", ""}}}) {
        auto d = post("/api/yansit", izleyici, dur);
        EXPECT_EQ(d->durum, 403) << dur.dump();
        EXPECT_EQ(d->json(), (Json{{"hata", "yetkisiz"}}));
    }
    // A guest presenting is the source; this PC's window shows it at once
    // for a session only.
    ASSERT_EQ(post("/api/misafir", {}, {{"id", "misafir-1"}})->durum, 200);
    auto m = post("/api/yansit", izleyici, {{"hedefler", {pc}}, {"kaynak", "misafir-1"}});
    ASSERT_EQ(m->durum, 200);
    EXPECT_EQ(m->json()["sonuclar"][0]["mesaj"], "Onay bekleniyor");
    const Json atama = get("/api/atama?id=" + pencere + "&surum=0", oturum())->json();
    EXPECT_TRUE(atama["kaynak"].is_null());
    EXPECT_EQ(atama["istek"]["isteyen"], "İzleyici 127.0.0.1");
    EXPECT_EQ(post("/api/yansit", oturum(), {{"hedefler", {pc}}, {"kaynak", "misafir-1"}})->json()["mesaj"], "Yansitildi");
}
