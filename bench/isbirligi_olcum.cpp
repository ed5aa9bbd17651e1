// What a burst costs the collaboration stores: one small upload while the
// store's folder holds 0, 1,000 or 9,000 files left by an earlier run (the
// sweep runs before every upload), and, after 32,000 chat posts of 2,000
// emoji each across 64 rooms, what the chat keeps and what one poll builds.
#include "cekirdek/json.h"
#include "cekirdek/saat.h"
#include "isbirligi/dosyalar.h"
#include "isbirligi/sohbet.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace morvanta;
namespace fs = std::filesystem;

namespace {

fs::path gecici_dizin() {
    char sablon[] = "/tmp/morvanta-olcum-XXXXXX";
    return ::mkdtemp(sablon);
}

long long yerlesik_kib() {
    std::ifstream g("/proc/self/status");
    for (std::string satir; std::getline(g, satir);)
        if (satir.rfind("VmRSS:", 0) == 0) return std::atoll(satir.c_str() + 6);
    return -1;
}

// The leftovers are young, so the sweep has to look at each of them every
// time and keeps them all.
void DosyaYuklemeArtiklarla(benchmark::State& durum) {
    const fs::path kok = gecici_dizin();
    fs::create_directories(kok / "dosyalar");
    for (int i = 0; i < durum.range(0); ++i) {
        const int fd = ::open((kok / "dosyalar" / ("artik" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600);
        ::close(fd);
    }
    const ElleSaat saat(sistem_saati().duvar());
    isbirligi::Dosyalar d(kok / "dosyalar", saat, [](const std::string&) {}, kok / "indirme");
    for (auto _ : durum) {
        auto k = d.kaydet("not.txt", "kucuk bir dosya").first;
        benchmark::DoNotOptimize(k);
        d.sil(k->id);
    }
    fs::remove_all(kok);
}
BENCHMARK(DosyaYuklemeArtiklarla)->Arg(0)->Arg(1000)->Arg(9000)->Unit(benchmark::kMillisecond);

void SohbetSeldenSonraYoklama(benchmark::State& durum) {
    const ElleSaat saat;
    isbirligi::Sohbet s(saat, [](const std::string&) {});
    std::string emoji;
    for (int i = 0; i < 2000; ++i) emoji += "\U0001F600";
    const long long once = yerlesik_kib();
    for (int i = 0; i < 32000; ++i) s.ekle("x", emoji, "oda" + std::to_string(i % 64));
    durum.counters["tutulan_MiB"] = static_cast<double>(s.bayt()) / (1 << 20);
    durum.counters["bellek_artisi_MiB"] = static_cast<double>(yerlesik_kib() - once) / 1024;
    std::size_t cevap = 0;
    for (auto _ : durum) {
        const auto y = s.bekle("oda0", 0, 0);
        cevap = json::api(Json{{"surum", y.surum}, {"mesajlar", y.mesajlar}, {"daha", y.daha}}).size();
        benchmark::DoNotOptimize(cevap);
    }
    durum.counters["cevap_KiB"] = static_cast<double>(cevap) / 1024;
}
BENCHMARK(SohbetSeldenSonraYoklama)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
