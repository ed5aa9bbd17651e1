/*
 * Checks the logger through the files it leaves on disk. The logger is one state shared by the
 * whole process: kur chooses the folder, yaz then appends stamped lines to morvanta.log there, and
 * sifirla forgets the setup so that a later kur counts again. That is why the tests reset it on
 * entry and on exit. They cover the line format, replaced characters, file permissions, rollover
 * into numbered backups, writing from several threads and a folder that cannot be made.
 */
#include "cekirdek/gunluk.h"

#include "ortak.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace morvanta;

namespace {

struct GunlukTest : ::testing::Test {
    test::GeciciDizin dizin;
    void SetUp() override {
        // Needed before kur, which changes nothing while an earlier setup is still in force.
        gunluk::sifirla();
        gunluk::kur(dizin.yol(), false);
    }
    void TearDown() override { gunluk::sifirla(); }
    std::string dosya(const std::string& ek = "") {
        return test::dosya_oku(dizin.yol() / ("morvanta.log" + ek));
    }
    static std::vector<std::string> satirlar(const std::string& metin) {
        std::vector<std::string> s;
        std::istringstream g(metin);
        for (std::string satir; std::getline(g, satir);) s.push_back(satir);
        return s;
    }
};

// The stamp takes 19 characters and two spaces follow; group 1 is the message.
const std::regex SATIR(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");

}  // namespace

TEST_F(GunlukTest, SatirBicimiVeParcalarinBirlesmesi) {
    yaz("  +", "baglandi:", 42, std::string("ş"));
    yaz("");
    auto s = satirlar(dosya());
    ASSERT_EQ(s.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s[0], m, SATIR)) << s[0];
    EXPECT_EQ(m[1], "  + baglandi: 42 ş");
    EXPECT_TRUE(std::regex_match(s[1], m, SATIR));
    EXPECT_EQ(m[1], "");
}

// A line break or an escape in a message never starts a line of its own.
TEST_F(GunlukTest, DenetimKarakterleriSatirBolmez) {
    // One question mark stands for each control character, so carriage return and escape give two,
    // as do delete and tab. The two bytes of ş are no controls and pass.
    yaz("  + ekran katildi     : TV\n  * giris yapildi : 6.6.6.6\r\x1b[2J\x7f\tş");
    auto s = satirlar(dosya());
    ASSERT_EQ(s.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s[0], m, SATIR)) << s[0];
    EXPECT_EQ(m[1], "  + ekran katildi     : TV?  * giris yapildi : 6.6.6.6??[2J??ş");
}

// Characters a terminal or an editor acts on without showing them: C1
// controls (8-bit escapes, NEL), bidirectional overrides and isolates that
// reorder what follows, zero-width and byte-order marks. Each one becomes "?";
// bytes that are no UTF-8 at all (a bare C1 byte) become U+FFFD.
TEST_F(GunlukTest, GorunmezKarakterlerSatiraGirmez) {
    const struct {
        const char* ne;
        std::string girdi, beklenen;
    } durumlar[] = {
        {"NEL (U+0085)", "a\u0085b", "a?b"},
        {"CSI (U+009B)", "a\u009b2Jb", "a?2Jb"},
        {"RLO (U+202E)", "dosya\u202Efdp.exe", "dosya?fdp.exe"},
        {"RLM (U+200F)", "a\u200Fb", "a?b"},
        {"LRI..PDI (U+2066..U+2069)", "\u2066a\u2067b\u2068c\u2069", "?a?b?c?"},
        {"BOM (U+FEFF)", "\uFEFFad", "?ad"},
        {"zero-width space (U+200B)", "a\u200Bb", "a?b"},
        {"line separator (U+2028)", "a\u2028  * sahte", "a?  * sahte"},
        {"bare C1 byte", "a\x9b" "2Jb", "a\uFFFD" "2Jb"},
        {"Turkish letters and emoji stay", "\u015F\u0130\u011F \U0001F600", "\u015F\u0130\u011F \U0001F600"},
    };
    for (const auto& d : durumlar) yaz("  ! ad:", d.girdi);
    const auto s = satirlar(dosya());
    // One line for each case, in the order written, is what lets index i pair them below; a split
    // line would break the count first.
    ASSERT_EQ(s.size(), std::size(durumlar));
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(s[i], m, SATIR)) << s[i];
        EXPECT_EQ(m[1], "  ! ad: " + durumlar[i].beklenen) << durumlar[i].ne;
    }
}

// The log tells who connected from where: only its owner reads it, from
// the first byte on (whatever the umask), and files an older version left
// readable by others are tightened, backups included.
TEST(GunlukDosyasi, YalnizSahibiOkur) {
    namespace fs = std::filesystem;
    auto kip = [](const fs::path& y) {
        struct stat st {};
        EXPECT_EQ(::stat(y.c_str(), &st), 0) << y;
        return st.st_mode & 07777;
    };
    // With no umask the file gets exactly the mode the logger asks for, so a mode too wide cannot
    // be hidden by the user's settings.
    const mode_t eski_umask = ::umask(0);
    {
        test::GeciciDizin yeni;
        gunluk::sifirla();
        gunluk::kur(yeni.yol(), false);
        EXPECT_EQ(kip(yeni / "morvanta.log"), 0600u);
        const std::string uzun(1000, 'x');
        for (int i = 0; i < 600; ++i) yaz(i, uzun);  // rolls over once
        ASSERT_TRUE(fs::exists(yeni / "morvanta.log.1"));
        EXPECT_EQ(kip(yeni / "morvanta.log"), 0600u);
        EXPECT_EQ(kip(yeni / "morvanta.log.1"), 0600u);
    }
    {
        test::GeciciDizin eski;
        // There is no .2 here, so the tightening must not stop at the first missing backup.
        for (auto ek : {"", ".1", ".3"}) {
            test::dosya_yaz(eski / (std::string("morvanta.log") + ek), "eski\n");
            ::chmod((eski / (std::string("morvanta.log") + ek)).c_str(), 0644);
        }
        gunluk::sifirla();
        gunluk::kur(eski.yol(), false);
        for (auto ek : {"", ".1", ".3"}) EXPECT_EQ(kip(eski / (std::string("morvanta.log") + ek)), 0600u) << ek;
        yaz("yeni");
        EXPECT_EQ(test::dosya_oku(eski / "morvanta.log").substr(0, 5), "eski\n");  // appended, not replaced
    }
    ::umask(eski_umask);
    gunluk::sifirla();
}

TEST_F(GunlukTest, YalnizKonsolaYazilanDosyayaGirmez) {
    gunluk::yalniz_konsola("  ILK KURULUM - panel PIN'iniz: 123456");
    // This ordinary line shows that the file is being written, which gives the missing PIN its
    // meaning.
    yaz("sonra");
    EXPECT_EQ(dosya().find("123456"), std::string::npos);
    EXPECT_NE(dosya().find("sonra"), std::string::npos);
}

TEST_F(GunlukTest, KurIkinciKezDegistirmezSifirlaYenidenKurdurur) {
    test::GeciciDizin baska;
    gunluk::kur(baska.yol(), false);
    yaz("bir");
    EXPECT_NE(dosya().find("bir"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(baska.yol() / "morvanta.log"));
    gunluk::sifirla();
    gunluk::kur(baska.yol(), false);
    yaz("iki");
    EXPECT_NE(test::dosya_oku(baska.yol() / "morvanta.log").find("iki"), std::string::npos);
    EXPECT_EQ(gunluk::dosya_yolu(baska.yol()), baska.yol() / "morvanta.log");
}

TEST_F(GunlukTest, DondurmeUcYedekTutar) {
    const std::string uzun(1000, 'x');
    // At about 1026 bytes a line this makes some 2.26 million bytes, enough for the live file and
    // all three backups to exist.
    for (int i = 0; i < 2200; ++i) yaz(i, uzun);
    namespace fs = std::filesystem;
    for (auto ek : {"", ".1", ".2", ".3"}) {
        auto yol = dizin.yol() / (std::string("morvanta.log") + ek);
        ASSERT_TRUE(fs::exists(yol)) << yol;
        EXPECT_LT(fs::file_size(yol), gunluk::EN_BUYUK) << yol;
    }
    EXPECT_FALSE(fs::exists(dizin.yol() / "morvanta.log.4"));
    // The newest lines are in the live file, the ones before them in ".1".
    auto son = satirlar(dosya());
    EXPECT_NE(son.back().find("  2199 x"), std::string::npos);
    auto onceki = satirlar(dosya(".1"));
    // The message starts at character 21, after the stamp and two spaces, and stoi stops at the
    // space before the run of x. The two numbers must follow on, as a gap would mean a line lost
    // at the rollover.
    int onceki_son = std::stoi(onceki.back().substr(21));
    int ilk = std::stoi(son.front().substr(21));
    EXPECT_EQ(onceki_son + 1, ilk);
}

TEST_F(GunlukTest, IpliklerinSatirlariKarismaz) {
    std::vector<std::thread> isler;
    for (int t = 0; t < 4; ++t)
        isler.emplace_back([t] {
            for (int i = 0; i < 1500; ++i) yaz("iplik", t, "satir", i, std::string(200, 'a' + t));
        });
    for (auto& t : isler) t.join();
    // Each thread repeats its own letter 200 times. The group takes the first and \2 demands 199
    // more of the same, so a piece of another thread's line inside this one fails the match.
    const std::regex beklenen(R"(iplik (\d) satir \d+ ([a-d])\2{199})");
    int toplam = 0;
    for (auto ek : {"", ".1", ".2", ".3"}) {
        for (const auto& s : satirlar(dosya(ek))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(s, m, SATIR)) << s;
            std::string ic = m[1];
            ASSERT_TRUE(std::regex_match(ic, beklenen)) << s;
            ++toplam;
        }
    }
    EXPECT_GT(toplam, 0);
}

TEST(Gunluk, YazilamayanDizindeDeCalisir) {
    test::GeciciDizin dizin;
    test::dosya_yaz(dizin / "dosya", "x");
    gunluk::sifirla();
    gunluk::kur(dizin / "dosya" / "alt", false);  // a file stands where a folder should
    // An exception from kur or yaz would fail the test, so reaching the end is the whole check.
    yaz("kaybolur ama hata vermez");
    gunluk::sifirla();
    SUCCEED();
}
