#pragma once
// Small fixtures shared by the tests.
#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace morvanta::test {

// A fresh folder under /tmp, removed with everything in it at the end.
class GeciciDizin {
public:
    GeciciDizin() {
        std::string sablon = (std::filesystem::temp_directory_path() / "morvanta-test-XXXXXX").string();
        yol_ = ::mkdtemp(sablon.data());
    }
    ~GeciciDizin() {
        std::error_code e;
        std::filesystem::remove_all(yol_, e);
    }
    const std::filesystem::path& yol() const { return yol_; }
    std::filesystem::path operator/(const std::string& ad) const { return yol_ / ad; }

private:
    std::filesystem::path yol_;
};

// Points the data directory ($XDG_CONFIG_HOME/morvanta) at a temporary folder.
class VeriDizini : public GeciciDizin {
public:
    VeriDizini() { ::setenv("XDG_CONFIG_HOME", yol().c_str(), 1); }
    std::filesystem::path dizin() const { return yol() / "morvanta"; }
};

inline std::string dosya_oku(const std::filesystem::path& yol) {
    std::ifstream g(yol, std::ios::binary);
    std::stringstream s;
    s << g.rdbuf();
    return s.str();
}

// A port of the given socket type nobody holds at the moment of asking.
inline int bos_port(int tur) {
    const int s = ::socket(AF_INET, tur, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}
inline int bos_udp_portu() { return bos_port(SOCK_DGRAM); }
inline int bos_tcp_portu() { return bos_port(SOCK_STREAM); }

inline void dosya_yaz(const std::filesystem::path& yol, const std::string& icerik) {
    std::filesystem::create_directories(yol.parent_path());
    std::ofstream(yol, std::ios::binary) << icerik;
}

}  // namespace morvanta::test
