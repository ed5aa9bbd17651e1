#pragma once
// HTTP endpoints of the manual peer list: machines added by address where
// announcements do not pass.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

namespace morvanta {

void es_ekle(AgUclari& u, web::Istek& r, const Json& govde);  // POST /api/es
void es_sil(AgUclari& u, web::Istek& r, const Json& govde);   // POST /api/es-sil

}  // namespace morvanta
