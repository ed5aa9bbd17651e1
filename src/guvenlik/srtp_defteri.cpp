#include "guvenlik/srtp_defteri.h"

#include <algorithm>

namespace morvanta::srtp {

namespace {

// Two keys are compared by their AES master key: a libsrtp cipher that
// starts from the same 16 bytes (another salt, an MKI, another mode) is
// refused too, which costs nothing a real DTLS handshake does.
std::string_view ana_anahtar(std::string_view anahtar) { return anahtar.substr(0, ANA_ANAHTAR); }

}  // namespace

// A key opened here that no packet went out with holds nothing worth keeping.
void Defter::bos_anahtarlari_birak() {
    std::erase_if(kayitlar_, [](const Kayit& k) { return !k.libsrtp && k.akislar.empty(); });
}

std::unique_ptr<Gonderici> Defter::ac(std::string_view ana, std::size_t etiket) {
    for (const auto& k : kayitlar_)
        if (k.libsrtp && k.ana == ana_anahtar(ana)) return nullptr;
    auto k = std::find_if(kayitlar_.begin(), kayitlar_.end(), [&](const Kayit& k) { return !k.libsrtp && k.ana == ana; });
    if (k == kayitlar_.end()) {
        bos_anahtarlari_birak();
        if (kayitlar_.size() >= EN_COK_ANAHTAR) return nullptr;
        auto g = std::make_unique<Gonderici>(ana, etiket);
        kayitlar_.push_back({std::string(ana), false, {}});
        return g;
    }
    return std::make_unique<Gonderici>(ana, etiket, k->akislar);
}

void Defter::kapat(std::string_view ana, const Gonderici& g) {
    for (auto& k : kayitlar_)
        if (!k.libsrtp && k.ana == ana) k.akislar = g.akislar();
}

void Defter::libsrtp_korudu(std::string_view anahtar) {
    const std::string_view a = ana_anahtar(anahtar);
    bos_anahtarlari_birak();
    for (const auto& k : kayitlar_)
        if (k.libsrtp && k.ana == a) return;
    // What is left in a full book stays, so it opens no key here again and
    // one libsrtp used unrecorded never comes here.
    if (kayitlar_.size() < EN_COK_ANAHTAR) kayitlar_.push_back({std::string(a), true, {}});
}

bool Defter::libsrtpye_verilir(std::string_view anahtar) const {
    return std::none_of(kayitlar_.begin(), kayitlar_.end(), [&](const Kayit& k) {
        return !k.libsrtp && !k.akislar.empty() && ana_anahtar(k.ana) == ana_anahtar(anahtar);
    });
}

}  // namespace morvanta::srtp
