// A second start finds the running instance and opens its panel.
#include "uygulama/calisan.h"

#include "ayarlar/ayarlar.h"
#include "guvenlik/guvenlik.h"
#include "ortak.h"
#include "platform/tekil.h"
#include "test_sunucu.h"

#include <gtest/gtest.h>

using namespace morvanta;

TEST(TekilPanel, SaglikliOrnekIcinDevirBileti) {
    test::VeriDizini veri;
    auto ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    test::TestSunucu sunucu(200);
    // The recorded port is the link between the two sides: calisan_panel_adresi is given only the
    // settings and this directory, and must find the server from them.
    tekil::durum_yaz(sunucu.port(), veri.dizin());

    auto adres = tekil::calisan_panel_adresi(*ayarlar, veri.dizin());
    ASSERT_TRUE(adres);
    const std::string onek = "http://127.0.0.1:" + std::to_string(sunucu.port()) + "/panel?bilet=";
    ASSERT_TRUE(adres->starts_with(onek)) << *adres;
    // The address is handed out after a health request to the recorded port, not on the strength
    // of the file alone.
    EXPECT_EQ(sunucu.son_istek_satiri(), "GET /saglik HTTP/1.1");

    const std::string bilet = adres->substr(onek.size());
    // A hand-driven clock set to the present wall time: the ticket is valid now and must be
    // refused 302 seconds later, without the test waiting.
    ElleSaat saat(sistem_saati().duvar());
    EXPECT_TRUE(guvenlik::jeton_gecerli(ayarlar->ag_anahtari(), "oturum", bilet, saat));
    saat.ilerlet(302);
    EXPECT_FALSE(guvenlik::jeton_gecerli(ayarlar->ag_anahtari(), "oturum", bilet, saat));
}

TEST(TekilPanel, YanitYoksaAdresYok) {
    test::VeriDizini veri;
    auto ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    EXPECT_EQ(tekil::calisan_panel_adresi(*ayarlar, veri.dizin()), std::nullopt);  // no file

    // An answer is not enough: a 503 from the recorded port must give no address either.
    test::TestSunucu hata(503);
    tekil::durum_yaz(hata.port(), veri.dizin());
    EXPECT_EQ(tekil::calisan_panel_adresi(*ayarlar, veri.dizin()), std::nullopt);

    int kapali;
    {
        // The inner scope borrows a free port and closes it again, so the recorded port has no
        // listener when it is tried.
        test::TestSunucu gecici(200);
        kapali = gecici.port();
    }
    tekil::durum_yaz(kapali, veri.dizin());
    EXPECT_EQ(tekil::calisan_panel_adresi(*ayarlar, veri.dizin()), std::nullopt);
}

TEST(TekilPanel, UcSaniyedeYanitlamayanOrnekYokSayilir) {
    test::VeriDizini veri;
    auto ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    test::TestSunucu sessiz(0);  // accepts, never answers
    tekil::durum_yaz(sessiz.port(), veri.dizin());
    auto bas = std::chrono::steady_clock::now();
    EXPECT_EQ(tekil::calisan_panel_adresi(*ayarlar, veri.dizin()), std::nullopt);
    // The bound is well above the three seconds in the test's name, so a slow machine does not
    // fail it; it catches a wait with no working limit.
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(10));
}
