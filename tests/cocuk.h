#pragma once
// Helper programs a test starts (Xvfb, openbox, pulseaudio, paplay): their
// output goes to a file, they get SIGTERM when the thread that started them
// ends (a test process that crashes leaves none behind), and ending one
// always reaps it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace morvanta::test {

// Starts `komut` with this process's environment, where `ek_ortam`
// ("NAME=value") replaces or adds variables and `silinen` names ("NAME")
// are left out. The child keeps every descriptor that is not close-on-exec.
// Throws when the program cannot be started.
inline pid_t cocuk_baslat(std::vector<std::string> komut, const std::string& cikti,
                          const std::vector<std::string>& ek_ortam = {},
                          const std::vector<std::string>& silinen = {}) {
    std::vector<char*> argv;
    for (auto& a : komut) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto ad = [](std::string_view d) { return d.substr(0, d.find('=')); };
    std::vector<std::string> ortam_metni(ek_ortam);
    for (char** e = environ; *e; ++e) {
        const std::string_view d(*e);
        const bool ezildi = std::any_of(ek_ortam.begin(), ek_ortam.end(), [&](const std::string& ek) {
            return ad(d) == ad(ek);
        }) || std::find(silinen.begin(), silinen.end(), ad(d)) != silinen.end();
        if (!ezildi) ortam_metni.push_back(*e);
    }
    std::vector<char*> ortam;
    for (auto& e : ortam_metni) ortam.push_back(e.data());
    ortam.push_back(nullptr);

    const int giris = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int cikis = ::open(cikti.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int hata_borusu[2] = {-1, -1};  // exec's errno, if it fails
    if (giris < 0 || cikis < 0 || ::pipe2(hata_borusu, O_CLOEXEC) != 0) {
        for (int fd : {giris, cikis})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error(komut[0] + " baslatilamadi: " + std::strerror(errno));
    }
    const pid_t ana = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {  // only async-signal-safe calls from here on
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != ana) ::_exit(127);
        sigset_t bos;
        sigemptyset(&bos);
        ::sigprocmask(SIG_SETMASK, &bos, nullptr);
        ::dup2(giris, 0);
        ::dup2(cikis, 1);
        ::dup2(cikis, 2);
        ::execvpe(argv[0], argv.data(), ortam.data());
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(hata_borusu[1], &e, sizeof e);
        ::_exit(127);
    }
    const int fork_hatasi = errno;
    ::close(giris);
    ::close(cikis);
    ::close(hata_borusu[1]);
    int e = pid < 0 ? fork_hatasi : 0;
    if (pid > 0 && ::read(hata_borusu[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e))
        ::waitpid(pid, nullptr, 0);  // exec failed: the child is gone already
    ::close(hata_borusu[0]);
    if (e != 0) throw std::runtime_error(komut[0] + " baslatilamadi: " + std::strerror(e));
    return pid;
}

// SIGTERM, up to `sure` for it to end, then SIGKILL; always reaped.
inline void cocuk_bitir(pid_t& pid, std::chrono::milliseconds sure = std::chrono::seconds(3)) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto son = std::chrono::steady_clock::now() + sure;
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > son) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

}  // namespace morvanta::test
