/*
 * Writes events to an audit log in a temporary folder and reads them back, with a clock the test
 * moves. Each ekle call appends one JSON line stamped with the clock's time; son reads the lines
 * newest first, continues into the rotated files, and filters by type and time. Most tests compare
 * what son returns with what was written, and some touch the file directly to imitate damage. The
 * log object writes through references to its Defter, so the Defter must be declared first and
 * outlive it.
 */
#include "istasyon/denetim.h"

#include "ortak.h"

#include <gtest/gtest.h>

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
    // Each test can choose its own size limit for rotation. The file lies one folder below the
    // temporary one, which lets a test block writing by putting a file in that folder's place.
    Denetim yap(std::uintmax_t en_buyuk = Denetim::EN_BUYUK) {
        return Denetim(dizin / "alt" / Denetim::DOSYA_ADI, saat,
                       [this](const std::string& s) {
                           std::lock_guard l(m);
                           satirlar.push_back(s);
                       },
                       en_buyuk);
    }
};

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
    // Both writes fail, but only the first is logged, so a full or blocked disk does not flood the
    // log.
    ASSERT_EQ(d.satirlar.size(), 1u);
    EXPECT_EQ(d.satirlar[0].rfind("  ! Denetim gunlugu yazilamadi (", 0), 0u);
    EXPECT_TRUE(den.son().empty());
}

TEST(Denetim, TurListesi) {
    // Each piece is trimmed, and pieces that are empty or blank are dropped, including the one
    // after the last comma.
    EXPECT_EQ(tur_listesi(" kilit, ,oturum_bitti,"), (std::vector<std::string>{"kilit", "oturum_bitti"}));
    EXPECT_TRUE(tur_listesi("").empty());
}

}  // namespace
}  // namespace morvanta
