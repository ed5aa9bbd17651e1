#pragma once
// Running a system program without a shell: the argument vector goes to the
// program as it is, so no text in it is ever interpreted.
#include <optional>
#include <string>
#include <vector>

namespace morvanta::platform {

// Starts argv[0] (searched on PATH) with the rest as its arguments, input and
// output on /dev/null, and waits up to `zaman_asimi` seconds. Nothing when it
// exited with status 0, else why not (could not start, exit status, signal,
// time-out; a program that overran is killed).
std::optional<std::string> komut_calistir(const std::vector<std::string>& argv, double zaman_asimi = 10.0);

}  // namespace morvanta::platform
