#pragma once
// Which side of one SRTP encoder protected RTP with each master key, and how
// far each stream protected here got with it. srtpenc (libsrtp) and this
// program's sender each keep their own packet indices and cannot read the
// other's, so a key that has carried packets on one side never moves to the
// other, and a sender rebuilt with a key goes on from the indices of the
// last one: either way a key stream is never used twice.
#include "guvenlik/srtp.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::srtp {

// Not thread-safe: its owner guards it with the lock its sender is under.
class Defter {
public:
    // Keys remembered per encoder; one DTLS handshake gives it one.
    static constexpr std::size_t EN_COK_ANAHTAR = 8;

    // A sender for `ana` (master key and salt) that goes on from where the
    // last sender with it stopped. nullptr, leaving the key to libsrtp, when
    // libsrtp has already protected packets with that master key, or when
    // the book already holds EN_COK_ANAHTAR other keys. Throws as Gonderici.
    std::unique_ptr<Gonderici> ac(std::string_view ana, std::size_t etiket);

    // Keeps how far `g`, made by ac(ana, ...), got. Call before dropping it.
    void kapat(std::string_view ana, const Gonderici& g);

    // libsrtp protected a packet with `anahtar` (srtpenc's key, any size).
    // Call only while no sender made here is in use.
    void libsrtp_korudu(std::string_view anahtar);

    // Whether libsrtp may protect with `anahtar`: not when a sender here has
    // protected a packet with the same master key.
    bool libsrtpye_verilir(std::string_view anahtar) const;

    std::size_t anahtar_sayisi() const { return kayitlar_.size(); }

private:
    struct Kayit {
        std::string ana;  // here: key and salt; libsrtp's: the 16-byte master key alone
        bool libsrtp;
        std::vector<Gonderici::Akis> akislar;
    };
    void bos_anahtarlari_birak();

    std::vector<Kayit> kayitlar_;
};

}  // namespace morvanta::srtp
