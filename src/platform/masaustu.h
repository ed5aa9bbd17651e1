#pragma once
// Handing addresses, files and folders to the desktop's default programs.
#include <string>

namespace morvanta::platform {

// Opens an address (or a file path) with its default program; false when
// nothing could be started. Never waits for the program.
bool adres_ac(const std::string& adres);

}  // namespace morvanta::platform
