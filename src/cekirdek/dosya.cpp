/*
 * Locates the per-user data directory and replaces files through a finished temporary copy. The
 * bytes are flushed before the name changes, so a reader of the target path meets the old content
 * or the new, not a half-written mix.
 */
#include "cekirdek/dosya.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvanta::dosya {

std::filesystem::path veri_dizini() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "morvanta";
    const char* ev = std::getenv("HOME");
    return std::filesystem::path(ev && *ev ? ev : ".") / ".config" / "morvanta";
}

void atomik_yaz(const std::filesystem::path& hedef, std::string_view icerik,
                std::string_view on_ek, mode_t mod) {
    const auto dizin = hedef.parent_path().empty() ? std::filesystem::path(".")
                                                   : hedef.parent_path();
    std::filesystem::create_directories(dizin);
    std::string sablon = (dizin / ("." + std::string(on_ek) + "-XXXXXX.tmp")).string();
    // The 4 is the length of ".tmp", which mkostemps leaves alone while it fills in the six X's in
    // place.
    int fd = ::mkostemps(sablon.data(), 4, O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "gecici dosya");

    auto vazgec = [&](const char* ne) {
        // Saved first, since close and unlink may overwrite errno.
        int hata = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(sablon.c_str());
        throw std::system_error(hata, std::generic_category(), ne);
    };
    ::fchmod(fd, mod);
    for (size_t yazilan = 0; yazilan < icerik.size();) {
        ssize_t n = ::write(fd, icerik.data() + yazilan, icerik.size() - yazilan);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) vazgec("yazma");
        yazilan += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) vazgec("fsync");
    if (::close(fd) != 0) {
        // After a failed close the descriptor must not be closed again, so vazgec only unlinks.
        fd = -1;
        vazgec("kapatma");
    }
    fd = -1;
    if (::rename(sablon.c_str(), hedef.c_str()) != 0) vazgec("yeniden adlandirma");
}

}  // namespace morvanta::dosya
