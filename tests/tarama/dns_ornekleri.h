#pragma once
// DNS messages built the way devices send them, for the parser's tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::test {

inline std::string dns_ad(std::string_view ad) {
    std::string m;
    std::size_t bas = 0;
    while (bas < ad.size()) {
        auto nokta = ad.find('.', bas);
        if (nokta == std::string_view::npos) nokta = ad.size();
        m += static_cast<char>(nokta - bas);
        m += ad.substr(bas, nokta - bas);
        bas = nokta + 1;
    }
    return m + '\0';
}

inline std::string iki_bayt(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

// One resource record: owner bytes (a name or a pointer), type, data.
inline std::string dns_kayit(const std::string& sahip, unsigned tur, const std::string& veri) {
    return sahip + iki_bayt(tur) + iki_bayt(0x8001) + std::string("\0\0\x11\x94", 4) + iki_bayt(veri.size()) + veri;
}

inline std::string txt(std::vector<std::string> diziler) {
    std::string v;
    for (auto& d : diziler) v += static_cast<char>(d.size()) + d;
    return v;
}

// A response (flags 0x8400) with `kayitlar` as answers.
inline std::string dns_yanit(const std::vector<std::string>& kayitlar, unsigned soru = 0, const std::string& sorular = {}) {
    std::string m = iki_bayt(0) + iki_bayt(0x8400) + iki_bayt(soru) + iki_bayt(kayitlar.size()) + iki_bayt(0) + iki_bayt(0);
    m += sorular;
    for (const auto& k : kayitlar) m += k;
    return m;
}

// What a Chromecast-like TV answers: PTR to its instance, SRV to its host,
// TXT with fn= and md=, A of the host.
inline std::string tv_yaniti(const std::string& ip_bayt) {
    const std::string ornek = "Chromecast-7d0c3f8a2b1e4c5d9e8f7a6b5c4d3e2f._googlecast._tcp.local";
    return dns_yanit({
        dns_kayit(dns_ad("_googlecast._tcp.local"), 12, dns_ad(ornek)),
        dns_kayit(dns_ad(ornek), 33, std::string("\0\0\0\0\x1f\x49", 6) + dns_ad("7d0c3f8a-2b1e-4c5d-9e8f-7a6b5c4d3e2f.local")),
        dns_kayit(dns_ad(ornek), 16, txt({"id=7d0c3f8a", "md=Chromecast HD", "fn=Salon TV", "ca=465413"})),
        dns_kayit(dns_ad("7d0c3f8a-2b1e-4c5d-9e8f-7a6b5c4d3e2f.local"), 1, ip_bayt),
    });
}

// An answer whose owner name is a pointer past the end of the message,
// followed by a TXT record with the friendly name "fn=Menzil".
inline std::string disari_isaretli_txt() {
    static const unsigned char b[] = {0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                      0xff, 0xff, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x0a,
                                      0x09, 0x66, 0x6e, 0x3d, 0x4d, 0x65, 0x6e, 0x7a, 0x69, 0x6c};
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

}  // namespace morvanta::test
