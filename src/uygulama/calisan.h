#pragma once
// What a second start does: find the running instance of this installation.
#include <filesystem>
#include <optional>
#include <string>

namespace morvanta {
class Ayarlar;

namespace tekil {

// Address that opens the running instance's panel without a PIN, when that
// instance answers its health check within 3 seconds. Blocks up to then.
std::optional<std::string> calisan_panel_adresi(const Ayarlar& ayarlar,
                                                std::optional<std::filesystem::path> dizin = {});

}  // namespace tekil
}  // namespace morvanta
