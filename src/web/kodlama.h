#pragma once
// Percent-encoding as addresses and forms use it, and the query and cookie
// parsers of requests.
#include <nlohmann/ordered_map.hpp>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::web {

// %xx sequences to bytes ("+" stays "+"); the result is made valid UTF-8
// (broken sequences become U+FFFD). A malformed "%" stays as it is.
std::string yuzde_coz(std::string_view metin);
// Every byte but the unreserved characters and those in `guvenli` as %XX.
std::string yuzde_kodla(std::string_view metin, std::string_view guvenli = "");
// name=value pairs joined with "&", blanks as "+", for a query string.
std::string form_kodla(const std::vector<std::pair<std::string, std::string>>& ciftler);

// Query parameters in the order they came; a repeated name keeps its first
// place and its last value.
using Sorgu = nlohmann::ordered_map<std::string, std::string>;

// The query of a request target: pieces split at "&", each at its first "=";
// values percent-decoded ("+" stays), names as sent; pieces without "=" ignored.
Sorgu sorgu_ayikla(std::string_view hedef);
// A Cookie header: pieces split at ";", each at its first "=", trimmed, not decoded.
std::map<std::string, std::string> cerez_ayikla(std::string_view baslik);

}  // namespace morvanta::web
