#include "istasyon/denetim.h"

#include "ortak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace morvanta {
namespace {

using test::dosya_oku;
using test::GeciciDizin;

struct Defter {
    GeciciDizin dizin;
    ElleSaat saat{1700000000.0};
    std::vector<std::string> satirlar;
    std::mutex m;
    Denetim yap(std::uintmax_t en_buyuk = Denetim::EN_BUYUK, std::uintmax_t acik_en_buyuk = Denetim::ACIK_EN_BUYUK) {
        return Denetim(dizin / "alt" / Denetim::DOSYA_ADI, saat,
                       [this](const std::string& s) {
                           std::lock_guard l(m);
                           satirlar.push_back(s);
                       },
                       en_buyuk, acik_en_buyuk);
    }
    std::vector<std::string> gunluk() {
        std::lock_guard l(m);
        return satirlar;
    }
};

std::size_t satir_sayisi(const std::filesystem::path& yol) {
    const std::string m = dosya_oku(yol);
    return static_cast<std::size_t>(std::count(m.begin(), m.end(), '\n'));
}

TEST(Denetim, SatirBicimiNullAlanYokTurkceHarflerOlduguGibi) {
    Defter d;
    auto den = d.yap();
    d.saat.ayarla(1700000000.12345);
    // A null field is left out of the line. 30 and 30.0 keep their integer and decimal forms, and
    // the time is kept to three decimals.
    ASSERT_TRUE(den.ekle("oturum_basladi", Json{{"makine", "Kasa PC"}, {"ad", nullptr}, {"dakika", 30},
                                                {"tarife", 30.0}, {"not", "Şükrü çığ"}}));
    EXPECT_EQ(dosya_oku(den.yol()),
              "{\"z\": 1700000000.123, \"tur\": \"oturum_basladi\", \"makine\": \"Kasa PC\", \"dakika\": 30, "
              "\"tarife\": 30.0, \"not\": \"Şükrü çığ\"}\n");
}

TEST(Denetim, OturumOlaylariEnYenidenOkunurTurVeZamanSuzgeci) {
    Defter d;
    auto den = d.yap();
    den.ekle("oturum_basladi", Json{{"dakika", 60}});
    d.saat.ilerlet(10);
    den.ekle("kilit", Json{{"sebep", "gorevli"}});
    d.saat.ilerlet(10);
    den.ekle("oturum_uzatildi", Json{{"dakika", 15}});
    d.saat.ilerlet(10);
    den.ekle("oturum_bitti", Json{{"dakika", 75.0}, {"ucret", 37.5}, {"sebep", "sure_doldu"}});

    const Json hepsi = den.son();
    ASSERT_EQ(hepsi.size(), 4u);
    EXPECT_EQ(hepsi[0]["tur"], "oturum_bitti");
    EXPECT_EQ(hepsi[3]["tur"], "oturum_basladi");
    EXPECT_EQ(den.son(2).size(), 2u);

    // The count limit is not reached here; the type filter alone leaves out the lock and the
    // extension.
    const Json oturum = den.son(10, {"oturum_basladi", "oturum_bitti"});
    ASSERT_EQ(oturum.size(), 2u);
    EXPECT_EQ(oturum[1]["tur"], "oturum_basladi");
    EXPECT_EQ(den.say({"kilit"}), 1u);

    // From a start time: the first older record ends the reading.
    EXPECT_EQ(den.son(10, {}, 1700000015.0).size(), 2u);
    // Up to an end time: newer records are skipped.
    const Json eski = den.son(10, {}, std::nullopt, 1700000015.0);
    ASSERT_EQ(eski.size(), 2u);
    EXPECT_EQ(eski[0]["tur"], "kilit");
}

TEST(Denetim, YarimKalanVeBozukSatirlarAtlanir) {
    Defter d;
    auto den = d.yap();
    den.ekle("kilit", Json{{"sebep", "a"}});
    {
        std::ofstream f(den.yol(), std::ios::app | std::ios::binary);
        // Four lines that must be skipped: broken JSON, an empty line, a line of blanks, and an
        // array, which is valid JSON but not a record. The last also ends in a carriage return.
        f << "{\"z\": 5, \"tur\": bozuk\n\n   \n[1, 2]\r\n";
    }
    // A good record after the damage shows that reading goes on past the bad lines to the older
    // record instead of stopping there.
    den.ekle("kilit", Json{{"sebep", "b"}});
    {
        std::ofstream f(den.yol(), std::ios::app | std::ios::binary);
        f << "{\"z\": 1700000000.0, \"tur\": \"kil";  // a crash in the middle of a write
    }
    const Json l = den.son();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["sebep"], "b");
    EXPECT_EQ(l[1]["sebep"], "a");
}

TEST(Denetim, DondurmeDortDosyadanFazlasiniTutmaz) {
    Defter d;
    // With 60 bytes of filler in each record, 40 records come to more than 2400 bytes, so a limit
    // of 200 forces many rotations.
    auto den = d.yap(200);  // a few lines per file
    for (int i = 0; i < 40; ++i) {
        d.saat.ilerlet(1);
        ASSERT_TRUE(den.ekle("oturum_bitti", Json{{"sira", i}, {"dolgu", std::string(60, 'x')}}));
    }
    const auto y = den.yol().string();
    for (const char* ek : {"", ".1", ".2", ".3"}) EXPECT_TRUE(std::filesystem::exists(y + ek)) << ek;
    EXPECT_FALSE(std::filesystem::exists(y + ".4"));
    // The live file may run over the limit, here by up to 120 bytes.
    EXPECT_LE(std::filesystem::file_size(y), 200u + 120u);
    // Newest first across the files; the oldest events are gone.
    const Json l = den.son(1000, {"oturum_bitti"});
    ASSERT_GE(l.size(), 5u);
    EXPECT_LT(l.size(), 40u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(l[i]["sira"], 39 - static_cast<int>(i));
    // Each number is one below the one before it, so no record is lost or repeated where one file
    // ends and the next begins.
    for (std::size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i]["sira"], l[i - 1]["sira"].get<int>() - 1);
}

TEST(Denetim, YazilamayincaBirKezGunlugeYazarProgramSurer) {
    Defter d;
    test::dosya_yaz(d.dizin / "alt", "");  // a file where the folder should be: even root cannot write there
    auto den = d.yap();
    EXPECT_FALSE(den.ekle("kilit"));
    EXPECT_FALSE(den.ekle("kilit"));
    EXPECT_FALSE(den.acik_ekle("dosya"));
    ASSERT_EQ(d.satirlar.size(), 1u);
    EXPECT_EQ(d.satirlar[0].rfind("  ! Denetim gunlugu yazilamadi (", 0), 0u);
    EXPECT_TRUE(den.son().empty());
}

// Open events: a burst of ACIK_KOVA, then ACIK_HIZ a second; what is
// dropped is told once per interval, by the next event that comes. They
// land beside the main book, never in it.
TEST(Denetim, AcikOlaylarKendiDefterineHizSiniriylaYazilir) {
    Defter d;
    auto den = d.yap();
    EXPECT_EQ(den.acik_yol(), d.dizin / "alt" / Denetim::ACIK_DOSYA_ADI);
    constexpr int KOVA = static_cast<int>(Denetim::ACIK_KOVA);
    int yazilan = 0;
    for (int i = 0; i < 200; ++i) yazilan += den.acik_ekle("dosya", Json{{"sira", i}});
    EXPECT_EQ(yazilan, KOVA);
    const std::string satir = "  ! Denetim gunlugu   : cok sik gelen ";
    EXPECT_EQ(d.gunluk(), (std::vector<std::string>{satir + "1 acik olay yazilmadi"}));

    d.saat.ilerlet(30);  // 30 more, and the interval since the line has not passed
    yazilan = 0;
    for (int i = 0; i < 31; ++i) yazilan += den.acik_ekle("dosya");
    EXPECT_EQ(yazilan, 30);
    EXPECT_EQ(d.gunluk().size(), 1u);
    d.saat.ilerlet(31);
    EXPECT_TRUE(den.acik_ekle("dosya"));
    EXPECT_EQ(d.gunluk().back(), satir + "140 acik olay yazilmadi");
    EXPECT_TRUE(den.acik_ekle("dosya"));
    EXPECT_EQ(d.gunluk().size(), 2u);  // nothing more was dropped

    EXPECT_FALSE(std::filesystem::exists(den.yol()));
    EXPECT_EQ(satir_sayisi(den.acik_yol()), static_cast<std::size_t>(KOVA + 32));
    EXPECT_EQ(den.son(1, {"dosya"}, std::nullopt, d.saat.duvar() - 40)[0]["sira"], KOVA - 1);
}

// However many open events come, and however often their own book turns
// over, the main book keeps every session.
TEST(Denetim, AcikOlaySeliAnaDefteriDondurmez) {
    Defter d;
    auto den = d.yap(400, 400);
    for (int i = 0; i < 3; ++i) {
        d.saat.ilerlet(1);
        ASSERT_TRUE(den.ekle("oturum_bitti", Json{{"sira", i}, {"ucret", 7.5}}));
    }
    for (int i = 0; i < 500; ++i) {
        d.saat.ilerlet(1.0 / Denetim::ACIK_HIZ);
        ASSERT_TRUE(den.acik_ekle("dosya", Json{{"ad", "x" + std::to_string(i)}, {"boy", 1}}));
    }
    EXPECT_TRUE(std::filesystem::exists(den.acik_yol().string() + ".3"));
    EXPECT_FALSE(std::filesystem::exists(den.yol().string() + ".1"));
    EXPECT_EQ(satir_sayisi(den.yol()), 3u);
    const Json l = den.son(10, {"oturum_bitti"});
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]["sira"], 2);
    EXPECT_EQ(den.son(1)[0]["ad"], "x499");
}

// Readers see the two books as one, in time order, also across backups and
// with a start time that ends each book's reading on its own; a file of an
// older version, which held every kind in one book, reads as before.
TEST(Denetim, IkiDefterZamanSirasiylaOkunur) {
    Defter d;
    auto den = d.yap(150, 150);
    std::filesystem::create_directories(den.yol().parent_path());
    test::dosya_yaz(den.yol(), "{\"z\": 1699999990.0, \"tur\": \"dosya\", \"ad\": \"eski\"}\r\n"
                               "{\"z\": 1699999995.0, \"tur\": \"oturum_bitti\", \"ucret\": 3.0}\r\n");
    for (int i = 0; i < 12; ++i) {
        d.saat.ilerlet(i % 3 == 0 ? 0 : 1);  // every third at the time of the one before
        const std::string ad = "o" + std::to_string(i);
        ASSERT_TRUE(i % 2 ? den.acik_ekle("dosya", Json{{"ad", ad}}) : den.ekle("kilit", Json{{"ad", ad}}));
    }
    for (const auto& yol : {den.yol(), den.acik_yol()}) EXPECT_TRUE(std::filesystem::exists(yol.string() + ".1"));
    std::vector<std::string> adlar;
    for (const auto& k : den.son(100)) adlar.push_back(json::metin(k, "ad"));
    // At a time both books share, the main book's record counts as the newer.
    EXPECT_EQ(adlar, (std::vector<std::string>{"o11", "o10", "o8", "o9", "o7", "o6", "o5", "o4", "o2", "o3", "o1",
                                               "o0", "", "eski"}));
    EXPECT_EQ(den.son(3).size(), 3u);
    EXPECT_EQ(den.son(3)[0]["ad"], "o11");
    const Json dosyalar = den.son(100, {"dosya"});
    ASSERT_EQ(dosyalar.size(), 7u);
    EXPECT_EQ(dosyalar[6]["ad"], "eski");
    EXPECT_EQ(den.say({"oturum_bitti"}), 1u);
    const Json yeni = den.son(100, {}, 1700000005.0);
    ASSERT_EQ(yeni.size(), 5u);
    EXPECT_EQ(yeni[4]["ad"], "o7");
    EXPECT_EQ(den.son(100, {}, std::nullopt, 1700000000.0).size(), 3u);  // the old two and o0
}

TEST(Denetim, TurListesi) {
    // Each piece is trimmed, and pieces that are empty or blank are dropped, including the one
    // after the last comma.
    EXPECT_EQ(tur_listesi(" kilit, ,oturum_bitti,"), (std::vector<std::string>{"kilit", "oturum_bitti"}));
    EXPECT_TRUE(tur_listesi("").empty());
}

}  // namespace
}  // namespace morvanta
