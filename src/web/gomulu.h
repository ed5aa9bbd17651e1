#pragma once
// The page files, built into the program.
#include <optional>
#include <string_view>

namespace morvanta::web {

// The text of a page file by name ("panel.html", "ceviri.js"), or absent.
std::optional<std::string_view> gomulu_dosya(std::string_view ad);

}  // namespace morvanta::web
