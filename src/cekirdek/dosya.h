#pragma once
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace morvanta::dosya {

// The per-user data directory: $XDG_CONFIG_HOME/morvanta, else
// ~/.config/morvanta. Not created here.
std::filesystem::path veri_dizini();

// Writes `icerik` to a temporary file ".{on_ek}-XXXXXX.tmp" beside `hedef`
// (created with `mod`, so a secret is never readable by others, not even
// briefly), flushes it and renames it over `hedef`. The directory is created
// when missing. On failure the temporary file is removed and
// std::system_error is thrown; the old file stays intact.
void atomik_yaz(const std::filesystem::path& hedef, std::string_view icerik,
                std::string_view on_ek, mode_t mod = 0600);

}  // namespace morvanta::dosya
