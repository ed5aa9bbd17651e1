#pragma once
// HTTP endpoints of the manual peer list (machines added by address where
// announcements do not pass) and the answer to a proof request.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

namespace morvanta {

void es_ekle(AgUclari& u, web::Istek& r, const Json& govde);  // POST /api/es
void es_sil(AgUclari& u, web::Istek& r, const Json& govde);   // POST /api/es-sil
// POST /api/kanit, open: proves this machine holds the network key ("tur"
// "ag") or its pair secret with the asking machine ("es") by a MAC over the
// asker's nonce, both ids and the address it was reached at (ag/kanit.h),
// with its id and name; nothing
// else is read or changed.
void kanit_ver(AgUclari& u, web::Istek& r, const Json& govde);

}  // namespace morvanta
