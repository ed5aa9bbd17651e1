// The scan's routes over HTTP: the list answers at once, a scan starts only
// when the list is missing or stale, and "scan now" says whether it started.
#include "tarama/tarayici.h"
#include "tarama/sahte_cihazlar.h"
#include "../web/web_ortak.h"

#include <condition_variable>

using namespace morvanta;
using namespace morvanta::test;

namespace {

TEST(TaramaUclari, ListeVeTaramaIstegi) {
    // Declared before `o` so that they outlive it: the scan function holds references to them and
    // is called from the scan's side.
    std::mutex kilit;
    std::condition_variable cv;
    bool birak = false;
    std::atomic<int> sayi{0};
    WebOrtami o({}, {}, {}, [&](Parcalar& p, Json&) {
        tarama::TaramaAyari a;
        a.dinleme.kanallar.clear();
        // The count rises before the wait, so a test can see that a scan has begun while it is
        // still held. Taking `birak` back makes each release let one scan through.
        a.tarama = [&] {
            ++sayi;
            std::unique_lock l(kilit);
            cv.wait(l, [&] { return birak; });
            birak = false;
            return std::vector<tarama::Cihaz>{{"192.168.1.23", "80:9d:65:00:00:17", "Salon TV", "", "Xiaomi", {}, {}}};
        };
        p.tarama = a;
    });
    auto iste = [&](const char* yontem, const char* yol) {
        return o.gonder(istek_metni(yontem, yol, {{"Cookie", o.cerez()}}, yontem == std::string("POST") ? "{}" : ""));
    };
    auto y = iste("GET", "/api/agdakiler");
    ASSERT_EQ(y->durum, 200);
    // With no result yet this request itself starts the scan and answers without waiting for it.
    // `bayat` stays false because there is no list that could have aged.
    EXPECT_EQ(y->json(), (Json{{"cihazlar", Json::array()}, {"zaman", 0}, {"suruyor", true}, {"bayat", false}}));
    // The first scan is still held, so the request is accepted but starts no second one.
    y = iste("POST", "/api/tara");
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"baslatildi", false}}));
    {
        std::lock_guard l(kilit);
        birak = true;
        cv.notify_all();
    }
    ASSERT_TRUE(bekle_ki([&] { return !o.uygulama().tarayici()->durum()["suruyor"].get<bool>(); }));
    y = iste("GET", "/api/agdakiler");
    EXPECT_EQ(y->json()["suruyor"], false);
    EXPECT_EQ(y->json()["cihazlar"][0]["gorunen"], "Salon TV");
    EXPECT_EQ(y->json()["cihazlar"][0]["tur"], "tv");
    EXPECT_EQ(sayi.load(), 1);  // fresh: the second list started nothing

    // One second past the 120 s limit: the old list is still served, marked stale, and the same
    // request starts scan number two.
    o.saat.ilerlet(121);
    EXPECT_EQ(iste("GET", "/api/agdakiler")->json()["bayat"], true);
    ASSERT_TRUE(bekle_ki([&] { return sayi.load() == 2; }));
    {
        std::lock_guard l(kilit);
        birak = true;
        cv.notify_all();
    }
    ASSERT_TRUE(bekle_ki([&] { return !o.uygulama().tarayici()->durum()["suruyor"].get<bool>(); }));
    y = iste("POST", "/api/tara");
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"baslatildi", true}}));
    {
        // The flag stays set if the scan has not reached its wait yet, so the release is not lost;
        // without it the third scan would stay blocked while the test tears down.
        std::lock_guard l(kilit);
        birak = true;
        cv.notify_all();
    }
    // Without a session: refused like every session route.
    EXPECT_NE(o.gonder(istek_metni("GET", "/api/agdakiler", {}, ""))->durum, 200);
}

// With no scan settings there is no scanner object, yet both routes answer in the same shape, so a
// client needs no special case.
TEST(TaramaUclari, TarayiciYokken) {
    WebOrtami o;
    ASSERT_EQ(o.uygulama().tarayici(), nullptr);
    auto y = o.gonder(istek_metni("GET", "/api/agdakiler", {{"Cookie", o.cerez()}}, ""));
    EXPECT_EQ(y->json(), (Json{{"cihazlar", Json::array()}, {"zaman", 0}, {"suruyor", false}, {"bayat", false}}));
    y = o.gonder(istek_metni("POST", "/api/tara", {{"Cookie", o.cerez()}}, "{}"));
    EXPECT_EQ(y->json(), (Json{{"tamam", true}, {"baslatildi", false}}));
}

}  // namespace
