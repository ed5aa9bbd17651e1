#pragma once
// What the network's HTTP handlers work on: this machine's screen registry,
// its approval table, the router, discovery, the pairing book, the
// handshakes this machine started and the enrolment code. Handlers take it
// as their first argument; the route table binds it.
#include "cekirdek/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta {
class Ag;
class ElSikismalar;
class Esler;
class Istekler;
class Katilim;
class Kesif;
class Kayit;
namespace web { class Istek; }
namespace medya { class Misafirler; class Sinyal; }

struct AgUclari {
    Kayit& kayit;
    Istekler& istekler;
    Ag& ag;
    Kesif* kesif = nullptr;  // none when the program runs without discovery
    Esler* esler = nullptr;  // none: pairing is off ("kapali")
    ElSikismalar* el_sikismalar = nullptr;
    Katilim* katilim = nullptr;  // none: enrolment codes are off
    // Sends one Wake-on-LAN datagram (uyandirma::Gonderici); empty: a real
    // UDP broadcast.
    std::function<std::optional<std::string>(std::string_view, const std::string&, int)> uyandirma_gonderici;
    medya::Sinyal* sinyal = nullptr;          // none: the mailbox routes answer 503
    medya::Misafirler* misafirler = nullptr;  // none: guest presenting is off
    // A magic packet went out for the named machine at the request of `ip`
    // (the station's audit log records it); empty: nobody listens.
    std::function<void(const std::string& ad, const std::string& ip)> uyandirildi;
    // A machine named `ad` at `ip` paired through the enrolment code (the
    // audit log records it); empty: nobody listens.
    std::function<void(const std::string& ad, const std::string& ip)> katilimla_eslesti;
    // Remote control, lent by the application: the decision on a "kontrol"
    // request (its record and whether it was approved), and the state the
    // device list shows. Empty: nobody can control this PC.
    std::function<void(const Json& istek, bool onay)> kontrol_karari;
    std::function<Json()> kontrol_durumu;
};

}  // namespace morvanta
