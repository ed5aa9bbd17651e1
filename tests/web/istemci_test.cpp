// The HTTP client against this program's own server.
#include "web/istemci.h"
#include "web_ortak.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {
// Puts test handlers on two known paths. One echoes the parsed body and a request header with
// status 201; the other returns 300000 bytes, enough to exercise streaming and the size limit. The
// session check still runs in front, as the 401 below shows.
void yankili_yollar(web::Yollar& tablo) {
    tablo.isleyici_koy("POST", "/api/ayar", [](web::Istek& r, const Json& govde) {
        r._json(Json{{"govde", govde}, {"baslik", std::string(r.baslik("X-Deneme").value_or(""))}}, 201,
                {{"X-Cevap", "evet"}});
    });
    tablo.isleyici_koy("GET", "/panel", [](web::Istek& r, const Json&) {
        r._yanit(std::string(300000, 'a'), "text/plain");
    });
}
}  // namespace

TEST(Istemci, GetPostBaslikVeDurum) {
    WebOrtami ortam(yankili_yollar);
    const std::string kok = "http://127.0.0.1:" + std::to_string(ortam.port());
    web::GidenIstek get;
    get.adres = kok + "/saglik";
    auto y = web::gonder(get);
    EXPECT_TRUE(y.tamam());
    EXPECT_EQ(y.durum, 200);
    EXPECT_EQ(y.govde, R"({"urun": "morvanta", "surum": "0.7.1", "id": ")" + ortam.kendi().id() + "\"}");

    web::GidenIstek post;
    post.yontem = "POST";
    post.adres = kok + "/api/ayar";
    // The non-ASCII header value has to come back byte for byte.
    post.basliklar = {{"Cookie", ortam.cerez()}, {"X-Deneme", "ş"}, {"Content-Type", "application/json"}};
    post.govde = R"({"ad": "Oda"})";
    y = web::gonder(post);
    EXPECT_EQ(y.durum, 201);
    EXPECT_EQ(y.json_govde(), (Json{{"govde", {{"ad", "Oda"}}}, {"baslik", "ş"}}));
    auto ek = std::find(y.basliklar.begin(), y.basliklar.end(), std::pair<std::string, std::string>{"X-Cevap", "evet"});
    EXPECT_NE(ek, y.basliklar.end());

    // A refusal is an answer, not an error.
    post.basliklar.clear();
    y = web::gonder(post);
    EXPECT_EQ(y.durum, 401);
    EXPECT_TRUE(y.hata.empty());
    EXPECT_FALSE(y.tamam());
}

TEST(Istemci, AkisVeBoyutSiniri) {
    WebOrtami ortam(yankili_yollar);
    web::GidenIstek i;
    i.adres = "http://127.0.0.1:" + std::to_string(ortam.port()) + "/panel";
    i.basliklar = {{"Cookie", ortam.cerez()}};
    size_t alinan = 0;
    // With a callback set, the body goes there piece by piece and govde stays empty.
    i.parca = [&](std::string_view p) {
        alinan += p.size();
        return true;
    };
    auto y = web::gonder(i);
    EXPECT_TRUE(y.tamam()) << y.hata;
    EXPECT_EQ(alinan, 300000u);
    EXPECT_TRUE(y.govde.empty());

    // The reader may stop early: that is not an error.
    alinan = 0;
    i.parca = [&](std::string_view p) {
        alinan += p.size();
        return false;
    };
    y = web::gonder(i);
    EXPECT_TRUE(y.hata.empty()) << y.hata;
    EXPECT_LT(alinan, 300000u);

    // Without a callback the body is collected in govde, where en_fazla applies: 300000 bytes
    // against a limit of 1000 ends in an error.
    i.parca = nullptr;
    i.en_fazla = 1000;
    y = web::gonder(i);
    EXPECT_EQ(y.hata, "yanit cok buyuk");
    EXPECT_LE(y.govde.size(), 1000u);
}

TEST(Istemci, UlasilamayanVeSuresiDolan) {
    int kapali;
    {
        // Borrows a free port and gives it back when the block ends, so nothing listens there and
        // the connection is refused.
        TestSunucu gecici(200);
        kapali = gecici.port();
    }
    web::GidenIstek i;
    i.adres = "http://127.0.0.1:" + std::to_string(kapali) + "/saglik";
    auto y = web::gonder(i);
    EXPECT_EQ(y.durum, 0);
    EXPECT_FALSE(y.hata.empty());

    // Status 0 accepts the connection and stays silent, so the 0.3 second limit must end the
    // request; durum stays 0 because no status line came.
    TestSunucu sessiz(0);
    i.adres = "http://127.0.0.1:" + std::to_string(sessiz.port()) + "/saglik";
    i.sure = 0.3;
    y = web::gonder(i);
    EXPECT_EQ(y.durum, 0);
    EXPECT_FALSE(y.hata.empty());

    // An address that cannot be parsed is reported through hata too, not thrown.
    i.adres = "bu bir adres degil";
    EXPECT_FALSE(web::gonder(i).hata.empty());
}
