// A datagram from anyone on the network as the listener gets it: the DNS
// parser must stay inside the message, and what it gives must stay small.
// The same bytes also go through the listener's handling of one datagram.
#include "tarama/adlar.h"
#include "tarama/dinleyici.h"
#include "tarama/dns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace morvanta;
using namespace morvanta::tarama;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    static ElleSaat saat;
    static Dinleyici dinleyici([] { return std::string("10.0.0.1"); }, saat, [](const std::string&) {},
                               DinlemeAyari{{}, 2.0});
    const std::string_view bayt(reinterpret_cast<const char*>(veri), boyut);
    const auto kayitlar = dns_kayitlari(bayt);
    if (kayitlar.size() > KAYIT_SINIRI) std::abort();
    for (const auto& k : kayitlar) {
        if (k.sahip.size() > AD_EN_UZUN || k.deger.size() > 3 * boyut + AD_EN_UZUN) std::abort();
        if (ad_temizle(k.sahip).size() > 4 * 40) std::abort();
    }
    if (boyut >= 2) (void)ad_coz(bayt, static_cast<unsigned char>(veri[0]) % boyut);
    const std::string ip = "10.0.0." + std::to_string(boyut % 200 + 2);
    dinleyici.isle(bayt, ip, boyut % 5 == 0);
    for (const auto& [ip_, d] : dinleyici.duyulanlar())
        if (d.ad.size() > 4 * 40 || d.hizmetler.size() > HIZMET_ETIKETLERI.size()) std::abort();
    saat.ilerlet(1);
    return 0;
}
