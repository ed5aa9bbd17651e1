/*
 * Exercises the building blocks of pairing, from unpadded base64url text up to sealed messages.
 * Two key pairs give both sides one shared key; that key and the transcript (ids, public keys and
 * nonces of both sides) give the four-digit code, and the same transcript is bound into the
 * enrolment and pair proofs. The expected values are worked out apart from the functions under
 * test where that is possible: RFC vectors, a hand-built HMAC, and a decryption made straight from
 * OpenSSL calls. No state passes between tests; the shared constants are read and not changed.
 */
#include "ag/el_sikisma.h"

#include "guvenlik/kripto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace morvanta;

namespace {

// value() throws on text that does not parse. The constants below are built during static
// initialisation, so a typo in one stops the program before any test has run.
std::string hexten_bayt(const char* h) { return kripto::hexten(h).value(); }

// RFC 7748 section 6.1.
const std::string RFC_A_OZEL = hexten_bayt("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const std::string RFC_A_ACIK = hexten_bayt("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const std::string RFC_B_OZEL = hexten_bayt("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const std::string RFC_B_ACIK = hexten_bayt("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const std::string RFC_ORTAK = hexten_bayt("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

// The text of the EsHatasi `f` throws; "" when it throws nothing.
std::string es_hatasi(const std::function<void()>& f) {
    try {
        // An EsHatasi alone becomes text; an exception of another type leaves this helper and
        // fails the calling test.
        f();
    } catch (const EsHatasi& e) {
        return e.what();
    }
    return "";
}

// A private key from a fixed pattern, so codes are the same on every run.
OzelAnahtar sabit_anahtar(unsigned char tohum) {
    std::string b(32, '\0');
    // The cast keeps the low eight bits: seed 1 gives 1, 8, 15 and so on, while seed 50 reaches 50
    // + 31 * 7 = 267 in the last byte, which is stored as 11.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(tohum + i * 7);
    return OzelAnahtar::hamdan(b);
}

}  // namespace

TEST(ElSikismaTest, B64UrlAlfabesiDolgusuzVeGeriOkunur) {
    struct Durum {
        std::string bayt;
        std::string metin;
    };
    // The short inputs pick out the two characters that differ from standard base64. 0xfb is
    // 11111011: its first six bits are 62, "-", and the last two, filled up with zeros to 110000,
    // are 48, "w".
    const std::vector<Durum> durumlar = {
        {"", ""},
        {"\xfb", "-w"},
        {"\xff\xff", "__8"},
        {"\xfb\xff\xbf", "-_-_"},
        {"abcd", "YWJjZA"},
    };
    for (const auto& d : durumlar) {
        EXPECT_EQ(b64(d.bayt), d.metin);
        EXPECT_EQ(b64_coz(d.metin), d.bayt) << d.metin;
    }
    // 32 bytes are 256 bits: 42 full groups of six and one of four bits, hence 43 characters.
    // Keys, hashes and secrets in the tests below have this length.
    EXPECT_EQ(b64(std::string(32, '\x01')).size(), 43u);
    // Fill that was left on, and blanks around the text, change nothing.
    EXPECT_EQ(b64_coz("YWJjZA=="), "abcd");
    EXPECT_EQ(b64_coz(" \tYWJjZA\r\n"), "abcd");
}

TEST(ElSikismaTest, B64BozukMetinOkunmaz) {
    // A single left-over character ("Y", "YWJjZ") holds six bits, too few for a byte. Fill is
    // accepted in the exact amount or not at all, so one "=" where two belong is refused, and a
    // blank is refused inside the text although it is dropped around it.
    for (const char* metin : {"Y", "YWJjZ", "YW+j", "YW/j", "YW=j", "YWJjZA=", "YWJjZA===", "YW Jj", "YWJj\x01",
                              "YWJjZG==="}) {
        EXPECT_FALSE(b64_coz(metin).has_value()) << metin;
    }
}

TEST(ElSikismaTest, Rfc7748TestVektoruIleIkiTarafAyniCiftAnahtariniBulur) {
    const OzelAnahtar a = OzelAnahtar::hamdan(RFC_A_OZEL);
    const OzelAnahtar b = OzelAnahtar::hamdan(RFC_B_OZEL);
    EXPECT_EQ(a.ac(), b64(RFC_A_ACIK));
    EXPECT_EQ(b.ac(), b64(RFC_B_ACIK));

    // The pair key is not the raw curve output: the label and "|" are hashed in front of it. Both
    // sides must build this the same way, or they end up with different keys.
    const std::string beklenen = kripto::sha256(std::string(BAGLAM) + "|" + RFC_ORTAK);
    EXPECT_EQ(ortak_sir(a, b64(RFC_B_ACIK)), beklenen);
    EXPECT_EQ(ortak_sir(b, b64(RFC_A_ACIK)), beklenen);
}

// Ids and nonces are fixed, so that a test varies the two public keys alone. The fields are filled
// by position: both ids, then key and nonce of the requester, then key and nonce of the approver.
Tutanak tutanak(const std::string& ai, const std::string& ao) {
    return Tutanak{"isteyen01", "onaylayan01", ai, "bm9uY2UtaXN0ZXllbi0x", ao, "bm9uY2Utb25heWxheWFu"};
}

TEST(ElSikismaTest, TazeCiftlerleIkiTarafAyniAnahtarVeKoduBulur) {
    const AnahtarCifti isteyen = cift_uret();
    const AnahtarCifti onaylayan = cift_uret();
    EXPECT_EQ(isteyen.ac.size(), 43u);
    EXPECT_NE(isteyen.ac, onaylayan.ac);

    // Each side joins its own private half with the public half of the other, and both must reach
    // the same 32 bytes.
    const std::string sir_i = ortak_sir(isteyen.ozel, onaylayan.ac);
    const std::string sir_o = ortak_sir(onaylayan.ozel, isteyen.ac);
    EXPECT_EQ(sir_i.size(), 32u);
    EXPECT_EQ(sir_i, sir_o);
    const Tutanak t{"isteyen01", "onaylayan01", isteyen.ac, nonce_uret(), onaylayan.ac, nonce_uret()};
    const std::string kod = dogrulama_kodu(sir_i, t);
    EXPECT_TRUE(std::regex_match(kod, std::regex("[0-9]{4}"))) << kod;
    EXPECT_EQ(dogrulama_kodu(sir_o, t), kod);
}

TEST(ElSikismaTest, KodTutanaginHerAlaninaBagli) {
    const OzelAnahtar i = sabit_anahtar(1), o = sabit_anahtar(50);
    const std::string ai = i.ac(), ao = o.ac();
    const std::string sir = ortak_sir(i, ao);
    const Tutanak t = tutanak(ai, ao);
    const std::string dogru = dogrulama_kodu(sir, t);
    // Any field changed changes the code (for these fixed values; a code is
    // 4 digits, so some change somewhere would collide one time in 10,000).
    const std::vector<std::string Tutanak::*> alanlar = {&Tutanak::isteyen, &Tutanak::onaylayan,
                                                          &Tutanak::isteyen_ac, &Tutanak::isteyen_nonce,
                                                          &Tutanak::onaylayan_ac, &Tutanak::onaylayan_nonce};
    for (auto alan : alanlar) {
        Tutanak d = t;
        // With one more character a key no longer decodes to 32 bytes, yet a code still comes out:
        // the transcript enters it as plain text.
        d.*alan += "x";
        EXPECT_NE(dogrulama_kodu(sir, d), dogru);
    }
    // The same two keys in exchanged roles must count as another transcript, so the code may not
    // treat both sides alike.
    Tutanak ters = t;
    std::swap(ters.isteyen_ac, ters.onaylayan_ac);
    EXPECT_NE(dogrulama_kodu(sir, ters), dogru);
    EXPECT_NE(t.metin().find(BAGLAM), std::string::npos);
}

TEST(ElSikismaTest, KodTutanaginHmacindenIlkDortBaytinOnBinlikKalani) {
    const Tutanak t = tutanak(sabit_anahtar(1).ac(), sabit_anahtar(2).ac());
    EXPECT_EQ(t.metin(), std::string(BAGLAM) + "|isteyen01|onaylayan01|" + t.isteyen_ac + "|" + t.isteyen_nonce +
                             "|" + t.onaylayan_ac + "|" + t.onaylayan_nonce);
    bool kucuk_goruldu = false;
    // About one value in ten falls below 1000, so 400 fixed secrets give the zero-padded case
    // plenty of chances, with the same result on every run.
    for (int n = 0; n < 400; ++n) {
        const std::string sir = kripto::sha256(std::to_string(n));
        const std::string ozet = kripto::hex(kripto::hmac_sha256(sir, "kod|" + t.metin()));
        // Eight hex digits are the first four bytes, most significant first: "0001e240" is 123456,
        // which gives the code 3456.
        const unsigned long sayi = std::stoul(ozet.substr(0, 8), nullptr, 16);
        const std::string kod = dogrulama_kodu(sir, t);
        // The length check is what proves the padding, since stoul reads "0042" and "42" as the
        // same number.
        ASSERT_EQ(kod.size(), 4u);
        ASSERT_EQ(std::stoul(kod), sayi % 10000) << n;
        kucuk_goruldu = kucuk_goruldu || sayi % 10000 < 1000;
    }
    EXPECT_TRUE(kucuk_goruldu);  // codes below 1000 kept their leading zeros above
}

// The requester is bound to the key and nonce it committed to: a reveal of
// anything else (another key, another nonce, another id) does not match.
TEST(ElSikismaTest, TaahhuttenSonraDegisenAnahtarTutmaz) {
    const std::string ac = cift_uret().ac, nonce = nonce_uret();
    const std::string t = taahhut("isteyen01", ac, nonce);
    EXPECT_TRUE(b64_uzunlukta(t, 32));
    EXPECT_TRUE(taahhut_tutar(t, "isteyen01", ac, nonce));
    // One input changes at a time, so each line shows that this input alone is enough to break the
    // match. An empty commitment simply does not match and raises no error.
    EXPECT_FALSE(taahhut_tutar(t, "isteyen01", cift_uret().ac, nonce));
    EXPECT_FALSE(taahhut_tutar(t, "isteyen01", ac, nonce_uret()));
    EXPECT_FALSE(taahhut_tutar(t, "isteyen02", ac, nonce));
    EXPECT_FALSE(taahhut_tutar("", "isteyen01", ac, nonce));
    EXPECT_NE(nonce_uret(), nonce);
    EXPECT_TRUE(b64_uzunlukta(nonce, 16));
}

TEST(ElSikismaTest, KatilimVeEsKanitlariTutanagaVeYoneBagli) {
    const Tutanak t = tutanak(sabit_anahtar(1).ac(), sabit_anahtar(2).ac());
    const std::string kod = "ABCD-EFGH-JKLM-NPQR-STUV";
    const std::string k = katilim_kaniti(kod, t, true);
    EXPECT_TRUE(b64_uzunlukta(k, 32));
    // The proof goes over the wire, so the code must not be readable in it.
    EXPECT_EQ(k.find("ABCD"), std::string::npos);
    EXPECT_EQ(katilim_kaniti("abcd efgh jklm npqr stuv", t, true), k);  // the typed form is normalised
    EXPECT_NE(katilim_kaniti(kod, t, false), k);                        // each direction its own
    EXPECT_NE(katilim_kaniti("ABCD-EFGH-JKLM-NPQR-STUW", t, true), k);
    Tutanak yeni = t;
    yeni.onaylayan_nonce = "YmFza2Etbm9uY2UtLS0tLQ";  // a fresh handshake: the old proof is worthless
    EXPECT_NE(katilim_kaniti(kod, yeni, true), k);

    // The pair proof depends on the secret and on the transcript: a change of either gives another
    // proof.
    const std::string e = es_kaniti("gizli-1", t);
    EXPECT_NE(es_kaniti("gizli-2", t), e);
    EXPECT_NE(es_kaniti("gizli-1", yeni), e);
}

TEST(ElSikismaTest, AcikAnahtarDolguVeBosluklaAyniOkunur) {
    const OzelAnahtar a = OzelAnahtar::hamdan(RFC_A_OZEL);
    const std::string ac = b64(RFC_B_ACIK);
    const std::string sir = ortak_sir(a, ac);
    // One "=" is the right fill for 43 characters, so a key sent with padding still gives the same
    // pair key.
    EXPECT_EQ(ortak_sir(a, ac + "="), sir);
    EXPECT_EQ(ortak_sir(a, "  " + ac + "\n"), sir);
}

TEST(ElSikismaTest, GecersizAcikAnahtarAnlasilirHatayiVerir) {
    const OzelAnahtar a = cift_uret().ozel;
    // The curve reads its coordinate with the lowest byte first, so a 1 in byte 0 is the point
    // with coordinate one.
    std::string bir(32, '\0');
    bir[0] = 1;
    // The hex row uses characters that are all legal in base64: 64 of them decode to 48 bytes, so
    // it is the length that gives it away. The row with the standard alphabet has the right 43
    // characters and fails on "+/" alone.
    const std::vector<std::pair<const char*, std::string>> durumlar = {
        {"bos", ""},
        {"31 bayt", b64(std::string(31, '\x09'))},
        {"33 bayt", b64(std::string(33, '\x09'))},
        {"base64 degil", "!!!!" + b64(std::string(30, '\x09'))},
        {"standart alfabe", "+/" + b64(std::string(32, '\x09')).substr(2)},
        {"hex", kripto::hex(RFC_B_ACIK)},
        // Low-order points: the shared value is all zero whatever the own key.
        {"sifir noktasi", b64(std::string(32, '\0'))},
        {"bir noktasi", b64(bir)},
    };
    for (const auto& d : durumlar) {
        EXPECT_EQ(es_hatasi([&] { ortak_sir(a, d.second); }), "Karşı taraftan geçersiz anahtar geldi") << d.first;
    }
}

TEST(ElSikismaTest, SirlananMetinAyniAnahtarlaAcilir) {
    const std::string sir = kripto::sha256("cift");
    for (const std::string& metin : {std::string(), std::string("{\"id\": \"abc\", \"gizli\": \"x\"}"),
                                    std::string("Işık Çağı ğüşöç €"), std::string(5000, 'z')}) {
        const std::string s = sirla(sir, metin);
        // GCM keeps the length of the text, so the sealed form is 28 bytes longer; the empty text
        // gives exactly 28. size() counts bytes, which matters for the Turkish row.
        EXPECT_EQ(b64_coz(s)->size(), 12 + metin.size() + 16);
        EXPECT_EQ(coz(sir, s), metin);
    }
    // A fresh nonce every time.
    EXPECT_NE(sirla(sir, "ayni"), sirla(sir, "ayni"));
}

// Opens sealed text the way the other side does, straight from the format:
// nonce (12), AES-256-GCM ciphertext, tag (16), BAGLAM as associated data.
static std::optional<std::string> bicimden_ac(const std::string& sir, const std::string& ham, std::string_view ek) {
    // Without this check the subtraction of 28 below would wrap around for short input.
    if (ham.size() < 28) return std::nullopt;
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    // For 30 bytes the nonce is bytes 0 to 11, the body 12 and 13, and the tag 14 to 29.
    const std::string nonce = ham.substr(0, 12), govde = ham.substr(12, ham.size() - 28);
    std::string etiket = ham.substr(ham.size() - 16);
    std::string metin(govde.size() + 16, '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0, m = 0, a = 0;
    // The order matters: the label goes in first, through a call with no output buffer, then the
    // ciphertext, and the tag must be set before the final call, whose result tells whether it
    // matches.
    const bool tamam =
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, u(sir), u(nonce)) == 1 &&
        EVP_DecryptUpdate(c, nullptr, &a, reinterpret_cast<const unsigned char*>(ek.data()),
                          static_cast<int>(ek.size())) == 1 &&
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(metin.data()), &n, u(govde),
                          static_cast<int>(govde.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, etiket.data()) == 1 &&
        EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(metin.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!tamam) return std::nullopt;
    // The buffer was made 16 bytes larger than the body, so it is cut to what was written.
    metin.resize(static_cast<std::size_t>(n + m));
    return metin;
}

TEST(ElSikismaTest, SirliMetinNonceSifreVeEtiketBicimindedir) {
    const std::string sir = kripto::sha256("cift");
    const std::string ham = *b64_coz(sirla(sir, "{\"gizli\": \"ş\"}"));
    EXPECT_EQ(bicimden_ac(sir, ham, BAGLAM), "{\"gizli\": \"ş\"}");
    // The label is bound in: without it the tag does not match.
    EXPECT_EQ(bicimden_ac(sir, ham, ""), std::nullopt);
}

TEST(ElSikismaTest, DegistirilmisYaDaKisaSirliMetinAcilmaz) {
    const std::string sir = kripto::sha256("cift");
    const std::string ham = *b64_coz(sirla(sir, "gizli bilgi"));
    const std::string beklenen = "Onay yanıtı çözülemedi";

    // One flipped bit in each byte in turn covers the nonce, the ciphertext and the tag.
    for (std::size_t i = 0; i < ham.size(); ++i) {
        std::string bozuk = ham;
        bozuk[i] = static_cast<char>(bozuk[i] ^ 0x01);
        EXPECT_EQ(es_hatasi([&] { coz(sir, b64(bozuk)); }), beklenen) << "bayt " << i;
    }
    // The sealed text has 12 + 11 + 16 = 39 bytes. Cuts below 28 cannot hold nonce and tag; cuts
    // from 28 to 38 can, and there the tag has to expose the loss.
    for (std::size_t n = 0; n < ham.size(); ++n)
        EXPECT_EQ(es_hatasi([&] { coz(sir, b64(ham.substr(0, n))); }), beklenen) << "uzunluk " << n;

    // A wrong key length is reported here like any other unreadable answer. The last row is sealed
    // properly and its tag matches, so it is refused for its content, which is not UTF-8.
    const std::vector<std::pair<const char*, std::function<void()>>> diger = {
        {"baska anahtar", [&] { coz(kripto::sha256("baska"), b64(ham)); }},
        {"kisa anahtar", [&] { coz(sir.substr(0, 16), b64(ham)); }},
        {"bozuk base64", [&] { coz(sir, "***" + b64(ham)); }},
        {"sonuna bayt", [&] { coz(sir, b64(ham + "x")); }},
        {"utf8 olmayan", [&] { coz(sir, sirla(sir, "\xff\xfe")); }},
    };
    for (const auto& [ad, f] : diger) EXPECT_EQ(es_hatasi(f), beklenen) << ad;
}

TEST(ElSikismaTest, SirlamaYalnizOtuzIkiBaytlikAnahtarAlir) {
    // When sealing or loading a key, a wrong length is the caller's mistake and gives
    // invalid_argument, not the EsHatasi that coz gives.
    EXPECT_THROW(sirla("kisa", "x"), std::invalid_argument);
    EXPECT_THROW(OzelAnahtar::hamdan(std::string(31, '\x01')), std::invalid_argument);
}

TEST(ElSikismaTest, GizliUretOtuzIkiRastgeleBayttir) {
    const std::string a = gizli_uret(), b = gizli_uret();
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(b64_coz(a)->size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a, std::regex("[A-Za-z0-9_-]{43}")));
}
