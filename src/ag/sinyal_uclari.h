#pragma once
// HTTP endpoints of the signalling mailbox and of guest presenters. A
// request that names another machine (`makine`) is meant for that machine's
// mailbox, through the relay.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

namespace morvanta {

void sinyal_oku(AgUclari& u, web::Istek& r, const Json& govde);       // GET /api/sinyal
void sinyal_yolla(AgUclari& u, web::Istek& r, const Json& govde);     // POST /api/sinyal
void misafir_kaydet(AgUclari& u, web::Istek& r, const Json& govde);   // POST /api/misafir
void misafir_ayril(AgUclari& u, web::Istek& r, const Json& govde);    // POST /api/misafir/ayril

}  // namespace morvanta
