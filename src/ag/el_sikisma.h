#pragma once
// The cryptographic steps of machine pairing: the requester's commitment to
// its key, an X25519 agreement on a pair key, a 4-digit comparison code a
// person checks on both screens, the proofs made with an enrolment code or
// an existing pair secret, and the sealing of the lasting pair secret under
// the pair key (AES-256-GCM). Stateless; any thread may call. Nothing here
// touches the network.
//
// Order of the handshake: the requester sends only a hash of its key and
// nonce; the approver answers with its key and nonce; only then does the
// requester reveal its own. Neither side can pick its key after seeing the
// other's, so a machine in the middle that substitutes keys matches the
// two codes with one chance in 10,000 per attempt.
#include <openssl/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvanta {

// Context label of the pair-key derivation and associated data of the
// sealing, and the first part of everything hashed; the same on every
// installation. A new protocol version gets a new label, so keys of
// different versions never meet; ES_SURUMU names it in the messages.
inline constexpr std::string_view BAGLAM = "morvanta-eslesme-v2";
inline constexpr int ES_SURUMU = 2;

inline constexpr std::size_t ANAHTAR_UZUNLUGU = 32;  // X25519 keys, pair key, pair secret

// A failure of pairing; its text is shown to the person unchanged.
class EsHatasi : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* HATA_GECERSIZ_ANAHTAR = "Karşı taraftan geçersiz anahtar geldi";
inline constexpr const char* HATA_COZULEMEDI = "Onay yanıtı çözülemedi";
inline constexpr const char* HATA_ESKI_SURUM =
    "Karşı taraf eski sürüm: iki bilgisayarı da aynı sürüme güncelleyin";
inline constexpr const char* HATA_TAAHHUT = "Karşı taraf anahtarını değiştirdi; eşleştirme durduruldu";

// URL-safe base64 (RFC 4648 section 5) without "=" fill: 32 bytes become 43
// characters.
std::string b64(std::string_view bayt);
// Reads such text: blanks around it are ignored, missing "=" fill is added,
// "=" fill that is present is accepted. Absent for any other character, for
// "=" anywhere but at the end and for a length no base64 text can have.
std::optional<std::string> b64_coz(std::string_view metin);
// Whether `metin` is short base64 text of exactly `bayt` bytes.
bool b64_uzunlukta(std::string_view metin, std::size_t bayt);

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

// A fresh 16-byte nonce as base64 text.
std::string nonce_uret();

// The requester's commitment: base64 of SHA-256 over BAGLAM, its device id,
// its public key text and its nonce text.
std::string taahhut(std::string_view kimlik, std::string_view ac, std::string_view nonce);
// Whether `ac` and `nonce` are what `verilen` committed to (constant time).
bool taahhut_tutar(std::string_view verilen, std::string_view kimlik, std::string_view ac, std::string_view nonce);

// Everything both sides saw of one handshake, as sent on the wire.
struct Tutanak {
    std::string isteyen;  // the requester's device id
    std::string onaylayan;  // the approver's device id
    std::string isteyen_ac, isteyen_nonce, onaylayan_ac, onaylayan_nonce;
    // BAGLAM and the fields in this order, joined by "|" (none of them can
    // hold one: ids and base64 texts are checked before they get here).
    std::string metin() const;
};

// Four decimal digits with leading zeros: HMAC-SHA-256 under the pair key
// over "kod|" and the transcript.
std::string dogrulama_kodu(std::string_view sir, const Tutanak& t);

// Proof of knowing the enrolment code, one per direction: an HMAC over the
// transcript under a key drawn from the code (in its typed normal form)
// with the approver's nonce as salt. The code itself never crosses the
// network, and a proof is good for this transcript only.
std::string katilim_kaniti(std::string_view kod, const Tutanak& t, bool isteyenden);
// Proof that the requester holds the pair secret the approver's book has
// for its id: an HMAC over the transcript under that secret.
std::string es_kaniti(std::string_view gizli, const Tutanak& t);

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
