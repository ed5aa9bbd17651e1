#pragma once
// Reading what other machines send: a member of the wrong type counts as absent.
#include "cekirdek/json.h"

namespace morvanta::ag_ic {

// The member itself, or a null that lives as long as the program; keep the
// result no longer than `j`.
inline const Json& uye(const Json& j, const char* ad) {
    static const Json yok;
    if (!j.is_object()) return yok;
    auto it = j.find(ad);
    return it == j.end() ? yok : *it;
}

}  // namespace morvanta::ag_ic
