// A PIN against a stored record. The input is "pin\nrecord"; records asking
// for more than a couple of thousand rounds are skipped so each run stays
// short. Only the PIN of the record below may pass, and whatever PIN comes
// in must verify against a record made from it, unless it holds a NUL byte:
// those never verify.
#include "guvenlik/guvenlik.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace g = morvanta::guvenlik;

namespace {

constexpr std::string_view PIN = "482913";
constexpr std::uint64_t EN_COK_TUR = 2000;

// The round count field, read the lenient way; anything that is not plain
// digits is refused by pin_dogrula before it derives anything.
bool cok_tur(std::string_view kayit) {
    const std::size_t a = kayit.find('$');
    if (a == std::string_view::npos) return false;
    const std::size_t b = kayit.find('$', a + 1);
    const std::string_view alan = kayit.substr(a + 1, b == std::string_view::npos ? b : b - a - 1);
    std::uint64_t n = 0;
    for (char c : alan) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > EN_COK_TUR) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    const std::string_view girdi(reinterpret_cast<const char*>(veri), boyut);
    const std::size_t ayrac = girdi.find('\n');
    const std::string_view pin = girdi.substr(0, ayrac);
    const std::string_view kayit = ayrac == std::string_view::npos ? std::string_view{} : girdi.substr(ayrac + 1);

    if (!cok_tur(kayit) && g::pin_dogrula(pin, kayit) && pin != PIN) std::abort();

    const bool nul = pin.find('\0') != std::string_view::npos;
    if (pin.size() <= 64 && g::pin_dogrula(pin, g::pin_ozetle(pin, "fuzz-tuz", 1)) == nul) std::abort();
    return 0;
}
