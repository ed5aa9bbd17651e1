#pragma once
// Percent-encoding as addresses and forms use it.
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

}  // namespace morvanta::web
