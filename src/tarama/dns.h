#pragma once
// DNS messages as mDNS and LLMNR carry them: the few records that name a
// device (address, services, host names, TXT friendly name and model), and
// the one question the scan asks. Every byte comes from a stranger: names,
// pointers and lengths are bounded and nothing is read outside the message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::tarama {

inline constexpr int AD_ADIM_SINIRI = 40;          // labels and pointers per name
inline constexpr std::size_t AD_EN_UZUN = 255;      // bytes of a decoded name
inline constexpr std::size_t KAYIT_SINIRI = 512;    // records taken from one message

// One record: kind ("A", "PTR", "SRV", "TXT-ad", "TXT-model"), owner, value.
struct DnsKaydi {
    std::string tur;
    std::string sahip;
    std::string deger;
    bool operator==(const DnsKaydi&) const = default;
};

struct CozulenAd {
    std::string ad;        // labels joined by dots
    std::size_t son = 0;   // offset just after the name where it was written
};

// The name at `konum`, following compression pointers for at most 40 steps.
// Where the message runs out (a pointer past its end, half a pointer, a label
// cut short) the name is the labels read so far, and `son` is just after the
// first pointer followed, or the end of the message if none was. Absent when
// a label length is not one (64..191) or the name grows beyond 255 bytes.
std::optional<CozulenAd> ad_coz(std::string_view mesaj, std::size_t konum);

// The records of a message (questions skipped, flags ignored). Parsing ends
// at the first read past the end; what was found before is kept.
std::vector<DnsKaydi> dns_kayitlari(std::string_view mesaj);

// One mDNS PTR question for `ad` (id 0, no flags); `tekil_yanit` sets the
// unicast-response bit of the class.
std::string mdns_soru(std::string_view ad, bool tekil_yanit = true);

}  // namespace morvanta::tarama
