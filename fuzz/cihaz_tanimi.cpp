// What a device writes about itself: a UPnP description document and an
// SSDP answer. Either may be anything; the readers take what fits their
// bounds and never fail.
#include "tarama/adlar.h"
#include "cekirdek/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace morvanta;
using namespace morvanta::tarama;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    const auto t = tanim_oku(metin);
    if (t.size() != 4) std::abort();
    for (const auto& [anahtar, deger] : t)
        if (!utf8_gecerli(deger) || deger.size() > 4 * 60) std::abort();
    SsdpYaniti y;
    ssdp_yanitini_oku(metin, y);
    ssdp_yanitini_oku(metin, y);
    if (y.st.size() > SSDP_ST_SINIRI || y.konum.size() > 4 * SSDP_DEGER_SINIRI) std::abort();
    (void)tanim_adresi_uygun(y.konum, "192.168.1.23");
    (void)ssdp_sunucusu(metin);
    (void)gorunen_ad(t.at("ad"), tur_tahmini({}, {y.st.begin(), y.st.end()}, t.at("ad"), t.at("model"), t.at("uretici")),
                     t.at("uretici"));
    return 0;
}
