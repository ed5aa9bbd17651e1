#pragma once
// HTTP endpoints of the device approval flow: a browser asks for access, the
// person at this computer approves it, the browser receives a session.
#include "cekirdek/json.h"

namespace morvanta {
namespace web { class Istek; }

void eslesme_iste(web::Istek& r, const Json& govde);     // POST /api/eslesme/iste
void eslesme_durum(web::Istek& r, const Json& govde);    // POST /api/eslesme/durum
void eslesme_listesi(web::Istek& r, const Json& govde);  // GET /api/eslesme
void eslesme_karar(web::Istek& r, const Json& govde);    // POST /api/eslesme/karar

}  // namespace morvanta
