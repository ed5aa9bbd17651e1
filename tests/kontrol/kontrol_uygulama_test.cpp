// Remote control and keep-awake as the application wires them: control
// requests on the approval table, the decision from the approval page, the
// panel's cut, and the keep-awake pass.
#include "kontrol/oturum.h"
#include "medya/pencere_arka.h"
#include "medya/yakalayici.h"
#include "medya/uyanik.h"
#include "web/web_ortak.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace morvanta::test {
namespace {

struct KontrolUygulamaTest : ::testing::Test {
    WebOrtami w;
    Uygulama& u = w.uygulama();

    std::optional<HamYanit> post(const std::string& yol, const std::string& govde) {
        return w.gonder("POST " + yol + " HTTP/1.1\r\nHost: x\r\nCookie: " + w.cerez() +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(govde.size()) +
                        "\r\n\r\n" + govde);
    }
    std::optional<HamYanit> get(const std::string& yol) {
        return w.gonder("GET " + yol + " HTTP/1.1\r\nHost: x\r\nCookie: " + w.cerez() + "\r\n\r\n");
    }
    // The id of the viewer's waiting control request (read, nothing removed).
    std::string istek_id(const std::string& izleyici) {
        std::string id;
        w.istekler().ayikla([&](const Istekler::Istek& i) {
            if (i.tur == Istekler::KONTROL && json::metin(i.veri, "izleyici") == izleyici) id = i.id;
            return false;
        });
        return id;
    }
};

TEST_F(KontrolUygulamaTest, ViewersAreCountedByTheirOwnAddressAndDecidedRequestsStopCounting) {
    // Three viewers on three machines: none is a registered screen.
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        EXPECT_TRUE(u.kontrol_izni_iste(std::string("v") + ip[7], ip, "").first);
    EXPECT_EQ(w.istekler().bekleyenler().at(0).ip, "10.0.0.1");

    // One machine: a viewer asking again replaces its own request; a third
    // viewer there is refused while two wait.
    EXPECT_TRUE(u.kontrol_izni_iste("a1", "10.0.0.9", "").first);
    EXPECT_TRUE(u.kontrol_izni_iste("a1", "10.0.0.9", "").first);
    EXPECT_TRUE(u.kontrol_izni_iste("a2", "10.0.0.9", "").first);
    const auto red = u.kontrol_izni_iste("a3", "10.0.0.9", "");
    EXPECT_EQ(red, (std::pair<bool, std::string>{false, Istekler::HATA_IP}));

    // Refused on the approval page: the request is gone at once.
    auto y = post("/api/eslesme/karar", Json{{"id", istek_id("a1")}, {"onay", false}}.dump());
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200);
    EXPECT_FALSE(u.kontrol_oturumu()->acik());
    EXPECT_TRUE(u.kontrol_izni_iste("a3", "10.0.0.9", "").first);

    // Approved: a2 controls the PC, and its request no longer counts either.
    y = post("/api/eslesme/karar", Json{{"id", istek_id("a2")}, {"onay", true}}.dump());
    ASSERT_TRUE(y);
    EXPECT_TRUE(u.kontrol_oturumu()->izinli_mi("a2"));
    EXPECT_TRUE(u.kontrol_izni_iste("a4", "10.0.0.9", "").first);
    const Json liste = get("/api/cihazlar")->json();
    EXPECT_EQ(liste["kontrol"], (Json{{"acik", true}, {"ad", "Uzak kullanıcı"}, {"sure", 0}}));

    // The panel cuts control; a second cut finds nobody.
    w.girdi.temizle();
    u.kontrol_oturumu()->uygula("a2", Json{{"t", "tus"}, {"k", "ShiftLeft"}, {"b", true}});
    EXPECT_EQ(post("/api/kontrol/kes", "")->json(), (Json{{"tamam", true}}));
    EXPECT_EQ(w.girdi.al(), (std::vector<std::string>{"tus 160 bas", "tus 160 birak"}));
    EXPECT_EQ(post("/api/kontrol/kes", "")->json(), (Json{{"tamam", false}}));
    EXPECT_EQ(get("/api/cihazlar")->json()["kontrol"], (Json{{"acik", false}}));
}

// The card shows where the viewer joined from, never the address of the
// screen whose id it names; the screen's name only when it joined with the
// ticket that screen registered with.
TEST_F(KontrolUygulamaTest, TheCardShowsTheViewersAddressAndAScreensNameOnlyWithItsTicket) {
    w.kayit().kaydet("tv-1", "Sinif TV", "192.168.1.40", std::nullopt, false, "b:tv-bileti");
    w.kayit().kaydet("tv-2", "Oturumlu TV", "192.168.1.41");  // with a session: no ticket
    const struct {
        const char *izleyici, *ip, *bilet_sahibi, *ad;
    } durumlar[] = {
        {"tv-1", "10.9.9.1", "b:tv-bileti", "Sinif TV"},
        {"tv-1", "10.9.9.2", "b:baska-bilet", "Uzak kullanıcı"},
        {"tv-1", "10.9.9.3", "", "Uzak kullanıcı"},
        {"tv-2", "10.9.9.4", "", "Uzak kullanıcı"},
        {"x", "10.9.9.5", "b:tv-bileti", "Uzak kullanıcı"},
    };
    for (const auto& d : durumlar) {
        EXPECT_TRUE(u.kontrol_izni_iste(d.izleyici, d.ip, d.bilet_sahibi).first);
        const auto b = w.istekler().bekleyenler().back();
        EXPECT_EQ(b.ad, d.ad) << d.ip;
        EXPECT_EQ(b.ip, d.ip);
        EXPECT_EQ(b.kod, "");
    }
}

TEST_F(KontrolUygulamaTest, WithoutInputInjectionControlIsRefused) {
    w.girdi.acik_mi = false;
    EXPECT_EQ(u.kontrol_izni_iste("v", "10.0.0.1", ""),
              (std::pair<bool, std::string>{false, "Bu makinede uzaktan kontrol desteklenmiyor"}));
    EXPECT_TRUE(w.istekler().bekleyenler().empty());
}

TEST_F(KontrolUygulamaTest, TheKeepAwakePassFollowsLiveScreensOfThisPc) {
    const std::string kendi = w.kendi().id();
    w.kayit().kaydet("tv-1", "Sinif TV", "192.168.1.40");
    u.uyanik_turu();
    EXPECT_FALSE(u.uyanik()->acik());
    EXPECT_TRUE(w.uyanik.istekler().empty());  // off already: nothing to tell

    w.kayit().ata("tv-1", Json{{"kaynak", kendi}, {"kaynak_ad", "Sinif PC"}});
    u.uyanik_turu();
    u.uyanik_turu();
    EXPECT_TRUE(u.uyanik()->acik());
    EXPECT_EQ(w.uyanik.istekler(), std::vector<bool>{true});  // told once

    w.kayit().ata("tv-1", Json{{"kaynak", "baska-pc"}, {"kaynak_ad", "Diger"}});
    u.uyanik_turu();
    EXPECT_EQ(w.uyanik.istekler(), (std::vector<bool>{true, false}));

    // A screen showing this PC that stopped calling in no longer keeps it awake.
    w.kayit().ata("tv-1", Json{{"kaynak", kendi}, {"kaynak_ad", "Sinif PC"}});
    u.uyanik_turu();
    w.saat.ilerlet(46);
    u.uyanik_turu();
    EXPECT_FALSE(u.uyanik()->acik());
    EXPECT_FALSE(w.kayit().al("tv-1"));
}

TEST_F(KontrolUygulamaTest, ExpiredRequestsGoWithoutAnyPanelAsking) {
    w.kayit().kaydet("tv-1", "Sinif TV", "192.168.1.40");
    ASSERT_TRUE(w.kayit().istek_koy("tv-1", Json{{"kaynak", "pc-2"}, {"kaynak_ad", "Ogretmen"}}));
    w.istekler().ekle("Telefon", "192.168.1.77");
    for (int i = 0; i < 3; ++i) {  // the screen keeps calling in
        w.saat.ilerlet(40);
        w.kayit().kaydet("tv-1", "Sinif TV", "192.168.1.40");
    }
    EXPECT_TRUE(w.kayit().al("tv-1")->istek);
    u.uyanik_turu();
    EXPECT_FALSE(w.kayit().al("tv-1")->istek);
    w.saat.ilerlet(70);
    w.kayit().kaydet("tv-1", "Sinif TV", "192.168.1.40");
    u.uyanik_turu();
    const auto g = w.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  - yayin istegi dustu: Ogretmen -> Sinif TV"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "  - Eslestirme istegi dustu: Telefon"), g.end());
}

// A window chosen on the panel: the viewer's pointer goes where the picture
// shows it, follows the window when it moves, and covers the monitor again
// once the whole screen is shared. The test pattern's monitor is 1280 x 720.
TEST(KontrolPencere, TheWindowChosenOnThePanelTakesThePointer) {
    SahtePencereler pencereler;
    pencereler.ekle("7", "xterm", {300, 200, 800, 500});
    WebOrtami w({}, {}, {}, [&](Parcalar& p, Json&) { p.pencereler = &pencereler; });
    Uygulama& u = w.uygulama();
    kontrol::Oturum& o = *u.kontrol_oturumu();
    ASSERT_TRUE(o.baslat("v1", "Uzak"));
    auto git = [&](double x, double y) {
        w.girdi.temizle();
        EXPECT_TRUE(o.uygula("v1", Json{{"t", "fare"}, {"x", x}, {"y", y}}));
        const auto olaylar = w.girdi.al();
        return olaylar.empty() ? std::string() : olaylar.back();
    };
    auto sec = [&](const std::string& govde) {
        const auto y = w.gonder("POST /api/pencereler HTTP/1.1\r\nHost: x\r\nCookie: " + w.cerez() +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(govde.size()) + "\r\n\r\n" + govde);
        ASSERT_TRUE(y);
        ASSERT_EQ(y->durum, 200);
        EXPECT_EQ(Json::parse(y->govde).value("tamam", false), true) << y->govde;
    };

    EXPECT_EQ(git(0.5, 0.5), "git 640,360");
    sec(R"({"id":"7","ad":"xterm"})");
    EXPECT_EQ(git(0.5, 0.5), "git 550,350");
    EXPECT_EQ(git(0, 0), "git 300,200");
    EXPECT_EQ(git(1, 1), "git 799,499");

    // The frame loop reads the rectangle again a quarter second later.
    pencereler.tasi("7", {600, 300, 1000, 600});
    u.yakalayici()->izleyici_ekle(1);
    w.saat.ilerlet(1);
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (u.arka()->konum_boyut() != std::array{600, 300, 400, 300} && std::chrono::steady_clock::now() < son)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    u.yakalayici()->izleyici_ekle(-1);
    EXPECT_EQ(git(0.5, 0.5), "git 800,450");

    sec(R"({"id":null})");
    EXPECT_EQ(git(0.5, 0.5), "git 640,360");
}

TEST(Uyanik, TellsTheDesktopOnlyAboutChangesAndWarnsOnce) {
    SahteUyanik ekran;
    std::vector<std::string> gunluk;
    medya::Uyanik u(&ekran, [&](const std::string& s) { gunluk.push_back(s); });
    EXPECT_FALSE(u.kapat());
    EXPECT_TRUE(u.ayarla(true));
    EXPECT_FALSE(u.ayarla(true));
    EXPECT_TRUE(u.kapat());
    EXPECT_EQ(ekran.istekler(), (std::vector<bool>{true, false}));
    EXPECT_EQ(gunluk, std::vector<std::string>{"  * Ekran uyanik tutuluyor (yayin suruyor)"});

    ekran.cevap(false);
    gunluk.clear();
    EXPECT_TRUE(u.ac());
    EXPECT_TRUE(u.acik());  // the flag follows even when refused
    u.kapat();
    u.ac();
    EXPECT_EQ(gunluk, std::vector<std::string>{"  ! Ekran uyanik tutulamadi (masaustu reddetti)"});

    medya::Uyanik ekransiz(nullptr, [&](const std::string& s) { gunluk.push_back(s); });
    EXPECT_TRUE(ekransiz.ac());
    EXPECT_TRUE(ekransiz.acik());
}

}  // namespace
}  // namespace morvanta::test
