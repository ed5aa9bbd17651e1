// Proofs of a shared secret from outside: the open answering route, the
// round trip against a real server, and what a forged announcement or a
// datagram carrying a paired machine's id gets from a running program.
#include "ag/kanit.h"
#include "ag/esler.h"
#include "ag/kesif.h"
#include "guvenlik/guvenlik.h"
#include "../web/web_ortak.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace morvanta;
using namespace morvanta::test;

namespace {

constexpr const char* NONCE = "00112233445566778899aabbccddeeff";

// One datagram to 127.0.0.1:port from `kaynak_ip`.
void datagram_yolla(const std::string& kaynak_ip, int port, const Json& d) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in kaynak{};
    kaynak.sin_family = AF_INET;
    ::inet_pton(AF_INET, kaynak_ip.c_str(), &kaynak.sin_addr);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&kaynak), sizeof kaynak), 0);
    sockaddr_in hedef{};
    hedef.sin_family = AF_INET;
    hedef.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &hedef.sin_addr);
    const std::string metin = json::api(d);
    ::sendto(s, metin.data(), metin.size(), 0, reinterpret_cast<sockaddr*>(&hedef), sizeof hedef);
    ::close(s);
}

template <class F>
bool bekle_ki(F kosul) {
    for (int i = 0; i < 300; ++i) {
        if (kosul()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return kosul();
}

Json cevap(WebOrtami& o, const std::string& govde) {
    auto y = o.gonder(istek_metni("POST", "/api/kanit", {}, govde));
    if (!y) return nullptr;
    Json j = y->json();
    j["durum"] = y->durum;
    return j;
}

}  // namespace

// The route is open and answers a MAC of the network key (or of the pair
// secret with the asker) over the nonce and both ids; everything else is
// refused and changes nothing.
TEST(KanitUcu, AcikYolYalnizcaBaglamliMacVerir) {
    WebOrtami o;
    const std::string ben = o.kendi().id();
    o.uygulama().esler().ekle("soran1", "Soran PC", "127.0.0.1", 8420, "ortak-sir");

    Json j = cevap(o, Json{{"nonce", NONCE}, {"id", "soran1"}, {"tur", "ag"}}.dump());
    EXPECT_EQ(j, (Json{{"id", ben}, {"ad", "Sinif PC"}, {"mac", kanit::mac(o.anahtar(), "ag", NONCE, ben, "soran1", o.adres())},
                       {"durum", 200}}));
    j = cevap(o, Json{{"nonce", NONCE}, {"id", "soran1"}, {"tur", "es"}}.dump());
    EXPECT_EQ(j, (Json{{"id", ben}, {"ad", "Sinif PC"}, {"mac", kanit::mac("ortak-sir", "es", NONCE, ben, "soran1", o.adres())},
                       {"durum", 200}}));
    // The MAC binds the asker: another id gets another MAC, and one that is not paired gets none under a pair secret.
    EXPECT_NE(cevap(o, Json{{"nonce", NONCE}, {"id", "soran2"}, {"tur", "ag"}}.dump())["mac"],
              kanit::mac(o.anahtar(), "ag", NONCE, ben, "soran1", o.adres()));
    EXPECT_EQ(cevap(o, Json{{"nonce", NONCE}, {"id", "soran2"}, {"tur", "es"}}.dump()),
              (Json{{"hata", "Eslesme yok"}, {"durum", 404}}));

    const std::string kotuler[] = {
        Json{{"nonce", "0011"}, {"id", "soran1"}, {"tur", "ag"}}.dump(),                      // short nonce
        Json{{"nonce", std::string(32, 'G')}, {"id", "soran1"}, {"tur", "ag"}}.dump(),         // not hex
        Json{{"nonce", std::string(32, 'A')}, {"id", "soran1"}, {"tur", "ag"}}.dump(),         // upper case
        Json{{"nonce", NONCE}, {"id", "kötü id"}, {"tur", "ag"}}.dump(),
        Json{{"nonce", NONCE}, {"id", ben}, {"tur", "ag"}}.dump(),                              // its own id
        Json{{"nonce", NONCE}, {"id", "soran1"}, {"tur", "oturum"}}.dump(),
        Json{{"nonce", NONCE}, {"id", "soran1"}}.dump(),
        Json{{"nonce", 5}, {"id", "soran1"}, {"tur", "ag"}}.dump(),
        "[]", "bu json degil", ""};
    for (const auto& govde : kotuler)
        EXPECT_EQ(cevap(o, govde), (Json{{"hata", "Gecersiz kanit istegi"}, {"durum", 400}})) << govde;
    // A large body is not read.
    auto y = o.gonder(istek_metni("POST", "/api/kanit", {}, std::string(4096, ' ') + "{}"));
    ASSERT_TRUE(y);
    EXPECT_GE(y->durum, 400);
    EXPECT_EQ(o.uygulama().esler().al("soran1")->ip, "127.0.0.1");
}

// The round trip against a real machine: the right key or pair secret
// passes, a wrong one, another id or a machine that is not there fails.
TEST(KanitUcu, GercekMakineKanitlar) {
    WebOrtami b;
    TestSunucu sessiz{0};
    b.uygulama().esler().ekle("soran1", "Soran PC", "127.0.0.1", 8420, "ortak-sir");
    auto kanitlar = [&](std::string anahtar, std::string gizli) {
        return std::make_unique<Kanitlar>(
            "soran1", anahtar, [gizli](const std::string&) { return std::optional(gizli); }, b.saat,
            [](const std::string&) {});
    };
    const std::string b_id = b.kendi().id();
    auto dogru = kanitlar(b.anahtar(), "ortak-sir");
    EXPECT_TRUE(dogru->ag_dogrula(b.adres(), b_id));
    EXPECT_EQ(dogru->ag_kanitli(b.adres()), b_id);
    EXPECT_TRUE(dogru->es_dogrula(b.adres(), b_id));
    EXPECT_TRUE(dogru->es_kanitli(b.adres(), b_id));
    EXPECT_FALSE(dogru->ag_dogrula(b.adres(), "baska-id"));
    EXPECT_FALSE(dogru->ag_kanitli(b.adres()));  // a failed round trip ends the proof
    EXPECT_FALSE(dogru->ag_dogrula("127.0.0.1:" + std::to_string(sessiz.port())));

    auto yanlis = kanitlar("AAAA-BBBB-CCCC-DDDD", "baska-sir");
    EXPECT_FALSE(yanlis->ag_dogrula(b.adres(), b_id));
    EXPECT_FALSE(yanlis->es_dogrula(b.adres(), b_id));
    EXPECT_FALSE(yanlis->ag_kanitli(b.adres()));

    // The machine answers for the address it was reached at: asked at
    // another of its addresses it proves that one; a stranger at another
    // address who hands the challenge on to it gets nothing it can use.
    const std::string ikinci = "127.0.0.3:" + std::to_string(b.port());
    EXPECT_TRUE(dogru->es_dogrula(ikinci, b_id));
    Kanitlar aktaran("soran1", b.anahtar(), [](const std::string&) { return std::optional<std::string>("ortak-sir"); },
                     b.saat, [](const std::string&) {},
                     [&](const std::string&, const Json& govde, double) -> std::optional<Json> {
                         const auto y = b.gonder(istek_metni("POST", "/api/kanit", {}, govde.dump()));
                         if (!y || y->durum != 200) return std::nullopt;
                         return y->json();
                     });
    const std::string yabanci = "127.0.0.4:" + std::to_string(b.port() + 1);
    EXPECT_FALSE(aktaran.es_dogrula(yabanci, b_id));
    EXPECT_FALSE(aktaran.ag_dogrula(yabanci, b_id));
    EXPECT_TRUE(aktaran.ag_dogrula(b.adres(), b_id));  // handed on to where it really is: fine
}

// A stranger announces this installation's key fingerprint and plays along
// with every request: it is asked for a proof and nothing else, gets no
// signed request, no ticket and no paired card.
TEST(KanitUcu, SahteDuyuruImzaBiletVeEslesmeAlmaz) {
    const int kesif_portu = bos_udp_portu();
    WebOrtami a({}, {}, {}, [&](Parcalar& p, Json&) {
        p.kesif = KesifAyari{kesif_portu, [] { return std::set<std::string>{}; }};
    });
    TestSunucu sahte(200, R"({"id": "sahte1", "mac": "00", "pc": {"id": "sahte1", "ad": "Sahte PC", "port": 8420}})");
    const std::string sahte_adres = "127.0.0.1:" + std::to_string(sahte.port());
    datagram_yolla("127.0.0.1", kesif_portu,
                   Json{{"p", "morvanta"}, {"ag", guvenlik::ag_parmak(a.anahtar())}, {"id", "sahte1"},
                        {"ad", "Sahte PC"}, {"port", sahte.port()}, {"ekran", "1920x1080"}});
    ASSERT_TRUE(bekle_ki([&] { return !a.uygulama().kesif()->eslesmemisler().empty(); }));
    a.uygulama().kanitlar()->bekle();

    const auto y = a.gonder(istek_metni("GET", "/api/cihazlar", {{"Cookie", a.cerez()}}));
    ASSERT_TRUE(y);
    ASSERT_EQ(y->durum, 200);
    const Json liste = y->json().value("cihazlar", Json::array());
    const Json* kart = nullptr;
    for (const auto& k : liste)
        if (k.value("sahip", "") == sahte_adres || k.value("id", "") == "sahte1") kart = &k;
    ASSERT_NE(kart, nullptr) << liste.dump();
    EXPECT_EQ((*kart)["tip"], "eslesmemis");
    EXPECT_FALSE(kart->contains("onizleme"));
    // No ticket and no station command for it.
    const std::string akis = "http://" + sahte_adres + "/stream.mjpg";
    EXPECT_EQ(a.ag().biletli(akis), akis);
    EXPECT_EQ(a.ag().anahtar_icin(sahte_adres), std::nullopt);
    EXPECT_FALSE(a.ag().makine_komutu(sahte_adres, "/api/mesaj", Json{{"metin", "x"}}).first);
    EXPECT_FALSE(a.ag().dosya_yolla(sahte_adres, "a.txt", "veri").first);
    EXPECT_EQ(a.ag().yansit_coklu({"es:" + sahte_adres}, a.kendi().id())[0]["tamam"], false);

    const auto istekler = sahte.istekler();
    ASSERT_EQ(istekler.size(), 1u);
    EXPECT_TRUE(istekler[0].starts_with("POST /api/kanit ")) << istekler[0];
    for (const auto& i : istekler) {
        EXPECT_EQ(i.find("X-Ekran-Imza"), std::string::npos) << i;
        EXPECT_EQ(i.find("bilet="), std::string::npos) << i;
    }
}

// A datagram with a paired machine's id from another address leaves the
// book and its file as they were; the machine itself, proving its pair
// secret from a new address, moves its record there.
TEST(KanitUcu, EslesmisKimlikliDatagramDefteriDegistirmez) {
    const int kesif_portu = bos_udp_portu();
    WebOrtami a({}, {}, {}, [&](Parcalar& p, Json&) {
        p.kesif = KesifAyari{kesif_portu, [] { return std::set<std::string>{}; }};
    });
    WebOrtami b;
    const std::string b_id = b.kendi().id();
    a.uygulama().esler().ekle(b_id, "Depo PC", "127.0.0.1", b.port(), "ortak-sir");
    const std::string dosya = dosya_oku(a.ayarlar().yol());
    ASSERT_NE(dosya.find(b_id), std::string::npos);
    TestSunucu sahte(200, R"({"id": ")" + b_id + R"(", "mac": "00"})");

    Json d{{"p", "morvanta"}, {"ag", "0123456789ab"}, {"id", b_id}, {"ad", "Sahte Ad"}, {"port", sahte.port()}};
    datagram_yolla("127.0.0.3", kesif_portu, d);
    ASSERT_TRUE(bekle_ki([&] {
        for (const auto& s : a.gunluk())
            if (s.find("agda bulundu") != std::string::npos && s.find("127.0.0.3") != std::string::npos) return true;
        return false;
    }));
    a.uygulama().kanitlar()->bekle();
    auto kayit = a.uygulama().esler().al(b_id);
    ASSERT_TRUE(kayit);
    EXPECT_EQ(kayit->ip, "127.0.0.1");
    EXPECT_EQ(kayit->port, b.port());
    EXPECT_EQ(kayit->ad, "Depo PC");
    EXPECT_EQ(dosya_oku(a.ayarlar().yol()), dosya);
    EXPECT_FALSE(a.uygulama().kanitlar()->es_kanitli("127.0.0.3:" + std::to_string(sahte.port()), b_id));

    // The real machine, paired with `a` under the same secret, from 127.0.0.3:
    // the record takes the address and the name the machine itself gave.
    b.kendi().ad("Depo PC 2");
    b.uygulama().esler().ekle(a.kendi().id(), "Sinif PC", "127.0.0.1", a.port(), "ortak-sir");
    a.saat.ilerlet(Kesif::SADIK_SURE + 1);
    d["port"] = b.port();
    d["ad"] = "Datagramdaki Ad";
    datagram_yolla("127.0.0.3", kesif_portu, d);
    ASSERT_TRUE(bekle_ki([&] { return a.uygulama().esler().al(b_id)->ip == "127.0.0.3"; }));
    EXPECT_EQ(a.uygulama().esler().al(b_id)->port, b.port());
    EXPECT_EQ(a.uygulama().esler().al(b_id)->ad, "Depo PC 2");
}

// A machine of an earlier version has no proof route: it stays unproven, and
// the log says why once per address, not at every round trip.
TEST(KanitUcu, EskiSurumBirKezSoylenir) {
    ElleSaat saat;
    TestSunucu eski{404, R"({"hata": "bulunamadi"})"};
    const std::string adres = "127.0.0.1:" + std::to_string(eski.port());
    std::vector<std::string> satirlar;
    Kanitlar k("soran1", "AAAA-BBBB-CCCC-DDDD", [](const std::string&) { return std::optional<std::string>(); }, saat,
               [&](const std::string& s) { satirlar.push_back(s); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(k.ag_dogrula(adres));
        saat.ilerlet(60);
    }
    EXPECT_FALSE(k.ag_kanitli(adres));
    EXPECT_EQ(satirlar, (std::vector<std::string>{
                            "  ! " + adres + " kimligini kanitlayamiyor (eski surum): iki makine ayni surumu calistirmali"}));
}
