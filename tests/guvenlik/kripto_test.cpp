/*
 * Checks the hashing, encoding, comparison and random functions in kripto, mostly through their
 * return values alone. Digests come back as raw bytes in std::string, so known answers go through
 * hex() before they are compared. Where no fixed answer exists, the tests check a property
 * instead, such as equality with the one-shot digest, a length, an alphabet or a range.
 */
#include "guvenlik/kripto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace std::string_literals;
namespace kripto = morvanta::kripto;

namespace {

struct KAV {
    const char* ad;
    std::string hesaplanan;
    const char* beklenen;  // lower-case hex
};

}  // namespace

// Expected values: RFC 4231 case 2 (HMAC-SHA256), RFC 2202 case 2 (HMAC-SHA1),
// FIPS 180-2 (SHA-256 "abc"), RFC 7914 section 11 (PBKDF2-HMAC-SHA256, c=1);
// the rest computed with python3 hashlib/hmac.
TEST(KriptoOzet, BilinenDegerler) {
    // The functions run while the table is being built; the loop below only compares. The 64-byte
    // PBKDF2 row needs two 32-byte SHA-256 output blocks, so its two adjacent literals join into
    // 128 hex digits.
    const KAV tablo[] = {
        {"hmac256 rfc4231", kripto::hmac_sha256("Jefe", "what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"hmac256 bos anahtar", kripto::hmac_sha256("", ""),
         "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
        {"hmac1 rfc2202", kripto::hmac_sha1("Jefe", "what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha256 abc", kripto::sha256("abc"),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256 bos", kripto::sha256(""),
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"pbkdf2 rfc7914", kripto::pbkdf2_sha256("passwd", "salt", 1, 64),
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"pbkdf2 4096", kripto::pbkdf2_sha256("password", "salt", 4096, 32),
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& k : tablo) EXPECT_EQ(kripto::hex(k.hesaplanan), k.beklenen) << k.ad;
}

TEST(KriptoOzet, IkiliVeriIcindeSifirBayti) {
    // A NUL must be hashed, not end the input.
    EXPECT_NE(kripto::sha256("a\0b"s), kripto::sha256("a"));
    // The x after the NUL matters: HMAC pads short keys with zero bytes, so "k\0" and "k" would
    // give the same result even when the NUL is kept.
    EXPECT_NE(kripto::hmac_sha256("k\0x"s, "m"), kripto::hmac_sha256("k", "m"));
}

// RFC 4648 section 10.
// A digest fed in pieces, however cut, is the digest of the whole.
TEST(KriptoOzet, ParcaParcaOzetButununOzeti) {
    std::string veri(200000, '\0');
    // The pattern repeats every 251 bytes, which is out of step with SHA-256's 64-byte blocks, so
    // a lost or swapped block changes the input.
    for (std::size_t i = 0; i < veri.size(); ++i) veri[i] = static_cast<char>(i * 31 % 251);
    // Pieces of 7 straddle block boundaries and leave a last piece of 3 bytes, which substr
    // shortens by itself; 65536 leaves 3392.
    for (const std::size_t parca : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, veri.size()}) {
        kripto::Sha256Akisi a;
        for (std::size_t i = 0; i < veri.size(); i += parca) a.ekle(std::string_view(veri).substr(i, parca));
        EXPECT_EQ(a.bitir(), kripto::sha256(veri)) << parca;
    }
    kripto::Sha256Akisi bos;
    bos.ekle("");
    EXPECT_EQ(bos.bitir(), kripto::sha256(""));
}

TEST(KriptoKodlama, Base64Rfc4648) {
    const std::pair<const char*, const char*> tablo[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [girdi, beklenen] : tablo) EXPECT_EQ(kripto::base64(girdi), beklenen) << girdi;
    // The bits of ff fe 00 split into 63, 63, 56, 0, giving "//4A": the standard alphabet with
    // '/', and no padding for three bytes.
    EXPECT_EQ(kripto::base64("\xff\xfe\x00"s), "//4A");
}

TEST(KriptoKodlama, HexGidisDonus) {
    const std::string bayt = "\x00\x01\x7f\x80\xab\xff"s;
    EXPECT_EQ(kripto::hex(bayt), "00017f80abff");
    EXPECT_EQ(kripto::hexten("00017f80abff"), bayt);
    EXPECT_EQ(kripto::hexten("00017F80ABFF"), bayt);
    // Empty input is a success holding an empty string, distinct from the missing value that
    // malformed input gives.
    EXPECT_EQ(kripto::hexten(""), "");
    for (const char* bozuk : {"0", "abc", "zz", "0x12", "12 3", "-1", "g0"}) {
        EXPECT_FALSE(kripto::hexten(bozuk).has_value()) << bozuk;
    }
}

TEST(KriptoKarsilastirma, Esit) {
    EXPECT_TRUE(kripto::esit("", ""));
    EXPECT_TRUE(kripto::esit("abc", "abc"));
    EXPECT_FALSE(kripto::esit("abc", "abd"));
    EXPECT_FALSE(kripto::esit("abc", "ab"));
    EXPECT_FALSE(kripto::esit("ab", "abc"));
    EXPECT_FALSE(kripto::esit("", "a"));
    // The s suffix keeps the NUL, so the lengths are 2 and 1; a comparison that stopped at the NUL
    // would call them equal.
    EXPECT_FALSE(kripto::esit("a\0"s, "a"));
}

TEST(KriptoRastgele, BaytUzunlugu) {
    EXPECT_EQ(kripto::rastgele_bayt(0).size(), 0u);
    EXPECT_EQ(kripto::rastgele_bayt(33).size(), 33u);
    EXPECT_NE(kripto::rastgele_bayt(16), kripto::rastgele_bayt(16));
}

TEST(KriptoRastgele, KimlikAdreseYazilabilir) {
    // 300 bytes make about 400 characters: both replaced ones turn up.
    const std::string k = kripto::rastgele_kimlik(300);
    // 300 is a multiple of 3, so 100 groups of four characters need no '=' padding, which the
    // alphabet below would reject.
    EXPECT_EQ(k.size(), 400u);
    EXPECT_EQ(k.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_EQ(kripto::rastgele_kimlik(9).size(), 12u);
}

TEST(KriptoRastgele, SayiAraliktaVeHerDegerGelir) {
    EXPECT_EQ(kripto::rastgele_sayi(1), 0u);
    // 2000 draws from 10 values: a value missing by chance is below 1e-90.
    std::set<std::uint64_t> gorulen;
    for (int i = 0; i < 2000; ++i) {
        const auto x = kripto::rastgele_sayi(10);
        ASSERT_LT(x, 10u);
        gorulen.insert(x);
    }
    EXPECT_EQ(gorulen.size(), 10u);
    // Bounds near the top of the range, where the rejection threshold is large.
    const std::uint64_t buyuk = (std::uint64_t{1} << 63) + 1;
    // 2^64 mod (2^63 + 1) is 2^63 - 1, so rejection sampling on 64-bit draws discards almost half
    // of them, and 100 rounds exercise the retry.
    for (int i = 0; i < 100; ++i) EXPECT_LT(kripto::rastgele_sayi(buyuk), buyuk);
    EXPECT_LT(kripto::rastgele_sayi(UINT64_MAX), UINT64_MAX);
}
