// The broadcaster as the mailbox sees it: offers for viewers that join,
// one connection per viewer, closing on leave, and what strangers may send.
// The media itself is checked by the browser tests.
#include "medya/sinyal.h"
#include "medya/yakalayici.h"
#include "medya/yayinci.h"
#include "ortak.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace morvanta;
using namespace morvanta::medya;

namespace {

constexpr const char* PC = "pc-kimligi";

struct YayinciTest : ::testing::Test {
    void SetUp() override {
        if (!Yayinci::acik()) GTEST_SKIP() << "GStreamer WebRTC ogeleri kurulu degil";
        arka = platform::deneme_deseni_ac("Deneme");
        yakalayici = std::make_unique<Yakalayici>(*arka, 20, 640, 70, false, 640);
        yakalayici->basla();
        yayinci = std::make_unique<Yayinci>(*yakalayici, sinyal, PC, [this](const std::string& s) {
            std::lock_guard l(kilit);
            satirlar.push_back(s);
        });
        ASSERT_TRUE(yayinci->basla());
    }
    void TearDown() override {
        if (yayinci) yayinci->durdur();
        if (yakalayici) yakalayici->durdur();
    }

    void yolla(const std::string& kimden, const std::string& tur, Json veri = Json::object()) {
        sinyal.yolla(PC, Json{{"kimden", kimden}, {"tur", tur}, {"veri", std::move(veri)}});
    }
    // The next envelope of kind `tur` in the viewer's box after `surum`.
    std::optional<Json> bekle(const std::string& izleyici, const std::string& tur, long long& surum) {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < son) {
            auto y = sinyal.bekle(izleyici, surum, 1.0);
            surum = y.surum;
            for (auto& m : y.mesajlar)
                if (m["tur"] == tur) return m;
        }
        return std::nullopt;
    }
    bool gunlukte(const std::string& s) {
        std::lock_guard l(kilit);
        return std::find(satirlar.begin(), satirlar.end(), s) != satirlar.end();
    }
    template <class F>
    bool olana_dek(F f) {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!f())
            if (std::chrono::steady_clock::now() > son) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    Sinyal sinyal;
    std::unique_ptr<platform::ArkaUc> arka;
    std::unique_ptr<Yakalayici> yakalayici;
    std::unique_ptr<Yayinci> yayinci;
    std::mutex kilit;
    std::vector<std::string> satirlar;
};

}  // namespace

TEST(WebrtcMetinleri, AdaySatiri) {
    const struct {
        std::string girdi, beklenen;
    } durumlar[] = {
        {"candidate:1 1 UDP 2015363327 192.168.1.5 53621 typ host", "candidate:1 1 UDP 2015363327 192.168.1.5 53621 typ host"},
        {"a=candidate:1 1 UDP 2 10.0.0.7 5000 typ host\r\n", "candidate:1 1 UDP 2 10.0.0.7 5000 typ host"},
        {"1 1 udp 2 10.0.0.7 5000 typ host", "candidate:1 1 udp 2 10.0.0.7 5000 typ host"},
        // Without a prefix, an IPv6 address keeps its colons.
        {"2 1 udp 3 fd00::2 46736 typ host", "candidate:2 1 udp 3 fd00::2 46736 typ host"},
        {"", ""},
        {"candidate:", ""},
        {"  a=candidate:  ", ""},
    };
    for (const auto& d : durumlar) EXPECT_EQ(aday_satiri(d.girdi), d.beklenen) << d.girdi;
}

TEST(WebrtcMetinleri, BuzAdresi) {
    const struct {
        Json kayit;
        std::string beklenen;
    } durumlar[] = {
        {{{"urls", "stun:stun.ornek.org:3478"}}, "stun://stun.ornek.org:3478"},
        {{{"urls", "turn:turn.ornek.org:3478?transport=udp"}, {"username", "171:ali"}, {"credential", "p@ss/w"}},
         "turn://171%3Aali:p%40ss%2Fw@turn.ornek.org:3478?transport=udp"},
        {{{"urls", "turns:turn.ornek.org:5349"}}, "turns://turn.ornek.org:5349"},
        {{{"urls", "http://ornek.org"}}, ""},
        {{{"urls", "stun:kotu@adres"}}, ""},
        {{{"urls", 5}}, ""},
        {Json::array({1}), ""},
    };
    for (const auto& d : durumlar) EXPECT_EQ(buz_adresi(d.kayit), d.beklenen) << d.kayit.dump();
}

TEST_F(YayinciTest, KatilanaTeklifIkinciKatilimEskisininYerineAyrilmaKapatir) {
    long long surum = 0;
    yolla("tv-1", "katil");
    auto teklif = bekle("tv-1", "teklif", surum);
    ASSERT_TRUE(teklif);
    EXPECT_EQ((*teklif)["kimden"], PC);
    const std::string sdp = (*teklif)["veri"]["sdp"];
    EXPECT_EQ((*teklif)["veri"]["type"], "offer");
    EXPECT_NE(sdp.find("H264/90000"), std::string::npos);
    EXPECT_NE(sdp.find("webrtc-datachannel"), std::string::npos);  // the channel is in the first offer
    EXPECT_NE(sdp.find("a=sendonly"), std::string::npos);
    EXPECT_EQ(sdp.find("opus"), std::string::npos);  // no sound capture: no audio track
    EXPECT_TRUE(gunlukte("  > WebRTC teklifi    : tv-1"));
    EXPECT_EQ(yayinci->baglanti_sayisi(), 1u);
    EXPECT_EQ(yakalayici->izleyici(), 1);

    // A reloaded page joins again: a new offer, still one connection.
    yolla("tv-1", "katil");
    auto ikinci = bekle("tv-1", "teklif", surum);
    ASSERT_TRUE(ikinci);
    EXPECT_NE((*ikinci)["veri"]["sdp"], sdp);
    EXPECT_EQ(yayinci->baglanti_sayisi(), 1u);
    EXPECT_EQ(yakalayici->izleyici(), 1);

    yolla("tv-1", "ayril");
    EXPECT_TRUE(olana_dek([&] { return yayinci->baglanti_sayisi() == 0; }));
    EXPECT_EQ(yakalayici->izleyici(), 0);
    EXPECT_FALSE(yayinci->kanala_yolla("tv-1", Json{{"t", "uyari"}}));
}

TEST_F(YayinciTest, YabancininZarflariBaglantiKurmaz) {
    // Senders without a usable id, answers and candidates for viewers that
    // have no connection, kinds nobody knows: all dropped.
    sinyal.yolla(PC, Json{{"kimden", nullptr}, {"tur", "katil"}});
    sinyal.yolla(PC, Json{{"kimden", 42}, {"tur", "katil"}});
    sinyal.yolla(PC, Json{{"kimden", "a b\n"}, {"tur", "katil"}});
    sinyal.yolla(PC, Json::array({1, 2}));
    yolla("yok-1", "yanit", {{"sdp", "v=0"}, {"type", "answer"}});
    yolla("yok-1", "aday", {{"candidate", "candidate:1 1 udp 1 1.2.3.4 5 typ host"}, {"sdpMLineIndex", 0}});
    yolla("yok-1", "bilinmeyen");
    yolla("tv-2", "katil");  // the one real join, last
    long long surum = 0;
    ASSERT_TRUE(bekle("tv-2", "teklif", surum));
    EXPECT_EQ(yayinci->baglanti_sayisi(), 1u);
    EXPECT_FALSE(gunlukte("  < WebRTC yaniti     : yok-1"));

    // A malformed answer and candidate for a real viewer are logged or
    // skipped without closing its connection.
    yolla("tv-2", "yanit", {{"sdp", "bu bir sdp degil"}});
    yolla("tv-2", "yanit", {{"sdp", 5}});
    yolla("tv-2", "aday", {{"candidate", "candidate:1 1 udp"}, {"sdpMLineIndex", 99}});
    yolla("tv-2", "aday", {{"candidate", 7}});
    EXPECT_TRUE(olana_dek([&] { return gunlukte("  ! WebRTC adayi eklenemedi (gecersiz sdpMLineIndex)"); }));
    EXPECT_EQ(yayinci->baglanti_sayisi(), 1u);
}

TEST_F(YayinciTest, DurdurmakHerBaglantiyiKapatir) {
    long long s1 = 0, s2 = 0;
    yolla("tv-1", "katil");
    yolla("tv-2", "katil");
    ASSERT_TRUE(bekle("tv-1", "teklif", s1));
    ASSERT_TRUE(bekle("tv-2", "teklif", s2));
    EXPECT_EQ(yakalayici->izleyici(), 2);
    yayinci->durdur();
    EXPECT_EQ(yayinci->baglanti_sayisi(), 0u);
    EXPECT_EQ(yakalayici->izleyici(), 0);
    yolla("tv-3", "katil");  // nobody reads the box any more
    long long s3 = 0;
    EXPECT_TRUE(sinyal.bekle("tv-3", s3, 0.3).mesajlar.empty());
}
