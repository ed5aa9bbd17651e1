/*
 * Builds a Wake-on-LAN packet from a hardware address and sends it by UDP broadcast. uyandir
 * drives the rest: sihirli_paket checks the address through normalle and builds the payload,
 * yayin_adresleri supplies the targets, and a Gonderici, by default udp_gonder, sends one datagram
 * per target and port. Failures travel back as optional error texts, and a single datagram that
 * goes out makes the whole call a success.
 */
#include "ag/uyandir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace morvanta::uyandirma {
namespace {

bool hex_rakami(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters hex_rakami accepts. OR-ing 0x20 folds upper case to lower: 'F' becomes
// 'f' and yields 15.
int hex_degeri(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool bosluk(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool rakamlar(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<std::string> normalle(std::string_view mac) {
    while (!mac.empty() && bosluk(mac.front())) mac.remove_prefix(1);
    while (!mac.empty() && bosluk(mac.back())) mac.remove_suffix(1);
    if (mac.size() != 17) return std::nullopt;
    // Prefilled with colons, so the separator positions need no write and "-" comes out as ":".
    std::string sonuc(17, ':');
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = mac[i];
        // Positions 2, 5, 8, 11 and 14 hold separators; the two kinds may be mixed.
        if (i % 3 == 2) {
            if (c != ':' && c != '-') return std::nullopt;
            continue;
        }
        if (!hex_rakami(c)) return std::nullopt;
        sonuc[i] = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return sonuc;
}

std::optional<std::string> sihirli_paket(std::string_view mac) {
    const auto n = normalle(mac);
    if (!n) return std::nullopt;
    std::string adres(6, '\0');
    for (std::size_t i = 0; i < 6; ++i)
        adres[i] = static_cast<char>(hex_degeri((*n)[i * 3]) * 16 + hex_degeri((*n)[i * 3 + 1]));
    // Rejected here although normalle accepts both as well formed.
    if (adres == std::string(6, '\0') || adres == std::string(6, '\xff')) return std::nullopt;
    std::string paket(6, '\xff');
    // 6 + 16 * 6 = 102 bytes, the value of PAKET_BOYU.
    for (int i = 0; i < 16; ++i) paket += adres;
    return paket;
}

std::vector<std::string> yayin_adresleri(std::string_view ip) {
    std::vector<std::string> adresler{"255.255.255.255"};
    std::vector<std::string_view> parcalar;
    for (std::size_t bas = 0;;) {
        const auto nokta = ip.find('.', bas);
        // Without a further dot the rest of the text is the last part. An empty `ip` gives one
        // empty part, so only the general broadcast address is returned.
        parcalar.push_back(ip.substr(bas, nokta == std::string_view::npos ? nokta : nokta - bas));
        if (nokta == std::string_view::npos) break;
        bas = nokta + 1;
    }
    if (parcalar.size() == 4 && rakamlar(parcalar[0]) && rakamlar(parcalar[1]) && rakamlar(parcalar[2]) &&
        rakamlar(parcalar[3]))
        adresler.push_back(std::string(ip.substr(0, ip.rfind('.') + 1)) + "255");
    return adresler;
}

std::optional<std::string> udp_gonder(std::string_view paket, const std::string& adres, int port) {
    sockaddr_in hedef{};
    hedef.sin_family = AF_INET;
    hedef.sin_port = htons(static_cast<uint16_t>(port));
    // The cast above wraps a port such as 70000 to 4464, so the range is tested on the original
    // int before a socket exists.
    if (port < 1 || port > 65535 || ::inet_pton(AF_INET, adres.c_str(), &hedef.sin_addr) != 1)
        return "gecersiz adres " + adres + ":" + std::to_string(port);
    const int soket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (soket < 0) return std::string(std::strerror(errno));
    const int evet = 1;
    timeval sure{};
    sure.tv_sec = static_cast<time_t>(GONDERME_SURESI);
    std::optional<std::string> hata;
    // The chain stops at the first failing call, so errno belongs to that call. It is copied
    // before close, which may change it. Without SO_BROADCAST the system refuses to send to a
    // broadcast address.
    if (::setsockopt(soket, SOL_SOCKET, SO_BROADCAST, &evet, sizeof evet) != 0 ||
        ::setsockopt(soket, SOL_SOCKET, SO_SNDTIMEO, &sure, sizeof sure) != 0 ||
        ::sendto(soket, paket.data(), paket.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&hedef),
                 sizeof hedef) != static_cast<ssize_t>(paket.size()))
        hata = std::strerror(errno);
    ::close(soket);
    return hata;
}

Sonuc uyandir(std::string_view mac, std::string_view ip, const Gunluk& gunluk, const Gonderici& gonder) {
    const auto paket = sihirli_paket(mac);
    if (!paket) return {false, MAC_YOK};
    int giden = 0;
    std::string son_hata = "gonderilmedi";
    for (const auto& adres : yayin_adresleri(ip))
        for (const int port : PORTLAR) {
            std::optional<std::string> hata;
            // An exception from the sender counts as one failed datagram, so the remaining targets
            // are still tried.
            try {
                hata = gonder(*paket, adres, port);
            } catch (const std::exception& e) {
                hata = e.what();
            }
            if (hata) son_hata = *hata;
            else ++giden;
        }
    // Only the last error is reported, and only when no datagram went out.
    if (giden == 0) {
        if (gunluk) gunluk("  ! Uyandirma paketi gonderilemedi (" + son_hata + ")");
        return {false, GONDERILEMEDI};
    }
    // sihirli_paket succeeded on the same `mac`, so normalle has a value here.
    if (gunluk) gunluk("  * Uyandirma paketi  : " + *normalle(mac));
    return {true, GONDERILDI};
}

}  // namespace morvanta::uyandirma
