// Remote control and keep-awake as the application wires them: control
// requests on the approval table, the decision from the approval page, the
// panel's cut, and the keep-awake pass.
#include "kontrol/oturum.h"
#include "medya/uyanik.h"
#include "web/web_ortak.h"

#include <gtest/gtest.h>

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
    std::string istek_id(const std::string& izleyici) {
        for (const auto& b : w.istekler().bekleyenler())
            if (b.tur == Istekler::KONTROL && b.ad == izleyici) return b.id;
        return "";
    }
};

TEST_F(KontrolUygulamaTest, ViewersAreCountedByTheirOwnAddressAndDecidedRequestsStopCounting) {
    // Three viewers on three machines: none is a registered screen.
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        EXPECT_TRUE(u.kontrol_izni_iste(std::string("v") + ip[7], std::string("izleyici-") + ip[7], ip).first);
    EXPECT_EQ(w.istekler().bekleyenler().at(0).ip, "10.0.0.1");

    // One machine: a viewer asking again replaces its own request; a third
    // viewer there is refused while two wait.
    EXPECT_TRUE(u.kontrol_izni_iste("a1", "A1", "10.0.0.9").first);
    EXPECT_TRUE(u.kontrol_izni_iste("a1", "A1", "10.0.0.9").first);
    EXPECT_TRUE(u.kontrol_izni_iste("a2", "A2", "10.0.0.9").first);
    const auto red = u.kontrol_izni_iste("a3", "A3", "10.0.0.9");
    EXPECT_EQ(red, (std::pair<bool, std::string>{false, Istekler::HATA_IP}));

    // Refused on the approval page: the request is gone at once.
    auto y = post("/api/eslesme/karar", Json{{"id", istek_id("A1")}, {"onay", false}}.dump());
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200);
    EXPECT_FALSE(u.kontrol_oturumu()->acik());
    EXPECT_TRUE(u.kontrol_izni_iste("a3", "A3", "10.0.0.9").first);

    // Approved: a2 controls the PC, and its request no longer counts either.
    y = post("/api/eslesme/karar", Json{{"id", istek_id("A2")}, {"onay", true}}.dump());
    ASSERT_TRUE(y);
    EXPECT_TRUE(u.kontrol_oturumu()->izinli_mi("a2"));
    EXPECT_TRUE(u.kontrol_izni_iste("a4", "A4", "10.0.0.9").first);
    const Json liste = get("/api/cihazlar")->json();
    EXPECT_EQ(liste["kontrol"], (Json{{"acik", true}, {"ad", "A2"}, {"sure", 0}}));

    // The panel cuts control; a second cut finds nobody.
    w.girdi.temizle();
    u.kontrol_oturumu()->uygula("a2", Json{{"t", "tus"}, {"k", "ShiftLeft"}, {"b", true}});
    EXPECT_EQ(post("/api/kontrol/kes", "")->json(), (Json{{"tamam", true}}));
    EXPECT_EQ(w.girdi.al(), (std::vector<std::string>{"tus 160 bas", "tus 160 birak"}));
    EXPECT_EQ(post("/api/kontrol/kes", "")->json(), (Json{{"tamam", false}}));
    EXPECT_EQ(get("/api/cihazlar")->json()["kontrol"], (Json{{"acik", false}}));
}

TEST_F(KontrolUygulamaTest, ARegisteredScreenAsksUnderItsNameAndAddress) {
    w.kayit().kaydet("tv-1", "Sinif TV", "192.168.1.40");
    EXPECT_TRUE(u.kontrol_izni_iste("tv-1", "", "10.9.9.9").first);
    const auto b = w.istekler().bekleyenler().at(0);
    EXPECT_EQ(b.ad, "Sinif TV");
    EXPECT_EQ(b.ip, "192.168.1.40");
    EXPECT_EQ(b.kod, "");
    EXPECT_TRUE(u.kontrol_izni_iste("x", "", "10.9.9.9").first);
    EXPECT_EQ(w.istekler().bekleyenler().at(1).ad, "Uzak kullanıcı");
}

TEST_F(KontrolUygulamaTest, WithoutInputInjectionControlIsRefused) {
    w.girdi.acik_mi = false;
    EXPECT_EQ(u.kontrol_izni_iste("v", "", "10.0.0.1"),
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
