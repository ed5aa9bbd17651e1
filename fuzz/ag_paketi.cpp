// What another machine sends the router: its summary (turned into device
// cards) and mirroring packets (a request for a screen, or a packet to
// apply). The first byte chooses which; the rest is the JSON text.
#include "ag/ag.h"
#include "ag/istekler.h"
#include "ag/kayit.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "web/baglam.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace morvanta;

namespace {

// The members are destroyed in reverse order, so `ag`, built from the others, goes first; keep it
// declared last.
struct Ortam {
    std::string gelen;  // the summary the relay machine answers with
    std::unique_ptr<Ayarlar> ayarlar;
    Kayit kayit{sistem_saati(), nullptr};
    Istekler istekler{sistem_saati(), nullptr};
    Kendi kendi{"a1b2c3d4e5f6", "Sinif PC", 8420, "1280x720"};
    std::unique_ptr<Ag> ag;

    Ortam() {
        // `mkdtemp` rewrites the X's in place, so this must be a writable array. The variable is
        // set before the settings load.
        char sablon[] = "/tmp/morvanta-fuzz-XXXXXX";
        ::setenv("XDG_CONFIG_HOME", ::mkdtemp(sablon), 1);
        ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
        AgOrtaklari o;
        o.esler = [] { return std::vector<EsKaydi>{{"uzak1", "Uzak PC", "", 0, "gizli", ""}}; };
        o.tunel_acik = [] { return true; };
        o.tuneldekiler = [] { return std::vector<std::string>{"uzak1"}; };
        // Captures `this` and reads `gelen` when called, so a summary stored just before
        // `cihazlar` becomes the answer with no network involved.
        o.tunel_istek = [this](const std::string&, const std::string&, const std::string&, const std::string&,
                               double) {
            web::GelenYanit y;
            y.durum = 200;
            y.govde = gelen;
            return y;
        };
        auto ipler = std::make_shared<web::YerelIpOnbellegi>(
            sistem_saati(), [] { return std::vector<std::string>{"192.168.1.5"}; });
        ag = std::make_unique<Ag>(kayit, istekler, kendi, *ayarlar, ipler, o, [](const std::string&) { return true; },
                                  sistem_saati(), nullptr);
        kayit.kaydet("tv1", "TV", "10.0.0.2");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    // Built on the first input and kept, so state left by one input is there for the next.
    static Ortam o;
    // Without a first byte there is nothing to choose by, and `boyut - 1` would wrap around.
    if (boyut == 0) return 0;
    const std::string metin(reinterpret_cast<const char*>(veri) + 1, boyut - 1);
    switch (veri[0] % 3) {
    case 0: {
        o.gelen = metin;
        const Json kartlar = o.ag->cihazlar(true);
        // The first card must be this machine's own, however broken the summary; emptiness is
        // tested before indexing.
        if (!kartlar.is_array() || kartlar.empty() || kartlar[0]["kendi"] != true) std::abort();
        (void)json::api(kartlar);
        break;
    }
    case 1:
    case 2: {
        // Unreadable text becomes an empty object, so the handler still runs; valid JSON of
        // another type, such as `[1]`, goes through unchanged. A first byte of 4 leads to
        // `istek_al`, 5 to `uygula`.
        const Json paket = json::oku(metin).value_or(Json::object());
        const Ag::Sonuc s = veri[0] % 3 == 1 ? o.ag->istek_al(paket, "10.0.0.9") : o.ag->uygula(paket);
        if (s.mesaj.empty()) std::abort();
        for (const auto& e : o.kayit.canli()) (void)e.json().dump();
        o.kayit.ata("tv1", Json::object());
        o.istekler.ayikla([](const Istekler::Istek&) { return true; });
        break;
    }
    }
    return 0;
}
