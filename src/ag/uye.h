#pragma once
// Reading what other machines send: a member of the wrong type counts as absent.
#include "cekirdek/json.h"

namespace morvanta::ag_ic {

inline Json uye(const Json& j, const char* ad) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(ad);
    return it == j.end() ? Json(nullptr) : *it;
}

}  // namespace morvanta::ag_ic
