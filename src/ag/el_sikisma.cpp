/*
 * Builds the pairing cryptography on OpenSSL's EVP interface. A key pair from cift_uret and a
 * nonce are bound by taahhut; once keys have been exchanged, ortak_sir turns the peer's key text
 * into a 32-byte pair key, which dogrulama_kodu uses for the comparison code and sirla and coz use
 * for encryption. The HMAC proofs and the code all run over Tutanak::metin, so both machines must
 * fill that struct identically or nothing will match. Unusable peer data surfaces as EsHatasi,
 * while failures to set up OpenSSL mostly throw other standard exceptions.
 */
#include "ag/el_sikisma.h"

#include "ag/katilim.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace morvanta {

namespace {

constexpr std::size_t SIRLAMA_NONCE = 12;
constexpr std::size_t SIRLAMA_ETIKET = 16;
constexpr std::size_t NONCE_UZUNLUGU = 16;

// Lets a unique_ptr free the cipher context on every path out, including the throws in sirla and
// coz.
struct SifreBaglamiSil {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using SifreBaglami = std::unique_ptr<EVP_CIPHER_CTX, SifreBaglamiSil>;

struct AnahtarBaglamiSil {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using AnahtarBaglami = std::unique_ptr<EVP_PKEY_CTX, AnahtarBaglamiSil>;

// Needed beside OzelAnahtar::Sil because that deleter is private; it owns the peer's public key in
// ortak_sir.
struct PkeySil {
    void operator()(EVP_PKEY* a) const { EVP_PKEY_free(a); }
};

unsigned char* yazilir(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
// An empty string_view may carry a null pointer, and EVP calls can give null a meaning of its own,
// so empty input points at a static byte instead. The length passed along stays 0.
const unsigned char* okunur(std::string_view s) {
    static const unsigned char bos[1] = {0};
    return s.empty() ? bos : reinterpret_cast<const unsigned char*>(s.data());
}

// OpenSSL takes lengths as int. Anything within 64 bytes of INT32_MAX or above is refused, so the
// cast can never turn negative.
int sifre_uzunlugu(std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX) - 64) throw std::length_error("sirlama: metin fazla uzun");
    return static_cast<int>(n);
}

const EVP_CIPHER* aes256gcm() {
    // Fetched once and kept for the life of the process, like the digests of kripto.
    static const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (c == nullptr) throw std::runtime_error("sirlama: AES-256-GCM yok");
    return c;
}

// Only the URL-safe alphabet passes: "+", "/" and an "=" in the middle of the text are rejected
// here, before b64_coz maps back to the standard alphabet.
bool b64_harfi(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Another length than 32 bytes gives false, not an error, so the caller must check the size
// itself, as ortak_sir does.
bool sifir_mi(std::string_view s) {
    static const std::array<unsigned char, ANAHTAR_UZUNLUGU> sifirlar{};
    return s.size() == sifirlar.size() && CRYPTO_memcmp(s.data(), sifirlar.data(), s.size()) == 0;
}

}  // namespace

std::string b64(std::string_view bayt) {
    std::string s = kripto::base64(bayt);
    while (!s.empty() && s.back() == '=') s.pop_back();
    std::replace(s.begin(), s.end(), '+', '-');
    std::replace(s.begin(), s.end(), '/', '_');
    return s;
}

std::optional<std::string> b64_coz(std::string_view metin) {
    std::string_view s = kirp(metin);
    while (!s.empty() && s.back() == '=') s.remove_suffix(1);
    // At most two "=" can have been fill, and only as many as the length asks for.
    const std::size_t dolgu = kirp(metin).size() - s.size();
    // One leftover character carries just 6 bits, too few for a byte, so no encoder produces this
    // length.
    if (s.size() % 4 == 1) return std::nullopt;
    // Fill needed to reach a multiple of four: 43 characters need 1, 22 need 2. The outer
    // remainder turns the 4 of a complete text into 0.
    const std::size_t eksik = (4 - s.size() % 4) % 4;
    // Fill must be missing altogether or exact: "QQ" and "QQ==" are read alike, "QQ=" is refused.
    if (dolgu != 0 && dolgu != eksik) return std::nullopt;
    if (!std::all_of(s.begin(), s.end(), b64_harfi)) return std::nullopt;

    std::string standart(s);
    std::replace(standart.begin(), standart.end(), '-', '+');
    std::replace(standart.begin(), standart.end(), '_', '/');
    standart.append(eksik, '=');
    // Empty text is valid and decodes to an empty string, so callers that need bytes must test the
    // size as well.
    if (standart.empty()) return std::string();

    std::string cikti(standart.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(yazilir(cikti), okunur(standart), sifre_uzunlugu(standart.size()));
    // EVP_DecodeBlock counts the bytes the "=" fill stands for as well.
    if (n < 0 || static_cast<std::size_t>(n) != cikti.size()) return std::nullopt;
    // The bytes made up by the fill are cut off: 43 characters plus one "=" are 44, which decode
    // to 33 bytes and leave 32.
    cikti.resize(cikti.size() - eksik);
    return cikti;
}

bool b64_uzunlukta(std::string_view metin, std::size_t bayt) {
    // Long text is turned away before any decoding; for 32 bytes the limit is 72 characters, which
    // leaves room for blanks around the usual 43.
    if (metin.size() > 2 * bayt + 8) return false;
    const auto h = b64_coz(metin);
    return h && h->size() == bayt;
}

void OzelAnahtar::Sil::operator()(EVP_PKEY* a) const { EVP_PKEY_free(a); }

OzelAnahtar OzelAnahtar::uret() {
    EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (a == nullptr) throw std::runtime_error("eslesme: X25519 anahtari uretilemedi");
    return OzelAnahtar(a);
}

OzelAnahtar OzelAnahtar::hamdan(std::string_view bayt) {
    if (bayt.size() != ANAHTAR_UZUNLUGU) throw std::invalid_argument("eslesme: X25519 anahtari 32 bayt olmali");
    EVP_PKEY* a = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, okunur(bayt), bayt.size());
    if (a == nullptr) throw std::runtime_error("eslesme: X25519 anahtari kurulamadi");
    return OzelAnahtar(a);
}

std::string OzelAnahtar::ac() const {
    std::string ham(ANAHTAR_UZUNLUGU, '\0');
    // Holds the buffer size on the way in and the bytes written on the way out, hence the second
    // check.
    std::size_t n = ham.size();
    if (EVP_PKEY_get_raw_public_key(anahtar_.get(), yazilir(ham), &n) != 1 || n != ANAHTAR_UZUNLUGU)
        throw std::runtime_error("eslesme: acik anahtar okunamadi");
    return b64(ham);
}

AnahtarCifti cift_uret() {
    OzelAnahtar ozel = OzelAnahtar::uret();
    // The public text must be read before the move below, which leaves `ozel` without a key.
    std::string ac = ozel.ac();
    return {std::move(ozel), std::move(ac)};
}

std::string ortak_sir(const OzelAnahtar& ozel, std::string_view karsi_ac) {
    const auto ham = b64_coz(karsi_ac);
    if (!ham || ham->size() != ANAHTAR_UZUNLUGU) throw EsHatasi(HATA_GECERSIZ_ANAHTAR);
    std::unique_ptr<EVP_PKEY, PkeySil> karsi(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, okunur(*ham), ham->size()));
    if (!karsi) throw EsHatasi(HATA_GECERSIZ_ANAHTAR);

    AnahtarBaglami ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ozel.evp(), nullptr));
    // A failure up to here is local and throws runtime_error; a failure of the derivation below is
    // blamed on the peer's key and becomes EsHatasi.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) throw std::runtime_error("eslesme: X25519 kurulamadi");
    // A low-order peer key gives the all-zero value; whether or not OpenSSL
    // refuses it first, it is refused here.
    std::string paylasilan(ANAHTAR_UZUNLUGU, '\0');
    std::size_t n = paylasilan.size();
    if (EVP_PKEY_derive_set_peer(ctx.get(), karsi.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), yazilir(paylasilan), &n) != 1 || n != ANAHTAR_UZUNLUGU ||
        sifir_mi(paylasilan)) {
        OPENSSL_cleanse(paylasilan.data(), paylasilan.size());
        throw EsHatasi(HATA_GECERSIZ_ANAHTAR);
    }
    // The raw shared value is never used as a key directly. It is hashed behind the label, 19 + 1
    // + 32 = 52 bytes in all, so a different label gives an unrelated key.
    std::string girdi(BAGLAM);
    girdi += '|';
    girdi += paylasilan;
    std::string sir = kripto::sha256(girdi);
    // OPENSSL_cleanse is used because a plain overwrite of memory about to be freed may be
    // optimised away.
    OPENSSL_cleanse(paylasilan.data(), paylasilan.size());
    OPENSSL_cleanse(girdi.data(), girdi.size());
    return sir;
}

std::string nonce_uret() { return b64(kripto::rastgele_bayt(NONCE_UZUNLUGU)); }

// The word "taahhut" keeps this hash apart from other uses of the label, and the separators keep
// "ab" with "c" from hashing like "a" with "bc". The texts are hashed as given, so a key text with
// added fill no longer fits its commitment.
std::string taahhut(std::string_view kimlik, std::string_view ac, std::string_view nonce) {
    std::string metin(BAGLAM);
    for (std::string_view parca : {std::string_view("taahhut"), kimlik, ac, nonce}) {
        metin += '|';
        metin += parca;
    }
    return b64(kripto::sha256(metin));
}

bool taahhut_tutar(std::string_view verilen, std::string_view kimlik, std::string_view ac, std::string_view nonce) {
    return kripto::esit(verilen, taahhut(kimlik, ac, nonce));
}

std::string Tutanak::metin() const {
    std::string m(BAGLAM);
    // The order is part of the protocol: changing it on one machine alone breaks every proof and
    // the comparison code.
    for (const std::string* p : {&isteyen, &onaylayan, &isteyen_ac, &isteyen_nonce, &onaylayan_ac, &onaylayan_nonce}) {
        m += '|';
        m += *p;
    }
    return m;
}

// Two HMAC steps: the normalised code gives a key salted with the approver's nonce, and that key
// signs the direction and the transcript. The direction word keeps one side's proof from being
// sent back as the other side's answer.
std::string katilim_kaniti(std::string_view kod, const Tutanak& t, bool isteyenden) {
    std::string tuz(BAGLAM);
    tuz += "|katilim|";
    tuz += t.onaylayan_nonce;
    std::string anahtar = kripto::hmac_sha256(Katilim::kod_duzelt(kod), tuz);
    const std::string kanit = b64(kripto::hmac_sha256(anahtar, (isteyenden ? "isteyen|" : "onaylayan|") + t.metin()));
    OPENSSL_cleanse(anahtar.data(), anahtar.size());
    return kanit;
}

// The secret is used as its base64 text, not decoded, so both books must hold exactly the same
// string.
std::string es_kaniti(std::string_view gizli, const Tutanak& t) {
    return b64(kripto::hmac_sha256(gizli, "yenile|" + t.metin()));
}

std::string dogrulama_kodu(std::string_view sir, const Tutanak& t) {
    const std::string ozet = kripto::hmac_sha256(sir, "kod|" + t.metin());
    std::uint32_t sayi = 0;
    // Takes the first four bytes, highest first. Bytes 00 01 E2 40 give 123456, shown as "3456";
    // 00 00 00 07 gives "0007". The cast to unsigned char keeps bytes of 0x80 and above from being
    // sign-extended.
    for (int i = 0; i < 4; ++i) sayi = (sayi << 8) | static_cast<unsigned char>(ozet[static_cast<std::size_t>(i)]);
    char kod[8];
    std::snprintf(kod, sizeof kod, "%04u", static_cast<unsigned>(sayi % 10000));
    return kod;
}

std::string sirla(std::string_view sir, std::string_view metin) {
    if (sir.size() != ANAHTAR_UZUNLUGU) throw std::invalid_argument("sirlama: anahtar 32 bayt olmali");
    // A new nonce for each call: under GCM, using one twice with the same key breaks both secrecy
    // and authentication.
    const std::string nonce = kripto::rastgele_bayt(SIRLAMA_NONCE);
    SifreBaglami ctx(EVP_CIPHER_CTX_new());
    std::string cikti = nonce;
    // Laid out as nonce, ciphertext, tag. A text of 5 bytes takes 12 + 5 + 16 = 33 bytes, or 44
    // characters of base64.
    cikti.resize(SIRLAMA_NONCE + metin.size() + SIRLAMA_ETIKET);
    int n = 0, son = 0, ek = 0;
    // The order is fixed by GCM: key and nonce, the associated data (null output), the text, the
    // final step, and only then can the tag be read.
    if (!ctx ||
        EVP_EncryptInit_ex2(ctx.get(), aes256gcm(), okunur(sir), okunur(nonce), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &ek, okunur(BAGLAM), sifre_uzunlugu(BAGLAM.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), yazilir(cikti) + SIRLAMA_NONCE, &n, okunur(metin),
                          sifre_uzunlugu(metin.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), yazilir(cikti) + SIRLAMA_NONCE + n, &son) != 1 ||
        static_cast<std::size_t>(n + son) != metin.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(SIRLAMA_ETIKET),
                            yazilir(cikti) + SIRLAMA_NONCE + metin.size()) != 1) {
        throw std::runtime_error("sirlama: AES-GCM sifrelemesi yapilamadi");
    }
    return b64(cikti);
}

std::string coz(std::string_view sir, std::string_view sifreli) {
    const auto ham = b64_coz(sifreli);
    // The shortest acceptable input is 28 bytes, a sealed empty text. Every failure gives the same
    // message, so the caller cannot tell which check refused.
    if (sir.size() != ANAHTAR_UZUNLUGU || !ham || ham->size() < SIRLAMA_NONCE + SIRLAMA_ETIKET)
        throw EsHatasi(HATA_COZULEMEDI);
    const std::string_view tum(*ham);
    const std::string_view nonce = tum.substr(0, SIRLAMA_NONCE);
    const std::string_view govde = tum.substr(SIRLAMA_NONCE, tum.size() - SIRLAMA_NONCE - SIRLAMA_ETIKET);
    // A copy, because the call that sets the tag takes a non-const pointer.
    std::string etiket(tum.substr(tum.size() - SIRLAMA_ETIKET));

    SifreBaglami ctx(EVP_CIPHER_CTX_new());
    std::string metin(govde.size(), '\0');
    int n = 0, son = 0, ek = 0;
    // The tag must be set before the final step, since that is where it is checked. Until then the
    // decrypted bytes are unproven, which is why a failure wipes them.
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), aes256gcm(), okunur(sir), okunur(nonce), nullptr) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &ek, okunur(BAGLAM), sifre_uzunlugu(BAGLAM.size())) != 1 ||
        (!govde.empty() && EVP_DecryptUpdate(ctx.get(), yazilir(metin), &n, okunur(govde),
                                             sifre_uzunlugu(govde.size())) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(SIRLAMA_ETIKET),
                            etiket.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), yazilir(metin) + n, &son) != 1 ||
        static_cast<std::size_t>(n + son) != metin.size() || !utf8_gecerli(metin)) {
        OPENSSL_cleanse(metin.data(), metin.size());
        throw EsHatasi(HATA_COZULEMEDI);
    }
    return metin;
}

std::string gizli_uret() { return b64(kripto::rastgele_bayt(ANAHTAR_UZUNLUGU)); }

}  // namespace morvanta
