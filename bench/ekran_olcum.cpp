// What one capture of a 1920x1080 screen costs: the fast back end (XShm,
// after a small change so that it really copies) and the compatible one
// (a full copy every call, with and without shared memory). The screen is a
// private Xvfb, so nothing is drawn on a real desktop. Wall time: the
// server's share of the copy happens in another process.
#include "platform/ekran.h"

#include <benchmark/benchmark.h>

#include "../tests/x_ortami.h"

#include <memory>

namespace {

using morvanta::test::XOrtami;
using morvanta::test::XSecenekleri;

// One server at a time, kept between the runs of the same case.
XOrtami* ortam(bool shm) {
    static std::unique_ptr<XOrtami> o;
    static bool o_shm = true;
    if (o && o_shm == shm) return o.get();
    o.reset();
    XSecenekleri s;
    s.pencere_yoneticisi = false;
    s.shm = shm;
    try {
        o = std::make_unique<XOrtami>(s);
        o_shm = shm;
        o->kok_boya(0, 0, 1920, 1080, 0x335577);
    } catch (const std::exception&) {
        o.reset();
    }
    return o.get();
}

constexpr std::int64_t KARE_BAYT = 1920LL * 1080 * 4;

void EkranHizliYakala(benchmark::State& durum) {
    XOrtami* x = ortam(true);
    if (!x) {
        durum.SkipWithError("ekran yok");
        return;
    }
    auto arka = morvanta::platform::hizli_arka_ac(1);
    arka->al();  // the first frame, grabbed at construction
    unsigned long renk = 0;
    for (auto _ : durum) {
        durum.PauseTiming();
        x->kok_boya(100, 100, 16, 16, ++renk & 0xffffff);
        durum.ResumeTiming();
        morvanta::platform::KareP k;
        for (int i = 0; !k && i < 100000; ++i) k = arka->al();  // the damage event is on its way
        if (!k) {
            durum.SkipWithError("degisiklik gelmedi");
            break;
        }
        benchmark::DoNotOptimize(k);
    }
    durum.SetBytesProcessed(durum.iterations() * KARE_BAYT);
}
BENCHMARK(EkranHizliYakala)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1: the server has MIT-SHM; 0: it has not (XGetImage).
void EkranUyumluYakala(benchmark::State& durum) {
    if (!ortam(durum.range(0) != 0)) {
        durum.SkipWithError("ekran yok");
        return;
    }
    auto arka = morvanta::platform::uyumlu_arka_ac(1);
    durum.SetLabel(arka->ad());
    for (auto _ : durum) benchmark::DoNotOptimize(arka->al());
    durum.SetBytesProcessed(durum.iterations() * KARE_BAYT);
}
BENCHMARK(EkranUyumluYakala)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
