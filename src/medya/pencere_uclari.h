#pragma once
// The panel's window list: GET lists the windows and the selection, POST
// chooses what is shared.
#include "cekirdek/json.h"
#include "medya/medya_uclari.h"

namespace morvanta::medya {

// GET /api/pencereler: {"pencereler": [{"id", "ad", "simge"}...], "secili": {"id", "ad"} or null}
void pencere_listesi(MedyaUclari& u, web::Istek& r, const Json& govde);
// POST /api/pencereler, body {"id", "ad"}: {"tamam", "mesaj", "secili"}; always 200.
void pencere_secimi(MedyaUclari& u, web::Istek& r, const Json& govde);

}  // namespace morvanta::medya
