#include "platform/tekil.h"

#include "ortak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvanta;
using test::dosya_oku;
using test::dosya_yaz;

TEST(Tekil, KilitAyniKurulumdaBirKezAlinir) {
    test::GeciciDizin bir, iki;
    EXPECT_TRUE(tekil::kilit_al("deneme", bir.yol()));
    EXPECT_FALSE(tekil::kilit_al("deneme", bir.yol()));
    EXPECT_TRUE(tekil::kilit_al("baska", bir.yol()));
    EXPECT_TRUE(tekil::kilit_al("deneme", iki.yol()));  // another installation
}

TEST(Tekil, DurumDosyasiTamBicimdeYazilirOkunurSilinir) {
    test::GeciciDizin d;
    tekil::durum_yaz(8421, d.yol());
    EXPECT_EQ(dosya_oku(d / "calisan.json"),
              "{\"port\": 8421, \"pid\": " + std::to_string(::getpid()) + "}");
    EXPECT_EQ(tekil::durum_oku(d.yol()), 8421);
    tekil::durum_sil(d.yol());
    EXPECT_FALSE(std::filesystem::exists(d / "calisan.json"));
    EXPECT_EQ(tekil::durum_oku(d.yol()), std::nullopt);
    tekil::durum_sil(d.yol());  // nothing there: no error
}

TEST(Tekil, BozukDurumDosyasiYokSayilir) {
    test::GeciciDizin d;
    for (std::string icerik : {"", "{", "[]", "{\"pid\": 1}", "{\"port\": \"8420\"}",
                               "{\"port\": 1.5}", "{\"port\": 70000}", "{\"port\": -1}"}) {
        dosya_yaz(d / "calisan.json", icerik);
        EXPECT_EQ(tekil::durum_oku(d.yol()), std::nullopt) << icerik;
    }
}

// A data directory that cannot hold the file (here a plain file stands where
// the folder should be): nothing is thrown, nothing is written or left behind,
// and nothing reads back as a running instance.
TEST(Tekil, YazilamayanDizinSessizceGecilir) {
    test::GeciciDizin d;
    dosya_yaz(d / "dosya", "x");
    EXPECT_NO_THROW(tekil::durum_yaz(8420, d / "dosya"));
    EXPECT_EQ(tekil::durum_oku(d / "dosya"), std::nullopt);
    EXPECT_NO_THROW(tekil::durum_sil(d / "dosya"));
    EXPECT_EQ(dosya_oku(d / "dosya"), "x");
    std::vector<std::string> kalan;
    for (const auto& g : std::filesystem::directory_iterator(d.yol())) kalan.push_back(g.path().filename());
    EXPECT_EQ(kalan, std::vector<std::string>{"dosya"});
}
