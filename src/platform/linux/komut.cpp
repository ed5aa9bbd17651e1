/*
 * Runs one program without a shell, its standard streams on /dev/null, and waits for it at most
 * the given number of seconds; the result is empty on exit status 0 and otherwise a text telling
 * what failed.
 */
#include "platform/komut.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace morvanta::platform {

std::optional<std::string> komut_calistir(const std::vector<std::string>& argv, double zaman_asimi) {
    if (argv.empty() || argv[0].empty()) return "komut bos";
    std::vector<char*> args;
    // These pointers lead into argv's own strings, which outlive the spawn; the closing null ends
    // the list.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&islemler, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int hata = ::posix_spawnp(&pid, args[0], &islemler, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&islemler);
    if (hata != 0) return argv[0] + ": " + std::strerror(hata);
    const auto son = std::chrono::steady_clock::now() + std::chrono::duration<double>(zaman_asimi);
    int durum = 0;
    for (;;) {
        // WNOHANG gives 0 while the child runs, so the deadline gets its turn between polls; EINTR
        // counts as still running.
        const pid_t r = ::waitpid(pid, &durum, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
        // With a limit of 0 a child still running at the first poll is killed at once. SIGKILL
        // cannot be caught, and the blocking wait then reaps the child.
        if (std::chrono::steady_clock::now() >= son) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &durum, 0);
            return argv[0] + " zaman asimina ugradi";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(durum) && WEXITSTATUS(durum) == 0) return std::nullopt;
    if (WIFEXITED(durum)) return argv[0] + " cikis kodu " + std::to_string(WEXITSTATUS(durum));
    return argv[0] + " sinyalle bitti";
}

}  // namespace morvanta::platform
