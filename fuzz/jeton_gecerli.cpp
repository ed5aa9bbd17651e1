// A stranger's token, checked against one key and one purpose. Without the
// key nobody can sign, so the only token that may pass is the one issued
// below. The same bytes also go through the room code check, which reads
// stranger's text too.
#include "cekirdek/saat.h"
#include "guvenlik/guvenlik.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace g = morvanta::guvenlik;

namespace {

constexpr std::string_view ANAHTAR = "ABCD-EFGH-JKLM-NPQR";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    static const morvanta::ElleSaat saat(1734567890.0);
    static const std::string gecerli = g::bilet_uret(ANAHTAR, "akis", saat);

    const std::string_view jeton(reinterpret_cast<const char*>(veri), boyut);
    if (g::jeton_gecerli(ANAHTAR, "akis", jeton, saat) && jeton != gecerli) std::abort();
    if (g::jeton_gecerli(ANAHTAR, "anlik", jeton, saat)) std::abort();

    static const std::string bu_saat = g::oda_kodu(ANAHTAR, saat);
    static const std::string onceki = g::oda_kodu(ANAHTAR, morvanta::ElleSaat(1734567890.0 - 3600));
    if (g::oda_kodu_gecerli(ANAHTAR, jeton, saat)) {
        const std::string_view bosluk = " \t\n\r\f\v";
        std::string_view kod = jeton;
        kod.remove_prefix(std::min(kod.size(), kod.find_first_not_of(bosluk)));
        kod = kod.substr(0, kod.find_last_not_of(bosluk) + 1);
        if (kod != bu_saat && kod != onceki) std::abort();
    }
    return 0;
}
