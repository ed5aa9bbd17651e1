#include "medya/pencere_uclari.h"

#include "cekirdek/json.h"
#include "cekirdek/utf8.h"
#include "medya/pencere_arka.h"
#include "web/istek.h"

#include <optional>
#include <string>

namespace morvanta::medya {

namespace {

Json secili(const PencereArka& arka) {
    auto s = arka.secim();
    if (!s) return nullptr;
    return Json{{"id", s->id}, {"ad", s->ad}};
}

// The window id of the body: text trimmed, a whole number written in decimal,
// absent or null as empty text (the whole screen). Anything else names no
// window and is absent here, so that it cannot end a sharing by accident.
std::optional<std::string> kimlik(const Json& govde) {
    auto i = govde.find("id");
    if (i == govde.end() || i->is_null()) return "";
    if (i->is_string()) return std::string(kirp(i->get<std::string>()));
    if (i->is_number_integer()) return std::to_string(i->get<long long>());
    if (i->is_number_unsigned()) return std::to_string(i->get<unsigned long long>());
    return std::nullopt;
}

}  // namespace

void pencere_listesi(MedyaUclari& u, web::Istek& r, const Json&) {
    PencereArka* arka = u.arka;
    if (!arka) return r._json(Json{{"pencereler", Json::array()}, {"secili", nullptr}});
    Json liste = Json::array();
    for (const auto& p : arka->pencereler().pencereler())
        liste.push_back(Json{{"id", p.id}, {"ad", p.ad}, {"simge", p.simge}});
    r._json(Json{{"pencereler", std::move(liste)}, {"secili", secili(*arka)}});
}

void pencere_secimi(MedyaUclari& u, web::Istek& r, const Json& govde) {
    PencereArka* arka = u.arka;
    if (!arka) return r._json(Json{{"tamam", false}, {"mesaj", "Yakalama yok"}, {"secili", nullptr}});
    const auto id = kimlik(govde);
    const std::string ad = json::metin(govde, "ad");
    auto [tamam, mesaj] = id ? arka->sec(*id, ad)
                             : std::pair<bool, std::string>{false, BULUNAMADI_MESAJI};
    r._json(Json{{"tamam", tamam}, {"mesaj", mesaj}, {"secili", secili(*arka)}});
}

}  // namespace morvanta::medya
