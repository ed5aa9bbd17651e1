/*
 * Two handlers over one optional scanner, which may be null.
 */
#include "tarama/tarama_uclari.h"

#include "tarama/tarayici.h"
#include "web/istek.h"

namespace morvanta::tarama {

void agdakiler(TaramaUclari& u, web::Istek& r, const Json&) {
    if (!u.tarayici)
        return r._json(Json{{"cihazlar", Json::array()}, {"zaman", 0}, {"suruyor", false}, {"bayat", false}});
    // Called before durum, so the same answer can already carry suruyor true for a scan started
    // here.
    u.tarayici->tara_gerekirse();
    r._json(u.tarayici->durum());
}

void tara_baslat(TaramaUclari& u, web::Istek& r, const Json&) {
    const bool baslatildi = u.tarayici && u.tarayici->basla();
    r._json(Json{{"tamam", true}, {"baslatildi", baslatildi}});
}

}  // namespace morvanta::tarama
