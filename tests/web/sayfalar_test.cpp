// Pages, sign-in, the settings routes, the QR code and the picture routes.
#include "ayarlar/kendi.h"
#include "uygulama/uygulama.h"
#include "medya/yakalayici.h"
#include "medya/akis_uclari.h"
#include "medya/medya_ortak.h"
#include "web/sayfalar.h"
#include "web_ortak.h"

#include <atomic>
#include <regex>
#include <thread>

using namespace morvanta;
using namespace morvanta::test;

namespace {

// Sends requests to a test server and judges the answers together with the stored settings and the
// log. GoogleTest builds a new SayfaTest for each test, so each one starts from its own WebOrtami.
// get and post turn a path into request text and hand it to that server; a signed-in request adds
// the header from oturum(), and ayar reads the configuration back out of a page. Time is stepped
// through ortam.saat, so the order of steps and requests decides what is still counted or valid.
// ElleArka stands in for the screen: a test sets a colour, the capture fetches it and the stream
// delivers it as a JPEG.
struct SayfaTest : ::testing::Test {
    WebOrtami ortam;
    Kendi& kendi = ortam.kendi();
    void SetUp() override { kendi.ad("Sınıf-1"); }
    std::optional<HamYanit> get(const std::string& hedef, std::vector<std::pair<std::string, std::string>> b = {}) {
        return ortam.gonder(istek_metni("GET", hedef, b));
    }
    std::optional<HamYanit> post(const std::string& hedef, const std::string& govde,
                                 std::vector<std::pair<std::string, std::string>> b = {}) {
        return ortam.gonder(istek_metni("POST", hedef, b, govde));
    }
    std::vector<std::pair<std::string, std::string>> oturum() { return {{"Cookie", ortam.cerez()}}; }
    // The configuration object a page script receives.
    static Json ayar(const std::string& sayfa) {
        // The match is lazy and ends at the first "});"-like close, a brace followed by a
        // semicolon, and the dot does not cross a line break. The configuration therefore has to
        // sit on one line and hold no such pair inside its strings. A page without it, or with
        // text that does not parse, gives a null Json, so the comparisons in the tests fail
        // instead of throwing here.
        std::smatch m;
        if (!std::regex_search(sayfa, m, std::regex("AYAR = (\\{.*?\\});"))) return Json();
        return json::oku(m[1].str()).value_or(Json());
    }
};

}  // namespace

TEST(Sayfa, CeviriBetigiVeAyarYerlestirilir) {
    const std::string s = web::sayfa("panel.html", Json{{"izleAdres", "<x&y>"}});
    const auto govde_sonu = s.find("</body>");
    ASSERT_NE(govde_sonu, std::string::npos);
    // rfind searches backwards from the closing body tag, so this proves that an inline script
    // block opens before the end of the body.
    EXPECT_NE(s.rfind("<script>\n", govde_sonu), std::string::npos);
    EXPECT_EQ(s.find("__AYAR__"), std::string::npos);
    EXPECT_NE(s.find(R"("izleAdres": "\u003cx\u0026y\u003e")"), std::string::npos);
    // Without a configuration the placeholder stays as it is.
    EXPECT_NE(web::sayfa("panel.html").find("__AYAR__"), std::string::npos);
    EXPECT_THROW(web::sayfa("yok.html"), std::runtime_error);
    for (const char* ad : {"giris.html", "kurulum.html", "izle.html", "onay.html", "panel.html", "yardim.html",
                           "sun.html", "toplanti.html"}) {
        const std::string sayfa = web::sayfa(ad);
        // Self-contained: nothing loaded from elsewhere.
        for (const char* dis : {"src=\"http", "href=\"http", "<script src", "@import", "url(http"})
            EXPECT_EQ(sayfa.find(dis), std::string::npos) << ad << " " << dis;
        // The shared parts are in, each once, before the page's own script.
        EXPECT_EQ(sayfa.find("<!--#ekle"), std::string::npos) << ad;
        // If the helper is missing, find gives npos, the largest size_t, and the less-than below
        // fails. One comparison thus checks both that the helper is there and that it comes before
        // the end of the head.
        const auto yardimci = sayfa.find("async function api(");
        EXPECT_LT(yardimci, sayfa.find("</head>")) << ad;
        // The search starts one character after the first hit, so a hit here would be a second
        // copy of the shared part.
        EXPECT_EQ(sayfa.find("async function api(", yardimci + 1), std::string::npos) << ad;
        EXPECT_NE(sayfa.find("<link rel=\"icon\""), std::string::npos) << ad;
    }
}

TEST_F(SayfaTest, IzlemeSayfasininAyari) {
    // The same hostile text goes into the settings and into the live name, so whichever of the two
    // a page takes its name from, the escaping is put to the test.
    ortam.ayarlar().ad("</script><b>");
    kendi.ad("</script><b>");
    auto y = get("/?yerel=1", oturum());
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->baslik("Content-Security-Policy"), std::string(web::IZLEME_ILKESI));
    // The raw text must not appear in the page, yet the parsed configuration below gives back the
    // exact name. Together the two checks show that the escaping loses nothing.
    EXPECT_EQ(y->govde.find("</script><b>"), std::string::npos);
    Json a = ayar(y->govde);
    EXPECT_EQ(a["yerel"], true);
    EXPECT_EQ(a["ayniMakine"], true);
    EXPECT_EQ(a["yerelId"], kendi.id() + "-ekran");
    EXPECT_EQ(a["yerelAd"], "</script><b> ekranı");
    // The two addresses differ on purpose: the panel link keeps the host the browser used, while
    // the presenting link carries the network address and the server's port, so that it also works
    // from another machine.
    EXPECT_EQ(a["panelAdres"], "http://127.0.0.1/panel");
    EXPECT_EQ(a["sunAdres"], "http://192.168.1.5:" + std::to_string(ortam.port()) + "/sun");
    EXPECT_EQ(a["odaKodu"], "");
    EXPECT_EQ(a["buzSunuculari"], Json::array());

    ortam.ayarlar().oda_kodu(true);
    a = ayar(get("/", oturum())->govde);
    EXPECT_EQ(a["yerel"], false);
    // The expected code is computed from the same key and the same test clock as the server's.
    // Stepping the clock by an hour between the request and this line would make the two differ.
    EXPECT_EQ(a["odaKodu"], guvenlik::oda_kodu(ortam.anahtar(), ortam.saat));

    a = ayar(get("/panel", oturum())->govde);
    EXPECT_EQ(a, (Json{{"izleAdres", "http://192.168.1.5:" + std::to_string(ortam.port())}, {"ad", "</script><b>"}}));
}

TEST_F(SayfaTest, SunumSayfasiAcikVeAyarli) {
    // Open to anybody, with the panel address the guest's browser used.
    auto y = get("/sun");
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->baslik("Content-Security-Policy"), std::string(web::GUVENLIK_ILKESI));
    Json a = ayar(y->govde);
    EXPECT_EQ(a, (Json{{"panelAdres", "http://127.0.0.1/panel"}, {"buzSunuculari", Json::array()}}));
    // A hostile Host cannot end the script; a missing one leaves the host part empty.
    auto kotu = ortam.gonder("GET /sun HTTP/1.1\r\nHost: x</script><b>\r\n\r\n");
    ASSERT_EQ(kotu->durum, 200);
    EXPECT_EQ(kotu->govde.find("</script><b>"), std::string::npos);
    EXPECT_EQ(ayar(kotu->govde)["panelAdres"], "http://x</script><b>/panel");
    // HTTP/1.0 does not require a Host header, which makes this a valid request with no host to
    // build the address from.
    auto yok = ortam.gonder("GET /sun HTTP/1.0\r\n\r\n");
    ASSERT_EQ(yok->durum, 200);
    EXPECT_EQ(ayar(yok->govde)["panelAdres"], "http:///panel");
}

TEST_F(SayfaTest, GirisSayfasiOturumVarsaYonlendirir) {
    EXPECT_EQ(get("/giris")->durum, 200);
    // Pairs of a requested return path and the Location expected for a visitor who is already
    // signed in. Values are judged after percent-decoding: %3Fa%3D1 becomes ?a=1 and is kept,
    // while %0D%0A would start a new header line. Browsers drop tabs and line feeds from a URL and
    // read a backslash as a slash, so /%09/baska.site/x would turn into //baska.site/x, an address
    // on another host. Such targets, and those that do not begin with a single slash, fall back to
    // /panel.
    struct Durum {
        std::string hedef, konum;
    } durumlar[] = {{"/giris?sonra=/yonetim", "/yonetim"},
                    {"/giris", "/panel"},
                    {"/giris?sonra=", "/panel"},
                    {"/giris?sonra=http://baska.site/", "/panel"},
                    {"/giris?sonra=//baska.site/", "/panel"},
                    {"/giris?sonra=/panel%0D%0AX-Kotu:%201", "/panel"},
                    {"/giris?sonra=/panel%3Fa%3D1", "/panel?a=1"},
                    {"/giris?sonra=/", "/"},
                    {"/giris?sonra=/%09/baska.site/x", "/panel"},
                    {"/giris?sonra=/%0A/baska.site", "/panel"},
                    {"/giris?sonra=%09/baska.site", "/panel"},
                    {"/giris?sonra=%20//baska.site", "/panel"},
                    {"/giris?sonra=/%5Cbaska.site", "/panel"},
                    {"/giris?sonra=/a%5Cb", "/panel"},
                    {"/giris?sonra=/a%7Fb", "/panel"},
                    {"/giris?sonra=baska.site", "/panel"}};
    for (const auto& d : durumlar) {
        auto y = get(d.hedef, oturum());
        EXPECT_EQ(y->durum, 303) << d.hedef;
        EXPECT_EQ(y->baslik("Location"), d.konum) << d.hedef;
        // Looks for the injected header by name, since a split header could slip in even when the
        // Location value itself looks right.
        EXPECT_FALSE(y->baslik("X-Kotu")) << d.hedef;
    }
}

TEST_F(SayfaTest, PinIleGirisVeSinir) {
    auto pin_kaydi = [&](const std::string& pin) {
        ortam.ayarlar().pin_degistir(pin);
    };
    pin_kaydi("4321");
    auto y = post("/api/giris", R"({"pin": "4321"})");
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->govde, R"({"tamam": true})");
    auto cerez = y->baslik("Set-Cookie").value_or("");
    EXPECT_TRUE(cerez.starts_with("mv_oturum=")) << cerez;

    // A wrong PIN, a number instead of a string, a missing field and a body that is not JSON get
    // the same answer, and each counts as a failure. These four and the four in the loop below
    // make eight, so the right PIN that follows is turned away with 429.
    for (std::string govde : {R"({"pin": "1111"})", R"({"pin": 4321})", "{}", "bozuk"}) {
        y = post("/api/giris", govde);
        EXPECT_EQ(y->durum, 401) << govde;
        EXPECT_EQ(y->govde, R"({"tamam": false, "mesaj": "PIN hatal\u0131"})") << govde;
    }
    for (int i = 0; i < 4; ++i) post("/api/giris", R"({"pin": "0000"})");
    y = post("/api/giris", R"({"pin": "4321"})");
    EXPECT_EQ(y->durum, 429);
    // The wait is 300 seconds, and the pattern accepts 290 to 300 so that a slightly shorter
    // remainder still passes.
    EXPECT_TRUE(std::regex_match(y->json()["mesaj"].get<std::string>(),
                                 std::regex("Çok fazla deneme\\. (300|29\\d) sn bekleyin\\.")))
        << y->govde;
    // The wait is per address and ends after five minutes.
    ortam.saat.ilerlet(301);
    EXPECT_EQ(post("/api/giris", R"({"pin": "4321"})")->durum, 200);
    auto satirlar = ortam.gunluk();
    // find compares whole log lines, so the padding before the colon has to match exactly.
    EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  * giris yapildi     : 127.0.0.1"), satirlar.end());
    EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  ! hatali PIN        : 127.0.0.1"), satirlar.end());
}

// Guesses sent at the same moment all count: no burst gets more than eight
// failures, and a wrong current PIN on the PIN-change route counts as well.
TEST_F(SayfaTest, AyniAndaGelenTahminlerSiniriAsamaz) {
    ortam.ayarlar().pin_degistir("4321");
    // Counted from sixteen threads, hence atomic. An answer that never arrived is left out of both
    // counters, and the exact totals below would then show it.
    std::atomic<int> reddedilen{0}, kisitlanan{0};
    std::vector<std::thread> isler;
    for (int i = 0; i < 16; ++i)
        isler.emplace_back([&] {
            auto y = ortam.gonder(istek_metni("POST", "/api/giris", {}, R"({"pin": "0000"})"));
            if (y && y->durum == 401) ++reddedilen;
            if (y && y->durum == 429) ++kisitlanan;
        });
    for (auto& t : isler) t.join();
    // Of sixteen guesses exactly eight are judged and eight held back. If an attempt were checked
    // against the limit first and counted only later, several threads could pass the check
    // together and this number would rise above eight.
    EXPECT_EQ(reddedilen.load(), 8);
    EXPECT_EQ(kisitlanan.load(), 8);
    // Even the right PIN is refused while the wait runs; otherwise the answer would still tell a
    // guesser when a try had hit.
    EXPECT_EQ(post("/api/giris", R"({"pin": "4321"})")->durum, 429);

    ortam.saat.ilerlet(301);
    // The session is valid here, so a wrong current PIN gives 403 rather than 401. The eight
    // failures use up the same allowance as those on the sign-in route.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(post("/api/pin", R"({"eski": "1111", "yeni": "5555"})", oturum())->durum, 403) << i;
    auto y = post("/api/pin", R"({"eski": "4321", "yeni": "5555"})", oturum());
    EXPECT_EQ(y->durum, 429);
    // The 429 must come before any change is made: the stored hash still belongs to 4321.
    EXPECT_TRUE(guvenlik::pin_dogrula("4321", ortam.ayarlar().pin_ozet()));
    // A right current PIN after the wait clears the count.
    ortam.saat.ilerlet(301);
    EXPECT_EQ(post("/api/pin", R"({"eski": "4321", "yeni": "5555"})", oturum())->durum, 200);
    EXPECT_EQ(post("/api/giris", R"({"pin": "0000"})")->durum, 401);
}

// A right PIN wipes the address's failures: afterwards it has all eight
// tries again, not what was left of them.
TEST_F(SayfaTest, DogruPinHatalariSifirlar) {
    ortam.ayarlar().pin_degistir("4321");
    const std::string yanlis = R"({"pin": "0000"})";
    // Seven failures stay one below the limit. Without the reset by the right PIN, the first wrong
    // try afterwards would be the eighth and the second would already get 429.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(post("/api/giris", yanlis)->durum, 401) << i;
    ASSERT_EQ(post("/api/giris", R"({"pin": "4321"})")->durum, 200);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(post("/api/giris", yanlis)->durum, 401) << i;
    EXPECT_EQ(post("/api/giris", yanlis)->durum, 429);
}

// Wrong PINs from ten addresses at once (each its own connection, as ten
// machines): the instance's budget, each address's own few and one pass
// through the gate are checked; everything else waits, with the time to
// wait. The owner then signs in: at once from an address of its own, and
// from one of the ten once the back-off is over. No sleeping: the clock moves.
TEST_F(SayfaTest, BircokAdrestenTahminGenelSinirdaDurur) {
    ortam.ayarlar().pin_degistir("4321");
    using guvenlik::DenemeSayaci;
    auto adres = [](int i) { return "127.0.0." + std::to_string(10 + i); };
    auto dene = [&](const std::string& kaynak, const std::string& pin) {
        return HamIstemci(ortam.port(), kaynak.c_str()).gonder(istek_metni("POST", "/api/giris", {}, R"({"pin": ")" + pin + "\"}"));
    };
    std::atomic<int> yanlis{0}, bekletilen{0};
    std::vector<std::thread> isler;
    for (int i = 0; i < 10; ++i)
        isler.emplace_back([&, i] {
            for (int n = 0; n < 9; ++n) {
                auto y = dene(adres(i), "0000");
                if (y && y->durum == 401) ++yanlis;
                if (y && y->durum == 429) {
                    ++bekletilen;
                    EXPECT_TRUE(std::regex_match(y->json()["mesaj"].get<std::string>(),
                                                 std::regex("Çok fazla deneme\\. [1-9][0-9]* sn bekleyin\\.")))
                        << y->govde;
                }
            }
        });
    for (auto& t : isler) t.join();
    EXPECT_EQ(yanlis.load(), DenemeSayaci::GENEL_SINIR + 10 * DenemeSayaci::HAK + 1);
    EXPECT_EQ(yanlis.load() + bekletilen.load(), 90);
    // Even the right PIN waits on these addresses; the PIN stays unguessed.
    auto y = dene(adres(3), "4321");
    ASSERT_EQ(y->durum, 429);

    // The owner at a machine of its own gets in at once.
    EXPECT_EQ(dene("127.0.0.99", "4321")->durum, 200);
    // From one of the ten: after the back-off.
    std::smatch m;
    const std::string mesaj = y->json()["mesaj"];
    ASSERT_TRUE(std::regex_search(mesaj, m, std::regex("([0-9]+) sn")));
    ortam.saat.ilerlet(std::stoi(m[1].str()));
    EXPECT_EQ(dene(adres(3), "4321")->durum, 200);
    // Having proved the PIN there, the others' pressure no longer holds it.
    EXPECT_EQ(dene(adres(3), "0000")->durum, 401);
    EXPECT_EQ(dene(adres(3), "4321")->durum, 200);
}

// The room code counts under the same limits, and a room-code success takes
// back only its own attempt: it buys no further PIN guesses.
TEST_F(SayfaTest, OdaKoduPinHatalariniSilmez) {
    ortam.ayarlar().pin_degistir("4321");
    ortam.ayarlar().oda_kodu(true);
    const std::string kod = guvenlik::oda_kodu(ortam.anahtar(), ortam.saat);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(post("/api/giris", R"({"pin": "0000"})")->durum, 401) << i;
    ASSERT_EQ(post("/api/giris", R"({"pin": ")" + kod + "\"}")->durum, 200);
    EXPECT_EQ(post("/api/giris", R"({"pin": "0000"})")->durum, 401);
    EXPECT_EQ(post("/api/giris", R"({"pin": ")" + kod + "\"}")->durum, 429);
    EXPECT_EQ(post("/api/giris", R"({"pin": "4321"})")->durum, 429);
}

TEST_F(SayfaTest, OdaKoduIleGiris) {
    // Taken once at the starting time and reused below, so the same code is tried as current, one
    // hour old and two hours old.
    const auto kod = guvenlik::oda_kodu(ortam.anahtar(), ortam.saat);
    EXPECT_EQ(post("/api/giris", R"({"pin": ")" + kod + "\"}")->durum, 401);  // mode off
    ortam.ayarlar().oda_kodu(true);
    EXPECT_EQ(post("/api/giris", R"({"pin": ")" + kod + "\"}")->durum, 200);
    // After 3600 seconds the code belongs to the hour before and is still accepted, so somebody
    // who read it just before the change can still type it. After 7200 seconds it is two hours old
    // and refused.
    ortam.saat.ilerlet(3600);
    EXPECT_EQ(post("/api/giris", R"({"pin": ")" + kod + "\"}")->durum, 200);  // previous hour
    ortam.saat.ilerlet(3600);
    EXPECT_EQ(post("/api/giris", R"({"pin": ")" + kod + "\"}")->durum, 401);
}

TEST_F(SayfaTest, CikisAdVePin) {
    auto y = post("/api/cikis", "{}", oturum());
    // An empty value with Max-Age=0 makes the browser delete the cookie. The path has to be the
    // one the cookie was set with, or the browser would keep the old one.
    EXPECT_EQ(y->baslik("Set-Cookie"), "mv_oturum=; Path=/; Max-Age=0; HttpOnly");

    // The name is trimmed before it is checked, so three blanks count as empty.
    y = post("/api/ayar", R"({"ad": "   "})", oturum());
    EXPECT_EQ(y->durum, 400);
    EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "Ad boş olamaz"}}));
    EXPECT_EQ(post("/api/ayar", R"({"ad": 5})", oturum())->durum, 400);
    y = post("/api/ayar", R"({"ad": "  Öğretmen PC "})", oturum());
    EXPECT_EQ(y->govde, R"({"tamam": true})");
    EXPECT_EQ(kendi.ad(), "Öğretmen PC");
    // Reads the settings file again from disk: the new name must be saved, not just held by the
    // running program.
    EXPECT_EQ(Ayarlar::yukle(ortam.ayarlar().yol(), [](const std::string&) {}).ayarlar->ad(), "Öğretmen PC");

    ortam.ayarlar().pin_degistir("4321");
    // The rows run in order against one server, and the last one really changes the PIN, so rows
    // that give 4321 as the current PIN must stand before it. The first row is wrong in both
    // fields and gets 403, which shows that the current PIN is checked before the new one is
    // judged.
    struct Durum {
        std::string govde;
        int durum;
        std::string mesaj;
    } durumlar[] = {
        {R"({"eski": "1111", "yeni": "12"})", 403, "Mevcut PIN hatalı"},
        {R"({"eski": "4321", "yeni": "12a4"})", 400, "Yeni PIN en az 4 rakam olmalı"},
        {R"({"eski": "4321", "yeni": "123"})", 400, "Yeni PIN en az 4 rakam olmalı"},
        {R"({"eski": "4321", "yeni": " 98765 "})", 200, "PIN değiştirildi"},
    };
    for (const auto& d : durumlar) {
        y = post("/api/pin", d.govde, oturum());
        EXPECT_EQ(y->durum, d.durum) << d.govde;
        EXPECT_EQ(y->json()["mesaj"], d.mesaj) << d.govde;
    }
    // The blanks around the new PIN were cut off before hashing; with them in the hash, 98765
    // would not verify.
    EXPECT_TRUE(guvenlik::pin_dogrula("98765", ortam.ayarlar().pin_ozet()));
    // An existing session stays valid.
    EXPECT_EQ(get("/panel", oturum())->durum, 200);
}

TEST_F(SayfaTest, KurulumPiniBirKezVerilir) {
    // Puts a PIN up for collection by the setup page. The first read hands it over and the second
    // gets an empty string.
    ortam.uygulama().pin_beklet("246810");
    auto y = get("/api/kurulum", oturum());
    EXPECT_EQ(y->json(), (Json{{"pin", "246810"}, {"ad", "Sınıf-1"},
                               {"izleAdres", "http://192.168.1.5:" + std::to_string(ortam.port())}}));
    EXPECT_EQ(get("/api/kurulum", oturum())->json()["pin"], "");
    // The key also goes into the room code, so the setup answer must not contain it.
    EXPECT_EQ(y->govde.find(ortam.anahtar()), std::string::npos);

    y = post("/api/kurulum/pin", "{}", oturum());
    const std::string yeni = y->json()["pin"];
    EXPECT_EQ(y->json()["tamam"], true);
    // Six digits with no leading zero, so the PIN keeps its length even if somebody treats it as a
    // number.
    EXPECT_TRUE(std::regex_match(yeni, std::regex("[1-9][0-9]{5}")));
    EXPECT_TRUE(guvenlik::pin_dogrula(yeni, ortam.ayarlar().pin_ozet()));
}

TEST_F(SayfaTest, OdaKoduAcmaKapama) {
    EXPECT_EQ(get("/api/oda", oturum())->json(), (Json{{"acik", false}, {"kod", ""}}));
    // The switch goes by truthiness, not by a strict boolean: the number 1 turns the mode on and
    // the empty string further down turns it off.
    auto y = post("/api/oda", R"({"acik": 1})", oturum());
    const auto kod = guvenlik::oda_kodu(ortam.anahtar(), ortam.saat);
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"acik", true}, {"kod", kod}}));
    EXPECT_TRUE(ortam.ayarlar().oda_kodu());
    EXPECT_EQ(post("/api/oda", R"({"acik": ""})", oturum())->json()["acik"], false);
    // Open mode is not enough to switch it.
    ortam.ayarlar().guvenlik("acik");
    EXPECT_EQ(post("/api/oda", R"({"acik": true})")->durum, 401);
    // Reading the state is allowed without a session in open mode, while the change just above is
    // refused.
    EXPECT_EQ(get("/api/oda")->durum, 200);
}

TEST_F(SayfaTest, Karekod) {
    auto y = get("/qr.svg?adres=http%3A%2F%2F192.168.1.5%3A8420");
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->baslik("Content-Type"), "image/svg+xml; charset=utf-8");
    EXPECT_EQ(y->baslik("Cache-Control"), "private, max-age=60");
    // Version 2 (25 modules) plus a quiet zone of 2 on each side.
    EXPECT_NE(y->govde.find("viewBox=\"0 0 29 29\""), std::string::npos) << y->govde;
    EXPECT_NE(y->govde.find("fill=\"#101828\""), std::string::npos);
    // With a viewBox but no width the picture scales to whatever box the page gives it.
    EXPECT_EQ(y->govde.find("width="), std::string::npos);
    EXPECT_EQ(y->govde.find("class="), std::string::npos);
    // The path starts at 2,2, just inside the quiet zone, with a run of seven modules: the top
    // edge of the finder pattern.
    EXPECT_TRUE(y->govde.find("M2 2h7") != std::string::npos) << "finder pattern at the quiet zone";
    // Without a text: the watch address.
    EXPECT_EQ(get("/qr.svg")->govde, *web::karekod_svg("http://192.168.1.5:" + std::to_string(ortam.port())));
    // Lowercase letters need byte mode, and the largest QR code holds 2953 bytes in it, so 3000
    // cannot fit and the request is refused.
    EXPECT_EQ(get("/qr.svg?adres=" + std::string(3000, 'a'))->durum, 400);
}

namespace {

// Frames on demand: a new one whenever `degistir` is called.
class ElleArka : public platform::ArkaUc {
public:
    std::string ad() const override { return "deneme"; }
    std::pair<int, int> boyut() const override { return {64, 48}; }
    std::pair<int, int> kaynak() const override { return {0, 0}; }
    // Hands out a frame once per change and null in between. Two changes before the next call give
    // one frame with the later colour. The lock is needed because the capture fetches frames while
    // the test sets colours.
    platform::KareP al() override {
        std::lock_guard l(kilit_);
        if (!yeni_) return nullptr;
        yeni_ = false;
        auto k = std::make_shared<platform::Kare>(64, 48);
        // The same value goes into every byte, so the picture is a flat grey whatever the order of
        // the colour channels.
        std::fill(k->piksel.begin(), k->piksel.end(), renk_);
        return k;
    }
    void kapat() noexcept override {}
    void degistir(std::uint8_t renk) {
        std::lock_guard l(kilit_);
        renk_ = renk;
        yeni_ = true;
    }

private:
    std::mutex kilit_;
    // Starts true so that the first fetch yields the grey of 40 without a call to degistir.
    bool yeni_ = true;
    std::uint8_t renk_ = 40;
};

}  // namespace

TEST_F(SayfaTest, AnlikVeAkis) {
    {
        // With capturing switched off the picture route still answers, with 503 rather than 404.
        WebOrtami yakalamasiz({}, {}, {}, [](Parcalar& p, Json&) { p.yakalama = false; });
        EXPECT_EQ(yakalamasiz.gonder(istek_metni("GET", "/anlik.jpg", {{"Cookie", yakalamasiz.cerez()}}))->durum,
                  503);
    }

    // The opener fills this in when the program opens the screen. The program owns the object, so
    // the pointer may be used only while ortam below is alive.
    ElleArka* elle = nullptr;
    // Hides the fixture's own server within this test. The oturum and get lambdas below hide the
    // fixture's helpers for the same reason: those would talk to the other server.
    WebOrtami ortam({}, {}, {}, [&elle](Parcalar& p, Json& yayin) {
        p.arka_acici = [&elle](int) {
            auto a = std::make_unique<ElleArka>();
            elle = a.get();
            return a;
        };
        yayin = Json{{"fps", 50}, {"width", 0}, {"quality", 70}, {"imlec", false}};
    });
    // Relies on the opener having run while ortam was being built; before that the pointer is
    // null.
    ElleArka& arka = *elle;
    medya::Yakalayici& y = *ortam.uygulama().yakalayici();
    auto oturum = [&] { return std::vector<std::pair<std::string, std::string>>{{"Cookie", ortam.cerez()}}; };
    auto get = [&](const std::string& hedef, std::vector<std::pair<std::string, std::string>> b) {
        return ortam.gonder(istek_metni("GET", hedef, b));
    };
    auto anlik = get("/anlik.jpg", oturum());
    ASSERT_EQ(anlik->durum, 200);
    EXPECT_EQ(anlik->baslik("Content-Type"), "image/jpeg");
    EXPECT_EQ(anlik->baslik("Cache-Control"), "private, max-age=3");
    // FF D8 is the marker that opens a JPEG file.
    EXPECT_EQ(anlik->govde.substr(0, 2), "\xFF\xD8");

    {
        // The enclosing block ends the viewer: leaving it destroys the client, and the checks
        // after the block depend on that.
        HamIstemci c(ortam.port());
        c.yaz(istek_metni("GET", "/stream.mjpg", oturum()));
        std::string alinan;
        // Reads until at least en_az bytes have come in since the start, not en_az more. Surplus
        // bytes stay in alinan, so the offsets below count from the first byte of the answer. A
        // closed or failing connection gives false.
        auto oku = [&](size_t en_az) {
            char t[65536];
            while (alinan.size() < en_az) {
                ssize_t n = ::recv(c.fd(), t, sizeof t, 0);
                if (n <= 0) return false;
                alinan.append(t, static_cast<size_t>(n));
            }
            return true;
        };
        ASSERT_TRUE(oku(200));
        EXPECT_NE(alinan.find("Content-Type: multipart/x-mixed-replace; boundary=kare\r\n"), std::string::npos);
        EXPECT_NE(alinan.find("Cache-Control: no-cache, private\r\nPragma: no-cache"), std::string::npos);
        // The first Content-Length, if there is one, must lie behind the end of the headers and so
        // belong to a part. A stream without a fixed end cannot announce a total length.
        EXPECT_EQ(alinan.find("Content-Length: ", 0) < alinan.find("\r\n\r\n"), false);
        const auto parca = alinan.find("\r\n\r\n") + 4;
        ASSERT_TRUE(oku(parca + 60));
        std::smatch m;
        std::string kalan = alinan.substr(parca);
        const double once = sistem_saati().duvar();
        ASSERT_TRUE(std::regex_search(kalan, m, std::regex("^--kare\r\nContent-Type: image/jpeg\r\nContent-Length: (\\d+)\r\n"
                                                           "X-Kare-Zamani: (\\d+)\r\n\r\n")));
        // The capture time in wall-clock milliseconds: the first frame was
        // taken while the server started, a little before this.
        const double kare_zamani = std::stod(m[2]) / 1000;
        EXPECT_LE(kare_zamani, once + 1);
        EXPECT_GT(kare_zamani, once - 60);
        const size_t uzunluk = std::stoul(m[1]);
        // Waits for the part's headers, the image and the two bytes of line end after it, so the
        // substr calls below do not run past what has arrived.
        ASSERT_TRUE(oku(parca + m[0].length() + uzunluk + 2));
        EXPECT_EQ(alinan.substr(parca + m[0].length(), 2), "\xFF\xD8");
        EXPECT_EQ(alinan.substr(parca + m[0].length() + uzunluk, 2), "\r\n");
        EXPECT_EQ(y.izleyici(), 1);
        // The part holds the frame the capture made: a flat grey of 40 (JPEG
        // may round a flat colour by a step or two).
        auto gri_mi = [](const test::Renk& r, int deger) {
            return std::all_of(r.begin(), r.end(), [deger](std::uint8_t c) { return std::abs(c - deger) <= 3; });
        };
        const auto ilk = test::jpeg_coz(alinan.substr(parca + m[0].length(), uzunluk));
        ASSERT_EQ(ilk.en, 64);
        EXPECT_TRUE(gri_mi(test::renk(ilk, 32, 24), 40));

        // A new frame reaches the viewer as a new part. The loop may send the
        // old frame again meanwhile, so parts are read until the new one.
        arka.degistir(200);
        // Start of the next part. With parca at 300, part headers of 90 bytes and an image of 700,
        // that is 300 + 90 + 700 + 2 = 1092.
        size_t konum = parca + m[0].length() + uzunluk + 2;
        bool yeni = false;
        for (int i = 0; i < 5 && !yeni; ++i) {
            ASSERT_TRUE(oku(konum + 80));
            std::smatch b;
            const std::string sonrasi = alinan.substr(konum);
            ASSERT_TRUE(std::regex_search(sonrasi, b, std::regex("^--kare\r\nContent-Type: image/jpeg\r\n"
                                                                 "Content-Length: (\\d+)\r\n"
                                                                 "X-Kare-Zamani: \\d+\r\n\r\n")));
            const size_t n = std::stoul(b[1]);
            ASSERT_TRUE(oku(konum + b[0].length() + n + 2));
            const auto kare = test::jpeg_coz(alinan.substr(konum + b[0].length(), n));
            ASSERT_EQ(kare.en, 64) << i;
            // A repeat of the old frame has grey near 40 and fails this test, so the loop goes on
            // to the next part, up to five in all.
            yeni = gri_mi(test::renk(kare, 32, 24), 200);
            konum += b[0].length() + n + 2;
        }
        EXPECT_TRUE(yeni) << "yeni kare gelmedi";
    }
    // The viewer left: the count returns to what it was, and the leaving is
    // logged just after.
    const std::string ayrildi = "  - izleyici ayrildi  : 127.0.0.1   (kalan 0)";
    auto gunlukte = [&](const std::string& satir) {
        const auto g = ortam.gunluk();
        return std::find(g.begin(), g.end(), satir) != g.end();
    };
    // Polls for at most 200 rounds of 20 ms, about four seconds. Each round supplies a new colour,
    // so the stream keeps having something to send. Both conditions are awaited because the count
    // drops before the log line is written.
    for (int i = 0; i < 200 && (y.izleyici() != 0 || !gunlukte(ayrildi)); ++i) {
        arka.degistir(static_cast<std::uint8_t>(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(y.izleyici(), 0);
    auto satirlar = ortam.gunluk();
    EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  + izleyici baglandi : 127.0.0.1   (toplam 1)"), satirlar.end());
    EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  - izleyici ayrildi  : 127.0.0.1   (kalan 0)"), satirlar.end());
}
