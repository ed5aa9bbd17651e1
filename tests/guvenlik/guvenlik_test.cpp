#include "guvenlik/guvenlik.h"
#include "guvenlik/imza_bellegi.h"

#include "cekirdek/saat.h"
#include "guvenlik/kripto.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <limits>
#include <regex>
#include <atomic>
#include <thread>
#include <set>
#include <string>

using namespace std::string_literals;
using morvanta::ElleSaat;
namespace g = morvanta::guvenlik;
namespace kripto = morvanta::kripto;

namespace {

// The fixed vectors below were computed with this key, so changing it means computing them again.
// Tests that need a wrong key use the same text with the last letter changed to S.
constexpr const char* ANAHTAR = "ABCD-EFGH-JKLM-NPQR";
// A whole second, so tests can add a fraction such as 0.75 and see that it is dropped. The
// expected tokens, headers and room codes depend on it.
constexpr double SIMDI = 1734567890.0;  // ElleSaat's default start

// Signs like the server does; only used to build well-signed but otherwise
// odd inputs. The byte format itself is pinned by the fixed vectors below.
std::string imzala(std::string_view anahtar, const std::string& mesaj) {
    // Keeps 32 hex characters, the first 16 of the 32 digest bytes. Tokens and request headers
    // both carry a signature of this length.
    return kripto::hex(kripto::hmac_sha256(anahtar, mesaj)).substr(0, 32);
}

}  // namespace

// --- network key ---------------------------------------------------------------

TEST(GuvenlikAnahtar, BicimVeAbece) {
    const std::string a = g::anahtar_uret();
    // Four groups of four letters plus three dashes make 19. This must be an ASSERT because the
    // loop below relies on the length.
    ASSERT_EQ(a.size(), 19u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // In groups of four the dashes fall at indexes 4, 9 and 14, which are the ones where i % 5
        // is 4.
        if (i % 5 == 4) EXPECT_EQ(a[i], '-') << a;
        else EXPECT_NE(g::ABECE.find(a[i]), std::string_view::npos) << a;
    }
    // The arguments are group count and group length: two groups of three and one dash give 7
    // characters. A single group has no dash at all.
    EXPECT_EQ(g::anahtar_uret(2, 3).size(), 7u);
    EXPECT_EQ(g::anahtar_uret(1, 5).find('-'), std::string::npos);
    // Normalising must leave a generated key unchanged, or a key typed back exactly as shown would
    // stop matching.
    EXPECT_EQ(g::anahtar_duzelt(a), a);
}

TEST(GuvenlikAnahtar, AbeceninHerHarfiCikar) {
    // 3200 draws from 32 letters: one missing by chance is below 1e-40.
    std::set<char> gorulen;
    for (int i = 0; i < 200; ++i) {
        for (char c : g::anahtar_uret()) {
            // The dash is a separator and not part of the alphabet; counting it would make the set
            // one larger than ABECE.
            if (c != '-') gorulen.insert(c);
        }
    }
    EXPECT_EQ(gorulen.size(), g::ABECE.size());
}

TEST(GuvenlikAnahtar, Duzelt) {
    // Letters and digits are kept, upper-cased and regrouped by four; the rest is dropped. A dash
    // appears only when another character follows a full group, so "1234" stays as it is and
    // "12345" becomes "1234-5".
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
    // One changed letter is enough to give another fingerprint.
    EXPECT_NE(g::ag_parmak("ABCD-EFGH-JKLM-NPQS"), g::ag_parmak(ANAHTAR));
}

// --- PIN -----------------------------------------------------------------------

TEST(GuvenlikPin, Uretim) {
    for (int i = 0; i < 50; ++i) {
        const std::string p = g::pin_uret();
        ASSERT_EQ(p.size(), 6u);
        // A leading zero would be lost wherever the PIN is handled as a number, so six digits
        // means 100000 to 999999.
        EXPECT_NE(p[0], '0');
        for (char c : p) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << p;
    }
    EXPECT_EQ(g::pin_uret(4).size(), 4u);
    // One digit: both ends of [1, 9] reachable, 0 never.
    std::set<char> gorulen;
    // With even draws, the chance that one of the nine digits is missing after 500 tries is below
    // 1e-24, so a failure here points to the range and not to luck.
    for (int i = 0; i < 500; ++i) gorulen.insert(g::pin_uret(1).at(0));
    EXPECT_EQ(gorulen, (std::set<char>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

// Expected record from python3: hashlib.pbkdf2_hmac("sha256", b"482913", bytes(range(16)), 1000, 32)
TEST(GuvenlikPin, SabitTuzlaKayit) {
    std::string tuz;
    // The salt is built byte by byte because it starts with a zero byte, which would end a plain C
    // string. In the record it shows up as 00 to 0f in hex.
    for (int i = 0; i < 16; ++i) tuz.push_back(static_cast<char>(i));
    EXPECT_EQ(g::pin_ozetle("482913", tuz, 1000),
              "pbkdf2$1000$000102030405060708090a0b0c0d0e0f$"
              "c244b3eb4f25507ed8b8ad789e97c7d8a4cfa28fc257cbd6fe1612f7fcb694a2");
}

TEST(GuvenlikPin, KayitBicimiVeDogrulama) {
    // An empty salt asks for a fresh random one. The low round count keeps the test quick, and it
    // is stored in the record, so verification uses the same number.
    const std::string kayit = g::pin_ozetle("482913", {}, 1000);
    // Positions of the three separators that split the record into scheme, round count, salt and
    // digest.
    const auto a1 = kayit.find('$'), a2 = kayit.find('$', a1 + 1), a3 = kayit.find('$', a2 + 1);
    ASSERT_NE(a3, std::string::npos);
    EXPECT_EQ(kayit.find('$', a3 + 1), std::string::npos);
    EXPECT_EQ(kayit.substr(0, a1), "pbkdf2");
    EXPECT_EQ(kayit.substr(a1 + 1, a2 - a1 - 1), "1000");
    const std::string tuz = kayit.substr(a2 + 1, a3 - a2 - 1);
    const std::string ozet = kayit.substr(a3 + 1);
    // 16 salt bytes and 32 digest bytes, two hex characters for each byte.
    EXPECT_EQ(tuz.size(), 32u);
    EXPECT_EQ(ozet.size(), 64u);
    // Decoding and encoding again must return the same text, which also fixes the letter case,
    // since hex() writes lower case.
    EXPECT_EQ(kripto::hex(*kripto::hexten(tuz)), tuz);
    EXPECT_EQ(kripto::hex(*kripto::hexten(ozet)), ozet);

    EXPECT_TRUE(g::pin_dogrula("482913", kayit));
    EXPECT_FALSE(g::pin_dogrula("482914", kayit));
    EXPECT_FALSE(g::pin_dogrula("", kayit));
    EXPECT_FALSE(g::pin_dogrula("482913 ", kayit));
    // HMAC pads a short key with zero bytes, so these would derive the very
    // same key as the PIN itself.
    using namespace std::string_literals;
    // The s suffix keeps the zero byte in the string; without it the literal would end at the PIN
    // and the check would be given the right one.
    EXPECT_FALSE(g::pin_dogrula("482913\0"s, kayit));
    // 6 + 40 = 46 bytes, still under SHA-256's 64-byte block, so HMAC's zero padding applies here
    // as well.
    EXPECT_FALSE(g::pin_dogrula("482913"s + std::string(40, '\0'), kayit));
    // Fresh salt every time.
    EXPECT_NE(g::pin_ozetle("482913", {}, 1000), kayit);
}

TEST(GuvenlikPin, VarsayilanTurSayisi) {
    const std::string kayit = g::pin_ozetle("1234");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(kayit.rfind("pbkdf2$200000$", 0), 0u) << kayit;
    EXPECT_TRUE(g::pin_dogrula("1234", kayit));
}

TEST(GuvenlikPin, BozukKayitlar) {
    const std::string iyi = g::pin_ozetle("1111", "tuz-tuz-tuz-tuz!", 1000);
    // The undamaged record must pass first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(g::pin_dogrula("1111", iyi));
    const std::string tuz = kripto::hex("tuz-tuz-tuz-tuz!");
    const std::string ozet = iyi.substr(iyi.rfind('$') + 1);
    std::string buyuk_ozet = ozet;
    for (char& c : buyuk_ozet) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // If the digest had no letters a to f, upper-casing would change nothing and the table would
    // hold a valid record among the bad ones.
    ASSERT_NE(buyuk_ozet, ozet);

    // Rows reuse the real salt and digest where they can, so what refuses them is the one field
    // that was changed. Signs, spaces and exponents in the count matter because common number
    // parsers would accept some of them.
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
        // Starts as the wrong answer, so a call that throws also fails the check after it and does
        // not pass on a leftover value.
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
    // The extra 0.75 s must vanish: 1734567890 + 86400 = 1734654290, which is 6764b952 in hex.
    ElleSaat saat(SIMDI + 0.75);
    EXPECT_EQ(g::jeton_uret(ANAHTAR, "akis", 86400, saat), "6764b952.91f6cd6d5fe8c2776f59fdede1aeb82a");
    // A ticket is a token whose lifetime is looked up from its purpose; "akis" gives 86400, so
    // both calls must yield the same text.
    EXPECT_EQ(g::bilet_uret(ANAHTAR, "akis", saat), "6764b952.91f6cd6d5fe8c2776f59fdede1aeb82a");
}

TEST(GuvenlikJeton, AmacVeAnahtar) {
    ElleSaat saat;
    const std::string j = g::bilet_uret(ANAHTAR, "akis", saat);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "akis", j, saat));
    // The purpose is part of the signed text but is not written in the token, so the verifier has
    // to supply the same one.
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
    // Purposes are matched with their case: "AKIS" gets 300 and not the 86400 of "akis". An empty
    // purpose gets 300 too.
    const std::pair<const char*, int> tablo[] = {
        {"akis", 86400},     {"anlik", 300},   {"kayit", 21600}, {"toplanti", 43200},
        {"misafir", 21600},  {"devir", 300},   {"", 300},        {"AKIS", 300},
    };
    for (const auto& [amac, sure] : tablo) EXPECT_EQ(g::bilet_suresi(amac), sure) << amac;

    // A ticket lives exactly its lifetime; the session token a year.
    ElleSaat saat;
    for (const auto& [amac, sure] : tablo) {
        // A new clock for each row, so the time advanced for one purpose does not add to the next.
        ElleSaat s(SIMDI);
        const std::string j = g::bilet_uret(ANAHTAR, amac, s);
        s.ilerlet(sure);
        // The expiry second itself still counts as valid; the refusal comes once the clock is past
        // it.
        EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, amac, j, s)) << amac;
        s.ilerlet(1);
        EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, amac, j, s)) << amac;
    }
    const std::string o = g::oturum_uret(ANAHTAR, saat);
    // 365 days of 86400 s. Half a second later the token is refused, so the verifier's clock is
    // compared with its fraction kept.
    saat.ilerlet(31536000);
    EXPECT_TRUE(g::jeton_gecerli(ANAHTAR, "oturum", o, saat));
    saat.ilerlet(0.5);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "oturum", o, saat));
}

TEST(GuvenlikJeton, BitisSiniri) {
    // Issued at x.7: the expiry counts from the whole second.
    ElleSaat saat(SIMDI + 0.7);
    // The expiry becomes SIMDI + 1 and not SIMDI + 1.7, which is why SIMDI + 1.5 below is already
    // too late.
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
    // The upper-case form must really differ, or the refusal below would be asked of the original
    // token.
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
    // Signs whatever expiry text it is given, so the signature matches and only the reading of the
    // expiry can refuse the token.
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

// Every part with its length, from python3:
//   p = lambda x: f"{len(x)}:{x}|"
//   m = p("2") + p(t) + p(n) + p("POST") + p("/api/ayar?x=1") + p("pc-b") + p(sha256(body).hexdigest())
//   v = hmac(key, m)[:32]
TEST(GuvenlikImza, SabitDeger) {
    ElleSaat saat(SIMDI + 0.9);
    const g::IstekHedefi istek{"POST", "/api/ayar?x=1", "pc-b"};
    const std::string b = "s=2,t=1734567890,n=000102030405060708090a0b,v=b11930d5ca8a48396d2e1c8144ef6d8f";
    const auto i = g::istek_dogrula(ANAHTAR, istek, R"({"fps":30})", b, saat);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->t, 1734567890);
    EXPECT_EQ(i->v, "b11930d5ca8a48396d2e1c8144ef6d8f");
    // What this side makes has the same form, with fresh random bytes each time.
    const std::string yeni = g::istek_imzala(ANAHTAR, istek, R"({"fps":30})", saat);
    EXPECT_TRUE(std::regex_match(yeni, std::regex("s=2,t=1734567890,n=[0-9a-f]{24},v=[0-9a-f]{32}"))) << yeni;
    EXPECT_NE(yeni, g::istek_imzala(ANAHTAR, istek, R"({"fps":30})", saat));
}

// The signature binds each part of the request: changing any one refuses it.
TEST(GuvenlikImza, HerParcaBaglar) {
    ElleSaat saat;
    const std::string govde = "{\"a\":1}\0x"s;
    const g::IstekHedefi istek{"POST", "/api/oturum/uzat?dakika=30", "pc-b"};
    const std::string b = g::istek_imzala(ANAHTAR, istek, govde, saat);
    EXPECT_TRUE(g::istek_dogrula(ANAHTAR, istek, govde, b, saat));
    const struct {
        const char* ne;
        std::string anahtar;
        g::IstekHedefi istek;
        std::string govde;
    } tablo[] = {
        {"method", ANAHTAR, {"GET", istek.hedef, istek.alici}, govde},
        {"method case", ANAHTAR, {"post", istek.hedef, istek.alici}, govde},
        {"path", ANAHTAR, {istek.yontem, "/api/oturum/bitir?dakika=30", istek.alici}, govde},
        {"query", ANAHTAR, {istek.yontem, "/api/oturum/uzat?dakika=300", istek.alici}, govde},
        {"no query", ANAHTAR, {istek.yontem, "/api/oturum/uzat", istek.alici}, govde},
        {"recipient", ANAHTAR, {istek.yontem, istek.hedef, "pc-a"}, govde},
        {"no recipient", ANAHTAR, {istek.yontem, istek.hedef, ""}, govde},
        // Parts cannot lend each other characters.
        {"shifted", ANAHTAR, {istek.yontem, "/api/oturum/uzat?dakika=30pc-b", ""}, govde},
        {"body", ANAHTAR, istek, "{\"a\":2}"},
        {"body cut at NUL", ANAHTAR, istek, "{\"a\":1}"},
        {"key", "ABCD-EFGH-JKLM-NPQS", istek, govde},
    };
    for (const auto& k : tablo) EXPECT_FALSE(g::istek_dogrula(k.anahtar, k.istek, k.govde, b, saat)) << k.ne;
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, istek, govde, std::nullopt, saat));
    const g::IstekHedefi kok{"GET", "/", "pc-b"};
    EXPECT_TRUE(g::istek_dogrula(ANAHTAR, kok, "", g::istek_imzala(ANAHTAR, kok, "", saat), saat));
}

// A body known only by its digest (streamed) checks as the body itself
// would, at the time given rather than the clock's.
TEST(GuvenlikImza, OzetleDogrulama) {
    ElleSaat saat;
    const std::string govde = "dosya\0icerigi"s;
    const g::IstekHedefi istek{"POST", "/api/dosya?bilet=x", "pc-b"};
    const std::string b = g::istek_imzala(ANAHTAR, istek, govde, saat);
    const double t = saat.duvar();
    EXPECT_TRUE(g::istek_ozet_dogrula(ANAHTAR, istek, kripto::sha256(govde), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, istek, kripto::sha256("baska"), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, {"POST", "/api/sohbet", "pc-b"}, kripto::sha256(govde), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, {"POST", "/api/dosya?bilet=x", "pc-c"}, kripto::sha256(govde), b, t));
    EXPECT_FALSE(g::istek_ozet_dogrula("ABCD-EFGH-JKLM-NPQS", istek, kripto::sha256(govde), b, t));
    EXPECT_TRUE(g::istek_ozet_dogrula(ANAHTAR, istek, kripto::sha256(govde), b, t + 60));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, istek, kripto::sha256(govde), b, t + 61));
    EXPECT_FALSE(g::istek_ozet_dogrula(ANAHTAR, istek, kripto::sha256(govde), std::nullopt, t));
}

TEST(GuvenlikImza, ZamanPenceresi) {
    const g::IstekHedefi istek{"GET", "/p", "pc-b"};
    const struct {
        double kayma;  // verifier's clock minus signer's
        bool kabul;
    } tablo[] = {
        {0, true},   {60, true},  {60.9, true},  {61, false},  {3600, false},
        {-60, true}, {-61, false}, {-59.5, true}, {-60.5, false},
    };
    for (const auto& k : tablo) {
        ElleSaat saat(SIMDI);
        const std::string b = g::istek_imzala(ANAHTAR, istek, "g", saat);
        saat.ilerlet(k.kayma);
        EXPECT_EQ(g::istek_dogrula(ANAHTAR, istek, "g", b, saat).has_value(), k.kabul) << k.kayma;
    }
    ElleSaat saat(SIMDI);
    const std::string b = g::istek_imzala(ANAHTAR, istek, "g", saat);
    saat.ilerlet(100);
    EXPECT_TRUE(g::istek_dogrula(ANAHTAR, istek, "g", b, saat, 100));
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, istek, "g", b, saat, 99));
}

TEST(GuvenlikImza, BaslikAyristirma) {
    ElleSaat saat;
    const g::IstekHedefi istek{"GET", "/p", "pc-b"};
    const std::string b = g::istek_imzala(ANAHTAR, istek, "g", saat);
    const std::string t = b.substr(b.find(",t=") + 3, b.find(",n=") - b.find(",t=") - 3);
    const std::string n = b.substr(b.find(",n=") + 3, 24);
    const std::string v = b.substr(b.find(",v=") + 3);
    auto mesaj = [](const std::string& tt, const std::string& nn) {
        auto p = [](const std::string& x) { return std::to_string(x.size()) + ":" + x + "|"; };
        return p("2") + p(tt) + p(nn) + p("GET") + p("/p") + p("pc-b") + p(kripto::hex(kripto::sha256("g")));
    };
    auto imzali_t = [&](const std::string& tt) { return "s=2,t=" + tt + ",n=" + n + ",v=" + imzala(ANAHTAR, mesaj(tt, n)); };
    auto imzali_n = [&](const std::string& nn) { return "s=2,t=" + t + ",n=" + nn + ",v=" + imzala(ANAHTAR, mesaj(t, nn)); };
    const std::string tn = ",t=" + t + ",n=" + n;

    const struct {
        std::string baslik;
        bool kabul;
    } tablo[] = {
        {"v=" + v + ",n=" + n + ",t=" + t + ",s=2", true},  // any order
        {"s=2" + tn + ",v=" + v + ",t=" + t, false},       // a name twice: two texts of one signature
        {"s=2" + tn + ",v=" + v + ",v=" + v, false},
        {"s=2,s=2" + tn + ",v=" + v, false},
        {"s=2" + tn + ",v=" + v + ",x=1", false},           // unknown names refused
        {"s=3" + tn + ",v=" + v, false},
        {"s=" + tn + ",v=" + v, false},
        {tn.substr(1) + ",v=" + v, false},                   // the old form
        {"s=2" + tn, false},
        {"s=2,t=" + t + ",v=" + v, false},                   // no random part
        {"s=2,n=" + n + ",v=" + v, false},
        {"", false},
        {b + ",", false},                                    // blank after comma
        {"," + b, false},
        {b + ",x", false},                                   // piece without "="
        {"s=2" + tn + ", v=" + v, false},                    // " v" is not "v"
        {"S=2" + tn + ",v=" + v, false},
        {"s=2" + tn + ",v=" + v + "=", false},
        {"s=2" + tn + ",v=" + v.substr(1), false},
        {"s=2" + tn + ";v=" + v, false},
        // Well signed, but the time is not plain digits or too long.
        {imzali_t("+" + t), false},
        {imzali_t(" " + t), false},
        {imzali_t(t + ".0"), false},
        {imzali_t(std::string(19 - t.size(), '0') + t), false},
        {imzali_t(std::string(18 - t.size(), '0') + t), true},
        {imzali_t("99999999999999999999999999"), false},
        {imzali_t("-1"), false},
        // Well signed, but the random part is not 24 hexadecimal digits.
        {imzali_n(n.substr(1)), false},
        {imzali_n(n + "0"), false},
        {imzali_n(std::string(23, '0') + "g"), false},
        {imzali_n(""), false},
    };
    for (const auto& k : tablo) {
        bool sonuc = !k.kabul;
        EXPECT_NO_THROW(sonuc = g::istek_dogrula(ANAHTAR, istek, "g", k.baslik, saat).has_value()) << k.baslik;
        EXPECT_EQ(sonuc, k.kabul) << k.baslik;
    }
}

// Only a header of another form counts as another version's; a broken
// header of this form is simply wrong.
TEST(GuvenlikImza, EskiSurum) {
    const struct {
        std::optional<std::string> baslik;
        bool eski;
    } tablo[] = {
        {"t=1734567890,v=d7493cef30f934e8edc7cf982cfd1173", true},
        {"v=0,t=1", true},
        {"t=1,t=2,v=0,x=1", true},
        {"s=1,t=1,n=0,v=0", true},
        {"s=3,t=1,n=0,v=0", true},
        {"s=2,t=1,n=0,v=0", false},
        {"s=2,t=1,v=0,v=1", false},
        {"s=2,x", false},
        {"abc", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& k : tablo) EXPECT_EQ(g::imza_surumu_eski(k.baslik), k.eski) << k.baslik.value_or("(none)");
}

// --- seen signatures -------------------------------------------------------------

TEST(GuvenlikImzaBellegi, BirKezVePencereBoyunca) {
    ElleSaat saat(SIMDI);
    g::ImzaBellegi bellek(60);
    const g::Imza a{static_cast<long long>(SIMDI), "a"}, b{static_cast<long long>(SIMDI), "b"};
    EXPECT_TRUE(bellek.ilk_kez(a, saat.duvar()));
    EXPECT_FALSE(bellek.ilk_kez(a, saat.duvar()));
    EXPECT_TRUE(bellek.ilk_kez(b, saat.duvar()));
    // Kept as long as its time passes the check, however late it came.
    EXPECT_FALSE(bellek.ilk_kez(a, SIMDI + 60.99));
    EXPECT_TRUE(bellek.ilk_kez(a, SIMDI + 61.01)) << "forgotten once no clock could take it any more";
    // A time ahead of the clock is kept until that time's window ends too.
    const g::Imza ileride{static_cast<long long>(SIMDI) + 120, "c"};
    EXPECT_TRUE(bellek.ilk_kez(ileride, SIMDI + 62));
    EXPECT_FALSE(bellek.ilk_kez(ileride, SIMDI + 180));
    EXPECT_FALSE(bellek.ilk_kez({0, "d"}, std::numeric_limits<double>::quiet_NaN()));
}

// A full memory refuses newcomers rather than forget a live signature,
// and takes them again as the old ones lapse.
TEST(GuvenlikImzaBellegi, DoluysaReddeder) {
    g::ImzaBellegi bellek(60, 3);
    const long long t = static_cast<long long>(SIMDI);
    EXPECT_TRUE(bellek.ilk_kez({t, "1"}, SIMDI));
    EXPECT_TRUE(bellek.ilk_kez({t + 10, "2"}, SIMDI));
    EXPECT_TRUE(bellek.ilk_kez({t + 20, "3"}, SIMDI));
    EXPECT_FALSE(bellek.ilk_kez({t, "4"}, SIMDI));
    EXPECT_FALSE(bellek.ilk_kez({t, "1"}, SIMDI)) << "the oldest was not pushed out";
    EXPECT_EQ(bellek.boy(), 3u);
    EXPECT_TRUE(bellek.ilk_kez({t + 61, "4"}, SIMDI + 61.5));  // "1" lapsed
    EXPECT_FALSE(bellek.ilk_kez({t + 10, "2"}, SIMDI + 61.5));
    EXPECT_EQ(bellek.boy(), 3u);
    EXPECT_TRUE(bellek.ilk_kez({t + 200, "5"}, SIMDI + 200));
    EXPECT_EQ(bellek.boy(), 1u);
}

// Many threads offering the same signatures: each is taken exactly once.
TEST(GuvenlikImzaBellegi, IpliklerArasindaBirKez) {
    g::ImzaBellegi bellek(60);
    std::atomic<int> kabul{0};
    std::vector<std::thread> iplikler;
    for (int i = 0; i < 8; ++i)
        iplikler.emplace_back([&] {
            for (int j = 0; j < 500; ++j)
                if (bellek.ilk_kez({static_cast<long long>(SIMDI), std::to_string(j)}, SIMDI)) ++kabul;
        });
    for (auto& i : iplikler) i.join();
    EXPECT_EQ(kabul.load(), 500);
}

// --- room code -----------------------------------------------------------------

// Expected codes from python3: int(hmac(key, "oda|<slice>")[:8], 16) % 1000000,
// slice = 1734567890 // 3600 = 481824.
TEST(GuvenlikOdaKodu, SabitDegerler) {
    ElleSaat saat(SIMDI);
    EXPECT_EQ(g::oda_kodu(ANAHTAR, saat), "054802");
    // The first instant of the previous slice; the check after it stands 1 ms before that slice
    // ends. The same code at both ends shows that the slice number is rounded down.
    saat.ayarla(481823 * 3600.0);
    EXPECT_EQ(g::oda_kodu(ANAHTAR, saat), "260558");
    saat.ayarla(481824 * 3600.0 - 0.001);
    EXPECT_EQ(g::oda_kodu(ANAHTAR, saat), "260558");
}

TEST(GuvenlikOdaKodu, Kabul) {
    ElleSaat saat(SIMDI);
    // ASCII white space around the code is stripped, but not inside it, and a zero byte is not
    // stripped. Two literals are split in two because a hex escape would otherwise swallow the
    // digits that follow it.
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
    // The code is derived from the key, so the right code for this hour fails under another key.
    EXPECT_FALSE(g::oda_kodu_gecerli("ABCD-EFGH-JKLM-NPQS", "054802", saat));
}

TEST(GuvenlikOdaKodu, KendiUrettiginiKabulEder) {
    ElleSaat saat(SIMDI);
    for (int pencere : {1, 60, 3600}) {
        const std::string kod = g::oda_kodu(ANAHTAR, saat, pencere);
        ASSERT_EQ(kod.size(), 6u);
        EXPECT_TRUE(g::oda_kodu_gecerli(ANAHTAR, kod, saat, pencere));
        // Moving by exactly one slice length keeps the position inside the slice. The code is thus
        // current at first, then one slice old and still accepted, then two slices old and
        // refused.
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
            EXPECT_FALSE(g::istek_dogrula(ANAHTAR, {s, s, s}, s, s, saat));
            EXPECT_FALSE(g::istek_dogrula(ANAHTAR, {s, s, s}, s, "s=2,t=1,n=" + s + ",v=" + s, saat));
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
    const g::IstekHedefi kok{"GET", "/", "pc-b"};
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, kok, "", g::istek_imzala(ANAHTAR, kok, "", saat), bozuk));
    // A clock far beyond any expiry: what it makes is refused, by itself and
    // by a sane clock.
    ElleSaat uzak(1e300);
    const std::string uzak_jeton = g::jeton_uret(ANAHTAR, "akis", 86400, uzak);
    EXPECT_FALSE(g::jeton_gecerli(ANAHTAR, "akis", uzak_jeton, uzak)) << uzak_jeton;
    const std::string uzak_imza = g::istek_imzala(ANAHTAR, kok, "", uzak);
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, kok, "", uzak_imza, uzak)) << uzak_imza;
    EXPECT_FALSE(g::istek_dogrula(ANAHTAR, kok, "", uzak_imza, saat)) << uzak_imza;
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
