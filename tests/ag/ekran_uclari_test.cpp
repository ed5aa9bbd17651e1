// Screens, the device list and mirroring, over HTTP on one machine.
#include "ag/ekran_uclari.h"
#include "../web/web_ortak.h"

#include <future>

using namespace morvanta;
using namespace morvanta::test;

namespace {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

struct EkranTest : ::testing::Test {
    WebOrtami ortam;

    Basliklar oturum() { return {{"Cookie", ortam.cerez()}}; }
    std::optional<HamYanit> get(const std::string& hedef, Basliklar b = {}) {
        if (b.empty()) b = oturum();
        return ortam.gonder(istek_metni("GET", hedef, b));
    }
    std::optional<HamYanit> post(const std::string& hedef, const Json& govde, Basliklar b = {}) {
        if (b.empty()) b = oturum();
        return ortam.gonder(istek_metni("POST", hedef, b, json::api(govde)));
    }
    // A request as another machine sends it: signed with the key.
    std::optional<HamYanit> imzali(const std::string& yontem, const std::string& yol, const Json& govde = nullptr) {
        const std::string metin = govde.is_null() ? "" : json::api(govde);
        const std::string alici = ortam.kendi().id();
        Basliklar b{{"X-Ekran-Imza", guvenlik::istek_imzala(ortam.anahtar(), {yontem, yol, alici}, metin, ortam.saat)}};
        return ortam.gonder(istek_metni(yontem, yol, b, metin));
    }
    Json kaydol(const std::string& id, Json ek = Json::object()) {
        ek["id"] = id;
        auto y = post("/api/kayit", ek);
        EXPECT_TRUE(y && y->durum == 200) << (y ? y->govde : "baglanti yok");
        return y ? y->json() : Json();
    }
    std::string kendi_id() { return ortam.kendi().id(); }
    std::string pencere_id() { return ortam.ag().yerel_kimlik(); }
    Json paket(const std::string& hedef, const char* kaynak = "pc9", const char* isteyen = "Ofis PC") {
        return {{"sinyal_makine", ""},
                {"hedef", hedef},
                {"kaynak", kaynak ? Json(kaynak) : Json(nullptr)},
                {"kaynak_ad", kaynak ? "Ofis" : ""},
                {"kaynak_tur", "mjpeg"},
                {"isteyen", isteyen},
                {"url_temel", kaynak ? "http://10.0.0.9:8420/stream.mjpg" : ""}};
    }
};

}  // namespace

TEST(CihazAdi, KullaniciAracisindanTahmin) {
    struct Durum {
        const char* ua;
        const char* ip;
        const char* ad;
    };
    const Durum durumlar[] = {
        {"Mozilla/5.0 (Linux; Android 9; SmartTV) AppleWebKit", "192.168.1.37", "TV (37)"},
        {"Mozilla/5.0 (Linux; Android 9; AFTMM Build/PS7233)", "192.168.1.38", "TV (38)"},
        {"Mozilla/5.0 (Web0S; Linux/SmartTV) WebOS", "10.0.0.4", "TV (4)"},
        {"Mozilla/5.0 (X11; CrKey armv7l 1.5)", "10.0.0.5", "TV (5)"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8)", "10.0.0.6", "Android (6)"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "10.0.0.7", "iPhone (7)"},
        {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "10.0.0.8", "iPad (8)"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "10.0.0.9", "Windows (9)"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "10.0.0.10", "Mac (10)"},
        {"curl/8.0", "10.0.0.11", "Ekran (11)"},
        {"", "", "Ekran (?)"},
        {"", "::1", "Ekran (::1)"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(cihaz_adi_tahmin(d.ua, d.ip), d.ad) << d.ua;
}

TEST_F(EkranTest, KayitKimligiDenetlenirVeHicbirSeySaklanmaz) {
    // One case for each way an id can be wrong: missing, empty, 65 characters long, with a space,
    // with a slash, with a non-ASCII letter, a number instead of a string, and a body that is an
    // array instead of an object.
    for (const Json& govde : {Json::object(), Json{{"id", ""}}, Json{{"id", std::string(65, 'a')}},
                              Json{{"id", "a b"}}, Json{{"id", "ekran/1"}}, Json{{"id", "ekran\xC3\xBC"}},
                              Json{{"id", 42}}, Json::array({"ekran1"})}) {
        auto y = post("/api/kayit", govde);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->durum, 400) << govde.dump();
        // The raw text is compared, not the parsed JSON, so this also fixes the space after the
        // colon in what the server writes.
        EXPECT_EQ(y->govde, R"({"hata": "gecersiz id"})");
    }
    EXPECT_TRUE(ortam.kayit().canli().empty());
}

TEST_F(EkranTest, IlkKayitEvdeVarsayilanKaynagiAlir) {
    const Json g = kaydol("tv.salon-1", {{"ev", true}});
    std::vector<std::string> uyeler;
    for (auto& [k, v] : g.items()) uyeler.push_back(k);
    // Comparing vectors checks the order of the members as well as their names. Adding, removing
    // or moving a member of the registration reply fails here.
    EXPECT_EQ(uyeler, (std::vector<std::string>{"id", "ad", "ip", "surum", "kaynak", "kaynak_ad", "kaynak_tur",
                                                "dis_ad", "istek", "url", "makine", "esler"}));
    EXPECT_EQ(g["kaynak"], kendi_id());
    EXPECT_EQ(g["kaynak_ad"], "Sinif PC");
    EXPECT_EQ(g["kaynak_tur"], "mjpeg");
    EXPECT_EQ(g["ip"], "127.0.0.1");
    // A new record starts at version 1, even when the default source is filled in during that same
    // registration. Screens send this number back when they poll, to say which assignment they
    // already show.
    EXPECT_EQ(g["surum"], 1);
    EXPECT_EQ(g["makine"], (Json{{"id", kendi_id()}, {"ad", "Sinif PC"}}));
    EXPECT_EQ(g["esler"], Json::array());
    // The stream address the screen used to reach us, with a ticket that opens it.
    const std::string url = g["url"];
    const std::string bas = "http://127.0.0.1:" + std::to_string(ortam.port()) + "/stream.mjpg?bilet=";
    ASSERT_TRUE(url.starts_with(bas)) << url;
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "akis", url.substr(bas.size()), ortam.saat));

    // The Host header decides the address; a later registration keeps the assignment.
    const std::string govde = R"({"id": "tv2", "ev": true})";
    // The request is written by hand so that its Host header can name tv.local:9000, which is not
    // where the test server listens. Content-Length is counted from the body, since the server
    // needs it to know where the request ends.
    auto y = ortam.gonder("POST /api/kayit HTTP/1.1\r\nHost: tv.local:9000\r\nCookie: " + ortam.cerez() +
                          "\r\nContent-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + govde);
    ASSERT_TRUE(y);
    EXPECT_TRUE(y->json()["url"].get<std::string>().starts_with("http://tv.local:9000/stream.mjpg?bilet="));
    // The source is cleared on purpose, then the screen registers with "ev" again. It must stay
    // cleared: the default is for a first registration, otherwise each page reload would undo a
    // stop.
    ASSERT_TRUE(ortam.kayit().ata("tv.salon-1", Json{{"kaynak", nullptr}}));
    EXPECT_TRUE(kaydol("tv.salon-1", {{"ev", true}})["kaynak"].is_null());
}

TEST_F(EkranTest, EvDisindakiKayitBosBaslarVeAdKurallari) {
    auto y = ortam.gonder(istek_metni("POST", "/api/kayit",
                                      {{"Cookie", ortam.cerez()}, {"User-Agent", "Mozilla (Linux; Android 9; SmartTV)"}},
                                      R"({"id": "tv1"})"));
    ASSERT_TRUE(y);
    const Json g = y->json();
    EXPECT_TRUE(g["kaynak"].is_null());
    EXPECT_EQ(g["url"], "");
    EXPECT_EQ(g["ad"], "TV (1)");

    EXPECT_EQ(kaydol("tv1", {{"ad", "  Salon TV "}})["ad"], "Salon TV");
    EXPECT_EQ(kaydol("tv1")["ad"], "Salon TV");  // a guess never replaces a given name
    EXPECT_EQ(kaydol("tv1")["surum"], 1);

    auto ad = [&](const Json& govde) { return post("/api/ad", govde)->govde; };
    // The new name is trimmed before it is stored. A name that is blank after trimming and an id
    // that is not registered both give "tamam": false instead of being stored.
    EXPECT_EQ(ad({{"id", "tv1"}, {"ad", " Koridor "}}), R"({"tamam": true})");
    EXPECT_EQ(ortam.kayit().al("tv1")->ad, "Koridor");
    EXPECT_EQ(ad({{"id", "tv1"}, {"ad", "  "}}), R"({"tamam": false})");
    EXPECT_EQ(ad({{"id", "yok"}, {"ad", "X"}}), R"({"tamam": false})");
}

TEST_F(EkranTest, BaskaMakineninAtamasiNotOlurKendiAtamamizDuser) {
    kaydol("tv1", {{"ev", true}});
    // "sahip" is the machine the screen says is driving it. When that is another machine, our own
    // source is dropped and a note is built from the trimmed sahip_ad and kaynak_ad: " Ofis PC "
    // and "Sunum" become "Ofis PC üzerinden Sunum".
    const Json baska{{"sahip", "b1b2b3b4b5b6"}, {"sahip_ad", " Ofis PC "}, {"kaynak_ad", "Sunum"}};
    Json g = kaydol("tv1", baska);
    EXPECT_EQ(g["dis_ad"], "Ofis PC üzerinden Sunum");
    EXPECT_TRUE(g["kaynak"].is_null());
    EXPECT_EQ(g["url"], "");
    EXPECT_EQ(g["surum"], 1);  // the screen is told nothing new

    ASSERT_TRUE(ortam.kayit().ata("tv1", Json{{"kaynak", kendi_id()}, {"url_temel", "http://10.0.0.5:1/stream.mjpg"}}));
    // Here the screen names this very machine as its driver. That is no outside assignment, so the
    // source set a line earlier stays and no note appears.
    g = kaydol("tv1", {{"sahip", kendi_id()}, {"sahip_ad", "Sinif PC"}, {"kaynak_ad", "Sinif PC"}});
    EXPECT_EQ(g["kaynak"], kendi_id());
    EXPECT_EQ(g["dis_ad"], "");

    // The note follows the latest registration. It is set again here so that the empty "sahip" in
    // the next call has something to clear.
    kaydol("tv1", baska);
    EXPECT_EQ(kaydol("tv1", {{"sahip", ""}})["dis_ad"], "");
    // A note is made only from all three parts.
    EXPECT_EQ(kaydol("tv1", {{"sahip", "b1"}, {"sahip_ad", "Ofis PC"}})["dis_ad"], "");
}

// A ticket goes only to a host that is ours to sign for: this machine, a
// paired machine (its pair secret) or one carrying our network key. A
// stranger named in an assignment gets the bare address.
TEST(EkranBileti, YalnizcaTanidikMakineyeBiletGider) {
    AgOrtaklari o;
    o.es_bul = [](const std::string& adres) -> std::optional<EsKaydi> {
        if (adres != "10.0.0.9:8420") return std::nullopt;
        return EsKaydi{"pc9", "Ofis", "10.0.0.9", 8420, WebOrtami::ES_GIZLISI, ""};
    };
    o.ayni_anahtarli = [](const std::string& adres) { return adres == "10.0.0.4:8420"; };
    WebOrtami ortam({}, {}, o);
    const Basliklar oturum{{"Cookie", ortam.cerez()}};
    auto url = [&](const std::string& kaynak, const std::string& url_temel) {
        EXPECT_TRUE(ortam.kayit().kaydet("tel", "Tel", "10.0.0.50"));
        EXPECT_TRUE(ortam.kayit().ata("tel", Json{{"kaynak", kaynak}, {"url_temel", url_temel}}));
        auto y = ortam.gonder(istek_metni("POST", "/api/kayit", oturum, R"({"id": "tel"})"));
        return y ? y->json()["url"].get<std::string>() : std::string();
    };
    struct Durum {
        std::string kaynak, url_temel, anahtar;  // anahtar empty: no ticket
    } durumlar[] = {
        {"k1", "http://10.0.0.8:8080/video?x=1", ""},  // a phone's own token stays as it is
        {"pc9", "http://10.0.0.9:8420/stream.mjpg", WebOrtami::ES_GIZLISI},
        {"pc4", "http://10.0.0.4:8420/stream.mjpg", ortam.anahtar()},
        {"pc6", "http://10.0.0.6:8420/stream.mjpg", ""},
        {"pc7", "http://evil.example:80/stream.mjpg", ""},
        // The paired machine's address dressed up: a user part, another
        // port, no path. None of them is the machine's own record.
        {"pc9", "http://10.0.0.9:x@evil.example/stream.mjpg", ""},
        {"pc9", "http://10.0.0.9:8420@evil.example/stream.mjpg", ""},
        {"pc9", "http://evil@10.0.0.9:8420/stream.mjpg", ""},
        {"pc9", "http://10.0.0.9:8421/stream.mjpg", ""},
        {"pc9", "https://10.0.0.9:8420/stream.mjpg", ""},
        {"pc9", "http://10.0.0.9:8420#@evil.example/stream.mjpg", ""},
        {"pc8", "http://192.168.1.5:" + std::to_string(ortam.port() + 1) + "/stream.mjpg", ""},
        {"pc1", "http://192.168.1.5:" + std::to_string(ortam.port()) + "/stream.mjpg", ortam.anahtar()},
        {ortam.kendi().id(), "http://tv.local:9000/stream.mjpg", ortam.anahtar()},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.url_temel);
        const std::string u = url(d.kaynak, d.url_temel);
        if (d.anahtar.empty()) {
            EXPECT_EQ(u, d.url_temel);
            continue;
        }
        const std::string bas = d.url_temel + "?bilet=";
        ASSERT_TRUE(u.starts_with(bas)) << u;
        EXPECT_TRUE(guvenlik::jeton_gecerli(d.anahtar, "akis", u.substr(bas.size()), ortam.saat));
    }
}

TEST_F(EkranTest, EkranSiniriDolunca503) {
    // The register is filled directly up to EN_COK_EKRAN, with ids e0, e1 and so on, so the next
    // unknown id is the first one over the limit. The last check needs e7 to be among them.
    for (std::size_t i = 0; i < EN_COK_EKRAN; ++i) ASSERT_TRUE(ortam.kayit().kaydet("e" + std::to_string(i), "E", "10.0.0.1"));
    auto y = post("/api/kayit", {{"id", "yeni"}});
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 503);
    EXPECT_EQ(y->json(), (Json{{"hata", "Ekran sınırı doldu"}}));
    EXPECT_EQ(kaydol("e7")["id"], "e7");  // known screens still get through
}

TEST_F(EkranTest, AtamaBeklemesi) {
    auto y = get("/api/atama?id=hic&surum=0");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 404);
    EXPECT_EQ(y->govde, R"({"hata": "kayitli degil"})");

    kaydol("tv1");
    // The record is at version 1. A missing version, 0 and "abc" all count as "not up to date", so
    // the poll is answered at once instead of being held.
    for (const char* sorgu : {"?id=tv1", "?id=tv1&surum=0", "?id=tv1&surum=abc"}) {
        y = get(std::string("/api/atama") + sorgu);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->json()["surum"], 1) << sorgu;
    }

    // A waiting poll answers as soon as the assignment changes.
    HamIstemci c(ortam.port());
    // The client sends version 1, which is the current one, and does not read yet, so the server
    // holds the request open.
    ASSERT_TRUE(c.yaz(istek_metni("GET", "/api/atama?id=tv1&surum=1", oturum())));
    // Waits until the server has one poll on hold. Without this the assignment could change before
    // the poll arrives; the poll would then be answered at once, and the waking of a waiting
    // request would go untested.
    EXPECT_TRUE(ortam.kayit().yoklayan_bekle(1, std::chrono::seconds(10)));
    ASSERT_TRUE(ortam.kayit().ata("tv1", Json{{"kaynak", "pc9"}, {"kaynak_ad", "Ofis"}}));
    y = c.oku(10000);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->json()["surum"], 2);
    EXPECT_EQ(y->json()["kaynak_ad"], "Ofis");
}

TEST_F(EkranTest, EkraninKarari) {
    kaydol("tv1");
    // The request is placed directly, as if another machine had sent it. The id it is given is
    // what the screen must repeat in its decision, so that an answer to an older request cannot
    // approve a newer one.
    auto istek = ortam.kayit().istek_koy("tv1", paket("tv1"));
    ASSERT_TRUE(istek);
    const std::string id = (*istek)["id"];
    auto karar = [&](const Json& g) { return post("/api/yayin/karar", g); };

    auto y = karar({{"hedef", "tv1"}, {"id", "baska"}, {"onay", true}});
    EXPECT_EQ(y->durum, 404);
    EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "İstek artık geçerli değil"}}));
    EXPECT_TRUE(ortam.kayit().al("tv1")->istek);  // a wrong id leaves it in place

    y = karar({{"hedef", "tv1"}, {"id", id}, {"onay", true}});
    EXPECT_EQ(y->durum, 200);
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"onay", true}, {"mesaj", "Yansitildi"}}));
    auto e = ortam.kayit().al("tv1");
    // Approval moves the source from the request into the record and removes the request. That is
    // why the same decision sent a second time finds nothing and gets 404.
    EXPECT_EQ(e->kaynak, "pc9");
    EXPECT_FALSE(e->istek);
    EXPECT_EQ(karar({{"hedef", "tv1"}, {"id", id}, {"onay", true}})->durum, 404);

    // Refusing; an empty id matches whatever is pending.
    ortam.kayit().istek_koy("tv1", paket("tv1", "pc8", "Mudur PC"));
    y = karar({{"hedef", "tv1"}, {"onay", false}});
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"onay", false}}));
    // A refusal removes only the request. The screen keeps showing pc9, which was approved before,
    // and does not go blank or switch to pc8.
    EXPECT_EQ(ortam.kayit().al("tv1")->kaynak, "pc9");
    const auto g = ortam.gunluk();
    // The log text is matched whole, padding included. An approval names the asking machine and
    // the source, a refusal only the asking machine.
    EXPECT_NE(std::find(g.begin(), g.end(), "  + Yayin onaylandi   : Ofis PC -> Ofis"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "  - Yayin reddedildi  : Mudur PC"), g.end());
}

TEST_F(EkranTest, YerelOzetImzaIster) {
    EXPECT_EQ(get("/api/yerel", {{"X-Yok", "1"}})->durum, 401);
    kaydol("tv1", {{"ad", "Salon TV"}});
    kaydol(pencere_id());
    ortam.kayit().istek_koy("tv1", paket("tv1"));
    auto y = imzali("GET", "/api/yerel");
    ASSERT_TRUE(y);
    ASSERT_EQ(y->durum, 200) << y->govde;
    const Json p = y->json();
    EXPECT_EQ(p["pc"], (Json{{"id", kendi_id()},
                             {"ad", "Sinif PC"},
                             {"port", ortam.port()},
                             {"ekran", "1280x720"},
                             {"kaynak", nullptr},
                             {"kaynak_ad", ""},
                             {"bekleyen", nullptr},
                             {"isletme", Json{{"kip", "serbest"}, {"kilitli", false}, {"kilit_sebebi", ""}, {"kilit_bekliyor", false}, {"tarife", 30.0}, {"para", "TL"}, {"oturum", nullptr}}}}));
    ASSERT_EQ(p["ekranlar"].size(), 1u);  // the own window has no card of its own
    EXPECT_EQ(p["ekranlar"][0], (Json{{"id", "tv1"},
                                      {"ad", "Salon TV"},
                                      {"ip", "127.0.0.1"},
                                      {"kaynak", nullptr},
                                      {"kaynak_ad", ""},
                                      {"dis_ad", ""},
                                      {"bekleyen", {{"isteyen", "Ofis PC"}, {"kaynak_ad", "Ofis"}}}}));
    EXPECT_EQ(p["misafirler"], Json::array());
    EXPECT_EQ(p["kaynaklar"], Json::array());
}

// Peers post only stops; a source is applied after the approval of the
// screen or of the person here (the approval paths call the same router).
TEST_F(EkranTest, PaketUygulamaVeYerelPencere) {
    // dur sends a packet over the signed route, as a peer does. The uygula helper below calls the
    // router directly, which is how a packet with a source can get through without the route
    // refusing it.
    auto dur = [&](const Json& p) { return imzali("POST", "/api/uygula", p)->json(); };
    auto uygula = [&](const Json& p) {
        const Ag::Sonuc s = ortam.ag().uygula(p);
        return Json{{"tamam", s.tamam}, {"mesaj", s.mesaj}};
    };
    auto sonuc = [](bool tamam, const char* mesaj) { return Json{{"tamam", tamam}, {"mesaj", mesaj}}; };
    EXPECT_EQ(dur(paket("tv1", nullptr)), sonuc(false, "Bu ekran artik bagli degil"));
    // This machine is a valid target even when its window is not open, so stopping it succeeds
    // with "Zaten bos", unlike the unknown tv1 above. Neither call may open a window.
    EXPECT_EQ(dur(paket(kendi_id(), nullptr)), sonuc(true, "Zaten bos"));
    EXPECT_TRUE(ortam.pencereler().empty());

    // A source through the stop route is refused and opens nothing.
    auto kaynakli = imzali("POST", "/api/uygula", paket(kendi_id()));
    EXPECT_EQ(kaynakli->durum, 403);
    EXPECT_EQ(kaynakli->json(), sonuc(false, "Yansitma ekranin onayini ister"));
    EXPECT_TRUE(ortam.pencereler().empty());

    ortam.pencere_acilir = false;
    EXPECT_EQ(uygula(paket(kendi_id())), sonuc(false, "Tarayici acilamadi"));
    ortam.pencere_acilir = true;
    EXPECT_EQ(uygula(paket(kendi_id())), sonuc(true, "Pencere aciliyor"));
    const auto acilan = ortam.pencereler();
    // Two addresses are recorded: the attempt that failed while pencere_acilir was false, and the
    // one that succeeded. The checks below use the second.
    ASSERT_EQ(acilan.size(), 2u);
    // The window is opened with a ticket for "oturum", signed with our key, so the browser can get
    // a session from the address alone.
    const std::string bas = "http://127.0.0.1:" + std::to_string(ortam.port()) + "/?yerel=1&bilet=";
    ASSERT_TRUE(acilan[1].starts_with(bas)) << acilan[1];
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "oturum", acilan[1].substr(bas.size()), ortam.saat));

    // The window registers and shows the source it was opened for.
    Json g = kaydol(pencere_id(), {{"ev", true}});
    // The window registered with "ev", which would give a new screen this machine as source. The
    // source it was opened for goes first, so it gets pc9.
    EXPECT_EQ(g["kaynak"], "pc9");
    EXPECT_EQ(g["kaynak_ad"], "Ofis");
    // Now that the window is registered, the same packets act on it in place: the stop really
    // stops something, and the new source is shown in the window already there. The count of
    // opened windows therefore stays at 2.
    EXPECT_EQ(dur(paket(kendi_id(), nullptr)), sonuc(true, "Durduruldu"));
    EXPECT_EQ(uygula(paket(kendi_id())), sonuc(true, "Yansitildi"));
    EXPECT_EQ(ortam.pencereler().size(), 2u);
}

TEST_F(EkranTest, YayinIstegiAlma) {
    auto istek = [&](const Json& p) { return imzali("POST", "/api/istek", p); };
    // The target is checked for shape first: missing, empty, with a space, or not a string gives
    // 400. A well-formed id that is not registered passes this check and is turned down afterwards
    // with its own message.
    for (const Json& p : {Json::object(), Json{{"hedef", ""}}, Json{{"hedef", "a b"}}, Json{{"hedef", 7}}}) {
        auto y = istek(p);
        EXPECT_EQ(y->durum, 400);
        EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "gecersiz hedef"}}));
    }
    EXPECT_EQ(istek(paket("tv1"))->json(),
              (Json{{"tamam", false}, {"mesaj", "Bu ekran artık bağlı değil"}, {"durum", ""}}));

    kaydol("tv1");
    Json ek = paket("tv1");
    ek["fazla"] = std::string(1000, 'x');  // only the packet's own fields are kept
    EXPECT_EQ(istek(ek)->json(), (Json{{"tamam", true}, {"mesaj", "Onay bekleniyor"}, {"durum", "bekliyor"}}));
    // The request is read back the way the screen sees it, through a poll. Version 0 is not the
    // current one, so the answer comes at once.
    const Json bekleyen = get("/api/atama?id=tv1&surum=0")->json()["istek"];
    EXPECT_EQ(bekleyen["isteyen"], "Ofis PC");
    EXPECT_EQ(bekleyen["kaynak"], "pc9");
    EXPECT_FALSE(bekleyen.contains("fazla"));
    EXPECT_EQ(bekleyen["id"].get<std::string>().size(), 12u);
}

TEST_F(EkranTest, PencereKapaliykenKisiKararVerir) {
    // Twice from the same machine: the newer request replaces the older.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(imzali("POST", "/api/istek", paket(kendi_id()))->json()["mesaj"], "Onay bekleniyor");
    auto y = get("/api/eslesme");
    ASSERT_TRUE(y);
    // With no window open there is no screen to ask, so the request waits in the list of pairing
    // requests for the person at this machine. "tur" tells the kinds apart, and "kod" is empty for
    // a mirroring request.
    const Json liste = y->json()["bekleyen"];
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0]["tur"], "yayin");
    EXPECT_EQ(liste[0]["ad"], "Ofis PC");
    // The packet named the machine's id, but the entry holds the id of its window, since that is
    // the screen that will show the source.
    EXPECT_EQ(liste[0]["hedef"], pencere_id());
    EXPECT_EQ(liste[0]["kaynak_ad"], "Ofis");
    EXPECT_EQ(liste[0]["kod"], "");

    // The machine's summary shows that approval is awaited.
    EXPECT_EQ(ortam.ag().yerel_paket()["pc"]["bekleyen"], (Json{{"isteyen", "Ofis PC"}, {"kaynak_ad", "Ofis"}}));

    // Approving opens the own window for the source.
    y = post("/api/eslesme/karar", {{"id", liste[0]["id"]}, {"onay", true}});
    // The decision goes through the pairing route, not through /api/yayin/karar, and the reply
    // repeats "tur" and "ad" so the page can say what was decided.
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"onay", true}, {"tur", "yayin"}, {"ad", "Ofis PC"}}));
    ASSERT_EQ(ortam.pencereler().size(), 1u);
    EXPECT_EQ(kaydol(pencere_id())["kaynak"], "pc9");
}

TEST_F(EkranTest, OnayTablosuDoluysaIstekGeriCevrilir) {
    // Devices waiting leave mirroring its own share; approved mirroring requests fill it.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ortam.istekler().ekle("TV", "10.0.0." + std::to_string(i)).istek);
    for (int i = 0; i < 8; ++i) {
        const auto s = ortam.istekler().ekle("PC", "10.0.1." + std::to_string(i), Istekler::YAYIN, "");
        ASSERT_TRUE(s.istek) << s.hata;
        ASSERT_TRUE(ortam.istekler().karar(s.istek->id, true));
    }
    auto y = imzali("POST", "/api/istek", paket(kendi_id()));
    EXPECT_EQ(y->json(), (Json{{"tamam", false},
                               {"mesaj", "Çok fazla bekleyen istek var, biraz sonra deneyin"},
                               {"durum", ""}}));
    EXPECT_TRUE(ortam.pencereler().empty());
}

TEST_F(EkranTest, CihazListesiVeOnbellegi) {
    kaydol("tv1", {{"ad", "Salon TV"}});
    kaydol(pencere_id());
    auto y = get("/api/cihazlar");
    ASSERT_TRUE(y);
    const Json g = y->json();
    EXPECT_EQ(g["kendi"], kendi_id());
    EXPECT_EQ(g["kontrol"], (Json{{"acik", false}}));
    const Json& l = g["cihazlar"];
    ASSERT_EQ(l.size(), 2u) << l.dump();
    Json pc = l[0];
    const std::string onizleme = pc["onizleme"];
    ASSERT_TRUE(onizleme.starts_with("/anlik.jpg?bilet=")) << onizleme;
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "anlik", onizleme.substr(17), ortam.saat));
    pc.erase("onizleme");
    EXPECT_EQ(pc, (Json{{"id", kendi_id()},
                        {"ad", "Sinif PC"},
                        {"tip", "pc"},
                        {"ip", "192.168.1.5"},
                        {"port", ortam.port()},
                        {"ekran", "1280x720"},
                        {"kaynak", nullptr},
                        {"kaynak_ad", ""},
                        {"bekleyen", nullptr},
                        {"isletme", Json{{"kip", "serbest"}, {"kilitli", false}, {"kilit_sebebi", ""}, {"kilit_bekliyor", false}, {"tarife", 30.0}, {"para", "TL"}, {"oturum", nullptr}}},
                        {"sahip", ortam.adres()},
                        {"kendi", true},
                        {"cevrimdisi", false},
                        {"elle", false}}));
    EXPECT_EQ(l[1], (Json{{"id", "tv1"},
                          {"ad", "Salon TV"},
                          {"tip", "ekran"},
                          {"ip", "127.0.0.1"},
                          {"ekran", ""},
                          {"kaynak", nullptr},
                          {"kaynak_ad", ""},
                          {"dis_ad", ""},
                          {"bekleyen", nullptr},
                          {"uzerinde", "Sinif PC"},
                          {"sahip", ortam.adres()},
                          {"kendi", false},
                          {"cevrimdisi", false}}));

    // The list is kept for a second.
    kaydol("tv2");
    EXPECT_EQ(get("/api/cihazlar")->json()["cihazlar"].size(), 2u);
    ortam.saat.ilerlet(1.1);
    EXPECT_EQ(get("/api/cihazlar")->json()["cihazlar"].size(), 3u);
}

TEST_F(EkranTest, YansitmaKurallariVeOzet) {
    kaydol("tv1");
    kaydol("tv2");
    auto yansit = [&](const Json& g) { return post("/api/yansit", g); };
    // Empty strings and nulls in "hedefler" are dropped before counting, so a list holding nothing
    // else is the same as no target. A source without a target is refused too.
    for (const Json& g : {Json::object(), Json{{"hedefler", Json::array()}}, Json{{"hedefler", Json::array({"", nullptr})}},
                          Json{{"hedef", ""}}, Json{{"kaynak", kendi_id()}}}) {
        auto y = yansit(g);
        EXPECT_EQ(y->durum, 400) << g.dump();
        EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "Hedef seçilmedi"}}));
    }
    auto sonuc = [](const char* hedef, bool tamam, const std::string& mesaj) {
        return Json{{"hedef", hedef}, {"tamam", tamam}, {"mesaj", mesaj}};
    };

    // A single target given as `hedef`.
    Json g = yansit({{"hedef", "tv1"}, {"kaynak", kendi_id()}})->json();
    EXPECT_EQ(g, (Json{{"tamam", true}, {"sonuclar", Json::array({sonuc("tv1", true, "Onay bekleniyor")})}, {"mesaj", "Onay bekleniyor"}}));
    const Json istek = *ortam.kayit().al("tv1")->istek;
    EXPECT_EQ(istek["isteyen"], "Sinif PC");
    EXPECT_EQ(istek["kaynak_tur"], "mjpeg");
    // The request carries this machine's network address without a ticket. Tickets are added when
    // a screen is told its source, not when the request is made.
    EXPECT_EQ(istek["url_temel"], "http://192.168.1.5:" + std::to_string(ortam.port()) + "/stream.mjpg");

    // Source rules fail every target with the same message.
    for (const auto& [kaynak, mesaj] : std::vector<std::pair<std::string, std::string>>{
             {"yok", "Kaynak listede yok"}, {"tv2", "Ekranlar kaynak olamaz"}}) {
        g = yansit({{"hedefler", Json::array({"tv1", "tv2"})}, {"kaynak", kaynak}})->json();
        EXPECT_EQ(g["tamam"], false);
        EXPECT_EQ(g["sonuclar"], Json::array({sonuc("tv1", false, mesaj), sonuc("tv2", false, mesaj)}));
        // When all targets fail, the message gives the count and the shared reason. Compare the
        // mixed result below, which gives only the two counts.
        EXPECT_EQ(g["mesaj"], "2 cihazda olmadı: " + mesaj);
    }

    // Target rules fail only their target.
    g = yansit({{"hedefler", Json::array({"tv2", kendi_id(), "yok"})}, {"kaynak", kendi_id()}})->json();
    // Results come back in the order of "hedefler". Here one target worked and two did not, and
    // one success is enough for the overall "tamam" to be true.
    EXPECT_EQ(g["sonuclar"], Json::array({sonuc("tv2", true, "Onay bekleniyor"),
                                   sonuc(kendi_id().c_str(), false, "Bir cihaz kendini gösteremez"),
                                   sonuc("yok", false, "Hedef cihaz listede yok")}));
    EXPECT_EQ(g["mesaj"], "1 cihaza gönderildi, 2 tanesinde olmadı");
    EXPECT_EQ(g["tamam"], true);

    // A stop is applied at once, without approval.
    g = yansit({{"hedefler", Json::array({"tv1", "tv2"})}, {"kaynak", ""}})->json();
    EXPECT_EQ(g["sonuclar"], Json::array({sonuc("tv1", true, "Durduruldu"), sonuc("tv2", true, "Durduruldu")}));
    EXPECT_EQ(g["mesaj"], "2 cihaza gönderildi");
    // Neither screen had answered yet, so each still held a pending request. The stop takes that
    // away as well; otherwise a later approval could start what was just stopped.
    EXPECT_FALSE(ortam.kayit().al("tv1")->istek);
    EXPECT_FALSE(ortam.kayit().al("tv1")->kaynak);

    // This machine's own card (or its window's id) as a stop target.
    g = yansit({{"hedefler", Json::array({kendi_id(), pencere_id()})}})->json();
    // Leaving out "kaynak" means a stop, just like an empty string. Each result repeats the id the
    // caller used, though both stand for the same machine.
    EXPECT_EQ(g["sonuclar"], Json::array({sonuc(kendi_id().c_str(), true, "Zaten bos"),
                                   sonuc(pencere_id().c_str(), true, "Zaten bos")}));
}

TEST_F(EkranTest, EkraninOlctuguGecikmeKartindaGorunurSacmaDegerlerAtilir) {
    // Passing true asks for a fresh list. This test registers again and again without moving the
    // clock, so the list kept for a second would still show old figures.
    auto kart = [&](const std::string& id) {
        for (const auto& k : ortam.ag().cihazlar(true))
            if (k["id"] == id) return k;
        return Json();
    };
    kaydol("tv-1", {{"gecikme", 47.4}});
    // The measured 47.4 is shown as a whole number.
    EXPECT_EQ(kart("tv-1")["gecikme"], 47);
    // A stranger's figures: none of them reaches the card.
    for (const Json& kotu : {Json("47"), Json(-1), Json(1e9), Json(nullptr), Json::array({5})}) {
        // Each bad figure replaces the 47 accepted before, so the old value may not linger either.
        // Only the figure is dropped: kaydol expects 200, so the registration itself must still
        // succeed.
        kaydol("tv-1", {{"gecikme", kotu}});
        EXPECT_FALSE(kart("tv-1").contains("gecikme")) << kotu.dump();
    }
    // A screen that stops measuring stops showing a figure.
    kaydol("tv-1", {{"gecikme", 30}});
    kaydol("tv-1");
    EXPECT_FALSE(kart("tv-1").contains("gecikme"));
}
