#include "web/sayfalar.h"

#include "cekirdek/surum.h"
#include "web/istek.h"

namespace morvanta::web {

void saglik(Istek& r, const Json&) { r._json(Json{{"urun", "morvanta"}, {"surum", SURUM}}); }

}  // namespace morvanta::web
