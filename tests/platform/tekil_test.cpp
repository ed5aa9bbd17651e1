#include "platform/tekil.h"

#include "ortak.h"

#include <gtest/gtest.h>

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

TEST(Tekil, YazilamayanDizinSessizceGecilir) {
    test::GeciciDizin d;
    dosya_yaz(d / "dosya", "x");
    tekil::durum_yaz(8420, d / "dosya");
    tekil::durum_sil(d / "dosya");
    SUCCEED();
}
