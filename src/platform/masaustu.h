#pragma once
// Handing addresses, files and folders to the desktop's programs.
#include <string>
#include <vector>

namespace morvanta::platform {

// Opens an address (or a file path) with its default program; false when
// nothing could be started. Never waits for the program.
bool adres_ac(const std::string& adres);

// Browsers that can show a full-screen window, best first, as paths found
// on the search path.
std::vector<std::string> tarayici_yollari();

// Opens the address in a full-screen window without controls that may play
// sound without a click: the first browser that starts, else the default
// program. False when nothing could be started.
bool pencere_ac(const std::string& adres);

}  // namespace morvanta::platform
