/*
 * Writes through the process-wide log and reads back what reached morvanta.log and its numbered
 * backups. A second `kur` is ignored while the log is set up, so the fixture calls `sifirla`
 * before pointing it at a fresh directory, and again when the test ends. Tests then check line
 * format, rotation, and behaviour with several threads or an unusable directory.
 */
#include "cekirdek/gunluk.h"

#include "ortak.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace morvanta;

namespace {

struct GunlukTest : ::testing::Test {
    test::GeciciDizin dizin;
    void SetUp() override {
        gunluk::sifirla();
        gunluk::kur(dizin.yol(), false);
    }
    // Runs before `dizin` is destroyed, so the log has let go of the directory by then.
    void TearDown() override { gunluk::sifirla(); }
    // An empty suffix reads the live file, and ".1" to ".3" read the backups, from newest to
    // oldest.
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

// The timestamp has 19 characters and two spaces follow it, so the message starts at offset 21.
// The rotation test relies on that offset.
const std::regex SATIR(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");

}  // namespace

TEST_F(GunlukTest, SatirBicimiVeParcalarinBirlesmesi) {
    // Parts are joined by one space, while leading spaces within a part survive. The empty message
    // below still produces a stamped line.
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
    // Each control byte becomes one question mark, so "\r\x1b" gives two. The bytes of "ş" are not
    // control characters and stay intact. A forged second entry thus remains visible inside the
    // first line.
    yaz("  + ekran katildi     : TV\n  * giris yapildi : 6.6.6.6\r\x1b[2J\x7f\tş");
    auto s = satirlar(dosya());
    ASSERT_EQ(s.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s[0], m, SATIR)) << s[0];
    EXPECT_EQ(m[1], "  + ekran katildi     : TV?  * giris yapildi : 6.6.6.6??[2J??ş");
}

TEST_F(GunlukTest, YalnizKonsolaYazilanDosyayaGirmez) {
    gunluk::yalniz_konsola("  ILK KURULUM - panel PIN'iniz: 123456");
    yaz("sonra");
    // The console-only line carries the PIN, which must not reach a file that stays on disk.
    EXPECT_EQ(dosya().find("123456"), std::string::npos);
    EXPECT_NE(dosya().find("sonra"), std::string::npos);
}

TEST_F(GunlukTest, KurIkinciKezDegistirmezSifirlaYenidenKurdurur) {
    test::GeciciDizin baska;
    // The fixture has already set up the log, so this call has no effect and the next line still
    // goes to the first directory.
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
    // Writes about 2.2 million bytes, 2200 lines of a little over 1000 each, which is enough to
    // fill the live file and all three backups. The number at the start of each line makes gaps
    // detectable.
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
    // Skips the 21 characters of timestamp and spacing; stoi stops at the space after the number.
    int onceki_son = std::stoi(onceki.back().substr(21));
    int ilk = std::stoi(son.front().substr(21));
    // Consecutive numbers across the boundary prove that rotation neither loses nor repeats a
    // line.
    EXPECT_EQ(onceki_son + 1, ilk);
}

TEST_F(GunlukTest, IpliklerinSatirlariKarismaz) {
    std::vector<std::thread> isler;
    for (int t = 0; t < 4; ++t)
        isler.emplace_back([t] {
            for (int i = 0; i < 1500; ++i) yaz("iplik", t, "satir", i, std::string(200, 'a' + t));
        });
    for (auto& t : isler) t.join();
    // The back-reference demands 200 equal letters, one captured and 199 repeated. Each thread
    // writes its own letter, so any mixing within a line breaks the match.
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
    // Rotation may discard the oldest lines, so the total is not fixed; this only guards against a
    // loop that checked nothing.
    EXPECT_GT(toplam, 0);
}

TEST(Gunluk, YazilamayanDizindeDeCalisir) {
    test::GeciciDizin dizin;
    test::dosya_yaz(dizin / "dosya", "x");
    gunluk::sifirla();
    // A path below a regular file cannot be created even by root, so the failure does not depend
    // on permissions.
    gunluk::kur(dizin / "dosya" / "alt", false);  // a file stands where a folder should
    yaz("kaybolur ama hata vermez");
    gunluk::sifirla();
    // Reaching this point is the whole check: neither the setup nor the write may throw.
    SUCCEED();
}
