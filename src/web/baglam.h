#pragma once
// What every request handler reaches: the frame's own shared objects (the
// settings, the sign-in throttle, the clock, the log, this machine's record
// and addresses), set once at assembly and identical for both listeners.
// A feature's handlers get that feature's objects from the route table.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/imza_bellegi.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvanta {
class Ayarlar;
namespace guvenlik { class DenemeSayaci; class DevirBiletleri; }
class Kendi;

namespace web {

// This machine's addresses, recomputed when 30 seconds old. One shared value
// replaced whole, so a reader sees either the old or the new set. Any thread
// may call.
class YerelIpOnbellegi {
public:
    explicit YerelIpOnbellegi(const Saat& saat = sistem_saati(),
                              std::function<std::vector<std::string>()> kaynak = {});
    // Lower-case addresses; empty when they could not be found.
    std::shared_ptr<const std::set<std::string>> kume() EXCLUDES(kilit_);
    // The best address (the first of the list), "127.0.0.1" when none.
    std::string ilk() EXCLUDES(kilit_);

private:
    struct Durum {
        std::vector<std::string> liste;
        std::set<std::string> kume;
    };
    std::shared_ptr<const Durum> durum_() EXCLUDES(kilit_);

    const Saat& saat_;
    std::function<std::vector<std::string>()> kaynak_;
    // kilit_ guards the current set and when it was read; a refresh reads the interfaces under it.
    Kilit kilit_;
    std::shared_ptr<const Durum> durum_ptr_ GUARDED_BY(kilit_);
    double zaman_ GUARDED_BY(kilit_) = 0;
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
    Kendi* kendi = nullptr;  // this machine's live device record
    // The first-run PIN, handed out once to the setup page: later calls and
    // a program that made none get nothing.
    std::function<std::optional<std::string>()> ilk_pin_al = [] { return std::optional<std::string>{}; };
    guvenlik::DevirBiletleri* devirler = nullptr;  // used hand-over tickets; none means no hand-over

    // This machine's device id: the live record's, else the settings' (a
    // frame built without one).
    std::string cihaz_kimligi() const;
    // Request signatures already honoured, shared by both listeners: each is
    // good once.
    std::shared_ptr<guvenlik::ImzaBellegi> imzalar =
        std::make_shared<guvenlik::ImzaBellegi>(guvenlik::IMZA_PENCERESI);
};

}  // namespace web
}  // namespace morvanta
