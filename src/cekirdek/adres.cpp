/*
 * Finds the IPv4 addresses this machine can be reached at, derives broadcast targets from them,
 * looks for a free TCP port and normalises typed addresses to "host:port". yerel_ipler gathers
 * candidates from the routing table and the host name, then ipleri_sirala filters and ranks them.
 * The functions keep no state between calls, and system errors show up as empty results or as the
 * loopback fallback.
 */
#include "cekirdek/adres.h"

#include "cekirdek/utf8.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvanta::adres {
namespace {

// Lower is better. Every 172 address scores low: virtual adapters use them
// and a TV cannot reach those.
int ip_puani(std::string_view ip) {
    if (ip.starts_with("192.168.")) return 0;
    if (ip.starts_with("10.")) return 1;
    if (ip.starts_with("172.")) return 2;
    return 3;
}

// Lets the kernel's routing choose the local address it would use towards an outside host, then
// reads it back with getsockname. Absent when there is no route.
std::optional<std::string> giden_arayuz_adresi() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return std::nullopt;
    sockaddr_in hedef{};
    hedef.sin_family = AF_INET;
    hedef.sin_port = htons(80);
    ::inet_pton(AF_INET, "8.8.8.8", &hedef.sin_addr);
    std::optional<std::string> sonuc;
    // Connecting a datagram socket sends nothing; it only picks the interface.
    if (::connect(s, reinterpret_cast<sockaddr*>(&hedef), sizeof hedef) == 0) {
        sockaddr_in kendi{};
        socklen_t uzunluk = sizeof kendi;
        char metin[INET_ADDRSTRLEN];
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&kendi), &uzunluk) == 0 &&
            ::inet_ntop(AF_INET, &kendi.sin_addr, metin, sizeof metin))
            sonuc = metin;
    }
    ::close(s);
    return sonuc;
}

std::vector<std::string> makine_adi_adresleri() {
    std::vector<std::string> sonuc;
    char ad[256] = {};
    if (::gethostname(ad, sizeof ad - 1) != 0) return sonuc;
    addrinfo ipucu{};
    // Restricting the family to IPv4 is what makes the cast to sockaddr_in below valid.
    ipucu.ai_family = AF_INET;
    // With one socket type given, getaddrinfo does not repeat each address for every type.
    ipucu.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    if (::getaddrinfo(ad, nullptr, &ipucu, &liste) != 0) return sonuc;
    for (addrinfo* a = liste; a; a = a->ai_next) {
        char metin[INET_ADDRSTRLEN];
        auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, metin, sizeof metin)) sonuc.emplace_back(metin);
    }
    ::freeaddrinfo(liste);
    return sonuc;
}

// The cast matters: isalnum is undefined for negative values, which bytes above 127 become where
// char is signed.
bool harf_rakam(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool buyuk_kucuk_esit(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<std::string> ipleri_sirala(const std::vector<std::string>& adaylar) {
    std::vector<std::string> sonuc;
    for (const auto& ip : adaylar) {
        // Link-local and loopback addresses are of no use to another device on the network.
        if (ip.starts_with("169.254.") || ip.starts_with("127.")) continue;
        if (std::find(sonuc.begin(), sonuc.end(), ip) == sonuc.end()) sonuc.push_back(ip);
    }
    std::stable_sort(sonuc.begin(), sonuc.end(), [](const auto& a, const auto& b) {
        return ip_puani(a) < ip_puani(b);
    });
    // The result is never empty, so callers may read the first element.
    if (sonuc.empty()) sonuc.push_back("127.0.0.1");
    return sonuc;
}

std::vector<std::string> yerel_ipler() {
    std::vector<std::string> adaylar;
    // Put first so that it wins over host name addresses of the same score.
    if (auto ip = giden_arayuz_adresi()) adaylar.push_back(*ip);
    for (auto& ip : makine_adi_adresleri()) adaylar.push_back(std::move(ip));
    return ipleri_sirala(adaylar);
}

std::set<std::string> yayin_adresleri(const std::vector<std::string>& ipler) {
    std::set<std::string> sonuc{"255.255.255.255"};
    for (const auto& ip : ipler) {
        if (std::count(ip.begin(), ip.end(), '.') != 3) continue;
        sonuc.insert(ip.substr(0, ip.rfind('.') + 1) + "255");
    }
    return sonuc;
}

std::set<std::string> yayin_adresleri() { return yayin_adresleri(yerel_ipler()); }

std::optional<int> bos_port_bul(int istenen, int deneme) {
    // Tries `istenen` up to `istenen` + `deneme` - 1, so 8420 with 10 covers 8420 to 8429.
    // Starting at 1 or above keeps out port 0, which bind takes as a request for an arbitrary
    // port.
    for (int port = std::max(istenen, 1); port < istenen + deneme && port <= 65535; ++port) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) continue;
        // Linux refuses a plain bind while connections of a program that just
        // ended linger in TIME_WAIT; with SO_REUSEADDR the test still fails
        // for a port that another socket holds, which is what it asks.
        int bir = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool bos = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        // The test socket is already closed, so the port is free but not reserved; the caller
        // still has to handle a failing bind.
        if (bos) return port;
    }
    return std::nullopt;
}

std::optional<std::string> adres_ayikla(std::optional<std::string_view> girdi,
                                        int varsayilan_port) {
    std::string_view s = morvanta::kirp(girdi.value_or(""));
    if (s.starts_with("http://")) s.remove_prefix(7);
    else if (s.starts_with("https://")) s.remove_prefix(8);
    if (s.ends_with('/')) s.remove_suffix(1);

    // Host: a letter or digit, then up to 252 letters, digits, dots, hyphens.
    size_t i = 0;
    // Also catches absent and blank input, which arrive here as empty text.
    if (s.empty() || !harf_rakam(s[0])) return std::nullopt;
    while (i < s.size() && (harf_rakam(s[i]) || s[i] == '.' || s[i] == '-')) ++i;
    if (i > 253) return std::nullopt;
    std::string_view host = s.substr(0, i);
    std::string_view kalan = s.substr(i);

    int port = varsayilan_port;
    if (!kalan.empty()) {
        // A colon and one to five digits. The limit keeps the sum below at 99999 or less, so it
        // cannot overflow before the range check.
        if (kalan[0] != ':' || kalan.size() < 2 || kalan.size() > 6) return std::nullopt;
        port = 0;
        for (char c : kalan.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + (c - '0');
        }
    }
    while (!host.empty() && host.front() == '.') host.remove_prefix(1);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // Stops a mistyped scheme such as "http:8080" from passing as a host named "http".
    if (host.empty() || buyuk_kucuk_esit(host, "http") || buyuk_kucuk_esit(host, "https"))
        return std::nullopt;
    // Covers the caller's default port as well as a typed one.
    if (port < 1 || port > 65535) return std::nullopt;
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace morvanta::adres
