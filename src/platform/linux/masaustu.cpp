#include "platform/masaustu.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace morvanta::platform {

bool adres_ac(const std::string& adres) {
    // The address travels as one argument, never through a shell.
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(adres.c_str()), nullptr};
    posix_spawnattr_t ozellik;
    posix_spawnattr_init(&ozellik);
    posix_spawnattr_setflags(&ozellik, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t bos, hepsi;
    sigemptyset(&bos);
    sigfillset(&hepsi);
    posix_spawnattr_setsigmask(&ozellik, &bos);
    posix_spawnattr_setsigdefault(&ozellik, &hepsi);
    pid_t pid = 0;
    int hata = posix_spawnp(&pid, program.c_str(), nullptr, &ozellik, argv, environ);
    posix_spawnattr_destroy(&ozellik);
    if (hata != 0) return false;
    // Some desktops keep xdg-open running as long as the browser: reap it
    // without waiting for it here.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace morvanta::platform
