#pragma once
// How the scan names what it finds: the vendor of a hardware address, the
// services a device offers, a readable name out of host and instance names,
// the guessed kind of a device and the name the list shows. Also the two
// texts devices send about themselves: an SSDP answer and a UPnP device
// description.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::tarama {

// Service key, its label and the kind of device it suggests (empty: none).
struct HizmetEtiketi {
    std::string_view anahtar;
    std::string_view etiket;
    std::string_view tur;
};
// In the order the keys are tested.
extern const std::vector<HizmetEtiketi> HIZMET_ETIKETLERI;
// Names that say nothing about which device it is (lower case).
extern const std::set<std::string, std::less<>> KISIR_ADLAR;

// The vendor of a MAC address (any case, ':' or '-'), or empty text.
std::string uretici(std::string_view mac);

// Every service key of the label table that occurs in `ad`, table order.
std::vector<std::string> hizmet_anahtarlari(std::string_view ad);
// The labels of `anahtarlar` in their order, each once; unknown keys skipped.
std::vector<std::string> hizmet_adlari(const std::vector<std::string>& anahtarlar);

// A readable device name out of a host, instance or service name; may be
// empty (a random identifier is no name). At most 40 characters.
std::string ad_temizle(std::string_view ad);

// The name shown in the list for a device with this name, kind and maker.
std::string gorunen_ad(std::string_view ad, std::string_view tur, std::string_view uretici);

// What a device is likely to be: "tv", "telefon", "yazici", "yonlendirici"
// or "bilinmiyor".
std::string tur_tahmini(const std::vector<std::string>& hizmetler, const std::vector<std::string>& st,
                        std::string_view ad, std::string_view model, std::string_view uretici);

// What one SSDP answer says about its sender.
struct SsdpYaniti {
    std::set<std::string> st;
    std::string konum;     // LOCATION: the description address
    std::string sunucu;    // SERVER
};
inline constexpr std::size_t SSDP_ST_SINIRI = 16;       // search targets kept per device
inline constexpr std::size_t SSDP_DEGER_SINIRI = 256;   // characters of one header value
// Adds the headers of one answer to `y` (search targets are added,
// LOCATION and SERVER taken only the first time).
void ssdp_yanitini_oku(std::string_view metin, SsdpYaniti& y);
// The value of the first SERVER header line of an SSDP datagram, if any.
std::optional<std::string> ssdp_sunucusu(std::string_view metin);

// `ad`, `uretici`, `model` and `tur` of a UPnP device description (each
// trimmed, entities resolved, at most 60 characters; missing: empty).
std::map<std::string, std::string> tanim_oku(std::string_view belge);

// True when the description address may be fetched for a device at `ip`:
// plain http:// to that very address (any port), nothing else.
bool tanim_adresi_uygun(std::string_view adres, std::string_view ip);
// The description address without its query and fragment: a LOCATION is
// the device's word, and a query is where a forged one would carry a
// command ("?action=factory_reset").
std::string sorgusuz(std::string_view adres);

}  // namespace morvanta::tarama
