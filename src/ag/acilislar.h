#pragma once
// The approver's side of a pairing handshake between the requester's
// commitment and its reveal: this side's fresh key pair and nonce, kept
// until the requester shows the key it committed to. Only a revealed
// handshake becomes an approval request with a code. Any thread may call.
#include "ag/el_sikisma.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <map>
#include <optional>
#include <string>

namespace morvanta {

class Acilislar {
public:
    // An unrevealed commitment holds its place this long, and an address
    // holds at most IP_BASINA of them: whoever walks away after seeing this
    // side's key (to try another commitment) is slowed to a crawl.
    static constexpr double OMUR = 60.0;
    static constexpr std::size_t EN_FAZLA = 32;
    static constexpr std::size_t IP_BASINA = 2;

    struct Acilis {
        std::string ip, kimlik, ad;  // the requester as it introduced itself
        int port = 0;
        std::string taahhut;
        AnahtarCifti cift;  // this side's
        std::string nonce;  // this side's
        double zaman = 0;   // monotonic
    };
    struct Yanit {
        std::string id, ac, nonce;
    };

    explicit Acilislar(const Saat& saat = sistem_saati()) : saat_(saat) {}
    Acilislar(const Acilislar&) = delete;
    Acilislar& operator=(const Acilislar&) = delete;

    // A new handshake for a commitment; absent when the address or the
    // table holds all it may.
    std::optional<Yanit> ac(const std::string& ip, const std::string& kimlik, const std::string& ad, int port,
                            const std::string& taahhut) EXCLUDES(kilit_);
    // Takes the handshake out (a reveal is heard once); absent when it is
    // unknown, lapsed or was opened from another address.
    std::optional<Acilis> al(const std::string& id, const std::string& ip) EXCLUDES(kilit_);

private:
    void temizle_() REQUIRES(kilit_);

    const Saat& saat_;
    Kilit kilit_;
    std::map<std::string, Acilis> acilislar_ GUARDED_BY(kilit_);
};

}  // namespace morvanta
