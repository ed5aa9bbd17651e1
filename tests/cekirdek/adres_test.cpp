/*
 * Runs the address helpers over tables of inputs and expected results: ranking IPs, deriving
 * broadcast addresses, parsing typed hosts and finding a free port. Most cases are plain text in
 * and out. The local address list and the port search touch the real machine, so those tests
 * assert only what holds on any host or retry when another program interferes. The port search
 * runs against `TutulanPort`, which keeps a port occupied until its destructor closes the socket.
 */
#include "cekirdek/adres.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace morvanta::adres;

// The rank is 192.168, then 10, then 172.16 and its neighbours, then public addresses. Within a
// rank the input order stays, and a duplicate keeps its first place. Link-local and loopback
// addresses are dropped, and if nothing is left the result is 127.0.0.1.
TEST(AdresSirala, OzelAglarOnceSanalVeYerelAdreslerDisarda) {
    struct Durum {
        std::vector<std::string> adaylar;
        std::vector<std::string> beklenen;
    } durumlar[] = {
        {{"172.20.0.1", "192.168.1.5"}, {"192.168.1.5", "172.20.0.1"}},
        {{"8.8.4.4", "172.16.0.2", "10.0.0.7", "192.168.1.5"},
         {"192.168.1.5", "10.0.0.7", "172.16.0.2", "8.8.4.4"}},
        {{"169.254.3.4", "127.0.1.1"}, {"127.0.0.1"}},
        {{}, {"127.0.0.1"}},
        {{"10.0.0.7", "10.0.0.7", "10.0.0.2"}, {"10.0.0.7", "10.0.0.2"}},
    };
    for (const auto& d : durumlar) EXPECT_EQ(ipleri_sirala(d.adaylar), d.beklenen);
}

TEST(AdresSirala, GercekMakineBosOlmayanListeVerir) {
    auto ipler = yerel_ipler();
    ASSERT_FALSE(ipler.empty());
    for (const auto& ip : ipler) EXPECT_FALSE(ip.starts_with("169.254.")) << ip;
}

TEST(AdresYayin, HerAgIcinBirYirmiDortluk) {
    EXPECT_EQ(yayin_adresleri({"192.168.1.5", "10.0.0.7"}),
              (std::set<std::string>{"255.255.255.255", "192.168.1.255", "10.0.0.255"}));
    EXPECT_EQ(yayin_adresleri({"127.0.0.1"}),
              (std::set<std::string>{"255.255.255.255", "127.0.0.255"}));
}

// Surrounding spaces, trailing dots, a lower-case scheme and one final slash are removed; the host
// keeps its letter case. Ports must lie in 1 to 65535 and are rewritten without leading zeros, so
// "pc:00080" gives "pc:80". A bare scheme name is refused as a host, since "http:80" is more
// likely a damaged URL.
TEST(AdresAyikla, Tablo) {
    // The input is optional so that absent text can be tested separately from empty text.
    struct Durum {
        std::optional<std::string_view> metin;
        std::optional<std::string> beklenen;
    } durumlar[] = {
        {"pc", "pc:8420"},
        {"  pc  ", "pc:8420"},
        {"pc.", "pc:8420"},
        {"pc.lan..", "pc.lan:8420"},
        {".pc", std::nullopt},
        {"http://192.168.1.10:8420/", "192.168.1.10:8420"},
        {"https://Sinif-PC:9000", "Sinif-PC:9000"},
        {"pc:65535", "pc:65535"},
        {"pc:00080", "pc:80"},
        {" HTTP://pc ", std::nullopt},
        {"http:80", std::nullopt},
        {"HTTPS:80", std::nullopt},
        {"https", std::nullopt},
        {"pc:0", std::nullopt},
        {"pc:65536", std::nullopt},
        {"pc:123456", std::nullopt},
        {"pc:", std::nullopt},
        {"pc/path", std::nullopt},
        {"pc//", std::nullopt},
        {"pc_1", std::nullopt},
        {"[::1]:80", std::nullopt},
        {"-pc", std::nullopt},
        {"...", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"pc:80 x", std::nullopt},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(adres_ayikla(d.metin, 8420), d.beklenen) << (d.metin ? *d.metin : "(yok)");
}

TEST(AdresAyikla, VarsayilanPortAraliginDisindaysaYok) {
    // The default port is checked only when it is needed: 0 spoils "pc" but does not matter for
    // "pc:80".
    EXPECT_EQ(adres_ayikla("pc", 0), std::nullopt);
    EXPECT_EQ(adres_ayikla("pc:80", 0), "pc:80");
}

TEST(AdresAyikla, AnaBilgisayarAdiEnFazla253Karakter) {
    // The limit applies to the host alone; the ":1" added to it does not count.
    EXPECT_EQ(adres_ayikla(std::string(253, 'a'), 1), std::string(253, 'a') + ":1");
    EXPECT_EQ(adres_ayikla(std::string(254, 'a'), 1), std::nullopt);
}

namespace {
// Holds a TCP port on 0.0.0.0 like another program would.
struct TutulanPort {
    int s = -1;
    int port = 0;
    // With 0 the kernel chooses the port. If bind fails, `port` stays 0, which is how the caller
    // notices.
    explicit TutulanPort(int istenen = 0) {
        s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(istenen));
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t n = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~TutulanPort() { ::close(s); }
};
}  // namespace

TEST(AdresBosPort, TutulanPortAtlanir) {
    // Find a stretch of free ports, then occupy its first one.
    for (int deneme = 0; deneme < 20; ++deneme) {
        // Borrows a port number that was free a moment ago and releases it, so that it can be
        // taken again on purpose below.
        TutulanPort gecici;
        int ilk = gecici.port;
        ::close(gecici.s);
        // The next socket may get the same descriptor number, and the destructor of `gecici` would
        // then close it a second time. Closing -1 does nothing.
        gecici.s = -1;
        TutulanPort tutulan(ilk);
        // Another program took the port between the release and the second bind, so another number
        // is tried.
        if (tutulan.port != ilk) continue;
        // Two candidates are allowed, `ilk` and `ilk + 1`. The first is held, so the second is
        // expected; with one candidate, as below, nothing is found.
        auto bulunan = bos_port_bul(ilk, 2);
        if (bulunan != ilk + 1) continue;  // the next one was busy by chance
        EXPECT_EQ(bos_port_bul(ilk, 1), std::nullopt);
        return;
    }
    FAIL() << "bos port araligi bulunamadi";
}

TEST(AdresBosPort, AralikSinirlari) {
    // A start above 65535 and a count of zero both leave no candidate, so the result is empty.
    EXPECT_EQ(bos_port_bul(70000, 20), std::nullopt);
    EXPECT_EQ(bos_port_bul(8420, 0), std::nullopt);
}
