#pragma once
// The sending half of SRTP (RFC 3711) with AES-128 in counter mode and
// HMAC-SHA1, on OpenSSL EVP: the protection every WebRTC viewer's packets
// get. Its keys are set up once, so a packet costs one cipher pass and one
// MAC, and nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace morvanta::srtp {

constexpr std::size_t ANA_ANAHTAR = 16, ANA_TUZ = 14;  // the master key, then the master salt
constexpr std::size_t EN_UZUN_ETIKET = 10;
constexpr std::size_t AES_ANAHTARI = 16, HMAC_ANAHTARI = 20;
constexpr std::size_t EN_COK_AKIS = 16;  // the streams one sender follows; it carries one or two

// AES in counter mode (RFC 3711 4.1.1): `n` bytes of key stream under the
// 16-byte `anahtar`, from the 16-byte counter block `iv`. False when
// OpenSSL fails.
bool anahtar_akisi(const std::uint8_t* anahtar, const std::uint8_t* iv, std::uint8_t* cikis, std::size_t n);

// The session keys of one master key, with a key derivation rate of zero
// (RFC 3711 4.3): AES-CM under the master key, from the master salt with
// the label in its eighth byte.
struct OturumAnahtarlari {
    std::uint8_t sifre[AES_ANAHTARI];
    std::uint8_t dogrulama[HMAC_ANAHTARI];
    std::uint8_t tuz[ANA_TUZ];
    ~OturumAnahtarlari();
};
// `ana`: the master key followed by the master salt. False on another
// size or when OpenSSL fails.
bool turet(std::string_view ana, OturumAnahtarlari& cikis);

// The session keys of one master key and the rollover counters of the
// streams sent with it. Not thread-safe: its callers take turns.
class Gonderici {
public:
    struct Akis {
        std::uint32_t ssrc;
        std::uint64_t indeks;  // the highest sent: rollover counter and sequence number
    };

    // `ana`: the 16-byte master key followed by the 14-byte master salt, as
    // DTLS exports them; `etiket`: 10 (HMAC-SHA1-80) or 4 (HMAC-SHA1-32).
    // Throws std::invalid_argument on other sizes, std::runtime_error when
    // OpenSSL cannot set up AES-128-CTR or HMAC-SHA1. `onceki`: how far the
    // streams an earlier sender with this master key sent got; each goes on
    // after its index.
    Gonderici(std::string_view ana, std::size_t etiket, std::vector<Akis> onceki = {});
    ~Gonderici();
    Gonderici(const Gonderici&) = delete;
    Gonderici& operator=(const Gonderici&) = delete;

    // Writes the protected form of one RTP packet (`boy` + etiket() bytes)
    // to `cikis`, which must hold that many and may not overlap `rtp`.
    // Returns the bytes written, or 0 (what is in `cikis` then means
    // nothing) for what is not an RTP packet, a packet whose sequence number
    // does not come after the last one sent on its stream (SRTP never sends
    // an index twice), and a 17th stream.
    std::size_t koru(const std::uint8_t* rtp, std::size_t boy, std::uint8_t* cikis);
    std::size_t etiket() const { return etiket_; }
    const std::vector<Akis>& akislar() const { return akislar_; }

private:
    struct Openssl;

    std::unique_ptr<Openssl> o_;
    std::uint8_t tuz_[ANA_TUZ];
    std::size_t etiket_;
    std::vector<Akis> akislar_;
};

}  // namespace morvanta::srtp
