#include "guvenlik/guvenlik.h"

#include "cekirdek/saat.h"
#include "guvenlik/kripto.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <limits>
#include <regex>
#include <set>
#include <string>

using namespace std::string_literals;
using morvanta::ElleSaat;
namespace g = morvanta::guvenlik;
namespace kripto = morvanta::kripto;

namespace {

constexpr const char* ANAHTAR = "ABCD-EFGH-JKLM-NPQR";
constexpr double SIMDI = 1734567890.0;  // ElleSaat's default start

// Signs like the server does; only used to build well-signed but otherwise
// odd inputs. The byte format itself is pinned by the fixed vectors below.
std::string imzala(std::string_view anahtar, const std::string& mesaj) {
    return kripto::hex(kripto::hmac_sha256(anahtar, mesaj)).substr(0, 32);
}

}  // namespace

// --- network key ---------------------------------------------------------------

TEST(GuvenlikAnahtar, BicimVeAbece) {
    const std::string a = g::anahtar_uret();
    ASSERT_EQ(a.size(), 19u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 5 == 4) EXPECT_EQ(a[i], '-') << a;
        else EXPECT_NE(g::ABECE.find(a[i]), std::string_view::npos) << a;
    }
    EXPECT_EQ(g::anahtar_uret(2, 3).size(), 7u);
    EXPECT_EQ(g::anahtar_uret(1, 5).find('-'), std::string::npos);
    EXPECT_EQ(g::anahtar_duzelt(a), a);
}

TEST(GuvenlikAnahtar, AbeceninHerHarfiCikar) {
    // 3200 draws from 32 letters: one missing by chance is below 1e-40.
    std::set<char> gorulen;
    for (int i = 0; i < 200; ++i) {
        for (char c : g::anahtar_uret()) {
            if (c != '-') gorulen.insert(c);
        }
    }
    EXPECT_EQ(gorulen.size(), g::ABECE.size());
}

TEST(GuvenlikAnahtar, Duzelt) {
    const std::pair<std::string, std::string> tablo[] = {
        {"abcd efgh ijkl mnop", "ABCD-EFGH-IJKL-MNOP"},
        {"ABCDEFGHJK", "ABCD-EFGH-JK"},
        {"--  !", ""},
        {"", ""},
        {"abcd-efgh-jklm-npqr", "ABCD-EFGH-JKLM-NPQR"},
        {"  a-b_c.d\te\n", "ABCD-E"},
        {"O0I1", "O0I1"},                   // outside ABECE, still kept
        {"x\xc3\xa7y\xc4\xb1z", "XYZ"},     // non-ASCII bytes dropped
        {"1234", "1234"},
        {"12345", "1234-5"},
    };
    for (const auto& [girdi, beklenen] : tablo) EXPECT_EQ(g::anahtar_duzelt(girdi), beklenen) << girdi;
}

// Expected value from python3: hashlib.sha256(b"morvanta-ag|" + key).hexdigest()[:12]
TEST(GuvenlikAnahtar, AgParmak) {
    EXPECT_EQ(g::ag_parmak(ANAHTAR), "c3e358c37adf");
    EXPECT_NE(g::ag_parmak("ABCD-EFGH-JKLM-NPQS"), g::ag_parmak(ANAHTAR));
}

// --- PIN -----------------------------------------------------------------------

TEST(GuvenlikPin, Uretim) {
    for (int i = 0; i < 50; ++i) {
        const std::string p = g::pin_uret();
        ASSERT_EQ(p.size(), 6u);
        EXPECT_NE(p[0], '0');
        for (char c : p) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << p;
    }
    EXPECT_EQ(g::pin_uret(4).size(), 4u);
    // One digit: both ends of [1, 9] reachable, 0 never.
    std::set<char> gorulen;
    for (int i = 0; i < 500; ++i) gorulen.insert(g::pin_uret(1).at(0));
    EXPECT_EQ(gorulen, (std::set<char>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

// Expected record from python3: hashlib.pbkdf2_hmac("sha256", b"482913", bytes(range(16)), 1000, 32)
TEST(GuvenlikPin, SabitTuzlaKayit) {
    std::string tuz;
    for (int i = 0; i < 16; ++i) tuz.push_back(static_cast<char>(i));
    EXPECT_EQ(g::pin_ozetle("482913", tuz, 1000),
              "pbkdf2$1000$000102030405060708090a0b0c0d0e0f$"
              "c244b3eb4f25507ed8b8ad789e97c7d8a4cfa28fc257cbd6fe1612f7fcb694a2");
}

TEST(GuvenlikPin, KayitBicimiVeDogrulama) {
    const std::string kayit = g::pin_ozetle("482913", {}, 1000);
    const auto a1 = kayit.find('$'), a2 = kayit.find('$', a1 + 1), a3 = kayit.find('$', a2 + 1);
    ASSERT_NE(a3, std::string::npos);
    EXPECT_EQ(kayit.find('$', a3 + 1), std::string::npos);
    EXPECT_EQ(kayit.substr(0, a1), "pbkdf2");
    EXPECT_EQ(kayit.substr(a1 + 1, a2 - a1 - 1), "1000");
    const std::string tuz = kayit.substr(a2 + 1, a3 - a2 - 1);
    const std::string ozet = kayit.substr(a3 + 1);
    EXPECT_EQ(tuz.size(), 32u);
    EXPECT_EQ(ozet.size(), 64u);
    EXPECT_EQ(kripto::hex(*kripto::hexten(tuz)), tuz);
    EXPECT_EQ(kripto::hex(*kripto::hexten(ozet)), ozet);

    EXPECT_TRUE(g::pin_dogrula("482913", kayit));
    EXPECT_FALSE(g::pin_dogrula("482914", kayit));
    EXPECT_FALSE(g::pin_dogrula("", kayit));
    EXPECT_FALSE(g::pin_dogrula("482913 ", kayit));
    // HMAC pads a short key with zero bytes, so these would derive the very
    // same key as the PIN itself.
    using namespace std::string_literals;
    EXPECT_FALSE(g::pin_dogrula("482913\0"s, kayit));
    EXPECT_FALSE(g::pin_dogrula("482913"s + std::string(40, '\0'), kayit));
    // Fresh salt every time.
    EXPECT_NE(g::pin_ozetle("482913", {}, 1000), kayit);
}

TEST(GuvenlikPin, VarsayilanTurSayisi) {
    const std::string kayit = g::pin_ozetle("1234");
    EXPECT_EQ(kayit.rfind("pbkdf2$200000$", 0), 0u) << kayit;
    EXPECT_TRUE(g::pin_dogrula("1234", kayit));
}

TEST(GuvenlikPin, BozukKayitlar) {
    const std::string iyi = g::pin_ozetle("1111", "tuz-tuz-tuz-tuz!", 1000);
    ASSERT_TRUE(g::pin_dogrula("1111", iyi));
    const std::string tuz = kripto::hex("tuz-tuz-tuz-tuz!");
    const std::string ozet = iyi.substr(iyi.rfind('$') + 1);
    std::string buyuk_ozet = ozet;
    for (char& c : buyuk_ozet) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(buyuk_ozet, ozet);

    const std::string tablo[] = {
        "",
        "pbkdf2",
        "pbkdf2$1000$" + tuz,                                 // three fields
        iyi + "$",                                            // five fields
        "sha256$1000$" + tuz + "$" + ozet,
        "PBKDF2$1000$" + tuz + "$" + ozet,
        "pbkdf2$$" + tuz + "$" + ozet,
        "pbkdf2$abc$" + tuz + "$" + ozet,
        "pbkdf2$-1000$" + tuz + "$" + ozet,
        "pbkdf2$+1000$" + tuz + "$" + ozet,
        "pbkdf2$ 1000$" + tuz + "$" + ozet,
        "pbkdf2$0$" + tuz + "$" + ozet,
        "pbkdf2$1e3$" + tuz + "$" + ozet,
        "pbkdf2$99999999999999999999999$" + tuz + "$" + ozet,  // does not fit
        "pbkdf2$10000001$" + tuz + "$" + ozet,                 // absurd count
        "pbkdf2$1000$xyz$" + ozet,
        "pbkdf2$1000$" + tuz + "0$" + ozet,                   // odd-length salt
        "pbkdf2$1000$$" + ozet,
        "pbkdf2$1000$" + tuz + "$",
        "pbkdf2$1000$" + tuz + "$" + ozet.substr(0, 63),
        "pbkdf2$1000$" + tuz + "$" + buyuk_ozet,
        "pbkdf2$1001$" + tuz + "$" + ozet,                    // other count
        "pbkdf2$1000$" + tuz + "$" + ozet + "\n",
    };
    for (const auto& kayit : tablo) {
        bool sonuc = true;
        EXPECT_NO_THROW(sonuc = g::pin_dogrula("1111", kayit)) << kayit;
        EXPECT_FALSE(sonuc) << kayit;
    }
}

// --- tokens --------------------------------------------------------------------

// Expected token from python3:
//   e = format(1734567890 + 86400, "x")
//   e + "." + hmac.new(key, ("akis|" + e).encode(), sha256).hexdigest()[:32]
TEST(GuvenlikJeton, SabitDeger) {
    ElleSaat saat(SIMDI + 0.75);
    EXPECT_EQ(g::jeton_uret(ANAHTAR, "akis", 86400, saat), "6764b952.91f6cd6d5fe8c2776f59fdede1aeb82a");
    EXPECT_EQ(g::bilet_uret(ANAHTAR, "akis", saat), "6764b952.91f6cd6d5fe8c2776f59fdede1aeb82a");
}

TEST(GuvenlikJeton, AmacVeAnahtar) {
    ElleSaat saat;
    const std::string j = g::bilet_uret(ANAHTAR, "akis", saat);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "akis", j, saat));
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "anlik", j, saat));
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", g::bilet_uret(ANAHTAR, "anlik", saat), saat));
    EXPECT_FALSE(g::jeton_gecerli("ABCD-EFGH-JKLM-NPQS", "akis", j, saat));
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", std::nullopt, saat));

    const std::string o = g::oturum_uret(ANAHTAR, saat);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "oturum", o, saat));
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", o, saat));
}

// A named ticket carries its name as the signed holder part: it reads back
// exactly, and no other form (an ordinary ticket, an odd or non-hex holder
// part) yields a name.
TEST(GuvenlikJeton, AdliBilet) {
    ElleSaat saat(SIMDI);
    const std::string a = g::adli_bilet_uret(ANAHTAR, "kayit@pc9", "tv.salon-1", 600, saat);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "kayit@pc9", a, saat));
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "kayit", a, saat));
    EXPECT_EQ(g::bilet_adi(a), "tv.salon-1");
    const std::size_t n1 = a.find('.'), n2 = a.find('.', n1 + 1);
    EXPECT_EQ(a.substr(n1 + 1, n2 - n1 - 1), kripto::hex("tv.salon-1"));
    for (const std::string& adsiz : {g::bilet_uret(ANAHTAR, "kayit", saat), a.substr(0, n1) + ".abc" + a.substr(n2),
                                     a.substr(0, n1) + ".zz" + a.substr(n2), a.substr(0, n1) + "." + a.substr(n2),
                                     std::string("abc")})
        EXPECT_FALSE(g::bilet_adi(adsiz)) << adsiz;
    saat.ilerlet(601);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "kayit@pc9", a, saat));
}

// A holder's ticket: two made in the same second differ, each is valid
// for its purpose and lifetime, and its holder part is signed.
TEST(GuvenlikJeton, SahipliBilet) {
    ElleSaat saat(SIMDI);
    const std::string a = g::sahipli_bilet_uret(ANAHTAR, "misafir", saat), b = g::sahipli_bilet_uret(ANAHTAR, "misafir", saat);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::count(a.begin(), a.end(), '.'), 2);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "misafir", a, saat));
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "toplanti", a, saat));
    EXPECT_FALSE(g::jeton_gecerli("ABCD-EFGH-JKLM-NPQS", "misafir", a, saat));

    const std::size_t n1 = a.find('.'), n2 = a.find('.', n1 + 1);
    std::string baska_sahip = a;
    baska_sahip[n1 + 1] = baska_sahip[n1 + 1] == '0' ? '1' : '0';
    const std::string sahipsiz = a.substr(0, n1) + a.substr(n2);  // its signature as an ordinary ticket's
    for (const std::string& bozuk : {baska_sahip, sahipsiz, a.substr(0, n1) + "..x" + a.substr(n2),
                                     a.substr(0, n1) + ".ZZ" + a.substr(n2), a.substr(0, n2 + 1)})
        EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "misafir", bozuk, saat)) << bozuk;

    saat.ilerlet(g::bilet_suresi("misafir") + 1);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "misafir", a, saat));
}

TEST(GuvenlikJeton, Sureler) {
    const std::pair<const char*, int> tablo[] = {
        {"akis", 86400},     {"anlik", 300},   {"kayit", 21600}, {"toplanti", 43200},
        {"misafir", 21600},  {"devir", 300},   {"", 300},        {"AKIS", 300},
    };
    for (const auto& [amac, sure] : tablo) EXPECT_EQ(g::bilet_suresi(amac), sure) << amac;

    // A ticket lives exactly its lifetime; the session token a year.
    ElleSaat saat;
    for (const auto& [amac, sure] : tablo) {
        ElleSaat s(SIMDI);
        const std::string j = g::bilet_uret(ANAHTAR, amac, s);
        s.ilerlet(sure);
        EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, amac, j, s)) << amac;
        s.ilerlet(1);
        EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, amac, j, s)) << amac;
    }
    const std::string o = g::oturum_uret(ANAHTAR, saat);
    saat.ilerlet(31536000);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "oturum", o, saat));
    saat.ilerlet(0.5);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "oturum", o, saat));
}

TEST(GuvenlikJeton, BitisSiniri) {
    // Issued at x.7: the expiry counts from the whole second.
    ElleSaat saat(SIMDI + 0.7);
    const std::string j = g::jeton_uret(ANAHTAR, "anlik", 1, saat);
    saat.ayarla(SIMDI);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "anlik", j, saat));  // 1 s ahead
    saat.ayarla(SIMDI + 1);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "anlik", j, saat));  // expiry is now
    saat.ayarla(SIMDI + 1.5);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "anlik", j, saat));  // 0.5 s behind
}

TEST(GuvenlikJeton, BuyukHarfliBitis) {
    ElleSaat saat;
    const std::string j = g::bilet_uret(ANAHTAR, "akis", saat);
    const std::string bitis = j.substr(0, j.find('.'));
    std::string buyuk = bitis;
    for (char& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(buyuk, bitis);
    // Same number, but the signature covers the text as issued.
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", buyuk + j.substr(j.find('.')), saat));
    // Upper-case digits are still hex digits when signed that way.
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "akis", buyuk + "." + imzala(ANAHTAR, "akis|" + buyuk), saat));
}

TEST(GuvenlikJeton, BozukJetonlar) {
    ElleSaat saat;
    const std::string j = g::bilet_uret(ANAHTAR, "akis", saat);
    const std::string bitis = j.substr(0, j.find('.'));
    const std::string imza = j.substr(j.find('.') + 1);
    auto imzali = [](const std::string& b) { return b + "." + imzala(ANAHTAR, "akis|" + b); };

    const std::string tablo[] = {
        "",
        ".",
        bitis,                                 // no dot
        bitis + imza,
        "." + imza,                            // empty expiry
        bitis + ".",
        bitis + "." + imza.substr(1),
        bitis + "." + imza + "0",
        bitis + "." + imza + "." + imza,
        "0x" + bitis + "." + imza,
        " " + bitis + "." + imza,
        bitis + " ." + imza,
        "+" + bitis + "." + imza,
        "-" + bitis + "." + imza,
        bitis + ".\xc3\xa9" + imza.substr(2),  // non-ASCII
        bitis + "." + imza + "\xff",
        bitis + "\0."s + imza,
        // Well signed but unusable expiries.
        imzali("g" + bitis),
        imzali("-1"),
        imzali(" " + bitis),
        imzali("1ffffffffffffffff"),
        // 2^64 plus a future time: wraps to that time if the parse overflows.
        imzali("1" + std::string(8, '0') + bitis),
    };
    for (const auto& t : tablo) {
        bool sonuc = true;
        EXPECT_NO_THROW(sonuc = g::jeton_gecerli(ANAHTAR, "akis", t, saat)) << t;
        EXPECT_FALSE(sonuc) << t;
    }
    // Largest 64-bit expiry still fits.
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "akis", imzali("ffffffffffffffff"), saat));
}

// --- request signatures --------------------------------------------------------

// Expected header from python3: t=1734567890,
//   v = hmac(key, "1734567890|/api/ayar|" + sha256(body).hexdigest())[:32]
TEST(GuvenlikImza, SabitDeger) {
    ElleSaat saat(SIMDI + 0.9);
    EXPECT_EQ(g::istek_imzala(ANAHTAR, "/api/ayar", R"({"fps":30})", saat),
              "t=1734567890,v=d7493cef30f934e8edc7cf982cfd1173");
}

TEST(GuvenlikImza, GidisDonusVeDegisiklik) {
    ElleSaat saat;
    const std::string govde = "{\"a\":1}\0x"s;
    const std::string b = g::istek_imzala(ANAHTAR, "/api/x", govde, saat);
    EXPECT_TRUE(g::istek_dogrula(ANAHTAR, "/api/x", govde, b, saat));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/api/y", govde, b, saat));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/api/x", "{\"a\":2}", b, saat));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/api/x", "{\"a\":1}", b, saat));
    EXPECT_FALSE(g::istek_dogrula("ABCD-EFGH-JKLM-NPQS", "/api/x", govde, b, saat));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/api/x", govde, std::nullopt, saat));
    EXPECT_TRUE(g::istek_dogrula(ANAHTAR, "/", "", g::istek_imzala(ANAHTAR, "/", "", saat), saat));
}

// A body known only by its digest (streamed) checks as the body itself
// would, at the time given rather than the clock's.
TEST(GuvenlikImza, OzetleDogrulama) {
    ElleSaat saat;
    const std::string govde = "dosya\0icerigi"s;
    const std::string b = g::istek_imzala(ANAHTAR, "/api/dosya", govde, saat);
    const double t = saat.duvar();
    EXPECT_TRUE(g::istek_ozet_dogrula(ANAHTAR, "/api/dosya", kripto::sha256(govde), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, "/api/dosya", kripto::sha256("baska"), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, "/api/sohbet", kripto::sha256(govde), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula("ABCD-EFGH-JKLM-NPQS", "/api/dosya", kripto::sha256(govde), b, t));
    EXPECT_TRUE(g::istek_ozet_dogrula(ANAHTAR, "/api/dosya", kripto::sha256(govde), b, t + 60));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, "/api/dosya", kripto::sha256(govde), b, t + 61));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, "/api/dosya", kripto::sha256(govde), std::nullopt, t));
}

TEST(GuvenlikImza, ZamanPenceresi) {
    const struct {
        double kayma;  // verifier's clock minus signer's
        bool kabul;
    } tablo[] = {
        {0, true},   {60, true},  {60.9, true},  {61, false},  {3600, false},
        {-60, true}, {-61, false}, {-59.5, true}, {-60.5, false},
    };
    for (const auto& k : tablo) {
        ElleSaat saat(SIMDI);
        const std::string b = g::istek_imzala(ANAHTAR, "/p", "g", saat);
        saat.ilerlet(k.kayma);
        EXPECT_EQ(g::istek_dogrula(ANAHTAR, "/p", "g", b, saat), k.kabul) << k.kayma;
    }
    ElleSaat saat(SIMDI);
    const std::string b = g::istek_imzala(ANAHTAR, "/p", "g", saat);
    saat.ilerlet(100);
    EXPECT_TRUE(g::istek_dogrula(ANAHTAR, "/p", "g", b, saat, 100));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/p", "g", b, saat, 99));
}

TEST(GuvenlikImza, BaslikAyristirma) {
    ElleSaat saat;
    const std::string b = g::istek_imzala(ANAHTAR, "/p", "g", saat);
    const std::string t = b.substr(2, b.find(',') - 2);
    const std::string v = b.substr(b.find(",v=") + 3);
    auto imzali_t = [&](const std::string& tt) {
        return "t=" + tt + ",v=" + imzala(ANAHTAR, tt + "|/p|" + kripto::hex(kripto::sha256("g")));
    };
    const std::string eski = std::to_string(static_cast<long long>(SIMDI) - 500);

    const struct {
        std::string baslik;
        bool kabul;
    } tablo[] = {
        {"v=" + v + ",t=" + t, true},
        {"t=" + eski + ",t=" + t + ",v=" + v, true},        // last t counts
        {"t=" + t + ",v=" + v + ",t=" + eski, false},
        {"v=0000,t=" + t + ",v=" + v, true},                // last v counts
        {"t=" + t + ",v=" + v + ",v=0000", false},
        {"t=" + t + ",v=" + v + ",x=1", true},              // unknown names ignored
        {"t=" + t, false},
        {"v=" + v, false},
        {"", false},
        {b + ",", false},                                   // blank after comma
        {"," + b, false},
        {b + ",x", false},                                  // piece without "="
        {"t=" + t + ", v=" + v, false},                     // " v" is not "v"
        {"t =" + t + ",v=" + v, false},
        {"T=" + t + ",V=" + v, false},
        {"t=" + t + ",v=" + v + "=", false},
        {"t=" + t + ",v=" + v.substr(1), false},
        {"t=+" + t + ",v=" + v, false},
        {"t=" + t + " ,v=" + v, false},
        {"t=,v=" + v, false},
        {"t=" + t + ";v=" + v, false},
        // Well signed, but the time is not plain digits or too long.
        {imzali_t("+" + t), false},
        {imzali_t(" " + t), false},
        {imzali_t(t + ".0"), false},
        {imzali_t(std::string(19 - t.size(), '0') + t), false},
        {imzali_t(std::string(18 - t.size(), '0') + t), true},
        {imzali_t("99999999999999999999999999"), false},
        {imzali_t("-1"), false},
    };
    for (const auto& k : tablo) {
        bool sonuc = !k.kabul;
        EXPECT_NO_THROW(sonuc = g::istek_dogrula(ANAHTAR, "/p", "g", k.baslik, saat)) << k.baslik;
        EXPECT_EQ(sonuc, k.kabul) << k.baslik;
    }
}

// --- room code -----------------------------------------------------------------

// Expected codes from python3: int(hmac(key, "oda|<slice>")[:8], 16) % 1000000,
// slice = 1734567890 // 3600 = 481824.
TEST(GuvenlikOdaKodu, SabitDegerler) {
    ElleSaat saat(SIMDI);
    EXPECT_EQ(g::oda_kodu(ANAHTAR, saat), "054802");
    saat.ayarla(481823 * 3600.0);
    EXPECT_EQ(g::oda_kodu(ANAHTAR, saat), "260558");
    saat.ayarla(481824 * 3600.0 - 0.001);
    EXPECT_EQ(g::oda_kodu(ANAHTAR, saat), "260558");
}

TEST(GuvenlikOdaKodu, Kabul) {
    ElleSaat saat(SIMDI);
    const struct {
        std::string kod;
        bool kabul;
    } tablo[] = {
        {"054802", true},           // this hour
        {"260558", true},           // previous hour
        {"851920", false},          // two hours ago
        {"839750", false},          // next hour
        {" 054802\t\r\n", true},
        {"\v260558\f", true},
        {"54802", false},
        {"0548020", false},
        {"05480a", false},
        {"05 4802", false},
        {"+54802", false},
        {"", false},
        {"\xef\xbc\x90" "54802", false},  // full-width zero
        {"054802\0"s, false},
        {"\xa0" "054802", false},         // not ASCII space
    };
    for (const auto& k : tablo) {
        bool sonuc = !k.kabul;
        EXPECT_NO_THROW(sonuc = g::oda_kodu_gecerli(ANAHTAR, k.kod, saat)) << k.kod;
        EXPECT_EQ(sonuc, k.kabul) << k.kod;
    }
    EXPECT_FALSE(g::oda_kodu_gecerli("ABCD-EFGH-JKLM-NPQS", "054802", saat));
}

TEST(GuvenlikOdaKodu, KendiUrettiginiKabulEder) {
    ElleSaat saat(SIMDI);
    for (int pencere : {1, 60, 3600}) {
        const std::string kod = g::oda_kodu(ANAHTAR, saat, pencere);
        ASSERT_EQ(kod.size(), 6u);
        EXPECT_TRUE(g::oda_kodu_gecerli(ANAHTAR, kod, saat, pencere));
        saat.ilerlet(pencere);
        EXPECT_TRUE(g::oda_kodu_gecerli(ANAHTAR, kod, saat, pencere));
        saat.ilerlet(pencere);
        EXPECT_FALSE(g::oda_kodu_gecerli(ANAHTAR, kod, saat, pencere));
    }
}

// --- odd input -----------------------------------------------------------------

TEST(GuvenlikGirdi, TuhafGirdiAtmaz) {
    ElleSaat saat;
    const std::string tuhaf[] = {"", "\0\0\0"s, std::string(5000, '.'), std::string(5000, '$'),
                                 std::string(5000, ','), std::string(5000, '='), "\xff\xfe\x80",
                                 std::string(100000, 'f') + ".x"};
    for (const auto& s : tuhaf) {
        EXPECT_NO_THROW({
            EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", s, saat));
            EXPECT_FALSE(g::istek_dogrula(ANAHTAR, s, s, s, saat));
            EXPECT_FALSE(g::pin_dogrula(s, s));
            EXPECT_FALSE(g::oda_kodu_gecerli(ANAHTAR, s, saat));
            (void)g::anahtar_duzelt(s);
            (void)g::ag_parmak(s);
        });
    }
    // A clock that makes no sense refuses rather than misbehaves.
    ElleSaat bozuk(std::numeric_limits<double>::quiet_NaN());
    const std::string j = g::bilet_uret(ANAHTAR, "akis", saat);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", j, bozuk));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/", "", g::istek_imzala(ANAHTAR, "/", "", saat), bozuk));
    // A clock far beyond any expiry: what it makes is refused, by itself and
    // by a sane clock.
    ElleSaat uzak(1e300);
    const std::string uzak_jeton = g::jeton_uret(ANAHTAR, "akis", 86400, uzak);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", uzak_jeton, uzak)) << uzak_jeton;
    const std::string uzak_imza = g::istek_imzala(ANAHTAR, "/", "", uzak);
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/", "", uzak_imza, uzak)) << uzak_imza;
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, "/", "", uzak_imza, saat)) << uzak_imza;
    const std::string uzak_kod = g::oda_kodu(ANAHTAR, uzak);
    EXPECT_TRUE(std::regex_match(uzak_kod, std::regex("[0-9]{6}"))) << uzak_kod;
    EXPECT_FALSE(g::oda_kodu_gecerli(ANAHTAR, uzak_kod, saat)) << uzak_kod;
    // Lifetimes at the ends of the range: the longest saturates instead of
    // wrapping into the past, the most negative is expired at once.
    const std::string en_uzun = g::jeton_uret(ANAHTAR, "akis", std::numeric_limits<long long>::max(), saat);
    EXPECT_EQ(en_uzun.substr(0, en_uzun.find('.')), "7fffffffffffffff");
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "akis", en_uzun, saat));
    const std::string gecmis = g::jeton_uret(ANAHTAR, "akis", std::numeric_limits<long long>::min(), saat);
    EXPECT_EQ(gecmis.substr(0, gecmis.find('.')), "0");
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", gecmis, saat));
}
