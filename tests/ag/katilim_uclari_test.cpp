// The enrolment-code and Wake-on-LAN routes of the administrator, through
// the real server; wake packets go to a recording sender.
#include "../web/web_ortak.h"

#include "ag/esler.h"
#include "istasyon/denetim.h"

#include <regex>

using namespace morvanta;
using namespace morvanta::test;

namespace {

// Drives the routes over HTTP while the sending of wake packets and the lookup of hardware
// addresses are replaced by lambdas. ortam is declared last because those lambdas use the lock and
// the containers above it; it is destroyed first, before anything they refer to.
struct KatilimUclariTest : ::testing::Test {
    std::mutex kilit;
    std::vector<std::string> gidenler;  // address:port of each datagram
    std::set<std::string> reddedilen;   // addresses whose sends fail
    std::map<std::string, std::string> komsular{{"10.0.0.5", "0A:1B:2C:3D:4E:5F"}, {"10.0.0.6", "11:22:33:44:55:66"}};

    // The last argument is a hook that changes the server's parts, here the sender and the address
    // finder.
    WebOrtami ortam{{}, {}, {}, [this](Parcalar& p, Json&) {
        p.uyandirma_gonderici = [this](std::string_view paket, const std::string& adres, int port)
            -> std::optional<std::string> {
            std::lock_guard l(kilit);
            // A wake packet is six FF bytes and then the 6-byte hardware address sixteen times: 6
            // + 16 * 6 = 102. A returned text means failure and nullopt means sent.
            if (paket.size() != 102) return "paket bozuk";
            // Recorded before the refusal is looked at, so gidenler lists attempts, including
            // those that then fail.
            gidenler.push_back(adres + ":" + std::to_string(port));
            if (reddedilen.count(adres)) return "reddedildi";
            return std::nullopt;
        };
        p.mac_bulucu = [this](const std::string& ip) -> std::optional<std::string> {
            auto it = komsular.find(ip);
            return it == komsular.end() ? std::nullopt : std::optional(it->second);
        };
    }};

    using Basliklar = std::vector<std::pair<std::string, std::string>>;
    // The session cookie is what makes a request the administrator's. post sends no headers unless
    // they are passed, so a call without these is one without a session.
    Basliklar yonetici() { return {{"Cookie", ortam.cerez()}}; }
    std::optional<HamYanit> post(const std::string& hedef, const Json& govde, Basliklar b = {}) {
        return ortam.gonder(istek_metni("POST", hedef, b, json::api(govde)));
    }
    Json katilim_post(const Json& govde) {
        auto y = post("/api/katilim", govde, yonetici());
        // EXPECT does not stop the helper, so a missing answer is reported here and an empty Json
        // is returned instead of reading through an empty optional.
        EXPECT_TRUE(y && y->durum == 200) << (y ? y->govde : "");
        return y ? y->json() : Json();
    }
    Json katilim_get() {
        auto y = ortam.gonder(istek_metni("GET", "/api/katilim", yonetici()));
        EXPECT_TRUE(y && y->durum == 200);
        return y ? y->json() : Json();
    }
    // A paired machine with its hardware address learnt (when its address
    // has one in the neighbour table).
    void makine(const std::string& id, const std::string& ad, const std::string& ip) {
        auto& esler = ortam.uygulama().esler();
        // The record has to exist before mac_ogren can attach a hardware address to its id.
        esler.ekle(id, ad, ip, 8420, "gizli-" + id);
        esler.mac_ogren(id, ip);
    }
    std::vector<std::string> giden() {
        // Copies under the lock that the sender also takes, so the list cannot change while it is
        // read.
        std::lock_guard l(kilit);
        return gidenler;
    }
};

}  // namespace

TEST_F(KatilimUclariTest, YalnizGercekOturumaAcik) {
    // Even with this setting both routes must ask for a session.
    ortam.ayarlar().guvenlik("acik");
    for (const char* yol : {"/api/katilim", "/api/istasyon/uyandir"}) {
        auto y = post(yol, Json::object());
        EXPECT_EQ(y->durum, 401) << yol;
        // Compared as text, so the space after the colon is part of what is checked.
        EXPECT_EQ(y->govde, R"({"hata": "yetki yok"})") << yol;
    }
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/katilim"))->durum, 401);
    // The refused POST must not have issued a code on its way to the 401.
    EXPECT_EQ(ortam.ayarlar().katilim(), Json::object());
}

TEST_F(KatilimUclariTest, KodVerilirGosterilirIptalEdilir) {
    EXPECT_EQ(katilim_get(), (Json{{"acik", false}}));

    Json c = katilim_post({{"sure", 600}, {"adet", 3}});
    EXPECT_EQ(c["tamam"], true);
    // POST wraps the state in "durum" beside "tamam", while GET returns the state itself.
    const Json d = c["durum"];
    EXPECT_EQ(d["acik"], true);
    EXPECT_EQ(d["kalan"], 3);
    EXPECT_EQ(d["kalan_sure"], 600);
    EXPECT_TRUE(std::regex_match(d["kod"].get<std::string>(), std::regex("([A-HJ-NP-Z2-9]{4}-){4}[A-HJ-NP-Z2-9]{4}")));
    // 600 - 100 leaves 500 seconds; the code and its count stay as they were.
    ortam.saat.ilerlet(100);
    EXPECT_EQ(katilim_get(), (Json{{"acik", true}, {"kod", d["kod"]}, {"kalan", 3}, {"kalan_sure", 500}}));

    c = katilim_post({{"iptal", true}});
    EXPECT_EQ(c, (Json{{"tamam", true}, {"durum", {{"acik", false}}}}));
    EXPECT_EQ(katilim_get(), (Json{{"acik", false}}));
    const auto g = ortam.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  * Katilim kodu iptal edildi"), g.end());
}

TEST_F(KatilimUclariTest, EksikYaDaBozukDegerlerVarsayilanaDoner) {
    // Each body is paired with the expected seconds and count. A zero or empty value counts as
    // missing here and gives the default, so "adet" 0 becomes 50, whereas uret called directly
    // raises 0 to 1. Real values are still clamped: 30 and 1000 become 60 and 500. An unreadable
    // duration also discards a good count, and a body that is an array is taken as empty.
    const std::vector<std::pair<Json, std::pair<int, int>>> durumlar{
        {Json::object(), {3600, 50}},
        {{{"sure", 0}, {"adet", 0}}, {3600, 50}},
        {{{"sure", ""}, {"adet", nullptr}}, {3600, 50}},
        {{{"sure", "uzun"}, {"adet", 5}}, {3600, 50}},
        {{{"sure", 30}, {"adet", 1000}}, {60, 500}},
        {{{"sure", "120"}, {"adet", "4"}}, {120, 4}},
        {{{"iptal", "evet"}, {"sure", 90}}, {90, 50}},  // only true cancels
        {Json::array({1, 2}), {3600, 50}},
    };
    for (const auto& [govde, beklenen] : durumlar) {
        // Each POST replaces the code before it, and the clock stands still, so the remaining time
        // equals the full duration.
        const Json d = katilim_post(govde)["durum"];
        EXPECT_EQ(d["kalan_sure"], beklenen.first) << govde.dump();
        EXPECT_EQ(d["kalan"], beklenen.second) << govde.dump();
    }
}

TEST_F(KatilimUclariTest, UyandirmaCevabi) {
    makine("aaa111", "Sinif 1", "10.0.0.5");
    makine("bbb222", "Sinif 2", "10.0.0.6");
    makine("ccc333", "Sinif 3", "10.0.0.9");  // never seen: no hardware address
    // Stops here if the address was not learnt, since every check below depends on it.
    ASSERT_EQ(ortam.uygulama().esler().al("aaa111")->mac, "0A:1B:2C:3D:4E:5F");

    auto y = post("/api/istasyon/uyandir", {{"hedefler", {"aaa111", "bbb222"}}}, yonetici());
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->json(), (Json{{"tamam", true},
                               {"mesaj", "Uyandırma paketi gönderildi; açılması birkaç saniye sürebilir"},
                               {"sonuclar",
                                {{{"hedef", "aaa111"}, {"ad", "Sinif 1"}, {"tamam", true}, {"mesaj", "Uyandırma paketi gönderildi"}},
                                 {{"hedef", "bbb222"}, {"ad", "Sinif 2"}, {"tamam", true}, {"mesaj", "Uyandırma paketi gönderildi"}}}}}));
    // Each machine gets four datagrams: the general broadcast address and that of its own network,
    // each on port 9 and then 7. Two machines on 10.0.0.x make eight.
    EXPECT_EQ(giden(), (std::vector<std::string>{"255.255.255.255:9", "255.255.255.255:7", "10.0.0.255:9", "10.0.0.255:7",
                                                 "255.255.255.255:9", "255.255.255.255:7", "10.0.0.255:9", "10.0.0.255:7"}));
    const auto g = ortam.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(), "  * Uyandirma paketi  : 11:22:33:44:55:66"), g.end());
    // Each packet sent is in the audit log, with who asked for it.
    const Json kayitlar = ortam.uygulama().denetim()->son(10, {"uyandirma"});
    // One entry per machine, not per datagram. The newest comes first, so index 0 is the machine
    // that was woken last.
    ASSERT_EQ(kayitlar.size(), 2u);
    EXPECT_EQ(kayitlar[0]["hedef"], "Sinif 2");
    EXPECT_EQ(kayitlar[0]["ip"], "127.0.0.1");

    // Some sent, some not: the counts; unknown ids and unknown addresses say so.
    y = post("/api/istasyon/uyandir", {{"hedefler", {"aaa111", "yok", "ccc333"}}}, yonetici());
    // One success is enough for "tamam". Here aaa111 is sent, while the unknown id and the machine
    // without a hardware address make up the two failures. The results keep the order of the
    // request.
    EXPECT_EQ(y->json()["tamam"], true);
    EXPECT_EQ(y->json()["mesaj"], "1 makineye gönderildi, 2 tanesinde olmadı");
    EXPECT_EQ(y->json()["sonuclar"][1],
              (Json{{"hedef", "yok"}, {"ad", ""}, {"tamam", false}, {"mesaj", "Makine listede yok"}}));
    EXPECT_EQ(y->json()["sonuclar"][2],
              (Json{{"hedef", "ccc333"}, {"ad", "Sinif 3"}, {"tamam", false}, {"mesaj", "Bu makinenin MAC adresi bilinmiyor"}}));

    // None sent: the first entry's message.
    {
        // The lock is released at the end of this block. Held across the POST, it would block the
        // sender, which needs it to record the packet.
        std::lock_guard l(kilit);
        // Both broadcast addresses must refuse, because the machine is tried on each of them.
        reddedilen = {"255.255.255.255", "10.0.0.255"};
    }
    y = post("/api/istasyon/uyandir", {{"hedef", "aaa111"}}, yonetici());
    // A wake that fails is still an answered request: the status stays 200 and "tamam" carries the
    // failure.
    EXPECT_EQ(y->durum, 200);
    EXPECT_EQ(y->json()["tamam"], false);
    EXPECT_EQ(y->json()["mesaj"], "Uyandırma paketi gönderilemedi");
    y = post("/api/istasyon/uyandir", {{"hedef", "yok"}}, yonetici());
    EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "Makine listede yok"},
                               {"sonuclar", {{{"hedef", "yok"}, {"ad", ""}, {"tamam", false}, {"mesaj", "Makine listede yok"}}}}}));
}

TEST_F(KatilimUclariTest, UyandirmaHedefleri) {
    const Json SECILMEDI{{"tamam", false}, {"mesaj", "Makine seçilmedi"}};
    // None of these names a machine. In the fourth, an empty "hedefler" wins over a usable
    // "hedef", so the single form is not a fallback for an empty list.
    for (const Json& govde : {Json::object(), Json{{"hedefler", Json::array()}}, Json{{"hedef", nullptr}},
                              Json{{"hedefler", Json::array()}, {"hedef", "aaa111"}}, Json::array()}) {
        auto y = post("/api/istasyon/uyandir", govde, yonetici());
        EXPECT_EQ(y->durum, 400) << govde.dump();
        EXPECT_EQ(y->json(), SECILMEDI) << govde.dump();
    }
    // Only the first 64 ids count; an id that is no text is read as text;
    // a long one is echoed cut.
    Json yuz = Json::array();
    for (int i = 0; i < 100; ++i) yuz.push_back("m" + std::to_string(i));
    auto y = post("/api/istasyon/uyandir", {{"hedefler", yuz}}, yonetici());
    // Of the ids m0 to m99 the first 64 are kept, so the last result is m63 at index 63.
    EXPECT_EQ(y->json()["sonuclar"].size(), 64u);
    EXPECT_EQ(y->json()["sonuclar"][63]["hedef"], "m63");
    y = post("/api/istasyon/uyandir", {{"hedefler", {42, std::string(500, 'x')}}}, yonetici());
    EXPECT_EQ(y->json()["sonuclar"][0]["hedef"], "42");
    EXPECT_EQ(y->json()["sonuclar"][1]["hedef"], std::string(64, 'x'));
    // None of the ids in this test belongs to a known machine, so no packet may have gone out.
    EXPECT_TRUE(giden().empty());
}
