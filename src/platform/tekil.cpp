/*
 * Keeps two files in one directory: a lock file held through flock, and a JSON record of the
 * running process's port and pid. The instance that got the lock can publish its record; a later
 * start reads the port from it, or has the recorded pid checked against the kernel's lock table
 * before that process is ended. Lock and record must be used with the same directory, or they no
 * longer describe one instance.
 */
#include "platform/tekil.h"

#include "cekirdek/dosya.h"
#include "cekirdek/json.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <csignal>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace morvanta::tekil {
namespace fs = std::filesystem;

namespace {
fs::path dizin_(const std::optional<fs::path>& dizin) {
    return dizin.value_or(dosya::veri_dizini());
}

// "Local\Morvanta-tek-ornek" -> ".Local-Morvanta-tek-ornek.kilit"
std::string kilit_dosyasi(std::string_view ad) {
    // Characters such as '\' and '/' become '-', so the result is a single file name; names that
    // differ only in these share a lock.
    std::string s = ".";
    for (char c : ad) s += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '-';
    return s + ".kilit";
}
}  // namespace

bool kilit_al(std::string_view ad, std::optional<fs::path> dizin) {
    const fs::path d = dizin_(dizin);
    std::error_code e;
    fs::create_directories(d, e);
    // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
    // lock after this process had ended.
    int fd = ::open((d / kilit_dosyasi(ad)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // nothing to hold a lock on: do not stop the start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close() can overwrite errno. Only a lock held elsewhere refuses the start;
        // other flock errors let it go on.
        bool baskasi = errno == EWOULDBLOCK;
        ::close(fd);
        return !baskasi;
    }
    return true;  // the descriptor stays open, and the lock held, until exit
}

namespace {
std::optional<Json> durum_(const std::optional<fs::path>& dizin) {
    std::ifstream g(dizin_(dizin) / DURUM_DOSYASI, std::ios::binary);
    if (!g) return std::nullopt;
    std::stringstream s;
    s << g.rdbuf();
    auto d = json::oku(s.str());
    if (!d || !d->is_object()) return std::nullopt;
    return d;
}

// The pids /proc/locks shows holding a flock on the file `dosya`.
std::vector<long> flock_sahipleri(const fs::path& dosya) {
    struct stat st {};
    if (::stat(dosya.c_str(), &st) != 0) return {};
    std::ifstream g("/proc/locks");
    std::vector<long> pidler;
    std::string satir;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    while (std::getline(g, satir)) {
        std::istringstream s(satir);
        std::string no, tur, kip, yon, aygit;
        long pid = 0;
        // A process still waiting for a lock has "->" in this place, so only holders pass.
        if (!(s >> no >> tur) || tur != "FLOCK") continue;
        if (!(s >> kip >> yon >> pid >> aygit)) continue;
        unsigned buyuk = 0, kucuk = 0;
        unsigned long dugum = 0;
        // Major and minor are hexadecimal, the inode decimal: "08:01:5678" gives 8, 1 and 5678.
        if (std::sscanf(aygit.c_str(), "%x:%x:%lu", &buyuk, &kucuk, &dugum) != 3) continue;
        if (buyuk == major(st.st_dev) && kucuk == minor(st.st_dev) && dugum == st.st_ino) pidler.push_back(pid);
    }
    return pidler;
}
}  // namespace

std::optional<int> kilit_sahibi(std::string_view ad, std::optional<fs::path> dizin) {
    const auto d = durum_(dizin);
    if (!d || !d->contains("pid") || !(*d)["pid"].is_number_integer()) return std::nullopt;
    const long long pid = (*d)["pid"].get<long long>();
    // Zero and negative pids would address process groups in kill(); the upper bound keeps the
    // cast to int exact.
    if (pid <= 1 || pid == ::getpid() || pid > INT32_MAX) return std::nullopt;
    const auto sahipler = flock_sahipleri(dizin_(dizin) / kilit_dosyasi(ad));
    // The record can outlive its writer and the pid be reused, so the lock table must confirm it.
    if (std::find(sahipler.begin(), sahipler.end(), pid) == sahipler.end()) return std::nullopt;
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::getuid()) return std::nullopt;
    return static_cast<int>(pid);
}

// A pidfd becomes readable when its process ends, so poll() can wait for one that is not a child.
// If none can be opened, no signal is sent and only ESRCH counts as ended.
bool sonlandir(int pid, double sure) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    auto bitti_mi = [fd](double sn) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(sn * 1000)) > 0;
    };
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);  // a stopped process only sees SIGTERM once it runs
    bool bitti = bitti_mi(sure);
    if (!bitti) {
        ::kill(pid, SIGKILL);
        bitti = bitti_mi(sure);
    }
    ::close(fd);
    return bitti;
}

void durum_yaz(int port, std::optional<fs::path> dizin) {
    try {
        Json d{{"port", port}, {"pid", static_cast<long long>(::getpid())}};
        dosya::atomik_yaz(dizin_(dizin) / DURUM_DOSYASI, json::api(d), "calisan", 0644);
    } catch (...) {
        // Without the file a second start cannot find this one and says it
        // does not answer; this instance itself works on.
    }
}

std::optional<int> durum_oku(std::optional<fs::path> dizin) {
    auto d = durum_(dizin);
    if (!d || !d->contains("port") || !(*d)["port"].is_number_integer()) return std::nullopt;
    auto port = (*d)["port"].get<long long>();
    // Checked before the cast to int: 70000 gives nothing. The pid is not looked at, so the port
    // may belong to an instance already gone.
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<int>(port);
}

void durum_sil(std::optional<fs::path> dizin) {
    std::error_code e;
    fs::remove(dizin_(dizin) / DURUM_DOSYASI, e);
}

}  // namespace morvanta::tekil
