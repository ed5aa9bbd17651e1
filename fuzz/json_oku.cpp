// Reads stranger's text; whatever is read must survive every writer and read
// back equal from the api form.
#include "cekirdek/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using morvanta::Json;
namespace json = morvanta::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    const auto deger = json::oku(metin);
    if (!deger) return 0;

    const std::string api = json::api(*deger);
    const std::string sayfa = json::sayfa(*deger);
    const std::string ayar = json::ayar(*deger);
    const std::string satir = json::satir(*deger);
    const std::string kanonik = json::kanonik(*deger);

    const auto geri = json::oku(api);
    if (!geri || *geri != *deger) std::abort();
    if (sayfa.find('<') != std::string::npos) std::abort();
    for (char c : api) {
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    }
    // The other forms read back too; kanonik only up to member order.
    for (const std::string* yazi : {&sayfa, &ayar, &satir}) {
        const auto okunan = json::oku(*yazi);
        if (!okunan || *okunan != *deger) std::abort();
    }
    const auto kanonik_geri = json::oku(kanonik);
    if (!kanonik_geri || json::kanonik(*kanonik_geri) != kanonik) std::abort();
    return 0;
}
