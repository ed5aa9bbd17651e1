/*
 * Finds the route of a request and takes it through hand-over, access decision, body and handler,
 * in that order.
 */
#include "web/yollar.h"

#include "web/istek.h"
#include "web/yetki.h"

namespace morvanta::web {

// The first match in table order wins. A prefix needs at least one character more: "/api/dosya/"
// matches "/api/dosya/5" but not itself. The pointer aims into yollar_.
const Yol* Yollar::bul(std::string_view yontem, std::string_view yol) const {
    for (const auto& y : yollar_)
        if (y.yontem == yontem && (y.onek ? yol.starts_with(y.yol) && yol.size() > y.yol.size()
                                          : yol == y.yol))
            return &y;
    return nullptr;
}

bool Yollar::isleyici_koy(std::string_view yontem, std::string_view yol, Isleyici isleyici) {
    for (auto& y : yollar_)
        if (y.yontem == yontem && y.yol == yol) {
            y.isleyici = std::move(isleyici);
            return true;
        }
    return false;
}

void Yollar::isle(Istek& r) const {
    const std::string& yontem = r.yontem();
    // A browser's preflight carries no credentials, so it is answered before yetki() could refuse
    // it.
    if (yontem == "OPTIONS") {
        if (!capraz_yol(r.yol())) return r._hata(404);
        r.basliklari_yaz(204, {{"Access-Control-Allow-Origin", "*"},
                               {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                               {"Access-Control-Allow-Headers", "Content-Type"},
                               {"Access-Control-Max-Age", "86400"},
                               {"Content-Length", "0"}});
        return;
    }
    if (yontem != "GET" && yontem != "POST") return r._hata(501);

    // Access first: a refused client never gets its body read.
    if (yontem == "GET" && devir(r)) return;
    if (!yetki(r)) return;
    const Yol* y = bul(yontem, r.yol());
    if (!y || !y->isleyici) return r._hata(404);
    // A body that is not a JSON object leaves this empty object in place; the handler runs all the
    // same and must check its fields.
    Json govde = Json::object();
    if (yontem == "POST" && !y->govde_akisi)
        if (auto d = json::oku(r._govde(govde_siniri(r.yol()))); d && d->is_object()) govde = std::move(*d);
    y->isleyici(r, govde);
}

}  // namespace morvanta::web
