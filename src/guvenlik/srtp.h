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

// The session keys of one master key and the rollover counters of the
// streams sent with it. Not thread-safe: its callers take turns.
class Gonderici {
public:
    // `ana`: the 16-byte master key followed by the 14-byte master salt, as
    // DTLS exports them; `etiket`: 10 (HMAC-SHA1-80) or 4 (HMAC-SHA1-32).
    // Throws std::invalid_argument on other sizes, std::runtime_error when
    // OpenSSL cannot set up AES-128-CTR or HMAC-SHA1.
    Gonderici(std::string_view ana, std::size_t etiket);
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

private:
    struct Akis {
        std::uint32_t ssrc;
        std::uint64_t indeks;  // the highest sent: rollover counter and sequence number
    };
    struct Openssl;

    std::unique_ptr<Openssl> o_;
    std::uint8_t tuz_[ANA_TUZ];
    std::size_t etiket_;
    std::vector<Akis> akislar_;
};

}  // namespace morvanta::srtp
