#pragma once
// Thin wrappers over OpenSSL EVP. Byte strings travel as std::string.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace morvanta::kripto {

// Bytes from the system's cryptographic random source.
std::string rastgele_bayt(std::size_t adet);
// A uniformly drawn number in [0, ust), ust > 0, without modulo bias.
std::uint64_t rastgele_sayi(std::uint64_t ust);
// An id for URLs from `adet` random bytes: base64 with "-" and "_" for "+"
// and "/"; 4 characters per 3 bytes, so a multiple of 3 needs no fill.
std::string rastgele_kimlik(std::size_t adet);

std::string hex(std::string_view bayt);                      // lower case
std::optional<std::string> hexten(std::string_view metin);   // absent unless even-length hex
std::string base64(std::string_view bayt);                   // standard alphabet, "=" fill

std::string sha256(std::string_view veri);                   // 32 raw bytes
// SHA-256 of data that arrives in pieces (a streamed upload). One thread.
class Sha256Akisi {
public:
    Sha256Akisi();
    ~Sha256Akisi();
    Sha256Akisi(const Sha256Akisi&) = delete;
    Sha256Akisi& operator=(const Sha256Akisi&) = delete;
    void ekle(std::string_view parca);
    std::string bitir();  // 32 raw bytes; once
private:
    ::evp_md_ctx_st* ctx_;
};
std::string hmac_sha256(std::string_view anahtar, std::string_view veri);
std::string hmac_sha1(std::string_view anahtar, std::string_view veri);
std::string pbkdf2_sha256(std::string_view parola, std::string_view tuz, int tur, std::size_t uzunluk);

// Constant-time comparison (CRYPTO_memcmp); texts of different length differ.
bool esit(std::string_view a, std::string_view b);

}  // namespace morvanta::kripto
