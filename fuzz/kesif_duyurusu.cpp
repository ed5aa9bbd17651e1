// A discovery datagram from anyone on the network: whatever arrives must
// be refused or taken without a crash, and the live list must stay bounded
// and readable. The listener is not started; the bytes go straight to the
// handling of one received datagram.
#include "ag/kesif.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

using namespace morvanta;

namespace {

struct KesifOrtami {
    ElleSaat saat;
    Kendi kendi{"a1b2c3d4e5f6", "Sinif PC", 8420, "1280x720"};
    std::set<std::string> defter{"b1b2b3b4b5b6"};
    Kesif kesif{kendi, "ABCD-EFGH-JKLM-NPQR",
                KesifDefteri{[this](const std::string& id) { return defter.count(id) > 0; },
                             [](const std::string&, const std::string&, const std::string&, int) {},
                             [](const std::string&, const std::string&) {}},
                saat, [](const std::string&) {}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    static KesifOrtami o;
    const std::string_view bayt(reinterpret_cast<const char*>(veri), boyut);
    // A few senders, so the same machine is also heard from a new address.
    const std::string ip = "10.0.0." + std::to_string(boyut % 4 + 2);
    o.kesif.paket_isle(bayt, ip);
    if (bayt.size() > Kesif::EN_BUYUK_PAKET && o.kesif.paket_isle(bayt, ip)) std::abort();
    for (const auto& c : o.kesif.eslesmemisler()) {
        if (c.ad.empty() || c.ad.size() > 4 * 40 || c.port < 1 || c.port > 65535) std::abort();
        (void)json::api(c.json());
    }
    (void)o.kesif.adresler();
    o.saat.ilerlet(1);  // machines heard earlier age out of the live list
    return 0;
}
