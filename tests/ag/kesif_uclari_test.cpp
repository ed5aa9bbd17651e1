// The manual peer list over HTTP, with discovery on a port of its own.
#include "ag/kesif.h"
#include "../web/web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

// Adds and removes a manual peer through the web routes and checks that the answers, the saved
// settings and the running discovery object agree. post() sends its requests with a session
// cookie; the last request goes without one to show the refusal. State builds up: one address is
// added, must survive the bad requests, and is then removed.
TEST(ElleEs, EkleSilVeAyarlar) {
    WebOrtami o({}, {}, {}, [](Parcalar& p, Json&) {
        p.kesif = KesifAyari{bos_udp_portu(), [] { return std::set<std::string>{}; }};
    });
    ASSERT_TRUE(o.uygulama().kesif());
    auto post = [&](const std::string& yol, const Json& govde) {
        return o.gonder(istek_metni("POST", yol, {{"Cookie", o.cerez()}}, govde.dump()));
    };
    const std::string ben = "192.168.1.5:" + std::to_string(o.port());
    auto y = post("/api/es", {{"adres", "http://192.168.1.5/"}});
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"adres", ben}, {"mesaj", ben + " eklendi"}}));
    EXPECT_EQ(post("/api/es", {{"adres", "192.168.1.5"}})->json()["adres"], ben);  // twice: one entry
    EXPECT_EQ(o.ayarlar().esler(), Json::array({ben}));
    EXPECT_EQ(o.uygulama().kesif()->elle(), std::vector<std::string>{ben});

    for (const Json& kotu : {Json{{"adres", "bu bir adres degil"}}, Json{{"adres", 7}}, Json::object(),
                             Json{{"adres", std::string(5000, '1')}}}) {
        y = post("/api/es", kotu);
        EXPECT_EQ(y->durum, 400) << kotu.dump();
        EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "Geçerli bir IP adresi yazın"}}));
    }
    EXPECT_EQ(o.ayarlar().esler(), Json::array({ben}));

    // Removal takes the stored form only.
    EXPECT_EQ(post("/api/es-sil", {{"adres", "192.168.1.5"}})->json(),
              (Json{{"tamam", false}, {"mesaj", "Bu adres listede yok"}}));
    // Blanks around the text are trimmed, but a missing port is not filled in as it is when
    // adding.
    EXPECT_EQ(post("/api/es-sil", {{"adres", " " + ben + " "}})->json(),
              (Json{{"tamam", true}, {"mesaj", "Listeden çıkarıldı"}}));
    EXPECT_EQ(o.ayarlar().esler(), Json::array());
    EXPECT_TRUE(o.uygulama().kesif()->elle().empty());
    // Settings loaded anew must show the empty list as well, not just the object in use.
    EXPECT_EQ(Ayarlar::yukle(std::nullopt, [](const std::string&) {}, false).ayarlar->esler(), Json::array());

    // A stranger may neither add nor remove.
    EXPECT_EQ(o.gonder(istek_metni("POST", "/api/es", {}, R"({"adres": "10.0.0.1"})"))->durum, 401);
}

}  // namespace
