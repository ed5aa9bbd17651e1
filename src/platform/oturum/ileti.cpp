#include "platform/oturum/ileti.h"

#include <cstring>

namespace morvanta::platform::oturum {

namespace {

std::optional<int> tam(const Json& j, const char* ad, int alt, int ust) {
    const auto it = j.find(ad);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<long long>();
    if (v < alt || v > ust) return std::nullopt;
    return static_cast<int>(v);
}

constexpr int SINIR = 1 << 20;  // desktop coordinates

}  // namespace

Mesaj kare_iletisi(const Kare& kare, int x, int y) {
    Mesaj m;
    m.baslik = Json{{"en", kare.en}, {"boy", kare.boy}, {"x", x}, {"y", y}};
    m.ek.assign(reinterpret_cast<const char*>(kare.piksel.data()), kare.piksel.size());
    return m;
}

std::optional<GelenKare> kare_coz(Mesaj& m) {
    const auto en = tam(m.baslik, "en", 1, EN_BUYUK_KENAR), boy = tam(m.baslik, "boy", 1, EN_BUYUK_KENAR);
    const auto x = tam(m.baslik, "x", -SINIR, SINIR), y = tam(m.baslik, "y", -SINIR, SINIR);
    if (!en || !boy || !x || !y) return std::nullopt;
    if (m.ek.size() != static_cast<std::size_t>(*en) * *boy * 4) return std::nullopt;
    auto k = std::make_shared<Kare>(*en, *boy);
    std::memcpy(k->piksel.data(), m.ek.data(), m.ek.size());
    return GelenKare{std::move(k), *x, *y};
}

Json alan_json(const Alan& a) {
    return Json{{"x", a.left}, {"y", a.top}, {"en", a.width}, {"boy", a.height}};
}

std::optional<Alan> alan_coz(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto x = tam(j, "x", -SINIR, SINIR), y = tam(j, "y", -SINIR, SINIR);
    const auto en = tam(j, "en", 0, SINIR), boy = tam(j, "boy", 0, SINIR);
    if (!x || !y || !en || !boy) return std::nullopt;
    return Alan{*x, *y, *en, *boy};
}

std::vector<Alan> alanlar_coz(const Json& j) {
    std::vector<Alan> v;
    if (!j.is_array()) return v;
    for (const auto& e : j) {
        if (v.size() >= 16) break;
        if (auto a = alan_coz(e)) v.push_back(*a);
    }
    return v;
}

}  // namespace morvanta::platform::oturum
