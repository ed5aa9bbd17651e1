/*
 * Keeps a bounded table of opened handshakes: opening one stores a fresh key pair and nonce under
 * a random id and hands back only the public half, and taking one out moves the whole record to
 * the caller. Both paths drop lapsed entries under the same lock first, so they count neither
 * against the limits nor as a match.
 */
#include "ag/acilislar.h"

#include "guvenlik/kripto.h"

#include <algorithm>

namespace morvanta {

void Acilislar::temizle_() {
    const double simdi = saat_.monoton();
    std::erase_if(acilislar_, [&](const auto& a) { return simdi - a.second.zaman > OMUR; });
}

std::optional<Acilislar::Yanit> Acilislar::ac(const std::string& ip, const std::string& kimlik,
                                              const std::string& ad, int port, const std::string& taahhut) {
    AnahtarCifti cift = cift_uret();
    Yanit y{kripto::rastgele_kimlik(18), cift.ac, nonce_uret()};
    KilitTut l(kilit_);
    temizle_();
    const auto ipden = std::count_if(acilislar_.begin(), acilislar_.end(),
                                     [&](const auto& a) { return a.second.ip == ip; });
    // With IP_BASINA at 2, a third opening from one address is refused until one of its two is
    // taken out or lapses.
    if (acilislar_.size() >= EN_FAZLA || static_cast<std::size_t>(ipden) >= IP_BASINA) return std::nullopt;
    acilislar_.emplace(y.id, Acilis{ip, kimlik, ad, port, taahhut, std::move(cift), y.nonce, saat_.monoton()});
    return y;
}

std::optional<Acilislar::Acilis> Acilislar::al(const std::string& id, const std::string& ip) {
    KilitTut l(kilit_);
    temizle_();
    auto it = acilislar_.find(id);
    // An id tried from the wrong address leaves the entry in place for its owner.
    if (it == acilislar_.end() || it->second.ip != ip) return std::nullopt;
    Acilis a = std::move(it->second);
    acilislar_.erase(it);
    return a;
}

}  // namespace morvanta
