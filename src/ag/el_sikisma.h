#pragma once
// The cryptographic steps of machine pairing: an X25519 agreement on a pair
// key, a 4-digit comparison code a person checks on both screens, and the
// sealing of the lasting pair secret under the pair key (AES-256-GCM).
// Stateless; any thread may call. Nothing here touches the network.
#include <openssl/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvanta {

// Context label of the pair-key derivation and associated data of the
// sealing; the same on every installation. A new protocol version gets a
// new label, so keys of different versions never meet.
inline constexpr std::string_view BAGLAM = "morvanta-eslesme-v1";

inline constexpr std::size_t ANAHTAR_UZUNLUGU = 32;  // X25519 keys, pair key, pair secret

// A failure of pairing; its text is shown to the person unchanged.
class EsHatasi : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* HATA_GECERSIZ_ANAHTAR = "Karşı taraftan geçersiz anahtar geldi";
inline constexpr const char* HATA_COZULEMEDI = "Onay yanıtı çözülemedi";

// URL-safe base64 (RFC 4648 section 5) without "=" fill: 32 bytes become 43
// characters.
std::string b64(std::string_view bayt);
// Reads such text: blanks around it are ignored, missing "=" fill is added,
// "=" fill that is present is accepted. Absent for any other character, for
// "=" anywhere but at the end and for a length no base64 text can have.
std::optional<std::string> b64_coz(std::string_view metin);

// An X25519 private key; owns its EVP_PKEY. Move-only; one per handshake,
// never stored.
class OzelAnahtar {
public:
    // A fresh key from the system's random source.
    static OzelAnahtar uret();
    // The key of 32 raw bytes; std::invalid_argument for another length.
    static OzelAnahtar hamdan(std::string_view bayt);

    // The public key text (43 characters) that goes on the wire.
    std::string ac() const;
    EVP_PKEY* evp() const { return anahtar_.get(); }

private:
    struct Sil {
        void operator()(EVP_PKEY* a) const;
    };
    explicit OzelAnahtar(EVP_PKEY* a) : anahtar_(a) {}
    std::unique_ptr<EVP_PKEY, Sil> anahtar_;
};

struct AnahtarCifti {
    OzelAnahtar ozel;
    std::string ac;  // public key text
};

AnahtarCifti cift_uret();

// The 32-byte pair key: SHA-256 of BAGLAM, "|" and the X25519 shared value.
// EsHatasi HATA_GECERSIZ_ANAHTAR when `karsi_ac` is not base64 of exactly
// 32 bytes or gives the all-zero shared value (a low-order point).
std::string ortak_sir(const OzelAnahtar& ozel, std::string_view karsi_ac);

// Four decimal digits with leading zeros, from the pair key and both public
// key texts exactly as sent; the requester's key always first.
std::string dogrulama_kodu(std::string_view sir, std::string_view isteyen_ac, std::string_view onaylayan_ac);

// Base64 text of a fresh 12-byte nonce, the AES-256-GCM ciphertext of
// `metin` under the pair key and the 16-byte tag; BAGLAM is the associated
// data. std::invalid_argument when the key is not 32 bytes.
std::string sirla(std::string_view sir, std::string_view metin);
// Opens what sirla sealed. EsHatasi HATA_COZULEMEDI on any failure: bad
// base64, too short, wrong key, altered data, text that is not UTF-8.
std::string coz(std::string_view sir, std::string_view sifreli);

// A new pair secret: 32 random bytes as base64 text (43 characters).
std::string gizli_uret();

}  // namespace morvanta
