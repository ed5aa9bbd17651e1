#include "platform/tekil.h"

#include "cekirdek/dosya.h"
#include "cekirdek/json.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace morvanta::tekil {
namespace fs = std::filesystem;

namespace {
fs::path dizin_(const std::optional<fs::path>& dizin) {
    return dizin.value_or(dosya::veri_dizini());
}

// "Local\Morvanta-tek-ornek" -> ".Local-Morvanta-tek-ornek.kilit"
std::string kilit_dosyasi(std::string_view ad) {
    std::string s = ".";
    for (char c : ad) s += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '-';
    return s + ".kilit";
}
}  // namespace

bool kilit_al(std::string_view ad, std::optional<fs::path> dizin) {
    const fs::path d = dizin_(dizin);
    std::error_code e;
    fs::create_directories(d, e);
    int fd = ::open((d / kilit_dosyasi(ad)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // nothing to hold a lock on: do not stop the start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool baskasi = errno == EWOULDBLOCK;
        ::close(fd);
        return !baskasi;
    }
    return true;  // the descriptor stays open, and the lock held, until exit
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
    std::ifstream g(dizin_(dizin) / DURUM_DOSYASI, std::ios::binary);
    if (!g) return std::nullopt;
    std::stringstream s;
    s << g.rdbuf();
    auto d = json::oku(s.str());
    if (!d || !d->is_object() || !d->contains("port") || !(*d)["port"].is_number_integer())
        return std::nullopt;
    auto port = (*d)["port"].get<long long>();
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<int>(port);
}

void durum_sil(std::optional<fs::path> dizin) {
    std::error_code e;
    fs::remove(dizin_(dizin) / DURUM_DOSYASI, e);
}

}  // namespace morvanta::tekil
