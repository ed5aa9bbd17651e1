// The access decision against a real server, for every route of the table.
#include "web/kodlama.h"
#include "web/yetki.h"
#include "web_ortak.h"

#include <set>

using namespace morvanta;
using namespace morvanta::test;
using web::Erisim;

namespace {

// Every route answers 200 {"yol": path} once admitted.
void kayitci_yollar(web::Yollar& tablo) {
    // The loop walks a copy of the route list, so isleyici_koy can change the table without
    // disturbing the iteration.
    for (const auto& y : std::vector<web::Yol>(tablo.hepsi()))
        tablo.isleyici_koy(y.yontem, y.yol, [](web::Istek& r, const Json& govde) {
            // The answer echoes the path and the parsed body as the handler received them. The
            // tests read "yol" to see that the query was split off and "govde" to see what became
            // of the body.
            r._json(Json{{"yol", r.yol()}, {"govde", govde}});
        });
}

// Every route with the class it must have, written out here rather than read
// from the table under test: a route given the wrong class in the route table
// and in the path lists alike still fails.
struct YolSinifi {
    std::string_view yontem;
    std::string_view yol;
    Erisim sinif;
    std::vector<std::string_view> biletler = {};  // ticket purposes accepted
    bool onek = false;                             // the path is followed by an id
};

const std::vector<YolSinifi>& yol_siniflari() {
    using enum Erisim;
    static const std::vector<YolSinifi> tablo = {
        {"GET", "/", oturum},
        {"GET", "/panel", oturum},
        {"GET", "/onay", oturum},
        {"GET", "/kurulum", oturum},
        {"GET", "/yonetim", yonetici},
        {"GET", "/toplanti", acik},
        {"GET", "/sun", acik},
        {"GET", "/yardim", oturum},
        {"GET", "/giris", acik},
        {"GET", "/stream.mjpg", bilet_ya_da_oturum, {"akis"}},
        {"GET", "/anlik.jpg", bilet_ya_da_oturum, {"anlik"}},
        {"GET", "/qr.svg", acik},
        {"GET", "/saglik", acik},
        {"GET", "/api/kurulum", yonetici},
        {"GET", "/api/oda", oturum},
        {"POST", "/api/giris", acik},
        {"POST", "/api/cikis", oturum},
        {"POST", "/api/ayar", oturum},
        {"POST", "/api/oda", yonetici},
        {"POST", "/api/kurulum/pin", yonetici},
        {"POST", "/api/pin", oturum},
        {"GET", "/api/sinyal", bilet_ya_da_oturum, {"kayit", "toplanti", "misafir"}},
        {"POST", "/api/sinyal", bilet_ya_da_oturum, {"kayit", "toplanti", "misafir"}},
        {"POST", "/api/misafir", acik},
        {"POST", "/api/misafir/ayril", bilet_ya_da_oturum, {"misafir"}},
        {"GET", "/api/yerel", imzali},
        {"GET", "/api/cihazlar", bilet_ya_da_oturum, {"misafir"}},
        {"GET", "/api/atama", bilet_ya_da_oturum, {"kayit"}},
        {"POST", "/api/kayit", bilet_ya_da_oturum, {"kayit"}},
        {"POST", "/api/ad", bilet_ya_da_oturum, {"kayit"}},
        {"POST", "/api/yansit", bilet_ya_da_oturum, {"misafir"}},
        {"POST", "/api/uygula", imzali},
        {"POST", "/api/istek", imzali},
        {"POST", "/api/yayin/karar", bilet_ya_da_oturum, {"kayit"}},
        {"POST", "/api/kaynak", bilet_ya_da_oturum, {"kayit"}},
        {"POST", "/api/kaynak/nabiz", bilet_ya_da_oturum, {"kayit"}},
        {"POST", "/api/kaynak/ayril", bilet_ya_da_oturum, {"kayit"}},
        {"GET", "/dis.mjpg", bilet_ya_da_oturum, {"akis"}},
        {"GET", "/dis.jpg", bilet_ya_da_oturum, {"anlik"}},
        {"GET", "/api/pencereler", oturum},
        {"POST", "/api/pencereler", oturum},
        {"POST", "/api/kontrol/kes", oturum},
        {"GET", "/api/sohbet", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"POST", "/api/sohbet", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"GET", "/api/toplanti", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"GET", "/api/toplantilar", oturum},
        {"POST", "/api/toplanti/katil", acik},
        {"POST", "/api/toplanti/nabiz", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"POST", "/api/toplanti/yonet", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"POST", "/api/toplanti/ayril", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"POST", "/api/dosya", bilet_ya_da_oturum, {"kayit", "toplanti"}},
        {"GET", "/api/dosya/", oturum, {}, true},
        {"GET", "/api/dosyalar", oturum},
        {"GET", "/api/isletme", imzali_ya_da_yonetici},
        {"GET", "/api/denetim", imzali_ya_da_yonetici},
        {"GET", "/api/rapor", imzali_ya_da_yonetici},
        {"POST", "/api/isletme/ayar", imzali_ya_da_yonetici},
        {"POST", "/api/oturum/basla", imzali_ya_da_yonetici},
        {"POST", "/api/oturum/uzat", imzali_ya_da_yonetici},
        {"POST", "/api/oturum/bitir", imzali_ya_da_yonetici},
        {"POST", "/api/kilit", imzali_ya_da_yonetici},
        {"POST", "/api/mesaj", imzali_ya_da_yonetici},
        {"POST", "/api/guc", imzali_ya_da_yonetici},
        {"POST", "/api/istasyon/dosya", yonetici},
        {"POST", "/api/istasyon/oturum", yonetici},
        {"POST", "/api/istasyon/kilit", yonetici},
        {"POST", "/api/istasyon/mesaj", yonetici},
        {"POST", "/api/istasyon/guc", yonetici},
        {"POST", "/api/istasyon/uyandir", yonetici},
        {"GET", "/api/wan", yonetici},
        {"POST", "/api/wan", yonetici},
        {"GET", "/api/katilim", yonetici},
        {"POST", "/api/katilim", yonetici},
        {"POST", "/api/es", oturum},
        {"POST", "/api/es-sil", oturum},
        {"POST", "/api/kanit", acik},
        {"GET", "/api/eslesme", oturum},
        {"GET", "/api/esler", oturum},
        {"POST", "/api/eslesme/iste", acik},
        {"POST", "/api/eslesme/durum", acik},
        {"POST", "/api/eslesme/karar", yonetici},
        {"POST", "/api/es/iste", acik},
        {"POST", "/api/es/acikla", acik},
        {"POST", "/api/es/durum", acik},
        {"POST", "/api/es/baslat", yonetici},
        {"POST", "/api/es/bekle", oturum},
        {"POST", "/api/es/kaldir", oturum},
        {"GET", "/api/agdakiler", oturum},
        {"POST", "/api/tara", oturum},
        {"GET", "/api/guncelleme", oturum},
        {"POST", "/api/guncelleme/kur", yonetici},
    };
    return tablo;
}

// Gives the class a readable name for failure messages and for the table comparison. Each class
// needs its own case: two classes without one would both give "?" and compare as equal.
const char* sinif_adi(Erisim e) {
    switch (e) {
        case Erisim::acik: return "acik";
        case Erisim::imzali: return "imzali";
        case Erisim::imzali_ya_da_yonetici: return "imzali_ya_da_yonetici";
        case Erisim::yonetici: return "yonetici";
        case Erisim::oturum: return "oturum";
        case Erisim::bilet_ya_da_oturum: return "bilet_ya_da_oturum";
    }
    return "?";
}

// ekran_bileti: a paired machine's ticket for one screen at this machine.
enum class Kimlik { yok, cerez, acik_kip, imza, es_imzasi, bilet, es_bileti, yabanci_cerez, ekran_bileti };

struct Senaryo {
    Kimlik kimlik;
    std::string amac;  // for tickets
    std::string ad() const {
        static const char* adlar[] = {"yok", "cerez", "acik_kip", "imza", "es_imzasi", "bilet", "es_bileti", "yabanci_cerez", "ekran_bileti"};
        return std::string(adlar[static_cast<int>(kimlik)]) + (amac.empty() ? "" : ":" + amac);
    }
};

std::vector<Senaryo> senaryolar() {
    std::vector<Senaryo> s = {{Kimlik::yok, ""},       {Kimlik::cerez, ""},     {Kimlik::acik_kip, ""},
                              {Kimlik::imza, ""},      {Kimlik::es_imzasi, ""}, {Kimlik::yabanci_cerez, ""},
                              {Kimlik::ekran_bileti, ""}};
    for (const char* amac : {"akis", "anlik", "kayit", "toplanti", "misafir", "oturum"}) {
        s.push_back({Kimlik::bilet, amac});
        s.push_back({Kimlik::es_bileti, amac});
    }
    return s;
}

bool izinli(const YolSinifi& y, const Senaryo& s) {
    const bool cerez = s.kimlik == Kimlik::cerez;
    const bool imza = s.kimlik == Kimlik::imza || s.kimlik == Kimlik::es_imzasi;
    bool bilet = (s.kimlik == Kimlik::bilet || s.kimlik == Kimlik::es_bileti) &&
                       std::find(y.biletler.begin(), y.biletler.end(), s.amac) != y.biletler.end();
    // A screen's ticket from a paired machine opens only what the screen
    // does; there a plain ticket under a pair secret opens nothing.
    const bool ekran_yolu =
        std::set<std::string_view>{"/api/kayit", "/api/atama", "/api/ad", "/api/yayin/karar"}.count(y.yol) > 0;
    const bool ekran = s.kimlik == Kimlik::ekran_bileti && ekran_yolu;
    if (ekran_yolu && s.kimlik == Kimlik::es_bileti) bilet = false;
    switch (y.sinif) {
        case Erisim::acik: return true;
        case Erisim::imzali: return imza;
        case Erisim::imzali_ya_da_yonetici: return imza || cerez;
        case Erisim::yonetici: return cerez;
        case Erisim::oturum: return cerez || s.kimlik == Kimlik::acik_kip;
        case Erisim::bilet_ya_da_oturum: return cerez || s.kimlik == Kimlik::acik_kip || bilet || ekran;
    }
    return false;
}

}  // namespace

// How a refused request is answered: signed routes and admin routes as for
// nobody, /yonetim by a redirect, other API and picture paths with
// `api_durum` and `api_govde`, other pages by a redirect to sign in.
void reddedilir(const HamYanit& yanit, const YolSinifi& y, const std::string& yol, const std::string& hedef,
                int api_durum, const char* api_govde, const std::string& ne) {
    if (y.sinif == Erisim::imzali) {
        EXPECT_EQ(yanit.durum, 401) << ne;
        EXPECT_EQ(yanit.govde, R"({"hata": "imza gecersiz"})") << ne;
    } else if (yol == "/yonetim") {
        EXPECT_EQ(yanit.durum, 303) << ne;
    } else if (y.sinif == Erisim::yonetici || y.sinif == Erisim::imzali_ya_da_yonetici) {
        EXPECT_EQ(yanit.durum, 401) << ne;
        EXPECT_EQ(yanit.govde, R"({"hata": "yetki yok"})") << ne;
    } else if (yol.starts_with("/api/") || yol.ends_with(".jpg") || yol.ends_with(".mjpg")) {
        EXPECT_EQ(yanit.durum, api_durum) << ne;
        EXPECT_EQ(yanit.govde, api_govde) << ne;
    } else {
        EXPECT_EQ(yanit.durum, 303) << ne;
        EXPECT_EQ(yanit.baslik("Location"), "/giris?sonra=" + web::yuzde_kodla(hedef, "/")) << ne;
    }
}

TEST(Yetki, TablodakiHerYolSinifinaGoreKabulVeyaRedAlir) {
    WebOrtami ortam(kayitci_yollar);
    for (const auto& y : yol_siniflari()) {
        const std::string yol = std::string(y.yol) + (y.onek ? "abc123" : "");
        for (const auto& s : senaryolar()) {
            ortam.ayarlar().guvenlik(s.kimlik == Kimlik::acik_kip ? "acik" : "pin");
            std::string hedef = yol;
            std::vector<std::pair<std::string, std::string>> b;
            const std::string govde = y.yontem == "POST" ? "{\"a\": 1}" : "";
            switch (s.kimlik) {
                case Kimlik::cerez: b.emplace_back("Cookie", "x=1; " + ortam.cerez()); break;
                case Kimlik::yabanci_cerez:
                    b.emplace_back("Cookie", "mv_oturum=" + guvenlik::oturum_uret("BASKA-ANAH-TAR1-2345", ortam.saat));
                    break;
                case Kimlik::imza:
                case Kimlik::es_imzasi: {
                    auto g = s.kimlik == Kimlik::imza ? ortam.anahtar() : std::string(WebOrtami::ES_GIZLISI);
                    b.emplace_back("X-Ekran-Imza", guvenlik::istek_imzala(g, {y.yontem, yol, ortam.kendi().id()}, govde,
                                                                        ortam.saat));
                    break;
                }
                case Kimlik::bilet:
                case Kimlik::es_bileti: {
                    auto g = s.kimlik == Kimlik::bilet ? ortam.anahtar() : std::string(WebOrtami::ES_GIZLISI);
                    // Hand-over tickets are good once and short-lived: each request gets its own.
                    const bool devir_bileti = s.amac == std::string_view("oturum");
                    if (devir_bileti) ortam.saat.ilerlet(1);
                    hedef += "?bilet=" + guvenlik::jeton_uret(g, s.amac, devir_bileti ? guvenlik::DEVIR_SURESI : 300, ortam.saat);
                    break;
                }
                case Kimlik::ekran_bileti:
                    hedef += "?bilet=" + guvenlik::adli_bilet_uret(WebOrtami::ES_GIZLISI,
                                                                   web::kayit_amaci(ortam.kendi().id()), "tv1", 300,
                                                                   ortam.saat);
                    break;
                default: break;
            }
            auto yanit = ortam.gonder(istek_metni(y.yontem, hedef, b, govde));
            ASSERT_TRUE(yanit) << y.yontem << " " << yol << " " << s.ad();
            const std::string ne = std::string(y.yontem) + " " + hedef + " " + s.ad() + " (" + sinif_adi(y.sinif) + ")";
            const bool devir = s.kimlik == Kimlik::bilet && s.amac == "oturum" && y.yontem == "GET" &&
                               std::set<std::string>{"/", "/panel", "/onay", "/kurulum", "/yonetim", "/toplanti"}.count(yol);
            if (devir) {
                EXPECT_EQ(yanit->durum, 303) << ne;
                EXPECT_EQ(yanit->baslik("Location"), yol) << ne;
                continue;
            }
            if (izinli(y, s)) {
                EXPECT_EQ(yanit->durum, 200) << ne << "\n" << yanit->govde;
                EXPECT_EQ(yanit->json()["yol"], yol) << ne;
                continue;
            }
            reddedilir(*yanit, y, yol, hedef, 401, R"({"hata": "giris gerekli"})", ne);
        }
    }
}

// What a room-code viewer may open, written out as the room needs it: the
// watch page with its screen, picture, signalling and room code; the panel
// with the device list and mirroring; chat; help; signing out. Every other
// route of the table is refused to it.
const std::set<std::pair<std::string_view, std::string_view>>& izleyici_yollari() {
    static const std::set<std::pair<std::string_view, std::string_view>> yollar = {
        {"GET", "/"},
        {"GET", "/panel"},
        {"GET", "/yardim"},
        {"GET", "/stream.mjpg"},
        {"GET", "/anlik.jpg"},
        {"GET", "/api/oda"},
        {"POST", "/api/cikis"},
        {"GET", "/api/sinyal"},
        {"POST", "/api/sinyal"},
        {"GET", "/api/cihazlar"},
        {"GET", "/api/atama"},
        {"POST", "/api/kayit"},
        {"POST", "/api/ad"},
        {"POST", "/api/yansit"},
        {"GET", "/api/sohbet"},
        {"POST", "/api/sohbet"},
    };
    return yollar;
}

// Every route against a room-code viewer's cookie. Admin routes answer it as
// they answer nobody; the others it may not open answer 403 on the API (its
// pages must not be sent to sign in at every refused call) and send its
// browser to sign in for pages. With room-code mode off, or a cookie signed
// with another key, it is nobody; the weaker credential gets nothing.
TEST(Yetki, OdaKoduIzleyicisiYalnizcaOdaninYollarinaGirer) {
    WebOrtami ortam(kayitci_yollar);
    ortam.ayarlar().oda_kodu(true);
    const std::string izleyici = "mv_oturum=" + guvenlik::izleyici_uret(ortam.anahtar(), ortam.saat);
    const std::string yabanci = "mv_oturum=" + guvenlik::izleyici_uret(WebOrtami::ES_GIZLISI, ortam.saat);
    std::size_t acilan = 0;
    for (const auto& y : yol_siniflari()) {
        const std::string yol = std::string(y.yol) + (y.onek ? "abc123" : "");
        const std::string govde = y.yontem == "POST" ? "{\"a\": 1}" : "";
        const std::string ne = std::string(y.yontem) + " " + yol + " (" + sinif_adi(y.sinif) + ")";
        ortam.ayarlar().oda_kodu(true);
        auto yanit = ortam.gonder(istek_metni(y.yontem, yol, {{"Cookie", izleyici}}, govde));
        ASSERT_TRUE(yanit) << ne;
        if (y.sinif == Erisim::acik) {
            EXPECT_EQ(yanit->durum, 200) << ne;
            continue;
        }
        if (izleyici_yollari().count({y.yontem, y.yol})) {
            ++acilan;
            EXPECT_EQ(yanit->durum, 200) << ne << "\n" << yanit->govde;
            EXPECT_EQ(yanit->json()["yol"], yol) << ne;
        } else {
            reddedilir(*yanit, y, yol, yol, 403, R"({"hata": "yetki yok"})", ne);
        }
        // Nobody: the same cookie once room codes are off, or one of another key.
        ortam.ayarlar().oda_kodu(false);
        for (const std::string& cerez : {izleyici, yabanci}) {
            auto hic = ortam.gonder(istek_metni(y.yontem, yol, {{"Cookie", cerez}}, govde));
            ASSERT_TRUE(hic) << ne;
            EXPECT_NE(hic->durum, 200) << ne;
            if (hic->durum == 403) ADD_FAILURE() << "treated as a viewer: " << ne;
        }
    }
    EXPECT_EQ(acilan, izleyici_yollari().size());  // every listed route is in the table
}

// The viewer's cookie opens nothing more in open mode, where everybody is a
// session already, and is no hand-over ticket.
TEST(Yetki, IzleyiciCereziBaskaKimlikYerineGecmez) {
    WebOrtami ortam(kayitci_yollar);
    ortam.ayarlar().oda_kodu(true);
    const std::string jeton = guvenlik::izleyici_uret(ortam.anahtar(), ortam.saat);
    EXPECT_FALSE(guvenlik::jeton_gecerli(ortam.anahtar(), "oturum", jeton, ortam.saat));
    auto y = ortam.gonder(istek_metni("GET", "/panel?bilet=" + jeton));
    EXPECT_EQ(y->durum, 303);
    EXPECT_TRUE(y->baslik("Location").value_or("").starts_with("/giris?sonra=")) << y->govde;
    ortam.ayarlar().guvenlik("acik");
    for (const char* yol : {"/api/kurulum/pin", "/api/eslesme/karar", "/api/guc"}) {
        auto z = ortam.gonder(istek_metni("POST", yol, {{"Cookie", "mv_oturum=" + jeton}}, "{}"));
        EXPECT_EQ(z->durum, 401) << yol;
    }
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/esler", {{"Cookie", "mv_oturum=" + jeton}}))->durum, 200);
    // Expired with its lifetime.
    ortam.ayarlar().guvenlik("pin");
    ortam.saat.ilerlet(guvenlik::IZLEYICI_SURESI + 1);
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/cihazlar", {{"Cookie", "mv_oturum=" + jeton}}))->durum, 401);
}

// The program's table names the same routes with the same classes and tickets,
// no more and no fewer.
TEST(Yetki, YolTablosuYazilanSiniflariTasir) {
    // Built without a route change, so the table examined is the one the program sets up itself.
    WebOrtami ortam;
    const auto& tablo = ortam.uygulama().yollar();
    for (const auto& b : yol_siniflari()) {
        const std::string ne = std::string(b.yontem) + " " + std::string(b.yol);
        const auto& hepsi = tablo.hepsi();
        auto y = std::find_if(hepsi.begin(), hepsi.end(),
                              [&](const web::Yol& y) { return y.yontem == b.yontem && y.yol == b.yol; });
        if (y == hepsi.end()) {
            // Records the missing route and goes on, so one run reports all of them and the end
            // iterator is never dereferenced.
            ADD_FAILURE() << "tabloda yok: " << ne;
            continue;
        }
        EXPECT_STREQ(sinif_adi(y->erisim), sinif_adi(b.sinif)) << ne;
        EXPECT_EQ(y->biletler, b.biletler) << ne;
        EXPECT_EQ(y->onek, b.onek) << ne;
    }
    // The opposite direction: a route in the program that nobody wrote down above fails here, so
    // it cannot go in without a stated class.
    for (const auto& y : tablo.hepsi()) {
        const auto& yazilan = yol_siniflari();
        EXPECT_TRUE(std::any_of(yazilan.begin(), yazilan.end(),
                                [&](const YolSinifi& b) { return b.yontem == y.yontem && b.yol == y.yol; }))
            << "yazilmamis yol: " << y.yontem << " " << y.yol;
    }
}

TEST(Yetki, TabloVeYolListeleriBirbirineUyar) {
    WebOrtami ortam;
    const auto& tablo = ortam.uygulama().yollar();
    // insert() reports false for a pair already present, which reveals a method and path entered
    // twice. The views point into the table, which lives as long as ortam.
    std::set<std::pair<std::string_view, std::string_view>> gorulen;
    for (const auto& y : tablo.hepsi())
        EXPECT_TRUE(gorulen.insert({y.yontem, y.yol}).second) << y.yontem << " " << y.yol;
    // Cross-origin paths are exactly the routes that take a "kayit" ticket.
    for (const auto& y : tablo.hepsi()) {
        bool kayit = std::find(y.biletler.begin(), y.biletler.end(), "kayit") != y.biletler.end();
        // This route takes no ticket at all and is still cross-origin, so it is left out of the
        // rule and checked by itself after the loop.
        if (y.yol != "/api/toplanti/katil") {
            EXPECT_EQ(web::capraz_yol(y.yol), kayit) << y.yol;
        }
    }
    EXPECT_TRUE(web::capraz_yol("/api/toplanti/katil"));
    // A prefix route is found for a path with an id and returned under its own prefix. The bare
    // prefix has no id and finds nothing, and neither does a known path with another method.
    EXPECT_EQ(tablo.bul("GET", "/api/dosya/abc")->yol, "/api/dosya/");
    EXPECT_EQ(tablo.bul("GET", "/api/dosya/"), nullptr);
    EXPECT_EQ(tablo.bul("PUT", "/saglik"), nullptr);
}

// The test framework builds a fresh fixture for each TEST_F, so every test has its own server,
// clock and settings, and may change them without restoring anything.
struct YetkiTest : ::testing::Test {
    WebOrtami ortam{kayitci_yollar};
    std::optional<HamYanit> get(const std::string& hedef, std::vector<std::pair<std::string, std::string>> b = {}) {
        return ortam.gonder(istek_metni("GET", hedef, b));
    }
    // The default body is an empty object. Tests that sign a request pass the body explicitly, so
    // that the signed and the sent text are the same.
    std::optional<HamYanit> post(const std::string& hedef, std::vector<std::pair<std::string, std::string>> b = {},
                                 const std::string& govde = "{}") {
        return ortam.gonder(istek_metni("POST", hedef, b, govde));
    }
};

// None of these requests carries credentials. The "acik" mode is enough for /panel, but not for
// routes of class yonetici.
TEST_F(YetkiTest, AcikKipteYonetimYineGercekOturumIster) {
    ortam.ayarlar().guvenlik("acik");
    EXPECT_EQ(get("/panel")->durum, 200);
    for (const char* yol : {"/api/guc", "/api/kurulum/pin", "/api/eslesme/karar"}) {
        auto y = post(yol);
        EXPECT_EQ(y->durum, 401) << yol;
        EXPECT_EQ(y->govde, R"({"hata": "yetki yok"})") << yol;
    }
    auto y = get("/yonetim");
    EXPECT_EQ(y->durum, 303);
    EXPECT_EQ(y->baslik("Location"), "/giris?sonra=/yonetim");
    EXPECT_EQ(y->baslik("Content-Length"), "0");
}

TEST_F(YetkiTest, GirisAdresiHedefiKodlar) {
    auto y = get("/panel?a=1");
    // The question mark and the equals sign are encoded, so the original query stays inside
    // "sonra" and does not become parameters of /giris.
    EXPECT_EQ(y->baslik("Location"), "/giris?sonra=/panel%3Fa%3D1");
    y = get("/sayfa-yok?x=%C5%9F y");
    EXPECT_EQ(y->durum, 400);  // a blank in the target is not HTTP
    y = get("/bilinmeyen/s%C3%BC?q=~a_b.c-d");
    // The percent signs are encoded again, %C3 becoming %25C3, so decoding "sonra" once gives back
    // the target exactly as it was sent. The characters ~ _ . - pass through unchanged.
    EXPECT_EQ(y->baslik("Location"), "/giris?sonra=/bilinmeyen/s%25C3%25BC%3Fq%3D~a_b.c-d");
}

// Follows one hand-over from ticket to cookie, then tries the tickets that must fail. The order
// counts: the first ticket is spent by the first request and only then shown again.
TEST_F(YetkiTest, Devir) {
    auto devir_bileti = [&] { return guvenlik::jeton_uret(ortam.anahtar(), "oturum", guvenlik::DEVIR_SURESI, ortam.saat); };
    // A refused hand-over looks like any visit without a session: a redirect to the login. The
    // missing Set-Cookie proves that no session was given out.
    auto giris_ister = [&](const std::string& hedef) {
        auto y = get(hedef);
        EXPECT_EQ(y->durum, 303) << hedef;
        EXPECT_TRUE(y->baslik("Location").value_or("").starts_with("/giris?sonra=")) << hedef;
        EXPECT_FALSE(y->baslik("Set-Cookie")) << hedef;
    };
    const auto bilet = devir_bileti();
    auto y = get("/panel?x=1&bilet=" + bilet + "&ad=Oda%203");
    ASSERT_EQ(y->durum, 303);
    // Only the ticket is removed. The other parameters keep their order but are written afresh, so
    // the blank sent as %20 comes back as a plus sign.
    EXPECT_EQ(y->baslik("Location"), "/panel?x=1&ad=Oda+3");
    EXPECT_EQ(y->baslik("Content-Length"), "0");
    auto cerez = y->baslik("Set-Cookie").value_or("");
    EXPECT_TRUE(cerez.ends_with("; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax")) << cerez;
    // "mv_oturum=" is 10 characters long, so the value runs from position 10 to the first
    // semicolon.
    auto deger = cerez.substr(10, cerez.find(';') - 10);
    // The cookie holds a valid "oturum" token made with the machine's own key, not just some text
    // the panel happens to accept.
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "oturum", deger, ortam.saat));
    // The new cookie opens the panel.
    EXPECT_EQ(get("/panel", {{"Cookie", "mv_oturum=" + deger}})->durum, 200);

    // Used up: someone who read it from a command line gets nothing.
    giris_ister("/?bilet=" + bilet);
    // Expired.
    ortam.saat.ilerlet(1);
    // This ticket is never used before the clock passes its lifetime, so its age is what gets it
    // refused.
    const auto eski = devir_bileti();
    ortam.saat.ilerlet(guvenlik::DEVIR_SURESI + 1);
    giris_ister("/panel?x=1&bilet=" + eski);
    // A session token or a long-lived ticket is no hand-over ticket.
    giris_ister("/panel?bilet=" + guvenlik::oturum_uret(ortam.anahtar(), ortam.saat));
    // Key and purpose are right and it is still fresh; the lifetime of 300 in place of
    // DEVIR_SURESI is what rules it out.
    giris_ister("/panel?bilet=" + guvenlik::jeton_uret(ortam.anahtar(), "oturum", 300, ortam.saat));
    // A pair secret's ticket never hands over this machine's session.
    giris_ister("/panel?bilet=" + guvenlik::jeton_uret(WebOrtami::ES_GIZLISI, "oturum", guvenlik::DEVIR_SURESI, ortam.saat));
    // A fresh one still works.
    EXPECT_EQ(get("/onay?bilet=" + devir_bileti())->baslik("Location"), "/onay");
}

// /api/giris is open to everyone, so the 403 can come only from the Sec-Fetch-Site header. The
// same request marked same-origin is answered with 200.
TEST_F(YetkiTest, CaprazSiteIstekleri) {
    auto y = post("/api/giris", {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(y->durum, 403);
    EXPECT_EQ(y->govde, R"({"hata": "capraz site istegi"})");
    EXPECT_EQ(post("/api/giris", {{"Sec-Fetch-Site", "same-origin"}})->durum, 200);
    // Even a signed-in browser is refused when another site made it post.
    EXPECT_EQ(post("/api/ayar", {{"Sec-Fetch-Site", "cross-site"}, {"Cookie", ortam.cerez()}})->durum, 403);

    auto kayit = guvenlik::bilet_uret(ortam.anahtar(), "kayit", ortam.saat);
    // /api/kaynak takes a "kayit" ticket and is therefore a cross-origin path. The same header
    // that was refused above is accepted here, and the answer may be read from any origin.
    y = post("/api/kaynak?bilet=" + kayit, {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(y->durum, 200);
    EXPECT_EQ(y->baslik("Access-Control-Allow-Origin"), "*");
    EXPECT_FALSE(get("/saglik")->baslik("Access-Control-Allow-Origin"));
}

// One "akis" ticket is shown three times: refused for the other picture route, accepted for its
// own, and refused there once it has expired. Unlike a hand-over ticket, it is not tied to a
// single use.
TEST_F(YetkiTest, BiletAmaciKarismaz) {
    auto akis = guvenlik::bilet_uret(ortam.anahtar(), "akis", ortam.saat);
    auto y = get("/anlik.jpg?bilet=" + akis);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->govde, R"({"hata": "giris gerekli"})");
    EXPECT_EQ(get("/stream.mjpg?bilet=" + akis)->durum, 200);
    // One past the lifetime, so the next refusal comes from age, the route and the ticket being
    // the same as in the accepted request.
    ortam.saat.ilerlet(guvenlik::BILET_SURESI + 1);
    EXPECT_EQ(get("/stream.mjpg?bilet=" + akis)->durum, 401);
}

// A signature is good for one request, as sent, at this machine, once:
// another method, target, query, body or recipient, or the same request
// again, is refused; a header of the old form is told apart.
TEST_F(YetkiTest, ImzaIstegiBaglarVeBirKezGecer) {
    const std::string govde = "{}";
    const std::string ben = ortam.kendi().id();
    auto imza = [&](const char* yontem, const std::string& hedef, const std::string& alici, const std::string& g = "{}") {
        return guvenlik::istek_imzala(ortam.anahtar(), {yontem, hedef, alici}, g, ortam.saat);
    };
    const Json gecersiz{{"hata", "imza gecersiz"}}, yetki_yok{{"hata", "yetki yok"}}, eski{{"hata", "imza surumu eski"}};
    const struct {
        const char* ne;
        const char* yontem;
        std::string hedef;
        std::string imza;
        std::string govde;
        Json hata;
    } tablo[] = {
        {"query not signed", "POST", "/api/istek?x=1", imza("POST", "/api/istek", ben), govde, gecersiz},
        {"other query", "POST", "/api/istek?x=2", imza("POST", "/api/istek?x=1", ben), govde, gecersiz},
        {"query dropped", "POST", "/api/istek", imza("POST", "/api/istek?x=1", ben), govde, gecersiz},
        {"other path", "POST", "/api/uygula", imza("POST", "/api/istek", ben), govde, gecersiz},
        {"other method", "GET", "/api/yerel", imza("POST", "/api/yerel", ben, ""), "", gecersiz},
        {"other body", "POST", "/api/istek", imza("POST", "/api/istek", ben), "{\"a\": 2}", gecersiz},
        {"other machine", "POST", "/api/istek", imza("POST", "/api/istek", "baska-pc"), govde, gecersiz},
        {"old form", "POST", "/api/istek", "t=1734567890,v=d7493cef30f934e8edc7cf982cfd1173", govde, eski},
        {"old form, signed or admin", "POST", "/api/oturum/uzat", "t=1,v=0", govde, eski},
        {"other machine, signed or admin", "POST", "/api/oturum/uzat", imza("POST", "/api/oturum/uzat", "baska-pc"),
         govde, yetki_yok},
    };
    for (const auto& k : tablo) {
        const auto y = std::string(k.yontem) == "GET" ? get(k.hedef, {{"X-Ekran-Imza", k.imza}})
                                                       : post(k.hedef, {{"X-Ekran-Imza", k.imza}}, k.govde);
        ASSERT_TRUE(y) << k.ne;
        EXPECT_EQ(y->durum, 401) << k.ne;
        EXPECT_EQ(y->json(), k.hata) << k.ne;
    }

    const std::string sorgulu = imza("POST", "/api/istek?x=1", ben);
    EXPECT_EQ(post("/api/istek?x=1", {{"X-Ekran-Imza", sorgulu}}, govde)->durum, 200);
    const auto tekrar = post("/api/istek?x=1", {{"X-Ekran-Imza", sorgulu}}, govde);
    EXPECT_EQ(tekrar->durum, 401);
    EXPECT_EQ(tekrar->json(), gecersiz);
    // A GET of a signed path signs the empty body.
    const std::string bos = imza("GET", "/api/yerel", ben, "");
    EXPECT_EQ(get("/api/yerel", {{"X-Ekran-Imza", bos}})->durum, 200);
    EXPECT_EQ(get("/api/yerel", {{"X-Ekran-Imza", bos}})->durum, 401);
    // Two requests alike in one second are two signatures.
    EXPECT_EQ(get("/api/yerel", {{"X-Ekran-Imza", imza("GET", "/api/yerel", ben, "")}})->durum, 200);
    // A replay is refused until its time is out of the window, and then for that.
    ortam.saat.ilerlet(guvenlik::IMZA_PENCERESI + 2);
    EXPECT_EQ(get("/api/yerel", {{"X-Ekran-Imza", bos}})->durum, 401);
}

// Without a session an unknown path is answered like a protected one, as a page or as an API call,
// so a visitor cannot tell which routes exist. Only a signed-in browser gets the 404.
TEST_F(YetkiTest, BilinmeyenYolOturumaGore) {
    auto y = get("/yok-boyle-sayfa");
    EXPECT_EQ(y->durum, 303);
    y = get("/yok-boyle-sayfa", {{"Cookie", ortam.cerez()}});
    EXPECT_EQ(y->durum, 404);
    EXPECT_EQ(y->baslik("Connection"), "close");
    EXPECT_EQ(get("/api/yok")->durum, 401);
    // A route served for the other method: the decision of its path, then 404.
    EXPECT_EQ(post("/saglik")->durum, 404);
    // With a session the path's decision is passed, and what remains is that /panel has no POST.
    EXPECT_EQ(post("/panel", {{"Cookie", ortam.cerez()}})->durum, 404);
    // The path belongs to a signed route, so the missing signature is reported before the missing
    // POST handler.
    EXPECT_EQ(post("/api/yerel")->durum, 401);
}

// A preflight carries no credentials and is still answered on a cross-origin path. On another path
// it gets 404, and methods outside GET, POST and OPTIONS get 501 even on the open /saglik.
TEST_F(YetkiTest, OnUcusIstekleri) {
    auto y = ortam.gonder(istek_metni("OPTIONS", "/api/kayit"));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 204);
    EXPECT_EQ(y->baslik("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(y->baslik("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(y->baslik("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(y->baslik("Access-Control-Max-Age"), "86400");
    EXPECT_EQ(ortam.gonder(istek_metni("OPTIONS", "/panel"))->durum, 404);
    for (const char* yontem : {"PUT", "DELETE", "HEAD", "PATCH"})
        EXPECT_EQ(ortam.gonder(istek_metni(yontem, "/saglik"))->durum, 501) << yontem;
}

TEST_F(YetkiTest, GovdeSinirlari) {
    // Over 1 MiB, declared or chunked: handled as an empty object, connection
    // closed. A declared length is not read at all; chunks are read until
    // they pass the limit.
    const std::string bas = "POST /api/ayar HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() + "\r\n";
    const std::string yarim(web::JSON_SINIRI / 2, ' ');
    const struct {
        const char* ad;
        std::string istek;
    } buyukler[] = {
        {"declared length", bas + "Content-Length: 2000000\r\n\r\n{\"ad\": \"x\"}"},
        {"chunked", parcali_istek_metni("POST", "/api/ayar", {{"Cookie", ortam.cerez()}},
                                        {"{\"ad\": \"x\"" + yarim, yarim, yarim + "}"})},
        {"one chunk announced too long", bas + "Transfer-Encoding: chunked\r\n\r\n" + "200000\r\n{\"ad\": \"x\"}"},
    };
    for (const auto& b : buyukler) {
        HamIstemci c(ortam.port());
        c.yaz(b.istek);
        auto y = c.oku();
        ASSERT_TRUE(y) << b.ad;
        EXPECT_EQ(y->durum, 200) << b.ad;
        EXPECT_EQ(y->json()["govde"], Json::object()) << b.ad;
        EXPECT_EQ(y->baslik("Connection"), "close") << b.ad;
        EXPECT_TRUE(c.kapandi()) << b.ad;
    }

    // Bad JSON, an array, invalid UTF-8: an empty object.
    for (std::string govde : {"{bozuk", "[1]", "\"x\"", "{\"a\": \"\xff\"}"}) {
        auto z = post("/api/ayar", {{"Cookie", ortam.cerez()}}, govde);
        EXPECT_EQ(z->json()["govde"], Json::object()) << govde;
    }
    EXPECT_EQ(post("/api/ayar", {{"Cookie", ortam.cerez()}}, R"({"ad": "Sınıf"})")->json()["govde"]["ad"], "Sınıf");

    // Just under the limit is read whole, by its length or chunked.
    std::string buyuk = "{\"a\": \"" + std::string(web::JSON_SINIRI - 10, 'x') + "\"}";
    auto z = post("/api/ayar", {{"Cookie", ortam.cerez()}}, buyuk);
    EXPECT_EQ(z->json()["govde"]["a"].get<std::string>().size(), web::JSON_SINIRI - 10);
    std::vector<std::string> parcalar;
    for (std::size_t i = 0; i < buyuk.size(); i += 100000) parcalar.push_back(buyuk.substr(i, 100000));
    z = ortam.gonder(parcali_istek_metni("POST", "/api/ayar", {{"Cookie", ortam.cerez()}}, parcalar));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->json()["govde"]["a"].get<std::string>().size(), web::JSON_SINIRI - 10);
}

// A signed body sent chunked is judged as the bytes it decodes to; the
// signature must come in the headers, not in a trailer after the body.
TEST_F(YetkiTest, ParcaliImzaliGovde) {
    const std::string govde = R"({"hedef": "tv1"})";
    const std::string imza =
        guvenlik::istek_imzala(ortam.anahtar(), {"POST", "/api/istek", ortam.kendi().id()}, govde, ortam.saat);
    auto y = ortam.gonder(parcali_istek_metni("POST", "/api/istek", {{"X-Ekran-Imza", imza}},
                                              {govde.substr(0, 5), govde.substr(5)}));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["govde"], (Json{{"hedef", "tv1"}}));
    const Json gecersiz{{"hata", "imza gecersiz"}};
    const struct {
        const char* ad;
        std::string istek;
    } redler[] = {
        {"other bytes than signed", parcali_istek_metni("POST", "/api/istek", {{"X-Ekran-Imza", imza}},
                                                        {R"({"hedef": "tv2"})"})},
        {"signature in a trailer", parcali_istek_metni("POST", "/api/istek", {}, {govde}, "X-Ekran-Imza: " + imza + "\r\n")},
    };
    for (const auto& r : redler) {
        y = ortam.gonder(r.istek);
        ASSERT_TRUE(y) << r.ad;
        EXPECT_EQ(y->durum, 401) << r.ad;
        EXPECT_EQ(y->json(), gecersiz) << r.ad;
    }
    // Signed as an empty body, then sent chunked past the limit: the chunks
    // read before the limit were not signed and never reach the handler.
    const std::string bos =
        guvenlik::istek_imzala(ortam.anahtar(), {"POST", "/api/istek", ortam.kendi().id()}, "", ortam.saat);
    const std::string dolgu(web::JSON_SINIRI / 2, ' ');
    y = ortam.gonder(parcali_istek_metni("POST", "/api/istek", {{"X-Ekran-Imza", bos}}, {govde, dolgu, dolgu, dolgu}));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->json()["govde"], Json::object()) << y->govde;
}

// Pins both edges of the length, 64 accepted and 65 refused, and the accepted punctuation: hyphen,
// dot, colon and underscore.
TEST(YetkiYardimci, KimlikKalibi) {
    for (std::string iyi : std::vector<std::string>{"a", "ekran-1", "A.b:c_d-9", std::string(64, 'x')})
        EXPECT_TRUE(web::kimlik_gecerli(iyi)) << iyi;
    // The trailing newline has its own case because some pattern matchers let an end anchor match
    // just before one. The letter outside ASCII is refused although it is a letter.
    for (std::string kotu : std::vector<std::string>{"", "a b", "a/b", "ş", "a\n", std::string(65, 'x')})
        EXPECT_FALSE(web::kimlik_gecerli(kotu)) << kotu;
}
