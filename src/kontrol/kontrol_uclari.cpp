/*
 * Answers the panel's request to cut control, through the broadcaster when there is one and
 * otherwise directly through the session.
 */
#include "kontrol/kontrol_uclari.h"

#include "kontrol/oturum.h"
#include "medya/yayinci.h"
#include "web/istek.h"

namespace morvanta::kontrol {

void kontrol_kes(KontrolUclari& u, web::Istek& r, const Json&) {
    bool bitti = false;
    if (u.yayinci) bitti = u.yayinci->kontrol_bitir();
    else if (u.oturum) bitti = u.oturum->bitir();
    r._json(Json{{"tamam", bitti}});
}

}  // namespace morvanta::kontrol
