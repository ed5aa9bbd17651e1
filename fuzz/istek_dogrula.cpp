// A stranger's signed request. The input is "header\ntarget\nbody": up to
// the first newline the signature header, up to the second the request
// target, the rest the body, sent as a POST to ALICI. Only the request
// signed below may pass.
#include "cekirdek/saat.h"
#include "guvenlik/guvenlik.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace g = morvanta::guvenlik;

namespace {

constexpr std::string_view ANAHTAR = "ABCD-EFGH-JKLM-NPQR";
constexpr std::string_view YOL = "/api/ayar";
constexpr std::string_view GOVDE = R"({"fps":30})";
constexpr std::string_view ALICI = "abcdef012345";

std::string_view satir_al(std::string_view& kalan) {
    const std::size_t son = kalan.find('\n');
    if (son == std::string_view::npos) {
        const std::string_view s = kalan;
        kalan = {};
        return s;
    }
    const std::string_view s = kalan.substr(0, son);
    kalan.remove_prefix(son + 1);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    static const morvanta::ElleSaat saat(1734567890.0);

    std::string_view kalan(reinterpret_cast<const char*>(veri), boyut);
    const std::string_view baslik = satir_al(kalan);
    const std::string_view yol = satir_al(kalan);
    const std::string_view govde = kalan;

    if (g::istek_dogrula(ANAHTAR, {"POST", yol, ALICI}, govde, baslik, saat)) {
        if (yol != YOL || govde != GOVDE) std::abort();
    }
    return 0;
}
