#pragma once
// Reading what other machines send: a member of the wrong type counts as absent.
#include "cekirdek/json.h"
#include "cekirdek/utf8.h"
#include "web/istek.h"
#include "web/kodlama.h"

#include <optional>
#include <string>

namespace morvanta::ag_ic {

// The member itself, or a null that lives as long as the program; keep the
// result no longer than `j`.
inline const Json& uye(const Json& j, const char* ad) {
    static const Json yok;
    if (!j.is_object()) return yok;
    auto it = j.find(ad);
    return it == j.end() ? yok : *it;
}

// A port of 1..65535 from a JSON integer or decimal text (blanks around it
// allowed); 0 for anything else.
inline int port_degeri(const Json& j) {
    long long p = 0;
    if (j.is_number_integer()) {
        p = j.get<long long>();
    } else if (j.is_string()) {
        const std::string_view s = kirp(j.get_ref<const std::string&>());
        if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
        p = std::stoll(std::string(s));
    }
    return p >= 1 && p <= 65535 ? static_cast<int>(p) : 0;
}

// A long poll's wait from the body's `sure`; `yoksa` when it is no number.
inline double yoklama_suresi(const Json& govde, double yoksa) {
    const Json& s = uye(govde, "sure");
    return s.is_number() ? s.get<double>() : yoksa;
}

inline std::optional<std::string> sorgu_degeri(const web::Sorgu& sorgu, const char* ad) {
    auto it = sorgu.find(ad);
    return it == sorgu.end() ? std::nullopt : std::optional(it->second);
}

// The `surum` a long poll passes back; 0 when absent or out of range.
inline long long surum_degeri(const web::Sorgu& sorgu) {
    const auto s = web::Istek::_sayi(sorgu_degeri(sorgu, "surum"));
    return s && *s > -9e15 && *s < 9e15 ? static_cast<long long>(*s) : 0;
}

}  // namespace morvanta::ag_ic
