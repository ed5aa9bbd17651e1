#pragma once
// One instance per installation: a lock file held for the life of the
// process, and the running-instance file that tells a second start which
// port the first one serves on.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta {
namespace tekil {

inline constexpr std::string_view KILIT_ADI = "Local\\Morvanta-tek-ornek";
inline constexpr std::string_view DURUM_DOSYASI = "calisan.json";

// True for the first instance. The lock lives until the process ends; each
// name is taken once per process. `dizin` absent means the data directory.
bool kilit_al(std::string_view ad = KILIT_ADI, std::optional<std::filesystem::path> dizin = {});

void durum_yaz(int port, std::optional<std::filesystem::path> dizin = {});
std::optional<int> durum_oku(std::optional<std::filesystem::path> dizin = {});
void durum_sil(std::optional<std::filesystem::path> dizin = {});

}  // namespace tekil
}  // namespace morvanta
