#pragma once
// The shapes both ends of the session connection put into messages:
// frames, rectangles, points. Decoding checks everything; what does not
// fit gives nothing.
#include "platform/ekran.h"
#include "platform/oturum/kanal.h"

#include <optional>
#include <vector>

namespace morvanta::platform::oturum {

constexpr int EN_BUYUK_KENAR = 8192;  // pixels a side

Mesaj kare_iletisi(const Kare& kare, int x, int y);
// The frame and its desktop position; nothing when the sizes do not match
// the pixels sent.
struct GelenKare {
    KareP kare;
    int x = 0, y = 0;
};
std::optional<GelenKare> kare_coz(Mesaj& m);

Json alan_json(const Alan& a);
std::optional<Alan> alan_coz(const Json& j);
std::vector<Alan> alanlar_coz(const Json& j);  // the valid ones, at most 16

}  // namespace morvanta::platform::oturum
