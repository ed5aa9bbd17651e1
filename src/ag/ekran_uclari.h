#pragma once
// HTTP endpoints of the browser screens, the device list and mirroring.
#include "ag/ag_uclari.h"
#include "cekirdek/json.h"

#include <string>
#include <string_view>

namespace morvanta {

// A name for a screen or device that gave none: its kind read from the
// User-Agent and the last part of its address, as in "TV (37)".
std::string cihaz_adi_tahmin(std::string_view ua, const std::string& ip);

// The holder of the valid "kayit" ticket the request carries (a digest,
// medya::Sinyal::bilet_sahibi), or empty: no ticket, another purpose, or a
// session. What proves that a caller is the screen that registered with it.
std::string kayit_bileti_sahibi(web::Istek& r);

void ekran_kaydet(AgUclari& u, web::Istek& r, const Json& govde);       // POST /api/kayit
void atama_bekle(AgUclari& u, web::Istek& r, const Json& govde);        // GET /api/atama
void ekran_adlandir(AgUclari& u, web::Istek& r, const Json& govde);     // POST /api/ad
void yayin_karari(AgUclari& u, web::Istek& r, const Json& govde);       // POST /api/yayin/karar
void yerel_ozet(AgUclari& u, web::Istek& r, const Json& govde);         // GET /api/yerel
void paket_uygula(AgUclari& u, web::Istek& r, const Json& govde);       // POST /api/uygula
void yayin_istegi(AgUclari& u, web::Istek& r, const Json& govde);       // POST /api/istek
void cihaz_listesi(AgUclari& u, web::Istek& r, const Json& govde);      // GET /api/cihazlar
void yansit(AgUclari& u, web::Istek& r, const Json& govde);             // POST /api/yansit

}  // namespace morvanta
