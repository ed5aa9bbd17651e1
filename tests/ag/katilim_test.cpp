// The enrolment code: issuing with clamped limits, the typed form, expiry,
// spending under concurrency, cancelling, and records a file can hold.
#include "ag/katilim.h"

#include "ayarlar/ayarlar.h"
#include "ortak.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <mutex>
#include <regex>
#include <thread>

using namespace morvanta;

namespace {

// Exercises the whole life of an enrolment code: issue, check, spend, expire, cancel and reload.
// The fixture joins a Katilim to real settings, a hand-moved clock and a captured log, so each
// test can compare the answer given, the record in the settings, the settings file and the log
// lines. Time passes only when a test advances the clock. One record is held at a time, and
// issuing or cancelling replaces it, so tests fetch the code from the latest issue before using
// it.
class KatilimTest : public ::testing::Test {
protected:
    // Takes the settings as a parameter so that a second instance can be built over reloaded ones
    // while sharing the clock and log. The log callback locks because kullan is also called from
    // several threads at once.
    std::unique_ptr<Katilim> yeni(Ayarlar& a) {
        return std::make_unique<Katilim>(a, saat, [this](const std::string& s) {
            std::lock_guard k(gunluk_kilidi);
            satirlar.push_back(s);
        });
    }
    // Reads the file again instead of asking the settings object, so it proves the record was
    // really written. A missing "katilim" key throws and fails the test.
    Json dosyadaki() { return json::oku(test::dosya_oku(ayarlar->yol())).value().at("katilim"); }
    std::vector<std::string> gunluk() {
        std::lock_guard k(gunluk_kilidi);
        return satirlar;
    }

    test::VeriDizini veri;
    // The half second is exact in binary, so sums such as 1800000000.5 + 60 can be compared for
    // equality without a tolerance.
    ElleSaat saat{1800000000.5};
    Gunluk sessiz = [](const std::string&) {};
    std::unique_ptr<Ayarlar> ayarlar = Ayarlar::yukle(std::nullopt, sessiz, false).ayarlar;
    std::mutex gunluk_kilidi;
    std::vector<std::string> satirlar;
    // Declared last because its initialiser needs the settings and clock above. It is also
    // destroyed first, while the log and mutex its callback uses still exist.
    std::unique_ptr<Katilim> katilim = yeni(*ayarlar);
};

}  // namespace

TEST_F(KatilimTest, SureVeAdetSinirlanir) {
    struct Durum {
        Json sure, adet;
        double beklenen_sure;
        long long beklenen_adet;
    };
    // Seconds are held to 60..86400 and uses to 1..500. Numeric text counts as a number, but one
    // unreadable value discards both: 120 with "x" gives 3600 and 50, not 120 and 50. The number
    // 7.9 is cut to 7, while the text "2.5" is refused.
    const std::vector<Durum> durumlar{
        {3600.0, 50, 3600, 50},
        {30, 0, 60, 1},
        {172800, 1000, 86400, 500},
        {-5, -5, 60, 1},
        {1e300, 1e300, 86400, 500},
        {"90", " 12 ", 90, 12},
        {600, 7.9, 600, 7},           // a count is cut to a whole number
        {"abc", 10, 3600, 50},        // either unreadable: both defaults
        {120, "x", 3600, 50},
        {120, "2.5", 3600, 50},
        {Json::array({5}), 5, 3600, 50},
        {true, 5, 3600, 50},
        {nullptr, 5, 3600, 50},
        {std::nan(""), 5, 3600, 50},
        {"", "", 3600, 50},
    };
    for (const auto& d : durumlar) {
        const Json kayit = katilim->uret(d.sure, d.adet);
        // NaN is dumped as null, so the nullptr and NaN rows carry the same trace.
        SCOPED_TRACE(d.sure.dump() + " / " + d.adet.dump());
        EXPECT_EQ(kayit["bitis"].get<double>(), saat.duvar() + d.beklenen_sure);
        EXPECT_EQ(kayit["kalan"], d.beklenen_adet);
        EXPECT_EQ(ayarlar->katilim(), kayit);
        EXPECT_TRUE(std::isfinite(kayit["bitis"].get<double>()));
    }
    satirlar.clear();
    katilim->uret(90, 12);
    // 90 seconds is logged as 1 minute: 1.5 is cut down, not rounded to 2.
    EXPECT_EQ(gunluk(), (std::vector<std::string>{"  * Katilim kodu uretildi: 12 makine, 1 dakika"}));
}

TEST_F(KatilimTest, KodBicimiVeDurum) {
    const Json kayit = katilim->uret();
    const std::string kod = kayit["kod"];
    // Five groups of four from 32 symbols; I, O, 0 and 1 are left out because they are easily
    // misread.
    EXPECT_TRUE(std::regex_match(kod, std::regex("([A-HJ-NP-Z2-9]{4}-){4}[A-HJ-NP-Z2-9]{4}"))) << kod;
    EXPECT_NE(Katilim::kod_uret(), Katilim::kod_uret());
    EXPECT_EQ(katilim->durum(), (Json{{"acik", true}, {"kod", kod}, {"kalan", 50}, {"kalan_sure", 3600}}));
    // Saved: a restart finds the same open code.
    EXPECT_EQ(dosyadaki(), kayit);
    auto yeniden = Ayarlar::yukle(std::nullopt, sessiz, false).ayarlar;
    EXPECT_TRUE(yeni(*yeniden)->gecerli_mi(kod));
}

TEST_F(KatilimTest, YazilanKodunNormalBicimi) {
    // Letters are raised, anything outside the alphabet is dropped byte by byte, and the rest is
    // regrouped in fours. Length is not checked here: nine symbols give a last group of one.
    const std::vector<std::pair<std::string, std::string>> durumlar{
        {"abcd-efgh-jklm-npqr-stuv", "ABCD-EFGH-JKLM-NPQR-STUV"},
        {"abcdefghjklmnpqrstuv", "ABCD-EFGH-JKLM-NPQR-STUV"},
        {" ab cd\tef-gh  ", "ABCD-EFGH"},
        {"abcdefghj", "ABCD-EFGH-J"},
        {"a.b/c_d--", "ABCD"},
        {"ş2ğ3ü4ö5", "2345"},
        {"", ""},
        {"---", ""},
    };
    for (const auto& [yazilan, beklenen] : durumlar) EXPECT_EQ(Katilim::kod_duzelt(yazilan), beklenen) << yazilan;

    const std::string kod = katilim->uret()["kod"];
    std::string kucuk, bitisik, bosluklu;
    for (char c : kod) {
        // The cast matters because std::tolower is undefined for negative char values.
        kucuk += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c != '-') bitisik += c;
        bosluklu += c == '-' ? ' ' : c;
    }
    for (const auto& yazilan : {kod, kucuk, bitisik, "  " + bosluklu + " "})
        EXPECT_TRUE(katilim->gecerli_mi(yazilan)) << yazilan;
    // A full code is 24 characters with its dashes, so the first entry lacks one symbol and the
    // second has one too many.
    for (const auto& yanlis : {kod.substr(0, 23), kod + "A", std::string("AAAA-AAAA-AAAA-AAAA-AAAA"), std::string()})
        EXPECT_FALSE(katilim->gecerli_mi(yanlis)) << yanlis;
    EXPECT_EQ(katilim->durum()["kalan"], 50);  // checking spends nothing
}

TEST_F(KatilimTest, SuresiDolanKodKapanir) {
    const std::string kod = katilim->uret(60, 5)["kod"];
    saat.ilerlet(59);
    EXPECT_EQ(katilim->durum()["kalan_sure"], 1);
    EXPECT_TRUE(katilim->kullan(kod));
    // Now exactly 60 seconds after issue: the end moment itself is already outside the code's
    // life.
    saat.ilerlet(1);
    EXPECT_EQ(katilim->durum(), (Json{{"acik", false}}));
    EXPECT_FALSE(katilim->gecerli_mi(kod));
    EXPECT_FALSE(katilim->kullan(kod));
    // Five uses less the one spent at 59 seconds; the refused attempt took nothing.
    EXPECT_EQ(ayarlar->katilim()["kalan"], 4);  // an expired code stays until replaced
}

TEST_F(KatilimTest, SonHakkiYalnizBiriKullanir) {
    for (int tur = 0; tur < 20; ++tur) {
        const std::string kod = katilim->uret(600, 1)["kod"];
        // Holds the four threads until all have arrived, so their calls overlap as much as
        // possible. A race may still not show in one round, hence the twenty.
        std::latch hazir(4);
        std::atomic<int> basarili{0};
        std::vector<std::thread> isler;
        for (int i = 0; i < 4; ++i)
            isler.emplace_back([&] {
                hazir.arrive_and_wait();
                if (katilim->kullan(kod)) ++basarili;
            });
        // Joining comes before the assertions, since a failed ASSERT returns at once and the
        // threads hold references to this round's locals.
        for (auto& t : isler) t.join();
        ASSERT_EQ(basarili, 1) << tur;
        ASSERT_EQ(ayarlar->katilim()["kalan"], 0);
    }
}

TEST_F(KatilimTest, KullanilanKodKayittaKalirAmaKapalidir) {
    const std::string kod = katilim->uret(600, 2)["kod"];
    satirlar.clear();
    EXPECT_TRUE(katilim->kullan(kod));
    // The file is already updated after the first use, so a restart cannot give a spent use back.
    EXPECT_EQ(dosyadaki()["kalan"], 1);
    EXPECT_TRUE(katilim->kullan(kod));
    EXPECT_FALSE(katilim->kullan(kod));
    // Two lines for three attempts: a refused use logs nothing.
    EXPECT_EQ(gunluk(), (std::vector<std::string>{"  + Katilim kodu kullanildi (1 kaldi)",
                                                  "  + Katilim kodu kullanildi (0 kaldi)"}));
    EXPECT_EQ(katilim->durum(), (Json{{"acik", false}}));
    EXPECT_EQ(dosyadaki()["kod"], kod);
    EXPECT_EQ(dosyadaki()["kalan"], 0);
}

TEST_F(KatilimTest, YeniKodEskisiniVeIptalHepsiniGecersizKilar) {
    const std::string eski = katilim->uret()["kod"];
    const std::string yeni_kod = katilim->uret()["kod"];
    EXPECT_FALSE(katilim->gecerli_mi(eski));
    EXPECT_FALSE(katilim->kullan(eski));
    EXPECT_TRUE(katilim->gecerli_mi(yeni_kod));

    satirlar.clear();
    EXPECT_TRUE(katilim->iptal());
    EXPECT_EQ(gunluk(), (std::vector<std::string>{"  * Katilim kodu iptal edildi"}));
    EXPECT_FALSE(katilim->kullan(yeni_kod));
    EXPECT_EQ(katilim->durum(), (Json{{"acik", false}}));
    EXPECT_EQ(dosyadaki(), Json::object());
}

// What an edited or damaged file may hold: never a code, never a crash.
TEST_F(KatilimTest, BozukKayitKodSayilmaz) {
    // Ten minutes ahead, so that expiry cannot be what closes the damaged records below.
    const double gelecek = saat.duvar() + 600;
    // Stored records are read more strictly than arguments to uret: the text "3" and the fraction
    // 1.5 are refused as counts here. The last row holds the right code, but inside an array.
    const std::vector<Json> kayitlar{
        Json::array(),
        "ABCD",
        Json{{"kod", 5}, {"bitis", gelecek}, {"kalan", 3}},
        Json{{"kod", ""}, {"bitis", gelecek}, {"kalan", 3}},
        Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", "yarin"}, {"kalan", 3}},
        Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", gelecek}, {"kalan", "3"}},
        Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", gelecek}, {"kalan", 1.5}},
        Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", gelecek}},
        Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", INFINITY}, {"kalan", 3}},
        Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", gelecek}, {"kalan", -2}},
        Json{{"kod", {"ABCD-EFGH-JKLM-NPQR-STUV"}}, {"bitis", gelecek}, {"kalan", 3}},
    };
    for (const auto& k : kayitlar) {
        // Writes past uret and its limits, as a hand-edited file would.
        ayarlar->katilim_yaz(k);
        SCOPED_TRACE(k.dump());
        EXPECT_EQ(katilim->durum(), (Json{{"acik", false}}));
        EXPECT_FALSE(katilim->gecerli_mi("ABCD-EFGH-JKLM-NPQR-STUV"));
        EXPECT_FALSE(katilim->kullan("ABCD-EFGH-JKLM-NPQR-STUV"));
        if (k.is_object()) {
            EXPECT_EQ(ayarlar->katilim(), k);  // left as it was
        }
    }
    // A far future from an edited file still gives a finite answer.
    ayarlar->katilim_yaz(Json{{"kod", "ABCD-EFGH-JKLM-NPQR-STUV"}, {"bitis", 1e300}, {"kalan", 18446744073709551615ULL}});
    const Json d = katilim->durum();
    EXPECT_EQ(d["acik"], true);
    // 1e300 seconds does not fit a long long, so the remaining time must be bounded before it is
    // converted.
    EXPECT_GT(d["kalan_sure"].get<long long>(), 0);
    EXPECT_TRUE(katilim->kullan("abcd efgh jklm npqr stuv"));
}

// Spending by proof: the check sees the stored code, a use is spent only
// when it says yes, and an expired or used-up code is never even shown to it.
TEST_F(KatilimTest, KanitlaKoduDisariVermedenHarcar) {
    const std::string kod = katilim->uret(60, 2)["kod"];
    std::vector<std::string> sorulan;
    // Builds a check with a fixed answer that notes each code it is shown. The answer is captured
    // by value because the parameter is gone by the time the check runs.
    const auto kanit = [&](bool cevap) {
        return [&sorulan, cevap](const std::string& k) {
            sorulan.push_back(k);
            return cevap;
        };
    };
    EXPECT_FALSE(katilim->kanitla(kanit(false)));
    EXPECT_EQ(sorulan, std::vector<std::string>{kod});
    EXPECT_EQ(katilim->durum()["kalan"], 2);  // a failed proof spends nothing
    // Success returns the spent code itself, so the caller learns which one was proved.
    EXPECT_EQ(katilim->kanitla(kanit(true)), kod);
    EXPECT_EQ(katilim->kanitla(kanit(true)), kod);
    EXPECT_EQ(katilim->durum(), (Json{{"acik", false}}));
    sorulan.clear();
    EXPECT_FALSE(katilim->kanitla(kanit(true)));  // used up
    // A new code with five uses, so only its age can close it.
    katilim->uret(60, 5);
    saat.ilerlet(60);
    EXPECT_FALSE(katilim->kanitla(kanit(true)));  // expired
    EXPECT_TRUE(sorulan.empty());
}
