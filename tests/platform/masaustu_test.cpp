// Browsers for the full-screen watch window, found on a PATH of fake programs
// that record how they were started.
#include "ortak.h"
#include "platform/masaustu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace morvanta;

namespace {

struct MasaustuTest : ::testing::Test {
    test::GeciciDizin bin, bin2;

    std::string eski_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override { ::setenv("PATH", (bin.yol().string() + ":" + bin2.yol().string()).c_str(), 1); }
    // The tests after these still need the real programs (Xvfb, openbox).
    void TearDown() override { ::setenv("PATH", eski_path.c_str(), 1); }

    // A program that writes its arguments, one per line, to "<name>.log".
    void program(const test::GeciciDizin& d, const std::string& ad, bool calisir = true) {
        test::dosya_yaz(d / ad, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " +
                                    (bin / (ad + ".log")).string() + ".tmp && /bin/mv " +
                                    (bin / (ad + ".log")).string() + ".tmp " + (bin / (ad + ".log")).string() + "\n");
        ::chmod((d / ad).c_str(), calisir ? 0755 : 0644);
    }
    // What the program was started with, once it has run.
    std::string kayit(const std::string& ad) {
        const auto yol = bin / (ad + ".log");
        for (int i = 0; i < 100 && !std::filesystem::exists(yol); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::filesystem::exists(yol) ? test::dosya_oku(yol) : "";
    }
};

}  // namespace

TEST_F(MasaustuTest, AdaylarSiraylaVeBirerKez) {
    EXPECT_TRUE(platform::tarayici_yollari().empty());
    program(bin2, "firefox");
    program(bin, "google-chrome", false);  // not executable
    program(bin2, "chromium");
    program(bin, "chromium");  // the first on the path wins
    std::filesystem::create_symlink(bin / "chromium", bin / "chromium-browser");  // the same program again
    EXPECT_EQ(platform::tarayici_yollari(),
              (std::vector<std::string>{(bin / "chromium").string(), (bin2 / "firefox").string()}));
}

TEST_F(MasaustuTest, PencereTamEkranVeSessizAcilir) {
    program(bin, "chromium");
    const std::string adres = "http://127.0.0.1:8420/?yerel=1&bilet=abc";
    ASSERT_TRUE(platform::pencere_ac(adres));
    EXPECT_EQ(kayit("chromium"),
              "--new-window\n--kiosk\n--autoplay-policy=no-user-gesture-required\n" + adres + "\n");
}

TEST_F(MasaustuTest, TarayiciYoksaVarsayilanProgramAcar) {
    program(bin, "xdg-open");
    ASSERT_TRUE(platform::pencere_ac("http://127.0.0.1:8420/?yerel=1"));
    EXPECT_EQ(kayit("xdg-open"), "http://127.0.0.1:8420/?yerel=1\n");
}

TEST_F(MasaustuTest, HicbirSeyYoksaYanlis) { EXPECT_FALSE(platform::pencere_ac("http://127.0.0.1:8420/")); }
