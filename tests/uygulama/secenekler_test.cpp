/*
 * Checks the command line in two stages: secenekleri_ayikla turns arguments into options or into
 * an exit code with text, and ayarlari_uygula applies the options to the settings. The second
 * stage either refuses with a message or saves the set-up options and returns the stream settings
 * for this run. The fixture joins the stages through its helper s, and the tests compare the
 * settings in memory with the file on disk to tell what was saved from what was only used.
 */
#include "uygulama/secenekler.h"

#include "ayarlar/ayarlar.h"
#include "guvenlik/guvenlik.h"
#include "ortak.h"

#include <gtest/gtest.h>

using namespace morvanta;

TEST(Secenekler, AyiklamaVarsayilanlariVeDegerler) {
    auto a = secenekleri_ayikla({});
    ASSERT_TRUE(a.secenekler);
    // Port and width are optionals, so an option left out can be told from an explicit 0, which
    // the next case passes for both.
    EXPECT_FALSE(a.secenekler->port.has_value());
    EXPECT_FALSE(a.secenekler->width.has_value());

    a = secenekleri_ayikla({"--ad", "Sınıf 1", "--es", "pc", "--es", "10.0.0.2:9000", "--width", "0",
                            "--port", "0", "--arka-uc", "uyumlu", "--imlecsiz", "--tepsi"});
    ASSERT_TRUE(a.secenekler) << a.hata;
    // A reference into a, so a must not be assigned again while s is in use.
    const auto& s = *a.secenekler;
    EXPECT_EQ(s.ad, "Sınıf 1");
    EXPECT_EQ(s.es, (std::vector<std::string>{"pc", "10.0.0.2:9000"}));
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.arka_uc, "uyumlu");
    EXPECT_TRUE(s.imlecsiz);
    EXPECT_TRUE(s.tepsi);
}

TEST(Secenekler, HatalilarKullanimYazipIkiIleBiter) {
    // In order: an unknown option, a value that is no number, a missing value, an unknown back
    // end, a stray positional argument and a fraction where a whole number is needed.
    const std::vector<std::vector<std::string>> hatalar = {
        {"--bilinmeyen"}, {"--port", "abc"}, {"--fps"}, {"--arka-uc", "dxgi"}, {"fazla"},
        {"--width", "1.5"}};
    for (const auto& args : hatalar) {
        auto a = secenekleri_ayikla(args);
        EXPECT_FALSE(a.secenekler) << args[0];
        EXPECT_EQ(a.cikis, 2) << args[0];
        // The error text must carry the usage with both group headings, not just the complaint.
        EXPECT_NE(a.hata.find("kurulum (kaydedilir)"), std::string::npos) << args[0];
        EXPECT_NE(a.hata.find("yayin (bu calisma icin)"), std::string::npos) << args[0];
    }
}

TEST(Secenekler, SurumVeYardimSifirIleBiter) {
    auto a = secenekleri_ayikla({"--surum"});
    EXPECT_FALSE(a.secenekler);
    EXPECT_EQ(a.cikis, 0);
    EXPECT_EQ(a.cikti, "Morvanta 0.7.1\n");
    a = secenekleri_ayikla({"--help"});
    EXPECT_EQ(a.cikis, 0);
    EXPECT_NE(a.cikti.find("Morvanta - ekran yansitma sunucusu"), std::string::npos);
    EXPECT_NE(a.cikti.find("KOD@ADRES"), std::string::npos);
    // The set-up group lists its options in a fixed order.
    size_t onceki = 0;
    // Each search starts where the last name was found, so a name listed too early is missed. The
    // space after --pin keeps --pin-sor from matching in its place.
    for (auto ad : {"--ad", "--ag-anahtari", "--pin ", "--acik", "--katil", "--pin-sor", "--es",
                    "--anahtari-goster", "--port", "--httpssiz", "--fps", "--width", "--quality",
                    "--monitor", "--imlecsiz", "--sessiz", "--arka-uc"}) {
        size_t yer = a.cikti.find(ad, onceki);
        ASSERT_NE(yer, std::string::npos) << ad;
        onceki = yer;
    }
}

namespace {
struct UygulaTest : ::testing::Test {
    test::VeriDizini veri;
    // Members are built in order of declaration, so veri is in place before the settings are
    // loaded.
    std::unique_ptr<Ayarlar> ayarlar =
        Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    std::string dosya() { return test::dosya_oku(ayarlar->yol()); }
    Secenekler s(std::vector<std::string> args) {
        // Throws when the arguments do not parse, so a mistyped list fails the test at once.
        return secenekleri_ayikla(args).secenekler.value();
    }
};
}  // namespace

TEST_F(UygulaTest, ReddedilenDegerlerHicbirSeyKaydetmez) {
    // Cases with a good --ad beside a bad value show that refusal is all or nothing: the name must
    // not change either. The key abcd-efg has seven characters without its hyphen and is too
    // short. The last PIN is four Arabic-Indic digits, eight bytes in UTF-8, so counting bytes or
    // accepting any Unicode digit would wrongly let it through.
    struct Durum {
        std::vector<std::string> args;
        std::string mesaj;
    } durumlar[] = {
        {{"--ad", "Yeni", "--ag-anahtari", "ab-cd"}, "Ag anahtari cok kisa gorunuyor."},
        {{"--ag-anahtari", "abcd-efg"}, "Ag anahtari cok kisa gorunuyor."},
        {{"--ad", "Yeni", "--pin", "123"}, "PIN en az 4 rakam olmali."},
        {{"--pin", "12a4"}, "PIN en az 4 rakam olmali."},
        {{"--ag-anahtari", "abcd-efgh", "--pin", "١٢٣٤"}, "PIN en az 4 rakam olmali."},
    };
    // Taken once before the loop, so a write by an earlier case would also show up in the later
    // ones.
    const auto once = dosya();
    for (const auto& d : durumlar) {
        auto u = ayarlari_uygula(*ayarlar, s(d.args));
        EXPECT_EQ(u.red, d.mesaj) << d.args[0];
        EXPECT_EQ(dosya(), once);
        EXPECT_NE(ayarlar->ad(), "Yeni");
    }
}

TEST_F(UygulaTest, KurulumSecenekleriKaydedilir) {
    auto u = ayarlari_uygula(*ayarlar, s({"--ad", "Oda 3", "--ag-anahtari", "abcd efgh jkmn pqrs",
                                          "--pin", "4321", "--acik", "--pin-sor", "--httpssiz",
                                          "--es", "pc", "--es", "pc", "--port", "9000"}));
    ASSERT_FALSE(u.red);
    // Loaded again from the file, so the checks below see what was saved and not what is in
    // memory.
    auto yeniden = Ayarlar::yukle(ayarlar->yol(), [](const std::string&) {}).ayarlar;
    EXPECT_EQ(yeniden->ad(), "Oda 3");
    // The key is stored in one form: typed in lower case with spaces, it comes back in capitals
    // with hyphens.
    EXPECT_EQ(yeniden->ag_anahtari(), "ABCD-EFGH-JKMN-PQRS");
    EXPECT_TRUE(guvenlik::pin_dogrula("4321", yeniden->pin_ozet()));
    // Both --acik and --pin-sor were given, and the PIN setting wins.
    EXPECT_EQ(yeniden->guvenlik(), "pin");
    EXPECT_FALSE(yeniden->https());
    EXPECT_EQ(yeniden->esler(), Json{"pc"});
    EXPECT_EQ(yeniden->port(), 9000);

    // Port 0 is accepted but not saved: the stored 9000 stays, while --acik given alone does
    // switch the mode.
    ayarlari_uygula(*ayarlar, s({"--acik", "--port", "0"}));
    yeniden = Ayarlar::yukle(ayarlar->yol(), [](const std::string&) {}).ayarlar;
    EXPECT_EQ(yeniden->guvenlik(), "acik");
    EXPECT_EQ(yeniden->port(), 9000);
}

TEST_F(UygulaTest, DegisiklikYoksaDosyaYazilmaz) {
    const auto once = std::filesystem::last_write_time(ayarlar->yol());
    const auto icerik = dosya();
    // The name and port repeat what fresh settings already hold, so this rests on 8420 being the
    // default port. The frame rate differs but belongs to this run only. The file time is compared
    // too, since a rewrite with the same text would leave the content equal.
    ayarlari_uygula(*ayarlar, s({"--ad", ayarlar->ad(), "--port", "8420", "--fps", "5"}));
    EXPECT_EQ(std::filesystem::last_write_time(ayarlar->yol()), once);
    EXPECT_EQ(dosya(), icerik);
}

TEST_F(UygulaTest, YayinAyarlariYalnizBuCalismaIcin) {
    ayarlar->yayin_guncelle(Json{{"width", 1920}, {"fps", 25}});
    auto u = ayarlari_uygula(*ayarlar, s({"--width", "0", "--quality", "50", "--monitor", "0",
                                          "--imlecsiz", "--sessiz", "--arka-uc", "uyumlu"}));
    // The given options are laid over the stored ones: width 0 replaces 1920, fps 25 is carried
    // over, and the two negative switches become false values.
    EXPECT_EQ(u.yayin, (Json{{"width", 0}, {"fps", 25}, {"quality", 50}, {"monitor", 0},
                             {"imlec", false}, {"arka_uc", "uyumlu"}, {"ses", false}}));
    EXPECT_EQ(ayarlar->yayin()["width"], 1920);
    EXPECT_EQ(ayarlari_uygula(*ayarlar, s({})).yayin, ayarlar->yayin());
}
