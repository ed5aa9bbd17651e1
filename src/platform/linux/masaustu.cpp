#include "platform/masaustu.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <thread>

extern char** environ;

namespace morvanta::platform {
namespace {

// Starts the program with the arguments, never through a shell, with a clean
// signal mask (ours blocks everything for the signal thread). The child is
// reaped in the background: some keep running as long as the browser.
bool baslat(const std::string& program, std::vector<std::string> argumanlar) {
    std::vector<char*> argv;
    std::string ad = program;
    argv.push_back(ad.data());
    for (auto& a : argumanlar) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t ozellik;
    posix_spawnattr_init(&ozellik);
    posix_spawnattr_setflags(&ozellik, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t bos, hepsi;
    sigemptyset(&bos);
    sigfillset(&hepsi);
    posix_spawnattr_setsigmask(&ozellik, &bos);
    posix_spawnattr_setsigdefault(&ozellik, &hepsi);
    pid_t pid = 0;
    const int hata = posix_spawnp(&pid, program.c_str(), nullptr, &ozellik, argv.data(), environ);
    posix_spawnattr_destroy(&ozellik);
    if (hata != 0) return false;
    // Reaps the child so that it leaves no zombie; ends when the child does,
    // which may be after this process (a browser outlives us).
    std::thread([pid] {
        ::pthread_setname_np(::pthread_self(), "cocuk-bekle");
        ::waitpid(pid, nullptr, 0);
    }).detach();
    return true;
}

std::vector<std::string> yol_dizinleri() {
    std::vector<std::string> dizinler;
    const char* path = std::getenv("PATH");
    std::string s = path ? path : "";
    for (std::size_t bas = 0;;) {
        auto son = s.find(':', bas);
        auto parca = s.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
        if (!parca.empty()) dizinler.push_back(parca);
        if (son == std::string::npos) break;
        bas = son + 1;
    }
    return dizinler;
}

bool firefox_mu(const std::string& yol) {
    return std::filesystem::path(yol).filename().string().starts_with("firefox");
}

}  // namespace

bool adres_ac(const std::string& adres) { return baslat("xdg-open", {adres}); }

std::vector<std::string> tarayici_yollari() {
    static constexpr const char* ADLAR[] = {"chromium",       "chromium-browser",      "google-chrome",
                                            "google-chrome-stable", "microsoft-edge", "microsoft-edge-stable",
                                            "firefox"};
    std::vector<std::string> bulunan;
    std::vector<std::filesystem::path> gercekler;  // one entry per real program
    const auto dizinler = yol_dizinleri();
    for (const char* ad : ADLAR) {
        for (const auto& d : dizinler) {
            std::error_code h;
            const auto yol = std::filesystem::path(d) / ad;
            if (!std::filesystem::is_regular_file(yol, h) || ::access(yol.c_str(), X_OK) != 0) continue;
            auto gercek = std::filesystem::weakly_canonical(yol, h);
            if (std::find(gercekler.begin(), gercekler.end(), gercek) == gercekler.end()) {
                gercekler.push_back(gercek);
                bulunan.push_back(yol.string());
            }
            break;
        }
    }
    return bulunan;
}

bool pencere_ac(const std::string& adres) {
    for (const auto& yol : tarayici_yollari()) {
        const bool tamam = firefox_mu(yol)
                               ? baslat(yol, {"--kiosk", adres})
                               : baslat(yol, {"--new-window", "--kiosk",
                                              "--autoplay-policy=no-user-gesture-required", adres});
        if (tamam) return true;
    }
    return adres_ac(adres);
}

}  // namespace morvanta::platform
