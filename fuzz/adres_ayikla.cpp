// Addresses typed by people, and later sent by strangers.
#include "cekirdek/adres.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    auto sonuc = morvanta::adres::adres_ayikla(metin, 8420);
    if (sonuc) {
        // The canonical form reads back as itself.
        if (morvanta::adres::adres_ayikla(*sonuc, 1) != sonuc) std::abort();
        if (sonuc->find_first_of("/_ \t[]") != std::string::npos) std::abort();
    }
    return 0;
}
