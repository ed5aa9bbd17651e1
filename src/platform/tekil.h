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

// The process that holds the lock `ad`, when the running-instance file
// names it too and it runs as this user: a file naming another process, or
// a holder of another user, gives nothing (such a process is never signalled).
std::optional<int> kilit_sahibi(std::string_view ad = KILIT_ADI, std::optional<std::filesystem::path> dizin = {});

// Ends process `pid`, which no longer answers: SIGTERM (and SIGCONT, for a
// stopped one), SIGKILL when it has not ended within `sure` seconds. True
// once it is gone.
bool sonlandir(int pid, double sure);

void durum_yaz(int port, std::optional<std::filesystem::path> dizin = {});
std::optional<int> durum_oku(std::optional<std::filesystem::path> dizin = {});
void durum_sil(std::optional<std::filesystem::path> dizin = {});

}  // namespace tekil
}  // namespace morvanta
