// The passive listener: what a datagram teaches about its sender, how long
// it is remembered, and that strangers cannot make it remember without end.
#include "tarama/dinleyici.h"
#include "tarama/dns_ornekleri.h"
#include "tarama/sahte_cihazlar.h"
#include "ortak.h"

#include <gtest/gtest.h>

using namespace morvanta;
using namespace morvanta::tarama;
using namespace morvanta::test;

namespace {

struct DinleyiciOrtami {
    ElleSaat saat;
    std::vector<std::string> satirlar;
    std::mutex kilit;
    Dinleyici d{[] { return std::string("127.0.0.1"); }, saat,
                [this](const std::string& s) {
                    std::lock_guard l(kilit);
                    satirlar.push_back(s);
                },
                DinlemeAyari{{}, 0.2}};
};

std::string a_kaydi(const std::string& ad, const std::string& ip_bayt) {
    return dns_yanit({dns_kayit(dns_ad(ad), 1, ip_bayt)});
}

TEST(Dinleyici, DuyduklariVeAdlar) {
    DinleyiciOrtami o;
    o.d.isle(tv_yaniti(std::string("\x0a\0\0\x17", 4)), "10.0.0.23", false);
    // A phone announcing its host name with its own address.
    o.d.isle(a_kaydi("Ayse-iPhone.local", std::string("\x0a\0\0\x2d", 4)), "10.0.0.45", false);
    o.d.isle(dns_yanit({dns_kayit(dns_ad("_companion-link._tcp.local"), 12, dns_ad("Ayse._companion-link._tcp.local"))}),
             "10.0.0.45", false);
    // Somebody else's address: no name from it.
    o.d.isle(a_kaydi("baskasi.local", std::string("\x0a\0\0\x63", 4)), "10.0.0.46", false);
    // An Android TV's SSDP announcement; an SSDP datagram of another server.
    o.d.isle("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nSERVER: Linux/4.9 UPnP/1.0 ANDROID/11\r\n\r\n",
             "10.0.0.60", true);
    o.d.isle("NOTIFY * HTTP/1.1\r\nSERVER: Linux/4.9 UPnP/1.0\r\n\r\n", "10.0.0.61", true);
    // A TXT record after an owner name that points out of the message.
    o.d.isle(disari_isaretli_txt(), "10.0.0.70", false);
    o.d.isle("", "10.0.0.62", false);
    o.d.isle("\x01\x02", "10.0.0.62", false);

    const auto l = o.d.duyulanlar();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l.at("10.0.0.70").ad, "Menzil");
    EXPECT_EQ(l.at("10.0.0.23").ad, "Salon TV");
    EXPECT_EQ(l.at("10.0.0.23").hizmetler, std::vector<std::string>{"_googlecast"});
    EXPECT_EQ(l.at("10.0.0.45").ad, "Ayse-iPhone");
    EXPECT_EQ(l.at("10.0.0.45").hizmetler, std::vector<std::string>{"_companion-link"});
    EXPECT_EQ(l.at("10.0.0.60").ad, "");
    EXPECT_EQ(l.at("10.0.0.60").hizmetler, std::vector<std::string>{"_androidtvremote2"});
}

TEST(Dinleyici, UzunAdKalirSessizlikVeUnutma) {
    DinleyiciOrtami o;
    const std::string ip_bayt("\x0a\0\0\x2d", 4);
    o.d.isle(a_kaydi("Ali.local", ip_bayt), "10.0.0.45", false);
    o.d.isle(a_kaydi("Ali-Telefonu.local", ip_bayt), "10.0.0.45", false);
    o.d.isle(a_kaydi("A.local", ip_bayt), "10.0.0.45", false);
    EXPECT_EQ(o.d.duyulanlar().at("10.0.0.45").ad, "Ali-Telefonu");

    o.saat.ilerlet(899.5);
    EXPECT_EQ(o.d.duyulanlar().at("10.0.0.45").sessizlik, 899);
    o.saat.ilerlet(1.5);  // 901 s
    EXPECT_TRUE(o.d.duyulanlar().empty());
    // Heard again within the hour: the name it had is still known.
    o.d.isle(a_kaydi("A.local", ip_bayt), "10.0.0.45", false);
    EXPECT_EQ(o.d.duyulanlar().at("10.0.0.45").ad, "Ali-Telefonu");
}

TEST(Dinleyici, SinirsizBuyumez) {
    DinleyiciOrtami o;
    // More senders than it keeps: the oldest go first, the newest stay.
    for (int i = 0; i < 700; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        o.d.isle("NOTIFY * HTTP/1.1\r\nSERVER: Android\r\n", ip, true);
        o.saat.ilerlet(0.01);
    }
    const auto l = o.d.duyulanlar();
    EXPECT_EQ(l.size(), DUYULAN_SINIRI);
    EXPECT_TRUE(l.count("10.1.2.200"));  // the last one
    EXPECT_FALSE(l.count("10.1.0.1"));   // the first one
    // The long-silent are forgotten as soon as room is needed.
    o.saat.ilerlet(UNUTMA_SURESI);
    o.d.isle("NOTIFY * HTTP/1.1\r\nSERVER: Android\r\n", "10.2.0.1", true);
    EXPECT_EQ(o.d.duyulanlar().size(), 1u);
}

TEST(Dinleyici, SoketlerleDinler) {
    ElleSaat saat;
    std::mutex kilit;
    std::vector<std::string> satirlar;
    // A port held without sharing costs only its channel.
    const int tutulan = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto a = adres_of("0.0.0.0", 0);
    ::bind(tutulan, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int dolu = soket_portu(tutulan);
    const int mdns = bos_udp_portu();
    Dinleyici d([] { return std::string("127.0.0.1"); }, saat,
                [&](const std::string& s) {
                    std::lock_guard l(kilit);
                    satirlar.push_back(s);
                },
                DinlemeAyari{{{"224.0.0.251", mdns}, {"239.255.255.250", dolu, true}}, 0.2});
    d.basla();
    {
        std::lock_guard l(kilit);
        ASSERT_EQ(satirlar.size(), 1u);
        EXPECT_EQ(satirlar[0].rfind("  ! " + std::to_string(dolu) + " dinlenemedi (", 0), 0u) << satirlar[0];
        EXPECT_NE(satirlar[0].find("); bu kanal atlaniyor"), std::string::npos);
    }
    const std::string yanit = a_kaydi("Mutfak-Tablet.local", std::string("\x7f\0\0\x2d", 4));
    udp_yolla("127.0.0.1", "127.0.0.1", mdns, yanit);  // from this machine itself: ignored
    udp_yolla("127.0.0.45", "127.0.0.1", mdns, yanit);
    EXPECT_TRUE(bekle_ki([&] { return d.duyulanlar().count("127.0.0.45") > 0; }));
    EXPECT_EQ(d.duyulanlar().at("127.0.0.45").ad, "Mutfak-Tablet");
    EXPECT_EQ(d.duyulanlar().count("127.0.0.1"), 0u);
    const auto bas = std::chrono::steady_clock::now();
    d.durdur();
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(1));
    ::close(tutulan);
}

}  // namespace
