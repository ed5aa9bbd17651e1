#pragma once
// HTTP endpoints of the enrolment code and of Wake-on-LAN: the administrator
// issues, shows and cancels the code, and wakes paired machines that are off.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

namespace morvanta {

void katilim_durumu(AgUclari& u, web::Istek& r, const Json& govde);   // GET /api/katilim
void katilim_ayarla(AgUclari& u, web::Istek& r, const Json& govde);   // POST /api/katilim
void istasyon_uyandir(AgUclari& u, web::Istek& r, const Json& govde); // POST /api/istasyon/uyandir

}  // namespace morvanta
