#pragma once
// What every request handler reaches: the shared objects of the running
// program, set once at assembly and identical for both listeners.
#include "cekirdek/gunluk.h"
#include "cekirdek/saat.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace morvanta {
class Ag;
class Ayarlar;
class Istekler;
class Kayit;
namespace guvenlik { class DenemeSayaci; }
class Kendi;
class Uygulama;
namespace medya {
class PencereArka;
class Yakalayici;
}  // namespace medya

namespace web {

// This machine's addresses, recomputed when 30 seconds old. One shared value
// replaced whole, so a reader sees either the old or the new set.
class YerelIpOnbellegi {
public:
    explicit YerelIpOnbellegi(const Saat& saat = sistem_saati(),
                              std::function<std::vector<std::string>()> kaynak = {});
    // Lower-case addresses; empty when they could not be found.
    std::shared_ptr<const std::set<std::string>> kume();
    // The best address (the first of the list), "127.0.0.1" when none.
    std::string ilk();

private:
    struct Durum {
        std::vector<std::string> liste;
        std::set<std::string> kume;
    };
    std::shared_ptr<const Durum> durum_();

    const Saat& saat_;
    std::function<std::vector<std::string>()> kaynak_;
    std::mutex kilit_;
    std::shared_ptr<const Durum> durum_ptr_;
    double zaman_ = 0;
};

struct Baglam {
    Ayarlar& ayarlar;
    guvenlik::DenemeSayaci& deneme;
    int port = 0;          // the HTTP port actually bound
    int guvenli_port = 0;  // the TLS listener's port, 0 when there is none
    const Saat& saat = sistem_saati();
    Gunluk gunluk = varsayilan_gunluk();
    // Pair secrets of the paired machines, in book order.
    std::function<std::vector<std::string>()> es_gizlileri = [] { return std::vector<std::string>{}; };
    std::shared_ptr<YerelIpOnbellegi> yerel_ipler = std::make_shared<YerelIpOnbellegi>();
    medya::PencereArka* arka = nullptr;  // the capture wrapper; none when capture is off
    medya::Yakalayici* yakalayici = nullptr;  // the frame loop; none when capture is off
    Kendi* kendi = nullptr;                   // this machine's live device record
    Uygulama* uygulama = nullptr;             // for the one-shot first-run PIN
    Kayit* kayit = nullptr;                   // the screens attached here
    Istekler* istekler = nullptr;             // what waits for the person's yes or no
    Ag* ag = nullptr;                         // the router to the other machines
};

}  // namespace web
}  // namespace morvanta
