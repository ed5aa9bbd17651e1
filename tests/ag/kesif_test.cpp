// Discovery: announcements taken and refused, paired machines and their
// addresses, manual peers, and the real UDP loops on loopback.
#include "ag/kesif.h"

#include "ag/kanit.h"
#include "guvenlik/guvenlik.h"
#include "ortak.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace morvanta;

namespace {

// Feeds announcements to a Kesif object and checks what it then lists, logs and reports to the
// ledger. Most cases call duyuru_isle() or paket_isle() directly and move saat by hand, so the
// time limits are tested without waiting. The callbacks record into satirlar and gorulenler and
// read defterdekiler under m, because the loops started by basla() run beside the test. The last
// cases swap in an object on its own port and use real sockets.
constexpr const char* KESIF_ANAHTARI = "ABCD-EFGH-JKLM-NPQR";

// A machine that answers proof requests at an address: the id it gives,
// the network key it holds and its pair secret with this machine.
struct Cevaplayan {
    std::string id, ag_anahtari, es_gizli;
};

struct KesifTest : ::testing::Test {
    ElleSaat saat;
    Kendi kendi{"aaaaaaaaaaaa", "Sinif PC", 8420, "1920x1080"};
    std::mutex m;
    std::vector<std::string> satirlar;
    std::set<std::string> defterdekiler;
    std::vector<std::string> gorulenler;
    std::string son_ad;  // the name the book was last told
    std::map<std::string, Cevaplayan> cevaplayanlar;  // by ip:port; others stay silent
    std::vector<std::string> sorulanlar;              // tur@ip:port
    Kanitlar kanitlar{kendi.id(), KESIF_ANAHTARI,
                      [this](const std::string& id) -> std::optional<std::string> {
                          std::lock_guard l(m);
                          if (!defterdekiler.count(id)) return std::nullopt;
                          return "sir-" + id;
                      },
                      saat, [](const std::string&) {},
                      [this](const std::string& adres, const Json& govde, double) -> std::optional<Json> {
                          std::lock_guard l(m);
                          const std::string tur = json::metin(govde, "tur");
                          sorulanlar.push_back(tur + "@" + adres);
                          auto it = cevaplayanlar.find(adres);
                          if (it == cevaplayanlar.end()) return std::nullopt;
                          const Cevaplayan& c = it->second;
                          const std::string& anahtar = tur == kanit::AG ? c.ag_anahtari : c.es_gizli;
                          return Json{{"id", c.id}, {"ad", "Kanitli " + c.id},
                                      {"mac", kanit::mac(anahtar, tur, json::metin(govde, "nonce"), c.id,
                                                         json::metin(govde, "id"), adres)}};
                      }};
    std::unique_ptr<Kesif> kesif = yeni();

    void cevaplasin(const std::string& adres, Cevaplayan c) {
        std::lock_guard l(m);
        cevaplayanlar[adres] = std::move(c);
    }
    // Announces and lets the proof it asked for finish.
    bool duyur(const Json& d, const std::string& ip) {
        const bool yeni = kesif->duyuru_isle(d, ip);
        kanitlar.bekle();
        return yeni;
    }
    static Json ayni_anahtarli(const std::string& id) { return duyuru(id, {{"ag", guvenlik::ag_parmak(KESIF_ANAHTARI)}}); }

    std::unique_ptr<Kesif> yeni(Kesif::Ayar ayar = {}) {
        KesifDefteri d;
        d.var_mi = [this](const std::string& id) {
            std::lock_guard l(m);
            return defterdekiler.count(id) > 0;
        };
        d.gorundu = [this](const std::string& id, const std::string& ad, const std::string& ip, int port) {
            std::lock_guard l(m);
            son_ad = ad;
            gorulenler.push_back(id + "@" + ip + ":" + std::to_string(port));
        };
        d.kanitlar = &kanitlar;
        return std::make_unique<Kesif>(kendi, KESIF_ANAHTARI, d, saat,
                                       [this](const std::string& s) {
                                           std::lock_guard l(m);
                                           satirlar.push_back(s);
                                       },
                                       std::move(ayar));
    }
    static Json duyuru(const std::string& id, Json ek = Json::object()) {
        Json d{{"p", "morvanta"}, {"ag", "0123456789ab"}, {"id", id}, {"ad", "Ofis PC"}, {"port", 8420}, {"ekran", "1280x720"}};
        for (auto& [k, v] : ek.items()) d[k] = v;
        return d;
    }
    std::vector<std::string> eslesmemis_adresleri() {
        std::vector<std::string> l;
        for (const auto& c : kesif->eslesmemisler()) l.push_back(c.id + "@" + c.adres());
        return l;
    }
};

TEST_F(KesifTest, BozukDuyurularListeyiDegistirmez) {
    // Most rows break one rule of an otherwise valid announcement, so a refusal can be put down to
    // that rule. The last two are not JSON objects at all.
    const Json durumlar[] = {
        duyuru("bbbbbbbbbbbb", {{"p", "baska"}}),
        Json{{"p", "morvanta"}, {"port", 8420}},
        duyuru(""),
        duyuru("bad id with blanks"),
        duyuru(std::string(65, 'b')),
        duyuru("aaaaaaaaaaaa"),  // our own, heard back
        duyuru("bbbbbbbbbbbb", {{"port", "sekiz"}}),
        duyuru("bbbbbbbbbbbb", {{"port", 70000}}),
        duyuru("bbbbbbbbbbbb", {{"port", -1}}),
        duyuru("bbbbbbbbbbbb", {{"port", Json::array()}}),
        Json::array({"morvanta"}),
        Json("morvanta"),
    };
    for (const auto& d : durumlar) {
        EXPECT_FALSE(kesif->duyuru_isle(d, "10.0.0.9")) << d.dump();
    }
    EXPECT_TRUE(kesif->eslesmemisler().empty());
    EXPECT_TRUE(kesif->adresler().empty());
}

// One datagram as it arrives: only a bounded UTF-8 JSON object reaches the
// announcement rules.
TEST_F(KesifTest, PaketBaytlari) {
    const std::string iyi = json::api(duyuru("bbbbbbbbbbbb"));
    const std::string uzun_ad = json::api(duyuru("cccccccccccc", {{"ad", std::string(2100, 'x')}}));
    const std::vector<std::string> bozuklar{
        "",
        "{",
        "[1, 2]",
        "null",
        iyi.substr(0, iyi.size() - 1),
        "\xff" + iyi,
        uzun_ad,  // over the datagram bound
        std::string("{\"p\": \"morvanta\", \"id\": \"bbbbbbbbbbbb\", \"ad\": \"\xc3\"}"),
    };
    for (const auto& b : bozuklar) EXPECT_FALSE(kesif->paket_isle(b, "10.0.0.9")) << b.substr(0, 80);
    EXPECT_TRUE(kesif->eslesmemisler().empty());

    // The return value means newly heard, not well formed: the same bytes give true once and false
    // the second time although nothing is wrong with them.
    EXPECT_TRUE(kesif->paket_isle(iyi, "10.0.0.9"));
    EXPECT_FALSE(kesif->paket_isle(iyi, "10.0.0.9"));  // heard before
    EXPECT_FALSE(kesif->paket_isle(json::api(kesif->duyuru()), "10.0.0.8"));  // our own, heard back
    ASSERT_EQ(kesif->eslesmemisler().size(), 1u);
    EXPECT_EQ(kesif->eslesmemisler()[0].adres(), "10.0.0.9:8420");
}

TEST_F(KesifTest, PortAdVeEkranKurallari) {
    // Absent, empty and zero ports fall back to 8420. nullptr marks the row whose port member is
    // erased below.
    struct Durum {
        Json port;
        int beklenen;
    } durumlar[] = {{nullptr, 8420}, {"", 8420}, {0, 8420}, {"9000", 9000}, {9001, 9001}, {9002.0, 9002}};
    int i = 0;
    for (const auto& d : durumlar) {
        const std::string id = "pc" + std::to_string(i++);
        Json a = duyuru(id, {{"port", d.port}, {"ad", ""}});
        if (d.port.is_null()) a.erase("port");
        EXPECT_TRUE(kesif->duyuru_isle(a, "10.0.0." + std::to_string(i))) << d.port.dump();
    }
    auto l = kesif->eslesmemisler();
    ASSERT_EQ(l.size(), std::size(durumlar));
    for (std::size_t k = 0; k < l.size(); ++k) {
        EXPECT_EQ(l[k].port, durumlar[k].beklenen) << k;
        EXPECT_EQ(l[k].ad, l[k].ip);  // no name: the address stands for it
    }
    // Long names and sizes are cut; control characters stay out of the log.
    kesif->duyuru_isle(duyuru("uzun", {{"ad", std::string(100, 'x') + "\n"}, {"ekran", std::string(100, '9')}}), "10.0.1.1");
    for (const auto& c : kesif->eslesmemisler())
        if (c.id == "uzun") {
            EXPECT_EQ(c.ad, std::string(40, 'x'));
            EXPECT_EQ(c.ekran.size(), 20u);
        }
}

// The fingerprint of the network key is public: only a machine that answers
// a fresh nonce with a MAC under the key, from the address it announced and
// under the id it announced, counts as sharing it.
TEST_F(KesifTest, AyniAnahtarYalnizcaKanitlaEslesmisSayilir) {
    cevaplasin("10.0.0.2:8420", {"ayni", KESIF_ANAHTARI, ""});
    cevaplasin("10.0.0.6:8420", {"yanlis", "BASKA-ANAH-TARB-URDA", ""});
    cevaplasin("10.0.0.7:8420", {"ayni", KESIF_ANAHTARI, ""});  // hands on the real machine's answer
    EXPECT_TRUE(duyur(ayni_anahtarli("ayni"), "10.0.0.2"));
    EXPECT_TRUE(duyur(ayni_anahtarli("sahte"), "10.0.0.5"));   // silent
    EXPECT_TRUE(duyur(ayni_anahtarli("yanlis"), "10.0.0.6"));  // the wrong key
    EXPECT_TRUE(duyur(ayni_anahtarli("kopya"), "10.0.0.7"));   // another id
    EXPECT_TRUE(duyur(duyuru("yabanci"), "10.0.0.3"));
    EXPECT_TRUE(duyur(duyuru("defterde"), "10.0.0.4"));
    {
        std::lock_guard l(m);
        // Asked once each, only those announcing the key's fingerprint.
        EXPECT_EQ(sorulanlar, (std::vector<std::string>{"ag@10.0.0.2:8420", "ag@10.0.0.5:8420", "ag@10.0.0.6:8420",
                                                        "ag@10.0.0.7:8420"}));
        EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  ~ agda bulundu      : Ofis PC (10.0.0.5)   [eslesmemis]"),
                  satirlar.end());
    }
    EXPECT_EQ(kesif->adresler(), (std::set<std::string>{"10.0.0.2:8420"}));
    EXPECT_TRUE(kesif->ayni_anahtarli("10.0.0.2:8420"));
    for (const char* adres : {"10.0.0.3:8420", "10.0.0.5:8420", "10.0.0.6:8420", "10.0.0.7:8420"})
        EXPECT_FALSE(kesif->ayni_anahtarli(adres)) << adres;
    EXPECT_EQ(eslesmemis_adresleri(),
              (std::vector<std::string>{"defterde@10.0.0.4:8420", "kopya@10.0.0.7:8420", "sahte@10.0.0.5:8420",
                                        "yabanci@10.0.0.3:8420", "yanlis@10.0.0.6:8420"}));
    {
        std::lock_guard l(m);
        defterdekiler.insert("defterde");  // a pairing that finished a moment ago counts at once
    }
    // The book's machines are queried at the book's address, not through discovery.
    EXPECT_EQ(kesif->adresler(), (std::set<std::string>{"10.0.0.2:8420"}));
    EXPECT_EQ(eslesmemis_adresleri(), (std::vector<std::string>{"kopya@10.0.0.7:8420", "sahte@10.0.0.5:8420",
                                                                "yabanci@10.0.0.3:8420", "yanlis@10.0.0.6:8420"}));
    EXPECT_FALSE(kesif->duyuru_isle(duyuru("defterde"), "10.0.0.4"));  // heard before: not new

    // A failed address is not asked again at once; a silent one that starts
    // answering is taken after the wait.
    cevaplasin("10.0.0.5:8420", {"sahte", KESIF_ANAHTARI, ""});
    saat.ilerlet(2);
    duyur(ayni_anahtarli("sahte"), "10.0.0.5");
    EXPECT_FALSE(kesif->ayni_anahtarli("10.0.0.5:8420"));
    saat.ilerlet(Kanitlar::BEKLEME);
    duyur(ayni_anahtarli("ayni"), "10.0.0.2");
    duyur(ayni_anahtarli("sahte"), "10.0.0.5");
    duyur(ayni_anahtarli("sahte"), "10.0.0.5");
    EXPECT_TRUE(kesif->ayni_anahtarli("10.0.0.5:8420"));
}

// A proof holds for a while and is renewed before it ends; a machine that
// stops proving drops out.
TEST_F(KesifTest, KanitSuresiDolunaYenidenSorulur) {
    cevaplasin("10.0.0.2:8420", {"ayni", KESIF_ANAHTARI, ""});
    duyur(ayni_anahtarli("ayni"), "10.0.0.2");
    duyur(ayni_anahtarli("ayni"), "10.0.0.2");
    EXPECT_TRUE(kesif->ayni_anahtarli("10.0.0.2:8420"));
    {
        std::lock_guard l(m);
        EXPECT_EQ(sorulanlar.size(), 1u);
        cevaplayanlar.clear();  // the key changed there
    }
    saat.ilerlet(Kanitlar::GECERLILIK - Kanitlar::YENILEME + 1);
    duyur(ayni_anahtarli("ayni"), "10.0.0.2");
    EXPECT_FALSE(kesif->ayni_anahtarli("10.0.0.2:8420"));
    EXPECT_TRUE(kesif->adresler().empty());
    std::lock_guard l(m);
    EXPECT_EQ(sorulanlar.size(), 2u);
}

// A paired machine's record moves to a new address only after a round trip
// under its pair secret from there; a datagram with its id moves nothing.
TEST_F(KesifTest, EslesmisMakineBilinenAdresindeKalir) {
    {
        std::lock_guard l(m);
        defterdekiler.insert("pc2");
    }
    cevaplasin("10.0.0.2:8420", {"pc2", "BASKA-ANAH-TARB-URDA", "sir-pc2"});
    EXPECT_TRUE(duyur(duyuru("pc2"), "10.0.0.2"));
    for (int i = 0; i < 5; ++i) {
        saat.ilerlet(2);
        EXPECT_FALSE(duyur(duyuru("pc2"), "172.16.0.2"));  // the second card
        EXPECT_FALSE(duyur(duyuru("pc2"), "10.0.0.2"));
    }
    {
        std::lock_guard l(m);
        EXPECT_EQ(gorulenler, std::vector<std::string>{"pc2@10.0.0.2:8420"});  // the remembered proof changes nothing
        EXPECT_EQ(sorulanlar, std::vector<std::string>{"es@10.0.0.2:8420"});  // once, then remembered
    }
    // The first address falls silent: after 12 s the other one is heard, but
    // it proves nothing (a stranger, or the wrong secret) and the book stays.
    cevaplasin("172.16.0.3:8420", {"pc2", KESIF_ANAHTARI, "baska-sir"});
    saat.ilerlet(12.5);
    duyur(duyuru("pc2"), "172.16.0.2");
    duyur(duyuru("pc2", {{"ag", guvenlik::ag_parmak(KESIF_ANAHTARI)}}), "172.16.0.2");
    saat.ilerlet(12.5);
    duyur(duyuru("pc2"), "172.16.0.3");
    {
        std::lock_guard l(m);
        EXPECT_EQ(gorulenler.size(), 1u);
        EXPECT_EQ(sorulanlar, (std::vector<std::string>{"es@10.0.0.2:8420", "es@172.16.0.2:8420", "es@172.16.0.3:8420"}));
        EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "  ~ adres degisti     : Ofis PC 10.0.0.2 -> 172.16.0.2"),
                  satirlar.end());
    }
    EXPECT_TRUE(kesif->adresler().empty());
    EXPECT_TRUE(kesif->eslesmemisler().empty());
    // The machine itself, from its new address: the record follows.
    cevaplasin("172.16.0.3:8420", {"pc2", "BASKA-ANAH-TARB-URDA", "sir-pc2"});
    saat.ilerlet(Kanitlar::BEKLEME);
    duyur(duyuru("pc2"), "172.16.0.3");
    std::lock_guard l(m);
    EXPECT_EQ(gorulenler.back(), "pc2@172.16.0.3:8420");
    EXPECT_EQ(son_ad, "Kanitli pc2");  // the name it gave in its answer, not the datagram's
}

TEST_F(KesifTest, SusanMakineSekizSaniyedeDuser) {
    defterdekiler.insert("pc2");
    kesif->duyuru_isle(duyuru("pc2"), "10.0.0.2");
    kesif->duyuru_isle(duyuru("pc3"), "10.0.0.3");
    saat.ilerlet(8);
    EXPECT_EQ(kesif->eslesmemisler().size(), 1u);
    saat.ilerlet(0.5);
    EXPECT_TRUE(kesif->eslesmemisler().empty());
    // Heard again, it is new again.
    EXPECT_TRUE(kesif->duyuru_isle(duyuru("pc3"), "10.0.0.3"));
    EXPECT_TRUE(kesif->duyuru_isle(duyuru("pc2"), "10.0.0.2"));
}

TEST_F(KesifTest, ElleEklenenAdresler) {
    EXPECT_EQ(kesif->elle_ekle("http://192.168.1.5/", 8420), "192.168.1.5:8420");
    EXPECT_EQ(kesif->elle_ekle("192.168.1.5", 8420), "192.168.1.5:8420");
    EXPECT_EQ(kesif->elle_ekle("10.0.0.7:9000", 8420), "10.0.0.7:9000");
    EXPECT_EQ(kesif->elle_ekle("bu bir adres degil", 8420), std::nullopt);
    EXPECT_EQ(kesif->elle(), (std::vector<std::string>{"192.168.1.5:8420", "10.0.0.7:9000"}));
    // Always queried; a machine heard at that address is shown through it, not as unpaired.
    kesif->duyuru_isle(duyuru("pc5"), "192.168.1.5");
    EXPECT_EQ(kesif->adresler(), (std::set<std::string>{"10.0.0.7:9000", "192.168.1.5:8420"}));
    EXPECT_TRUE(kesif->eslesmemisler().empty());
    EXPECT_FALSE(kesif->elle_sil("192.168.1.5"));
    EXPECT_TRUE(kesif->elle_sil("192.168.1.5:8420"));
    // pc5 was hidden rather than forgotten: with the manual entry gone it shows up again without a
    // new announcement.
    EXPECT_EQ(eslesmemis_adresleri(), (std::vector<std::string>{"pc5@192.168.1.5:8420"}));
}

// A UDP socket of the test, at 127.0.0.2 on the discovery port.
class UdpUcu {
public:
    explicit UdpUcu(int port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        int bir = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        bagli_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~UdpUcu() { ::close(fd_); }
    bool bagli() const { return bagli_; }
    // Returns nothing on a timeout or error, while an empty datagram gives an empty string. Beyond
    // 4096 bytes recv() would cut the datagram.
    std::optional<std::string> al(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return std::nullopt;
        char t[4096];
        const ssize_t n = ::recv(fd_, t, sizeof t, 0);
        return n < 0 ? std::nullopt : std::optional(std::string(t, static_cast<std::size_t>(n)));
    }
    void gonder(const std::string& veri, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::sendto(fd_, veri.data(), veri.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

private:
    int fd_ = -1;
    bool bagli_ = false;
};

TEST_F(KesifTest, GercekSoketteDuyurVeDinle) {
    const int port = test::bos_udp_portu();
    kesif = yeni({port, [] { return std::set<std::string>{"127.0.0.2"}; }});
    kesif->basla();
    ASSERT_TRUE(kesif->acik());
    // The object is already running, so its first announcement may go out before this bind; the
    // long wait below leaves room for a later one.
    UdpUcu uc(port);
    ASSERT_TRUE(uc.bagli());

    // Its announcement, keys in order.
    auto gelen = uc.al(5000);
    ASSERT_TRUE(gelen);
    EXPECT_EQ(json::oku(*gelen)->dump(),
              Json({{"p", "morvanta"}, {"ag", guvenlik::ag_parmak(KESIF_ANAHTARI)}, {"id", "aaaaaaaaaaaa"},
                    {"ad", "Sinif PC"}, {"port", 8420}, {"ekran", "1920x1080"}})
                  .dump());

    // What it hears: junk and an oversized datagram are dropped, an announcement is taken.
    uc.gonder("bu json degil", port);
    uc.gonder("{\"p\": \"morvanta\", \"id\": \"dev\", \"ad\": \"" + std::string(3000, 'x') + "\"}", port);
    uc.gonder(json::api(duyuru("pc7")), port);
    for (int i = 0; i < 300 && kesif->eslesmemisler().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(eslesmemis_adresleri(), (std::vector<std::string>{"pc7@127.0.0.2:8420"}));

    kesif->durdur();
    EXPECT_FALSE(kesif->acik());
}

// A newcomer is answered at once, without waiting for the next interval.
TEST_F(KesifTest, YeniGelenHemenDuyuruAlir) {
    const int port = test::bos_udp_portu();
    KesifAyari ayar{port, [] { return std::set<std::string>{"127.0.0.2"}; }};
    ayar.aralik = 600;  // only the answer to a newcomer can come in time
    UdpUcu uc(port);  // listening before the announcement at start goes out
    ASSERT_TRUE(uc.bagli());
    kesif = yeni(ayar);
    kesif->basla();
    ASSERT_TRUE(kesif->acik());
    // Takes the start announcement off the socket; left there, it would pass for the answer to pc7
    // below.
    ASSERT_TRUE(uc.al(5000));

    uc.gonder(json::api(duyuru("pc7")), port);
    EXPECT_TRUE(uc.al(10000));
    // Heard again, it is no newcomer: no further announcement.
    uc.gonder(json::api(duyuru("pc7")), port);
    // Absence can only be shown by waiting a while. saat is not moved, so pc7 cannot have aged
    // past 8 s and become new again.
    EXPECT_FALSE(uc.al(1500));
    kesif->durdur();
}

// A plain socket takes the port first. It binds to port 0, so the kernel picks a free one, and
// getsockname() tells which.
TEST_F(KesifTest, AlinmisPortKesifiKapatir) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);  // no address sharing
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    kesif = yeni({ntohs(a.sin_port), {}});
    kesif->basla();
    EXPECT_FALSE(kesif->acik());
    ::close(s);
    std::lock_guard l(m);
    ASSERT_EQ(satirlar.size(), 2u);
    EXPECT_TRUE(satirlar[0].starts_with("  ! Kesif portu " + std::to_string(ntohs(a.sin_port)) + " acilamadi ("));
    EXPECT_EQ(satirlar[1], "    Otomatik bulma kapali; panelden 'Elle ekle' kullanin.");
    // Manual peers still work.
    EXPECT_TRUE(kesif->elle_ekle("10.0.0.7", 8420));
}

}  // namespace
