// The frame path on a desktop-like 1920 × 1080 picture going out at 1280 wide,
// quality 70: each step on its own, and the whole loop per published frame
// against the encoding of its output alone (the `oran` counter; aim: ≤ 2).
#include "medya/imlec.h"
#include "medya/jpeg.h"
#include "medya/olcek.h"
#include "medya/yakalayici.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

using namespace morvanta;
using platform::Kare;
using platform::KareP;

namespace {

constexpr int KALITE = 70;

void dikdortgen(Kare& k, int x0, int y0, int en, int boy, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = std::max(0, y0); y < std::min(k.boy, y0 + boy); ++y)
        for (int x = std::max(0, x0); x < std::min(k.en, x0 + en); ++x) {
            std::uint8_t* p = k.satir(y) + x * 4;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
}

// A desktop: a smooth background, a few windows with title bars and lines of
// small glyph-like marks, one photo-like area. Not a flat colour.
KareP masaustu(int en, int boy, unsigned tohum = 1) {
    auto k = std::make_shared<Kare>(en, boy);
    for (int y = 0; y < boy; ++y)
        for (int x = 0; x < en; ++x) {
            std::uint8_t* p = k->satir(y) + x * 4;
            p[0] = static_cast<std::uint8_t>(120 + 80 * y / boy);
            p[1] = static_cast<std::uint8_t>(60 + 40 * x / en);
            p[2] = static_cast<std::uint8_t>(30 + 20 * (x + y) / (en + boy));
            p[3] = 255;
        }
    std::mt19937 r(tohum);
    const double o = en / 1920.0;
    struct Pencere {
        double x, y, en, boy;
    };
    for (auto p : {Pencere{0.03, 0.05, 0.45, 0.80}, Pencere{0.40, 0.12, 0.55, 0.70}, Pencere{0.10, 0.60, 0.35, 0.35}}) {
        const int x0 = static_cast<int>(p.x * en), y0 = static_cast<int>(p.y * boy);
        const int pe = static_cast<int>(p.en * en), pb = static_cast<int>(p.boy * boy);
        dikdortgen(*k, x0, y0, pe, pb, 250, 250, 248);
        dikdortgen(*k, x0, y0, pe, static_cast<int>(30 * o), 45, 60, 90);
        const int satir = static_cast<int>(18 * o), harf = static_cast<int>(7 * o);
        for (int y = y0 + static_cast<int>(44 * o); y + satir < y0 + pb; y += satir) {
            int x = x0 + static_cast<int>(12 * o);
            const int son = x0 + pe - static_cast<int>(12 * o) - static_cast<int>(r() % (pe / 3 + 1));
            while (x + harf < son) {
                const int kelime = 2 + static_cast<int>(r() % 9);
                for (int h = 0; h < kelime && x + harf < son; ++h, x += harf) {
                    const unsigned desen = r();
                    for (int gy = 0; gy < 9; ++gy)
                        for (int gx = 0; gx < 5; ++gx)
                            if (desen >> ((gy * 5 + gx) % 31) & 1)
                                dikdortgen(*k, x + static_cast<int>(gx * o), y + static_cast<int>(gy * o),
                                           std::max(1, static_cast<int>(o)), std::max(1, static_cast<int>(o)), 30, 30,
                                           35);
                }
                x += harf;
            }
        }
    }
    // A photo-like area with soft noise.
    const int fx = static_cast<int>(0.62 * en), fy = static_cast<int>(0.55 * boy);
    for (int y = fy; y < std::min(boy, fy + static_cast<int>(0.3 * boy)); ++y)
        for (int x = fx; x < std::min(en, fx + static_cast<int>(0.3 * en)); ++x) {
            std::uint8_t* p = k->satir(y) + x * 4;
            const int n = static_cast<int>(r() % 24);
            p[0] = static_cast<std::uint8_t>(40 + (x - fx) % 160 + n);
            p[1] = static_cast<std::uint8_t>(90 + (y - fy) % 120 + n);
            p[2] = static_cast<std::uint8_t>(150 + n);
        }
    return k;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double bu_is_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of this process's thread named `ad`, from the kernel's count.
double is_cpu_ms(const std::string& ad) {
    for (const auto& g : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string s;
        std::ifstream(g.path() / "comm") >> s;
        if (s != ad) continue;
        long long ns = 0;
        std::ifstream(g.path() / "schedstat") >> ns;
        return static_cast<double>(ns) / 1e6;
    }
    return 0;
}

// Median wall and CPU time of n encodings of one frame, in milliseconds.
std::pair<double, double> kodlama_ms(const Kare& k, int n = 31) {
    medya::JpegKodlayici kodlayici;
    std::vector<double> duvar, cpu;
    for (int i = 0; i < n; ++i) {
        const auto t = std::chrono::steady_clock::now();
        const double c = bu_is_cpu_ms();
        benchmark::DoNotOptimize(kodlayici.kodla(k, KALITE));
        cpu.push_back(bu_is_cpu_ms() - c);
        duvar.push_back(ms(std::chrono::steady_clock::now() - t));
    }
    std::nth_element(duvar.begin(), duvar.begin() + n / 2, duvar.end());
    std::nth_element(cpu.begin(), cpu.begin() + n / 2, cpu.end());
    return {duvar[n / 2], cpu[n / 2]};
}

void olcekle(benchmark::State& durum, int en, int boy, int hedef) {
    const KareP kare = masaustu(en, boy);
    medya::KareHavuzu havuz;
    medya::Olcekleyici olcekleyici(&havuz);
    for (auto _ : durum) benchmark::DoNotOptimize(olcekleyici.olcekle(kare, hedef));
}

void olcekle_kodla(benchmark::State& durum, int en, int boy, int hedef) {
    const KareP kare = masaustu(en, boy);
    medya::KareHavuzu havuz;
    medya::Olcekleyici olcekleyici(&havuz);
    medya::JpegKodlayici kodlayici;
    std::size_t bayt = 0;
    for (auto _ : durum) bayt = kodlayici.kodla(*olcekleyici.olcekle(kare, hedef), KALITE).size();
    durum.counters["jpeg_kB"] = static_cast<double>(bayt) / 1024;
}

void BM_Olcek_1920x1080_1280(benchmark::State& d) { olcekle(d, 1920, 1080, 1280); }
void BM_Olcek_3840x2160_1920(benchmark::State& d) { olcekle(d, 3840, 2160, 1920); }
void BM_Olcek_2560x1440_1280(benchmark::State& d) { olcekle(d, 2560, 1440, 1280); }

// Copying the clean frame and drawing the cursor on it: what the loop pays
// when the JPEG is not scaled, and what ham_kare pays once per frame.
void BM_Imlec_KopyalaCiz_1920x1080(benchmark::State& durum) {
    const KareP kare = masaustu(1920, 1080);
    medya::KareHavuzu havuz;
    for (auto _ : durum) {
        auto kopya = havuz.al(kare->en, kare->boy);
        std::memcpy(kopya->piksel.data(), kare->piksel.data(), kare->piksel.size());
        medya::imlec_ciz(*kopya, 700, 400);
        benchmark::DoNotOptimize(kopya->piksel.data());
    }
}

void BM_Kodla_1280x720(benchmark::State& durum) {
    const KareP kare = medya::olcekle(masaustu(1920, 1080), 1280);
    medya::JpegKodlayici kodlayici;
    std::size_t bayt = 0;
    for (auto _ : durum) bayt = kodlayici.kodla(*kare, KALITE).size();
    durum.counters["jpeg_kB"] = static_cast<double>(bayt) / 1024;
}

void BM_Kodla_1920x1080_DogrudanBGRX(benchmark::State& durum) {
    const KareP kare = masaustu(1920, 1080);
    medya::JpegKodlayici kodlayici;
    for (auto _ : durum) benchmark::DoNotOptimize(kodlayici.kodla(*kare, KALITE));
}

void BM_OlcekKodla_3840x2160_1920(benchmark::State& d) { olcekle_kodla(d, 3840, 2160, 1920); }
void BM_OlcekKodla_2560x1440_1280(benchmark::State& d) { olcekle_kodla(d, 2560, 1440, 1280); }

// A back end in memory with a changed frame on every call (two pictures in
// turn), so capture costs nothing and every call publishes; or, `duran`, one
// picture and then nothing (a still screen).
class BellekArka : public platform::ArkaUc {
public:
    BellekArka(int en, int boy, bool duran = false)
        : kareler_{masaustu(en, boy, 1), masaustu(en, boy, 2)}, en_(en), boy_(boy), duran_(duran) {}
    std::string ad() const override { return "bellek"; }
    std::pair<int, int> boyut() const override { return {en_, boy_}; }
    std::pair<int, int> kaynak() const override { return {0, 0}; }
    KareP al() override {
        if (duran_ && sira_ > 0) return nullptr;
        return kareler_[sira_++ & 1];
    }
    void kapat() noexcept override {}

private:
    KareP kareler_[2];
    int en_, boy_;
    bool duran_;
    unsigned sira_ = 0;
};

// The whole path per published frame: scale to 1920 (nothing for this
// screen), scale to 1280, cursor, encode, publish. Wall time per frame, and
// the loop thread's own CPU time per frame (steadier when the machine is
// busy); each against the encoding of the output frame alone. `duran`: a
// still screen where only the cursor moves.
void dongu(benchmark::State& durum, bool duran) {
    BellekArka arka(1920, 1080, duran);
    const auto [kodlama, kodlama_cpu] = kodlama_ms(*medya::olcekle(masaustu(1920, 1080), 1280));
    std::atomic<int> adim{0};
    medya::Yakalayici y(
        arka, 1000, 1280, KALITE, true, 1920,
        [&] {
            const int a = adim++ % 400;
            return platform::Nokta{500 + a, 300 + a / 2};
        },
        [](const std::string&) {});
    y.izleyici_ekle(1);
    y.basla();
    long long son = y.kare_bekle(-1, 5.0).second;
    const long long ilk = son;
    const auto basi = std::chrono::steady_clock::now();
    const double cpu_basi = is_cpu_ms("yakalama");
    for (auto _ : durum) son = y.kare_bekle(son, 5.0).second;
    const double kareler = static_cast<double>(std::max(1LL, son - ilk));
    const double kare = ms(std::chrono::steady_clock::now() - basi) / kareler;
    const double kare_cpu = (is_cpu_ms("yakalama") - cpu_basi) / kareler;
    y.durdur();
    durum.counters["kare_ms"] = kare;
    durum.counters["kodlama_ms"] = kodlama;
    durum.counters["oran"] = kare / kodlama;
    durum.counters["kare_cpu_ms"] = kare_cpu;
    durum.counters["kodlama_cpu_ms"] = kodlama_cpu;
    durum.counters["oran_cpu"] = kare_cpu / kodlama_cpu;
}

void BM_Dongu_1920x1080_1280(benchmark::State& d) { dongu(d, false); }
void BM_Dongu_YalnizImlec_1920x1080_1280(benchmark::State& d) { dongu(d, true); }

// The cursor on the cached 1280-wide frame: the piece of the source around
// it, drawn and scaled back in (what a cursor-only change costs the JPEG).
void BM_ImlecYamasi_1920x1080_1280(benchmark::State& durum) {
    const KareP kare = masaustu(1920, 1080);
    medya::Olcekleyici olcekleyici;
    Kare olcekli, yedek, parca;
    olcekleyici.olcekle(*kare, 1280, olcekli);
    const double o = medya::imlec_olcegi(kare->en);
    int a = 0;
    for (auto _ : durum) {
        const double x = 500 + (a % 400), y = 300 + (a % 400) / 2.0;
        ++a;
        const auto [x0, y0, x1, y1] = medya::imlec_alani(x, y, o);
        const auto yama = olcekleyici.yama_alani(kare->en, kare->boy, 1280, {x0, y0, x1, y1});
        medya::parca_al(olcekli, yama.cikti, yedek);
        medya::parca_al(*kare, yama.kaynak, parca);
        medya::imlec_ciz(parca, x, y, o, yama.kaynak.x0, yama.kaynak.y0);
        olcekleyici.yamala(parca, kare->en, kare->boy, 1280, yama, olcekli);
        medya::parca_yaz(yedek, yama.cikti.x0, yama.cikti.y0, olcekli);
    }
}

}  // namespace

#define TEKRAR ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_Olcek_1920x1080_1280) TEKRAR;
BENCHMARK(BM_Imlec_KopyalaCiz_1920x1080) TEKRAR;
BENCHMARK(BM_Kodla_1280x720) TEKRAR;
BENCHMARK(BM_Kodla_1920x1080_DogrudanBGRX) TEKRAR;
BENCHMARK(BM_ImlecYamasi_1920x1080_1280)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Dongu_1920x1080_1280) TEKRAR->UseRealTime();
BENCHMARK(BM_Dongu_YalnizImlec_1920x1080_1280) TEKRAR->UseRealTime();
BENCHMARK(BM_Olcek_3840x2160_1920) TEKRAR;
BENCHMARK(BM_Olcek_2560x1440_1280) TEKRAR;
BENCHMARK(BM_OlcekKodla_3840x2160_1920) TEKRAR;
BENCHMARK(BM_OlcekKodla_2560x1440_1280) TEKRAR;
