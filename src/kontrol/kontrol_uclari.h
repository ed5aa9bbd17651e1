#pragma once
// What the remote-control handlers work on: the session, and the
// broadcaster that tells the viewer when the panel cuts control.
#include "cekirdek/json.h"

namespace morvanta::web { class Istek; }
namespace morvanta::medya { class Yayinci; }

namespace morvanta::kontrol {
class Oturum;

struct KontrolUclari {
    Oturum* oturum = nullptr;           // null: this PC cannot be controlled
    medya::Yayinci* yayinci = nullptr;  // null: no WebRTC, so nobody to tell
};

// POST /api/kontrol/kes: ends whoever holds control; {"tamam": ended}.
void kontrol_kes(KontrolUclari& u, web::Istek& r, const Json& govde);

}  // namespace morvanta::kontrol
