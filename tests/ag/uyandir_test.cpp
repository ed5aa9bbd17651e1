// Wake-on-LAN: address forms, the magic packet, where it goes, and what the
// sender reports, through a sender that records instead of broadcasting.
#include "ag/uyandir.h"

#include "ortak.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace morvanta;
using namespace morvanta::uyandirma;

namespace {

// What would have gone out; sends to the addresses in `reddedilen` fail.
struct KayitliGonderici {
    // Owns copies of the packet and address, because the sender receives the packet as a
    // string_view that need not outlive the call.
    struct Giden {
        std::string paket, adres;
        int port;
    };
    std::vector<Giden> gidenler;
    std::set<std::string> reddedilen;
    // Follows the sender contract: an empty optional means sent, and a string is the error text.
    // The lambda captures `this`, so the recorder must stay alive and in place for as long as the
    // sender is used.
    Gonderici gonderici() {
        return [this](std::string_view paket, const std::string& adres, int port) -> std::optional<std::string> {
            // Recorded before the refusal check, so refused attempts are listed too. The failure
            // test depends on this when it counts four attempts.
            gidenler.push_back({std::string(paket), adres, port});
            if (reddedilen.count(adres)) return "ag erisilemez " + adres;
            return std::nullopt;
        };
    }
    // Keeps call order, so one vector comparison checks destinations, ports and their sequence
    // together.
    std::vector<std::string> hedefler() const {
        std::vector<std::string> h;
        for (const auto& g : gidenler) h.push_back(g.adres + ":" + std::to_string(g.port));
        return h;
    }
};

}  // namespace

// The last input is built with an explicit length of 18: the address has 17 characters, and the
// NUL after it must be part of the text for the refusal to be tested.
TEST(Uyandir, AdresNormalBicimi) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> durumlar{
        {"0a-1b-2c-3d-4e-5f", "0A:1B:2C:3D:4E:5F"},
        {"0A:1B:2C:3D:4E:5F", "0A:1B:2C:3D:4E:5F"},
        {"0a:1b-2c:3d-4e:5f", "0A:1B:2C:3D:4E:5F"},  // separators may be mixed
        {"  aa:bb:cc:dd:ee:ff\t\n", "AA:BB:CC:DD:EE:FF"},
        {"0a:1b:2c:3d:4e", std::nullopt},            // five pairs
        {"0a:1b:2c:3d:4e:5f:60", std::nullopt},      // seven
        {"0a1b:2c:3d:4e:5f", std::nullopt},          // a missing separator
        {"0a1b2c3d4e5f", std::nullopt},
        {"0a.1b.2c.3d.4e.5f", std::nullopt},
        {"0g:1b:2c:3d:4e:5f", std::nullopt},
        {"0a:1b:2c:3d:4e:5", std::nullopt},
        {"0a:1b:2c:3d:4e:5f ab", std::nullopt},
        {"", std::nullopt},
        {std::string("0a:1b:2c:3d:4e:5f\0", 18), std::nullopt},
    };
    for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(normalle(girdi), beklenen) << girdi;
}

// A magic packet is six 0xff bytes followed by the address 16 times, 6 + 16 * 6 = 102 bytes. The
// address is given with dashes and in lower case, so the text form must not affect the bytes.
TEST(Uyandir, SihirliPaket) {
    const auto paket = sihirli_paket("0a-1b-2c-3d-4e-5f");
    ASSERT_TRUE(paket);
    ASSERT_EQ(paket->size(), PAKET_BOYU);
    EXPECT_EQ(paket->substr(0, 6), std::string(6, '\xff'));
    // Steps through the repetitions six bytes at a time. The expected address contains no zero
    // byte, which would end the literal early in this comparison.
    for (std::size_t i = 6; i < PAKET_BOYU; i += 6) EXPECT_EQ(paket->substr(i, 6), "\x0a\x1b\x2c\x3d\x4e\x5f") << i;

    // All zeros and all ones are well-formed addresses but name no single machine, so they give no
    // packet, just like text that does not parse.
    for (const char* yok : {"00:00:00:00:00:00", "ff:ff:ff:ff:ff:ff", "FF-FF-FF-FF-FF-FF", "bozuk", ""})
        EXPECT_FALSE(sihirli_paket(yok)) << yok;
}

TEST(Uyandir, YayinAdresleri) {
    const std::string GENEL = "255.255.255.255";
    const std::vector<std::pair<std::string, std::vector<std::string>>> durumlar{
        {"192.168.1.23", {GENEL, "192.168.1.255"}},
        {"10.0.0.7", {GENEL, "10.0.0.255"}},
        {"", {GENEL}},
        {"192.168.1", {GENEL}},
        {"192.168.1.23.4", {GENEL}},
        {"192.168..23", {GENEL}},
        {"192.168.1.x", {GENEL}},
        {"192.168.1.23:8420", {GENEL}},
        {"fe80::1", {GENEL}},
        {"-1.2.3.4", {GENEL}},
    };
    for (const auto& [ip, beklenen] : durumlar) EXPECT_EQ(yayin_adresleri(ip), beklenen) << ip;
}

TEST(Uyandir, IpIleDortGonderimIpsizIki) {
    std::vector<std::string> satirlar;
    const Gunluk g = [&](const std::string& s) { satirlar.push_back(s); };

    KayitliGonderici k;
    // The order is address first, then port: both ports of the general address, then both of the
    // subnet address, with 9 before 7.
    auto s = uyandir("0a-1b-2c-3d-4e-5f", "192.168.1.23", g, k.gonderici());
    EXPECT_TRUE(s.gonderildi);
    EXPECT_EQ(s.mesaj, "Uyandırma paketi gönderildi");
    EXPECT_EQ(k.hedefler(), (std::vector<std::string>{"255.255.255.255:9", "255.255.255.255:7",
                                                      "192.168.1.255:9", "192.168.1.255:7"}));
    for (const auto& giden : k.gidenler) EXPECT_EQ(giden.paket, *sihirli_paket("0A:1B:2C:3D:4E:5F"));
    // One log line covers all four sends and shows the address in its normal form, not as it was
    // typed.
    EXPECT_EQ(satirlar, (std::vector<std::string>{"  * Uyandirma paketi  : 0A:1B:2C:3D:4E:5F"}));

    KayitliGonderici ipsiz;
    s = uyandir("0A:1B:2C:3D:4E:5F", "", g, ipsiz.gonderici());
    EXPECT_TRUE(s.gonderildi);
    EXPECT_EQ(ipsiz.hedefler(), (std::vector<std::string>{"255.255.255.255:9", "255.255.255.255:7"}));

    // One address refused is still a sent packet.
    KayitliGonderici yarim;
    yarim.reddedilen = {"255.255.255.255"};
    EXPECT_TRUE(uyandir("0A:1B:2C:3D:4E:5F", "10.1.2.3", g, yarim.gonderici()).gonderildi);
}

TEST(Uyandir, HicbiriGitmezseHataVeGunlukSatiri) {
    std::vector<std::string> satirlar;
    const Gunluk g = [&](const std::string& s) { satirlar.push_back(s); };
    KayitliGonderici k;
    k.reddedilen = {"255.255.255.255", "192.168.1.255"};
    const auto s = uyandir("0a:1b:2c:3d:4e:5f", "192.168.1.23", g, k.gonderici());
    EXPECT_FALSE(s.gonderildi);
    EXPECT_EQ(s.mesaj, "Uyandırma paketi gönderilemedi");
    EXPECT_EQ(k.gidenler.size(), 4u);
    // The last error is named.
    EXPECT_EQ(satirlar, (std::vector<std::string>{"  ! Uyandirma paketi gonderilemedi (ag erisilemez 192.168.1.255)"}));

    // A sender that throws counts as a failed send.
    satirlar.clear();
    // The text of the exception takes the place that a returned error text has in the log line.
    const auto atan = uyandir("0a:1b:2c:3d:4e:5f", "", g, [](std::string_view, const std::string&, int)
                                  -> std::optional<std::string> { throw std::runtime_error("soket yok"); });
    EXPECT_EQ(atan.mesaj, "Uyandırma paketi gönderilemedi");
    EXPECT_EQ(satirlar, (std::vector<std::string>{"  ! Uyandirma paketi gonderilemedi (soket yok)"}));
}

// The IP is valid in each round, so the address alone causes the refusal. It comes before the
// sender or the log is touched, and the message differs from that of a failed send.
TEST(Uyandir, AdresYoksaHicbirSeyGitmez) {
    for (const char* mac : {"", "00:00:00:00:00:00", "FF:FF:FF:FF:FF:FF", "0a:1b:2c"}) {
        std::vector<std::string> satirlar;
        KayitliGonderici k;
        const auto s = uyandir(mac, "192.168.1.23", [&](const std::string& l) { satirlar.push_back(l); },
                               k.gonderici());
        EXPECT_FALSE(s.gonderildi);
        EXPECT_EQ(s.mesaj, "Bu makinenin MAC adresi bilinmiyor") << mac;
        EXPECT_TRUE(k.gidenler.empty());
        EXPECT_TRUE(satirlar.empty());
    }
}

// The real sender, with the broadcast addresses redirected to a socket of
// this test on 127.0.0.1: two datagrams arrive, each the whole packet.
TEST(Uyandir, GercekGondericiYerelSoketeUlasir) {
    const int alici = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(alici, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname then reads back which
    // port it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(alici, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(alici, reinterpret_cast<sockaddr*>(&a), &n);
    const int port = ntohs(a.sin_port);

    std::vector<int> portlar;
    // The null log function is deliberate: a caller without a log must work as well.
    const auto s = uyandir("0a-1b-2c-3d-4e-5f", "", nullptr,
                           [&](std::string_view paket, const std::string&, int p) {
                               // Keeps the port that was asked for, while the datagram itself goes
                               // to the one port this test listens on.
                               portlar.push_back(p);
                               return udp_gonder(paket, "127.0.0.1", port);
                           });
    EXPECT_TRUE(s.gonderildi);
    EXPECT_EQ(portlar, (std::vector<int>{9, 7}));
    for (int i = 0; i < 2; ++i) {
        // Waits at most five seconds, so a lost datagram fails the test instead of blocking it in
        // recv.
        pollfd p{alici, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        // Larger than a packet, so an overlong datagram shows up as a mismatch instead of being
        // cut to the right size.
        char tampon[512];
        const auto boy = ::recv(alici, tampon, sizeof tampon, 0);
        // A recv result of -1 is raised to 0 before the cast; otherwise it would turn into a huge
        // length.
        EXPECT_EQ(std::string(tampon, static_cast<std::size_t>(std::max<ssize_t>(boy, 0))),
                  *sihirli_paket("0A:1B:2C:3D:4E:5F"));
    }
    ::close(alici);

    // An address that is not one is reported, not sent.
    EXPECT_TRUE(udp_gonder("x", "255.255.255.999", 9));
    // A filled optional is an error text, so EXPECT_TRUE asserts failure here. Port 0 is refused
    // although the address is valid.
    EXPECT_TRUE(udp_gonder("x", "127.0.0.1", 0));
}
