#pragma once
// JSON values are nlohmann's ordered_json (members keep their order).
// The text forms are our own: each place that writes JSON text has a fixed
// form, and nlohmann's dump does not produce them.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace morvanta {

using Json = nlohmann::ordered_json;

namespace json {

// API answers: ", " and ": " between items, every non-ASCII character as a
// lower-case \uxxxx escape (surrogate pairs above the basic plane).
std::string api(const Json& deger);

// Page configuration embedded in a <script>: as api(), and <, > and & escaped
// as \u003c, \u003e, \u0026 so the text can never close the script element.
std::string sayfa(const Json& deger);

// Settings file: indented by 2, UTF-8 written as it is.
std::string ayar(const Json& deger);

// Audit lines and data-channel messages: one line, ", " and ": ", UTF-8 as is.
std::string satir(const Json& deger);

// Canonical form of signed announcements: members sorted by their UTF-8
// bytes at every level, "," and ":", minimal escapes, UTF-8 as is.
std::string kanonik(const Json& deger);

// Reads JSON text from a stranger (a request body, a file). Absent for
// anything that is not one well-formed JSON value, for invalid UTF-8 and for
// nesting deeper than `en_derin`. Never throws.
std::optional<Json> oku(std::string_view metin, int en_derin = 64);

// The member `ad` of an object when it is text, else `yoksa`.
std::string metin(const Json& nesne, const char* ad, const std::string& yoksa = {});

}  // namespace json
}  // namespace morvanta
