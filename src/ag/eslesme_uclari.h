#pragma once
// HTTP endpoints of the device approval flow: a browser asks for access, the
// person at this computer approves it, the browser receives a session.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

namespace morvanta {

void eslesme_iste(AgUclari& u, web::Istek& r, const Json& govde);       // POST /api/eslesme/iste
void eslesme_durum(AgUclari& u, web::Istek& r, const Json& govde);      // POST /api/eslesme/durum
void eslesme_listesi(AgUclari& u, web::Istek& r, const Json& govde);    // GET /api/eslesme
void eslesme_karar(AgUclari& u, web::Istek& r, const Json& govde);      // POST /api/eslesme/karar

}  // namespace morvanta
