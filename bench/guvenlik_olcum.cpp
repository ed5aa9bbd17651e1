// What a sign-in costs the server: one PIN check at the stored round count,
// one token check, and one request signature check when the receiver knows
// one secret or has to try fifty before the right one.
#include "cekirdek/saat.h"
#include "guvenlik/guvenlik.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace g = morvanta::guvenlik;

namespace {

const morvanta::ElleSaat& saat() {
    static const morvanta::ElleSaat s(1734567890.0);
    return s;
}

void PinDogrula(benchmark::State& durum) {
    const std::string kayit = g::pin_ozetle("482913");
    for (auto _ : durum) benchmark::DoNotOptimize(g::pin_dogrula("482913", kayit));
}
BENCHMARK(PinDogrula)->Unit(benchmark::kMillisecond);

void JetonGecerli(benchmark::State& durum) {
    const std::string anahtar = g::anahtar_uret();
    const std::string jeton = g::bilet_uret(anahtar, "akis", saat());
    for (auto _ : durum) benchmark::DoNotOptimize(g::jeton_gecerli(anahtar, "akis", jeton, saat()));
}
BENCHMARK(JetonGecerli)->Unit(benchmark::kMicrosecond);

// The receiver tries every accepted secret in turn; the one that signed is last.
void IstekDogrula(benchmark::State& durum) {
    std::vector<std::string> anahtarlar;
    for (int i = 0; i < durum.range(0); ++i) anahtarlar.push_back(g::anahtar_uret());
    const g::IstekHedefi yol{"POST", "/api/oda/katil", "pc-alici"};
    const std::string govde = R"({"ad":"Salon","cozunurluk":"1920x1080","fps":30})";
    const std::string baslik = g::istek_imzala(anahtarlar.back(), yol, govde, saat());
    for (auto _ : durum) {
        bool kabul = false;
        for (const auto& a : anahtarlar) {
            if (g::istek_dogrula(a, yol, govde, baslik, saat())) {
                kabul = true;
                break;
            }
        }
        benchmark::DoNotOptimize(kabul);
    }
}
BENCHMARK(IstekDogrula)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
