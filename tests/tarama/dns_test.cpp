// The DNS parser is the first thing a stranger's datagram reaches: real
// announcements give their records, damaged and hostile ones give fewer or
// none and never a read outside the message (the sanitizer build checks).
#include "tarama/dns.h"
#include "tarama/dns_ornekleri.h"

#include <gtest/gtest.h>

using namespace morvanta;
using namespace morvanta::tarama;
using namespace morvanta::test;

namespace {

TEST(DnsKayitlari, GercekCihazYanitlari) {
    const std::string ornek = "Chromecast-7d0c3f8a2b1e4c5d9e8f7a6b5c4d3e2f._googlecast._tcp.local";
    EXPECT_EQ(dns_kayitlari(tv_yaniti("\xc0\xa8\x01\x17")),
              (std::vector<DnsKaydi>{
                  {"PTR", "_googlecast._tcp.local", ornek},
                  {"SRV", ornek, "7d0c3f8a-2b1e-4c5d-9e8f-7a6b5c4d3e2f.local"},
                  {"TXT-model", ornek, "Chromecast HD"},
                  {"TXT-ad", ornek, "Salon TV"},
                  {"A", "7d0c3f8a-2b1e-4c5d-9e8f-7a6b5c4d3e2f.local", "192.168.1.23"},
              }));

    // A printer's answer with compressed names, as avahi writes it: the
    // PTR target and the SRV host point back into the message.
    std::string m = dns_yanit({});
    m[7] = 3;
    const std::size_t ipp = m.size();
    m += dns_kayit(dns_ad("_ipp._tcp.local"), 12, "\x0b" "HP LaserJet" + std::string("\xc0", 1) + char(ipp));
    m += dns_kayit(dns_ad("HP LaserJet._ipp._tcp.local"), 33,
                   std::string("\0\0\0\0\x02\x77", 6) + "\x0a" "hp-ofis-01" + "\x05" "local" + std::string(1, '\0'));
    m += dns_kayit(dns_ad("hp-ofis-01.local"), 1, std::string("\x0a\x00\x00\x09", 4));
    EXPECT_EQ(dns_kayitlari(m), (std::vector<DnsKaydi>{
                                    {"PTR", "_ipp._tcp.local", "HP LaserJet._ipp._tcp.local"},
                                    {"SRV", "HP LaserJet._ipp._tcp.local", "hp-ofis-01.local"},
                                    {"A", "hp-ofis-01.local", "10.0.0.9"},
                                }));

    // A query carries records too (known answers); the question is skipped.
    const std::string soru = dns_ad("_airplay._tcp.local") + iki_bayt(12) + iki_bayt(1);
    auto sorgu = dns_yanit({dns_kayit(dns_ad("_airplay._tcp.local"), 12, dns_ad("Yatak Odasi._airplay._tcp.local"))}, 1, soru);
    sorgu[2] = sorgu[3] = 0;  // flags of a query
    EXPECT_EQ(dns_kayitlari(sorgu),
              (std::vector<DnsKaydi>{{"PTR", "_airplay._tcp.local", "Yatak Odasi._airplay._tcp.local"}}));
}

TEST(DnsKayitlari, TxtDizileri) {
    auto kayitlar = [](std::vector<std::string> diziler) {
        return dns_kayitlari(dns_yanit({dns_kayit(dns_ad("x.local"), 16, txt(std::move(diziler)))}));
    };
    EXPECT_EQ(kayitlar({"fn=Salon", "md=Box"}),
              (std::vector<DnsKaydi>{{"TXT-ad", "x.local", "Salon"}, {"TXT-model", "x.local", "Box"}}));
    EXPECT_TRUE(kayitlar({"fn=", "md=", "rs=", ""}).empty());
    // A string longer than the record stops the record, not the message.
    std::string v = txt({"fn=Mutfak"}) + "\x30" "md=";
    auto m = dns_yanit({dns_kayit(dns_ad("x.local"), 16, v), dns_kayit(dns_ad("y.local"), 1, std::string("\x0a\0\0\x02", 4))});
    EXPECT_EQ(dns_kayitlari(m), (std::vector<DnsKaydi>{{"TXT-ad", "x.local", "Mutfak"}, {"A", "y.local", "10.0.0.2"}}));
    // Control characters never reach a name; bad UTF-8 is replaced.
    EXPECT_EQ(kayitlar({"fn=Sa\x1b[2Jlon\xff"})[0].deger, "Sa[2Jlon\xEF\xBF\xBD");
}

TEST(DnsKayitlari, BozukVeDusmanca) {
    const std::string a_kaydi = dns_kayit(dns_ad("tv.local"), 1, std::string("\x0a\0\0\x05", 4));
    const std::string tam = dns_yanit({a_kaydi});
    struct Durum {
        const char* ad;
        std::string mesaj;
        std::size_t kayit;
    };
    std::string kendine = dns_yanit({});
    kendine[7] = 1;
    kendine += std::string("\xc0\x0c", 2) + iki_bayt(1) + iki_bayt(1) + std::string(4, '\0') + iki_bayt(4) + "\1\2\3\4";
    std::string dongu = dns_yanit({});
    dongu[7] = 1;  // 12: label "a", then a pointer back to 12
    dongu += std::string("\x01" "a\xc0\x0c", 4) + iki_bayt(1) + iki_bayt(1) + std::string(4, '\0') + iki_bayt(4) + "\1\2\3\4";
    std::string disari = dns_yanit({});
    disari[7] = 1;
    disari += std::string("\xff\xff", 2) + iki_bayt(1) + iki_bayt(1) + std::string(4, '\0') + iki_bayt(4) + "\1\2\3\4";
    // A PTR whose target runs out of the record, then an A record.
    const std::string disari_hedef = dns_yanit({dns_kayit(dns_ad("_ipp._tcp.local"), 12, "\x04" "ofis\xff\xff"), a_kaydi});
    std::string yarim_isaretci = dns_yanit({});
    yarim_isaretci[7] = 1;
    yarim_isaretci += "\x02tv\xc0";
    std::string uzun_ad = dns_yanit({});
    uzun_ad[7] = 1;
    for (int i = 0; i < 5; ++i) uzun_ad += "\x3f" + std::string(63, 'a');
    uzun_ad += std::string(1, '\0') + iki_bayt(1) + iki_bayt(1) + std::string(4, '\0') + iki_bayt(4) + "\1\2\3\4";
    std::string sacma_sayilar = tam;
    sacma_sayilar[4] = sacma_sayilar[5] = sacma_sayilar[6] = sacma_sayilar[7] = '\xff';
    std::string cok_kayit = tam;
    cok_kayit[6] = cok_kayit[7] = '\xff';
    std::string etiket_64 = dns_yanit({dns_kayit("\x40" + std::string(64, 'a') + '\0', 1, "\1\2\3\4")});
    std::string uzun_veri = tam;
    uzun_veri[uzun_veri.size() - 5] = 9;  // data length 9 with 4 bytes left
    const std::vector<Durum> durumlar = {
        {"empty", "", 0},
        {"short header", tam.substr(0, 11), 0},
        {"whole", tam, 1},
        {"truncated in the owner", tam.substr(0, 16), 0},
        {"truncated in the fixed part", tam.substr(0, tam.size() - 8), 0},
        {"truncated in the data", tam.substr(0, tam.size() - 1), 0},
        {"data length past the end", uzun_veri, 0},
        {"pointer to itself", kendine, 1},
        {"pointer loop", dongu, 1},
        {"pointer out of range", disari, 1},
        {"owner pointer out of range, then a TXT record", disari_isaretli_txt(), 1},
        {"target pointer out of the record", disari_hedef, 2},
        {"half a pointer at the end", yarim_isaretci, 0},
        {"name over 255 bytes", uzun_ad, 0},
        {"label length 64", etiket_64, 0},
        {"absurd counts", sacma_sayilar, 0},
        {"more records announced than sent", cok_kayit, 1},
    };
    for (const auto& d : durumlar) EXPECT_EQ(dns_kayitlari(d.mesaj).size(), d.kayit) << d.ad;
    // The loop ends within 40 steps and yields what it gathered.
    EXPECT_EQ(dns_kayitlari(dongu)[0].sahip, "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a");
    // A name that runs out of the message is the labels read so far, and the
    // record goes on after its pointer.
    EXPECT_EQ(dns_kayitlari(disari_isaretli_txt()), (std::vector<DnsKaydi>{{"TXT-ad", "", "Menzil"}}));
    EXPECT_EQ(dns_kayitlari(disari_hedef)[0], (DnsKaydi{"PTR", "_ipp._tcp.local", "ofis"}));
}

TEST(DnsAdi, IsaretcilerVeSinirlar) {
    const std::string m = std::string(12, '\0') + dns_ad("tv.local") + std::string("\x03" "www\xc0\x0c", 6);
    auto ad = ad_coz(m, 12);
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->ad, "tv.local");
    EXPECT_EQ(ad->son, 22u);
    ad = ad_coz(m, 22);
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->ad, "www.tv.local");
    EXPECT_EQ(ad->son, 28u);  // just after the pointer, not where it led

    // Where the message runs out, the name is what was read so far. With no
    // pointer followed it took the rest of the message; after one, it ends
    // just after that pointer.
    struct Kesik {
        const char* ad;
        std::string mesaj;
        std::size_t konum;
        std::string beklenen;
        std::size_t son;
    };
    const std::string disari = std::string(12, '\0') + "\x03" "www\xff\xff" + "\x01";
    const std::vector<Kesik> kesikler = {
        {"half a pointer", m.substr(0, 27), 22, "www", 27},
        {"a label running past the end", m, 27, "", m.size()},
        {"nothing there", m, m.size(), "", m.size()},
        {"far past the end", m, 1000, "", m.size()},
        {"a pointer past the end", disari, 12, "www", 18},
        {"a pointer to a label running past the end", std::string(12, '\0') + "\x01x\xc0\x10" "\x09" "ab", 12, "x", 16},
    };
    for (const auto& k : kesikler) {
        ad = ad_coz(k.mesaj, k.konum);
        ASSERT_TRUE(ad) << k.ad;
        EXPECT_EQ(ad->ad, k.beklenen) << k.ad;
        EXPECT_EQ(ad->son, k.son) << k.ad;
    }
}

TEST(MdnsSorusu, Baytlar) {
    EXPECT_EQ(mdns_soru("_googlecast._tcp.local"),
              std::string("\0\0\0\0\0\1\0\0\0\0\0\0", 12) + "\x0b_googlecast\x04_tcp\x05local" + std::string("\0\0\x0c\x80\x01", 5));
    EXPECT_EQ(mdns_soru("..a..b.", false), std::string("\0\0\0\0\0\1\0\0\0\0\0\0", 12) + "\1a\1b" + std::string("\0\0\x0c\0\1", 5));
    // What the scan sends reads back as one question and no records.
    EXPECT_TRUE(dns_kayitlari(mdns_soru("_airplay._tcp.local")).empty());
}

}  // namespace
