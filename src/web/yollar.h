#pragma once
// The route machinery: a table of method, path, access class and handler,
// and the frame every request goes through. The program's own table is
// assembled at the top, from each feature's handlers. A route whose feature
// is not built yet has no handler and is answered 404 after the access
// decision. The table is filled at assembly and only read once serving
// starts, by every connection thread at once: no lock.
#include "cekirdek/json.h"

#include <functional>
#include <string_view>
#include <vector>

namespace morvanta::web {
class Istek;

// The access class a route is meant to have; the decision itself is taken
// from the path lists (yetki.h), and the tests hold the two together.
enum class Erisim {
    acik,                  // anybody
    imzali,                // machine signature
    imzali_ya_da_yonetici, // machine signature or a real session
    yonetici,              // a real session, in every security mode
    oturum,                // a session, or anybody in open mode
    bilet_ya_da_oturum,    // a session, or a ticket of one of `biletler`
};

using Isleyici = std::function<void(Istek&, const Json& govde)>;

struct Yol {
    std::string_view yontem;
    std::string_view yol;
    Erisim erisim;
    std::vector<std::string_view> biletler = {};  // purposes accepted as tickets
    bool onek = false;                             // `yol` is a prefix ("/api/dosya/{id}")
    Isleyici isleyici = {};
    // The handler reads the body itself (Istek::_govde_akit); the frame
    // leaves it unread and hands over an empty object.
    bool govde_akisi = false;
};

class Yollar {
public:
    explicit Yollar(std::vector<Yol> yollar) : yollar_(std::move(yollar)) {}

    const std::vector<Yol>& hepsi() const { return yollar_; }
    const Yol* bul(std::string_view yontem, std::string_view yol) const;
    // Sets the handler of a listed route; false when the table has no such route.
    bool isleyici_koy(std::string_view yontem, std::string_view yol, Isleyici isleyici);

    // The frame of every request: hand-over, access decision, body, dispatch.
    void isle(Istek& r) const;

private:
    std::vector<Yol> yollar_;
};

// A feature's handlers take the feature's objects first, as in
// `void yansit(AgUclari&, Istek&, const Json&)`; the route table turns them
// into plain handlers with `const auto ag_ucu = baglayici(uclar); ... ag_ucu(yansit)`.
template <class Uclar>
auto baglayici(Uclar& uclar) {
    return [&uclar](void (*isleyici)(Uclar&, Istek&, const Json&)) -> Isleyici {
        return [&uclar, isleyici](Istek& r, const Json& govde) { isleyici(uclar, r, govde); };
    };
}

}  // namespace morvanta::web
