#pragma once
// HTTP endpoints of the network device scan: the device list and "scan now".
#include "cekirdek/json.h"

namespace morvanta::web { class Istek; }

namespace morvanta::tarama {
class Tarayici;

struct TaramaUclari {
    Tarayici* tarayici = nullptr;  // none: the list is empty and nothing scans
};

void agdakiler(TaramaUclari& u, web::Istek& r, const Json& govde);    // GET /api/agdakiler
void tara_baslat(TaramaUclari& u, web::Istek& r, const Json& govde);  // POST /api/tara

}  // namespace morvanta::tarama
