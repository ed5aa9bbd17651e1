// What the other side of a pairing handshake sends: its public key text and,
// once approved, the sealed approval. Every input is tried as both: opened
// under a fixed pair key (and the opened text read as the approval's JSON),
// read as base64, and agreed with as the other side's public key. Failures
// must be the pairing error and nothing else.
#include "ag/el_sikisma.h"
#include "cekirdek/json.h"
#include "cekirdek/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace morvanta;

namespace {

// Bytes 0, 1, ..., 31; the seeds are sealed under the same key.
std::string sabit_anahtar(unsigned char ilk) {
    std::string s(ANAHTAR_UZUNLUGU, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(ilk + i);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    static const std::string sir = sabit_anahtar(0);
    static const OzelAnahtar ozel = OzelAnahtar::hamdan(sabit_anahtar(0x40));
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);

    try {
        const std::string acik = coz(sir, metin);
        if (!utf8_gecerli(acik)) std::abort();
        if (const auto onay = json::oku(acik); onay && onay->is_object()) {
            (void)json::metin(*onay, "id");
            (void)json::metin(*onay, "ad");
            (void)json::metin(*onay, "gizli");
            (void)json::api(*onay);
        }
    } catch (const EsHatasi& e) {
        if (std::string_view(e.what()) != HATA_COZULEMEDI) std::abort();
    }

    // Whatever base64 reads must read back the same after writing it again.
    if (const auto ham = b64_coz(metin)) {
        const auto geri = b64_coz(b64(*ham));
        if (!geri || *geri != *ham) std::abort();
    }

    try {
        if (ortak_sir(ozel, metin).size() != ANAHTAR_UZUNLUGU) std::abort();
    } catch (const EsHatasi& e) {
        if (std::string_view(e.what()) != HATA_GECERSIZ_ANAHTAR) std::abort();
    }
    return 0;
}
