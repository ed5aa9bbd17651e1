/*
 * Wraps OpenSSL's random source, digests, MACs and PBKDF2 in functions on byte strings, with hex
 * and base64 conversions beside them. The algorithms are fetched once per process and HMAC
 * contexts are kept per thread and digest, so a call only re-keys one. A failing digest, MAC, key
 * derivation or random call throws, while hexten answers malformed text with an absent value. A
 * Sha256Akisi takes its pieces through ekle and is then closed by a single bitir.
 */
#include "guvenlik/kripto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace morvanta::kripto {

namespace {

// OpenSSL is handed a real pointer even for empty input; some paths treat
// a null pointer with length 0 as "no key" rather than "empty key".
const unsigned char* isaretci(std::string_view s) {
    static const unsigned char bos[1] = {0};
    return s.empty() ? bos : reinterpret_cast<const unsigned char*>(s.data());
}

// PBKDF2 takes its lengths as int. A larger size would come out of the cast wrong, possibly
// negative, and OpenSSL reads a password length of -1 as "measure it yourself", so this throws
// instead.
int int_uzunluk(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) throw std::length_error("kripto: girdi fazla uzun");
    return static_cast<int>(n);
}

// Fetched once and shared by every thread; never freed on purpose, so
// nothing depends on the order of OpenSSL's own clean-up at exit.
const EVP_MD* sha256_md() {
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // The static is initialised once, so a failed fetch stays null and every later call throws
    // here as well.
    if (md == nullptr) throw std::runtime_error("kripto: SHA256 yok");
    return md;
}

EVP_MAC* hmac_mac() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) throw std::runtime_error("kripto: HMAC yok");
    return mac;
}

// Lets a unique_ptr own a MAC context, so the thread_local ones are released when their thread
// ends.
struct MacCtxSil {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// One prepared context per thread and digest; EVP_MAC_init with a new key
// re-keys it without looking the digest up again.
EVP_MAC_CTX* hazir_baglam(const char* ozet) {
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac_mac());
    if (ctx == nullptr) throw std::runtime_error("kripto: HMAC baglami kurulamadi");
    OSSL_PARAM p[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(ozet), 0),
        OSSL_PARAM_construct_end(),
    };
    // The digest chosen here stays with the context, which is why hmac can pass no parameters to
    // EVP_MAC_init.
    if (EVP_MAC_CTX_set_params(ctx, p) != 1) {
        // No unique_ptr holds the context yet, so it must be freed before throwing.
        EVP_MAC_CTX_free(ctx);
        throw std::runtime_error("kripto: HMAC ozeti secilemedi");
    }
    return ctx;
}

std::string hmac(EVP_MAC_CTX* ctx, std::string_view anahtar, std::string_view veri) {
    unsigned char cikti[EVP_MAX_MD_SIZE];
    std::size_t uzunluk = 0;
    // Init with a key starts a new calculation, so whatever an earlier failed call left in the
    // context does not matter. The key pointer must not be null even for an empty key: null would
    // keep the key of the previous call.
    if (EVP_MAC_init(ctx, isaretci(anahtar), anahtar.size(), nullptr) != 1 ||
        EVP_MAC_update(ctx, isaretci(veri), veri.size()) != 1 ||
        EVP_MAC_final(ctx, cikti, &uzunluk, sizeof cikti) != 1) {
        throw std::runtime_error("kripto: HMAC hesaplanamadi");
    }
    return std::string(reinterpret_cast<const char*>(cikti), uzunluk);
}

// Accepts both letter cases; -1 marks a character that is no hex digit, and hexten relies on it
// being negative.
int hex_deger(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string rastgele_bayt(std::size_t adet) {
    std::string sonuc(adet, '\0');
    std::size_t yapilan = 0;
    while (yapilan < adet) {
        // RAND_bytes takes an int length, so large requests go in pieces of at most 1 MiB: 2.5 MiB
        // takes three rounds. A request for 0 bytes never enters the loop.
        const std::size_t parca = std::min<std::size_t>(adet - yapilan, 1u << 20);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(sonuc.data() + yapilan),
                       static_cast<int>(parca)) != 1) {
            throw std::runtime_error("kripto: rastgele kaynak calismiyor");
        }
        yapilan += parca;
    }
    return sonuc;
}

std::uint64_t rastgele_sayi(std::uint64_t ust) {
    if (ust == 0) throw std::invalid_argument("kripto: rastgele_sayi(0)");
    // 2^64 mod ust: values below it would make the low residues more likely.
    const std::uint64_t esik = (0 - ust) % ust;
    // With ust = 10 the threshold is 6: draws 0 to 5 are thrown away, and the 2^64 - 6 values left
    // divide evenly among the ten residues. A power of two has threshold 0 and takes its first
    // draw. Less than half of the range is ever rejected, so the loop ends quickly.
    for (;;) {
        const std::string b = rastgele_bayt(sizeof(std::uint64_t));
        std::uint64_t x = 0;
        for (unsigned char c : b) x = (x << 8) | c;
        if (x >= esik) return x % ust;
    }
}

std::string rastgele_kimlik(std::size_t adet) {
    std::string s = base64(rastgele_bayt(adet));
    // Only these two characters are replaced; "=" fill stays. 16 bytes, for instance, give 24
    // characters ending in "==".
    std::replace(s.begin(), s.end(), '+', '-');
    std::replace(s.begin(), s.end(), '/', '_');
    return s;
}

std::string hex(std::string_view bayt) {
    static constexpr char rakam[] = "0123456789abcdef";
    std::string s;
    s.reserve(bayt.size() * 2);
    // Unsigned, because a byte from 0x80 up held in a signed char would give a negative index into
    // rakam.
    for (unsigned char c : bayt) {
        s.push_back(rakam[c >> 4]);
        s.push_back(rakam[c & 0x0f]);
    }
    return s;
}

// Each pair becomes one byte, high digit first: "4f" gives 4 and 15, hence 4 * 16 + 15 = 79. One
// bad digit discards the whole result, while empty text yields an empty string, not an absent one.
std::optional<std::string> hexten(std::string_view metin) {
    if (metin.size() % 2 != 0) return std::nullopt;
    std::string s;
    s.reserve(metin.size() / 2);
    for (std::size_t i = 0; i < metin.size(); i += 2) {
        const int y = hex_deger(metin[i]);
        const int d = hex_deger(metin[i + 1]);
        if (y < 0 || d < 0) return std::nullopt;
        s.push_back(static_cast<char>((y << 4) | d));
    }
    return s;
}

std::string base64(std::string_view bayt) {
    // Whole 3-byte groups per call keep the int lengths in range and the
    // "=" fill at the very end only.
    constexpr std::size_t parca = 3 * (1u << 20);
    std::string s;
    s.reserve((bayt.size() + 2) / 3 * 4);
    std::string tampon;
    for (std::size_t i = 0; i < bayt.size(); i += parca) {
        const std::string_view p = bayt.substr(i, parca);
        // EVP_EncodeBlock also writes a closing NUL that its return value does not count, hence
        // the extra byte: 4 input bytes need 8 characters and a buffer of 9.
        tampon.resize((p.size() + 2) / 3 * 4 + 1);
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(tampon.data()),
                                      isaretci(p), static_cast<int>(p.size()));
        s.append(tampon.data(), static_cast<std::size_t>(n));
    }
    return s;
}

std::string sha256(std::string_view veri) {
    unsigned char cikti[EVP_MAX_MD_SIZE];
    unsigned int uzunluk = 0;
    if (EVP_Digest(isaretci(veri), veri.size(), cikti, &uzunluk, sha256_md(), nullptr) != 1) {
        throw std::runtime_error("kripto: SHA256 hesaplanamadi");
    }
    return std::string(reinterpret_cast<const char*>(cikti), uzunluk);
}

Sha256Akisi::Sha256Akisi() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, sha256_md(), nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed here; freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        throw std::runtime_error("kripto: SHA256 baslatilamadi");
    }
}

Sha256Akisi::~Sha256Akisi() { EVP_MD_CTX_free(ctx_); }

void Sha256Akisi::ekle(std::string_view parca) {
    // An empty view may carry a null pointer, and adding nothing leaves the digest as it is.
    if (!parca.empty() && EVP_DigestUpdate(ctx_, parca.data(), parca.size()) != 1)
        throw std::runtime_error("kripto: SHA256 hesaplanamadi");
}

// Finalising ends the calculation and nothing here starts another, so neither ekle nor bitir may
// follow.
std::string Sha256Akisi::bitir() {
    unsigned char cikti[EVP_MAX_MD_SIZE];
    unsigned int uzunluk = 0;
    if (EVP_DigestFinal_ex(ctx_, cikti, &uzunluk) != 1) throw std::runtime_error("kripto: SHA256 hesaplanamadi");
    return std::string(reinterpret_cast<const char*>(cikti), uzunluk);
}

std::string hmac_sha256(std::string_view anahtar, std::string_view veri) {
    // Each thread builds its context on its first call, so no lock is needed. If building throws,
    // the next call on that thread tries again.
    thread_local const std::unique_ptr<EVP_MAC_CTX, MacCtxSil> ctx(hazir_baglam("SHA256"));
    return hmac(ctx.get(), anahtar, veri);
}

std::string hmac_sha1(std::string_view anahtar, std::string_view veri) {
    // Kept apart from the SHA-256 context because the digest is fixed when a context is built.
    thread_local const std::unique_ptr<EVP_MAC_CTX, MacCtxSil> ctx(hazir_baglam("SHA1"));
    return hmac(ctx.get(), anahtar, veri);
}

std::string pbkdf2_sha256(std::string_view parola, std::string_view tuz, int tur, std::size_t uzunluk) {
    if (tur < 1) throw std::invalid_argument("kripto: PBKDF2 tur sayisi pozitif olmali");
    std::string cikti(uzunluk, '\0');
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(isaretci(parola)), int_uzunluk(parola.size()),
                          isaretci(tuz), int_uzunluk(tuz.size()), tur, sha256_md(),
                          int_uzunluk(uzunluk), reinterpret_cast<unsigned char*>(cikti.data())) != 1) {
        throw std::runtime_error("kripto: PBKDF2 hesaplanamadi");
    }
    return cikti;
}

// CRYPTO_memcmp takes one length for both sides, so sizes must match first. Only the contents are
// compared in constant time; unequal lengths return at once. Two empty strings are equal.
bool esit(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(isaretci(a), isaretci(b), a.size()) == 0;
}

}  // namespace morvanta::kripto
