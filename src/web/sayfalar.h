#pragma once
// Handlers of the pages, sign-in, the health check and the picture routes.
#include "cekirdek/json.h"

namespace morvanta::web {
class Istek;

void saglik(Istek& r, const Json& govde);

}  // namespace morvanta::web
