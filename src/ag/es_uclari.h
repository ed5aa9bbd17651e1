#pragma once
// HTTP endpoints of machine pairing: the approver's side of the handshake
// (open: the asker comes to obtain rights), the panel's side that starts and
// follows a handshake with another machine, and the book's list and removal.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

namespace morvanta {

void es_iste(AgUclari& u, web::Istek& r, const Json& govde);       // POST /api/es/iste
void es_acikla(AgUclari& u, web::Istek& r, const Json& govde);    // POST /api/es/acikla
void es_durum(AgUclari& u, web::Istek& r, const Json& govde);      // POST /api/es/durum
void es_baslat(AgUclari& u, web::Istek& r, const Json& govde);     // POST /api/es/baslat
void es_bekle(AgUclari& u, web::Istek& r, const Json& govde);      // POST /api/es/bekle
void es_kaldir(AgUclari& u, web::Istek& r, const Json& govde);     // POST /api/es/kaldir
void es_listesi(AgUclari& u, web::Istek& r, const Json& govde);    // GET /api/esler

}  // namespace morvanta
