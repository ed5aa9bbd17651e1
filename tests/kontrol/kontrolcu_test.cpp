// The input injector and the control session over a recording desktop.
#include "kontrol/kontrolcu.h"
#include "kontrol/oturum.h"
#include "kontrol/sahte_girdi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace morvanta::kontrol {
namespace {

using test::SahteGirdi;
using test::SahtePano;
using Olaylar = std::vector<std::string>;

// Letters, digits and function keys follow from a base code: KeyZ is 65 + 25 = 90, Numpad9 is 96 +
// 9 = 105 and F24 is 112 + 23 = 135. Enter and NumpadEnter share code 13, so only the extended
// flag tells them apart. Names must match exactly, including case and length, and an unknown name
// must not be reported as extended either.
TEST(TusKodlari, BrowserKeyNamesMapToVirtualKeys) {
    struct Durum {
        const char* ad;
        std::optional<int> kod;
        bool gen;
    };
    const Durum durumlar[] = {
        {"Enter", 13, false},      {"NumpadEnter", 13, true},   {"ArrowUp", 38, true},
        {"Escape", 27, false},     {"ControlLeft", 162, false}, {"ControlRight", 163, true},
        {"AltRight", 165, true},   {"KeyA", 65, false},         {"KeyZ", 90, false},
        {"Digit0", 48, false},     {"Digit9", 57, false},       {"Numpad0", 96, false},
        {"Numpad9", 105, false},   {"F1", 112, false},          {"F12", 123, false},
        {"F24", 135, false},       {"Quote", 222, false},       {"IntlBackslash", 226, false},
        {"NumpadDivide", 111, true}, {"PrintScreen", 44, true},
        // Not in the table.
        {"F25", std::nullopt, false}, {"F0", std::nullopt, false}, {"F01", std::nullopt, false},
        {"Keya", std::nullopt, false}, {"KeyAB", std::nullopt, false}, {"Digit10", std::nullopt, false},
        {"", std::nullopt, false},  {"enter", std::nullopt, false}, {"Fn", std::nullopt, false},
    };
    for (const auto& d : durumlar) {
        EXPECT_EQ(tus_kodu(d.ad), d.kod) << d.ad;
        EXPECT_EQ(genisletilmis(d.ad), d.gen) << d.ad;
    }
}

// The injector is built from girdi, pano and the function that reads `alan`, so they are declared
// before it. The function reads `alan` at the time it is called, which lets a test change the
// shared area without building a new injector.
struct KontrolcuTest : ::testing::Test {
    SahteGirdi girdi;
    SahtePano pano;
    std::optional<std::array<int, 4>> alan;
    Kontrolcu k{girdi, &pano, [this] { return alan; }, [](const std::string&) {}};
};

// A position is the area's origin plus the fraction times its size, held within the last pixel.
// With {1920, 0, 1920, 1080}, x = 0.25 gives 1920 + 480 = 2400; with {100, 50, 400, 300}, x = 2 is
// held at 100 + 400 - 1 = 499.
TEST_F(KontrolcuTest, PositionsAreFractionsOfTheSharedAreaClampedToIt) {
    struct Durum {
        std::optional<std::array<int, 4>> alan;
        double x, y;
        platform::Nokta beklenen;
    };
    const Durum durumlar[] = {
        {std::nullopt, 0.5, 0.5, {960, 540}},                       // whole desktop
        {std::nullopt, 0, 0, {0, 0}},
        {std::nullopt, 1, 1, {1919, 1079}},                         // the last pixel, not past it
        {std::nullopt, 1.5, -3, {1919, 0}},                         // clamped to the edges
        {std::array{1920, 0, 1920, 1080}, 0, 0.5, {1920, 540}},    // second monitor
        {std::array{1920, 0, 1920, 1080}, 0.25, 0.25, {2400, 270}},
        {std::array{100, 50, 400, 300}, 0.5, 0.5, {300, 200}},     // one window
        {std::array{100, 50, 400, 300}, 2, 2, {499, 349}},         // clicks stay inside it
        {std::array{0, 0, 0, 0}, 0.5, 0.5, {1920, 540}},           // nothing known: the desktop
    };
    girdi.alan = {0, 0, 3840, 1080};
    for (const auto& d : durumlar) {
        alan = d.alan;
        // Rows without an area are worked out on a single 1920 x 1080 desktop, the others on one
        // twice as wide. That is why the zero-sized area, which falls back to the desktop, gives
        // 3840 / 2 = 1920.
        if (!d.alan) girdi.alan = {0, 0, 1920, 1080};
        else girdi.alan = {0, 0, 3840, 1080};
        EXPECT_EQ(k.nokta(d.x, d.y), d.beklenen) << d.x << "," << d.y;
    }
}

// A press or release with a position moves the pointer first, and a missing `d` means button 0.
// One wheel step is 120 units and the vertical sign is turned round: dy = 1 gives -120 and dy = -2
// gives 240, while dx = 0.5 gives 60. A dy of 0.004 comes to less than half a unit, so nothing is
// sent and the result is false.
TEST_F(KontrolcuTest, MessagesBecomeInput) {
    struct Durum {
        const char* mesaj;
        bool sonuc;
        Olaylar olaylar;
    };
    const Durum durumlar[] = {
        {R"({"t":"fare","x":0.5,"y":0.25})", true, {"git 960,270"}},
        {R"({"t":"bas","x":0.5,"y":0.5})", true, {"git 960,540", "dugme 0 bas"}},
        {R"({"t":"birak","d":2,"x":0,"y":0})", true, {"git 0,0", "dugme 2 birak"}},
        {R"({"t":"teker","dy":1})", true, {"teker -120 0"}},
        {R"({"t":"teker","dy":-2,"dx":0.5})", true, {"teker 240 60"}},
        {R"({"t":"teker","dy":0.004})", false, {}},
        {R"({"t":"tus","k":"ArrowUp","b":true})", true, {"tus 38 gen bas"}},
        {R"({"t":"tus","k":"Enter","b":false})", true, {"tus 13 birak"}},
        {R"({"t":"metin","m":"a"})", true, {"yazi 1"}},
        // Refused without touching anything.
        {R"([1,2])", false, {}},
        {R"({"t":"uc"})", false, {}},
        {R"({"t":"fare","x":0.5})", false, {}},
        {R"({"t":"fare","x":"0.5","y":0.5})", false, {}},
        {R"({"t":"bas","d":5,"x":0.5,"y":0.5})", false, {}},
        {R"({"t":"bas","d":"0","x":0.5,"y":0.5})", false, {}},
        {R"({"t":"bas","d":0})", false, {}},
        {R"({"t":"teker","dy":"1"})", false, {}},
        {R"({"t":"tus","k":"Kabum","b":true})", false, {}},
        {R"({"t":"tus","k":65,"b":true})", false, {}},
        {R"({"t":"metin","m":""})", false, {}},
        {R"({"t":"metin","m":7})", false, {}},
    };
    for (const auto& d : durumlar) {
        // Clears the recorded events between rows, but not what the injector holds as pressed.
        girdi.temizle();
        EXPECT_EQ(k.uygula(json::oku(d.mesaj).value()), d.sonuc) << d.mesaj;
        EXPECT_EQ(girdi.al(), d.olaylar) << d.mesaj;
    }
    // The rows above left button 0 and ArrowUp down. They are released and the record cleared, so
    // that the final check sees only what the next two calls send.
    k.serbest();
    girdi.temizle();
    // JSON has no way to write NaN or infinity, so these are passed to the methods directly. They
    // must be caught before the conversion to whole pixels or wheel units, which is undefined for
    // such values.
    EXPECT_FALSE(k.fare_git(std::numeric_limits<double>::quiet_NaN(), 0.5));
    EXPECT_FALSE(k.teker(std::numeric_limits<double>::infinity(), 0));
    EXPECT_TRUE(girdi.al().empty());
}

TEST_F(KontrolcuTest, TextIsTypedAsCharactersAtMost64) {
    EXPECT_TRUE(k.metin_yaz("ğüşıöç İstanbul"));
    ASSERT_EQ(girdi.yazilan.size(), 1u);
    EXPECT_EQ(girdi.yazilan[0], U"ğüşıöç İstanbul");

    girdi.temizle();
    // The limit cuts the text instead of refusing it: 70 characters come in and the first 64 are
    // typed.
    EXPECT_TRUE(k.metin_yaz(std::string(70, 'x')));
    EXPECT_EQ(girdi.yazilan.at(0).size(), 64u);

    girdi.temizle();
    // The literal is split before "b" because a hex escape takes as many hex digits as follow it,
    // and b is one. The same holds for the next string.
    EXPECT_TRUE(k.metin_yaz("a\xF0\x9F\x98\x80" "b"));  // an emoji is one character here
    EXPECT_EQ(girdi.yazilan.at(0), U"a\U0001F600b");

    girdi.temizle();
    EXPECT_TRUE(k.metin_yaz("a\xff\xfe" "b"));  // broken bytes are left out
    EXPECT_EQ(girdi.yazilan.at(0), U"ab");
    // Nothing is left once the broken byte is dropped, so there is nothing to type and the call
    // reports false.
    EXPECT_FALSE(k.metin_yaz("\xff"));
}

// Four things are still down at the end: two keys and two buttons. Keys are released before
// buttons, and here 37 goes before 162 although it was pressed later, so the order is not that of
// pressing. The release of ArrowLeft must carry the same extended flag as its press.
TEST_F(KontrolcuTest, EverythingPressedIsReleasedOnce) {
    k.tus("ControlLeft", true);
    k.tus("ArrowLeft", true);
    k.tus("KeyC", true);
    k.tus("KeyC", false);  // already let go by the viewer
    k.fare_bas(0, 0.5, 0.5);
    k.fare_bas(2);
    k.metin_yaz("x");  // typed characters are released at once
    girdi.temizle();
    EXPECT_EQ(k.serbest(), 4);
    const Olaylar beklenen{"tus 37 gen birak", "tus 162 birak", "dugme 0 birak", "dugme 2 birak"};
    EXPECT_EQ(girdi.al(), beklenen);
    girdi.temizle();
    // The first call also forgets what it released, so a second one sends nothing.
    EXPECT_EQ(k.serbest(), 0);
    EXPECT_TRUE(girdi.al().empty());
}

// Both refusals make the call return false, but only `engelli` raises the flag. It mirrors the
// latest answer, so a plain error clears it just as an accepted input does.
TEST_F(KontrolcuTest, RefusedInputIsReportedAndClearedByTheNextAccepted) {
    girdi.cevap = platform::Gonderim::engelli;
    EXPECT_FALSE(k.fare_git(0.1, 0.1));
    EXPECT_TRUE(k.engelli());
    girdi.cevap = platform::Gonderim::hata;
    EXPECT_FALSE(k.fare_git(0.1, 0.1));
    EXPECT_FALSE(k.engelli());
    girdi.cevap = platform::Gonderim::engelli;
    k.fare_git(0.1, 0.1);
    girdi.cevap = platform::Gonderim::tamam;
    EXPECT_TRUE(k.fare_git(0.1, 0.1));
    EXPECT_FALSE(k.engelli());
}

TEST_F(KontrolcuTest, ClipboardTextIsBounded) {
    std::string uzun;
    // Makes 600000 bytes, two for each character. The limit counts characters, so 262144 of them
    // remain, which is 524288 bytes, and no character is cut in half.
    for (int i = 0; i < 300000; ++i) uzun += "ş";
    EXPECT_TRUE(k.uygula(Json{{"t", "pano"}, {"m", uzun}}));
    EXPECT_EQ(pano.metin.size(), PANO_SINIRI * 2);  // 262144 two-byte characters
    pano.metin = "geri";
    EXPECT_EQ(k.pano_oku(), "geri");
    // Built without a clipboard: writing is refused and reading gives an empty text.
    Kontrolcu panosuz(girdi);
    EXPECT_FALSE(panosuz.pano_yaz("x"));
    EXPECT_EQ(panosuz.pano_oku(), "");
}

// The injector has no clipboard and no area function, so positions refer to the whole desktop. The
// session refers to the injector and the clock and writes to gunluk, so it is declared after them.
struct OturumTest : ::testing::Test {
    SahteGirdi girdi;
    Kontrolcu k{girdi, nullptr, {}, [](const std::string&) {}};
    ElleSaat saat;
    std::vector<std::string> gunluk;
    Oturum o{k, saat, [this](const std::string& s) { gunluk.push_back(s); }};
    static Json tus(const char* kod, bool b) { return Json{{"t", "tus"}, {"k", kod}, {"b", b}}; }
};

TEST_F(OturumTest, OneViewerAtATimeAndATakeOverReleasesTheFirstOnesKeys) {
    EXPECT_FALSE(o.acik());
    EXPECT_EQ(o.durum(), (Json{{"acik", false}}));
    EXPECT_FALSE(o.uygula("a", tus("KeyA", true)));  // nobody granted yet
    EXPECT_TRUE(girdi.al().empty());

    o.baslat("a", "Tahta");
    EXPECT_TRUE(o.izinli_mi("a"));
    EXPECT_FALSE(o.izinli_mi(""));
    EXPECT_TRUE(o.uygula("a", tus("ShiftLeft", true)));
    // The duration is cut to whole seconds, not rounded: 7.9 is shown as 7.
    saat.ilerlet(7.9);
    EXPECT_EQ(o.durum(), (Json{{"acik", true}, {"ad", "Tahta"}, {"sure", 7}}));

    girdi.temizle();
    // Granting control to a second viewer first lets go of what the first one held, here ShiftLeft
    // with code 160. Otherwise the key would stay down with nobody allowed to release it. An empty
    // name is replaced by a default, as the log below shows.
    o.baslat("b", "");
    EXPECT_EQ(girdi.al(), Olaylar{"tus 160 birak"});
    EXPECT_FALSE(o.uygula("a", tus("KeyA", true)));  // the first viewer is ignored now
    EXPECT_TRUE(o.uygula("b", tus("KeyB", true)));
    // Ending by id works only for the viewer in control, so a late end from "a" leaves "b" in
    // place. Called without an id, as further down, it would end any viewer's control, but nobody
    // is left by then.
    EXPECT_FALSE(o.bitir("a"));
    girdi.temizle();
    EXPECT_TRUE(o.bitir("b"));
    EXPECT_EQ(girdi.al(), Olaylar{"tus 66 birak"});
    EXPECT_FALSE(o.bitir());
    const std::vector<std::string> beklenen{
        "  + Uzaktan kontrol   : Tahta basladi",
        "  ~ Uzaktan kontrol devralindi: Tahta -> Uzak kullanıcı (1 tuş bırakıldı)",
        "  + Uzaktan kontrol   : Uzak kullanıcı basladi",
        "  - Uzaktan kontrol   : Uzak kullanıcı bitti (1 tuş bırakıldı)",
    };
    EXPECT_EQ(gunluk, beklenen);
}

// The clock stands still during the loop, so the bucket gets no refill and lets through about KOVA
// messages out of 3000. The key press before the loop has already used some of it, hence the small
// margin in the lower bound.
TEST_F(OturumTest, AFloodIsCutButReleasesAlwaysPass) {
    o.baslat("a", "Tahta");
    o.uygula("a", tus("ControlLeft", true));
    int gecen = 0;
    for (int i = 0; i < 3000; ++i) gecen += o.uygula("a", Json{{"t", "fare"}, {"x", 0.5}, {"y", 0.5}});
    EXPECT_LE(gecen, static_cast<int>(Oturum::KOVA));
    EXPECT_GE(gecen, static_cast<int>(Oturum::KOVA) - 2);
    EXPECT_FALSE(o.uygula("a", tus("KeyA", true)));  // a press is dropped...
    girdi.temizle();
    // Were releases dropped too, a flood could leave Control held down on the desktop.
    EXPECT_TRUE(o.uygula("a", tus("ControlLeft", false)));  // ...a release is not
    EXPECT_EQ(girdi.al(), Olaylar{"tus 162 birak"});
    saat.ilerlet(1.0);  // the bucket fills again with time
    EXPECT_TRUE(o.uygula("a", Json{{"t", "fare"}, {"x", 0.5}, {"y", 0.5}}));
}

// A desktop that holds a button press until the test lets it through, as a
// busy X server would.
class TutanGirdi final : public platform::Girdi {
public:
    SahteGirdi ic;
    // A promise can be fulfilled once, so this desktop takes a single press; a second would throw
    // from set_value().
    std::promise<void> basta;  // a press has started

    // The flag stays false afterwards, so the wait ends even if this is called before the press
    // starts waiting.
    void birak() {
        std::lock_guard l(kilit_);
        tut_ = false;
        kosul_.notify_all();
    }
    bool acik() const override { return true; }
    platform::Alan masaustu() override { return ic.masaustu(); }
    platform::Gonderim git(int x, int y) override { return ic.git(x, y); }
    // Only presses are held back. A release goes straight to the record, so one sent too early
    // would show up there ahead of the press. The promise is fulfilled before the wait, which
    // tells the test that a press is under way.
    platform::Gonderim dugme(int d, bool b) override {
        if (b) {
            basta.set_value();
            std::unique_lock l(kilit_);
            kosul_.wait(l, [this] { return !tut_; });
        }
        return ic.dugme(d, b);
    }
    platform::Gonderim teker(int dikey, int yatay) override { return ic.teker(dikey, yatay); }
    platform::Gonderim tus(int vk, bool gen, bool b) override { return ic.tus(vk, gen, b); }
    platform::Gonderim yazi(const std::u32string& m) override { return ic.yazi(m); }

private:
    std::mutex kilit_;
    std::condition_variable kosul_;
    bool tut_ = true;
};

// Input arrives on the viewer's connection thread while control may end on
// another: the end waits for the press being performed, and then releases it.
TEST(OturumSirasi, EndingControlWaitsForThePressBeingPerformed) {
    TutanGirdi girdi;
    Kontrolcu k{girdi, nullptr, {}, [](const std::string&) {}};
    ElleSaat saat;
    Oturum o{k, saat, [](const std::string&) {}};
    o.baslat("a", "Tahta");
    auto basma = std::async(std::launch::async, [&] {
        return o.uygula("a", Json{{"t", "bas"}, {"x", 0.5}, {"y", 0.5}});
    });
    // Makes sure the press is already inside the desktop call before the end is requested;
    // otherwise the end could win the race and the press would simply be refused.
    girdi.basta.get_future().wait();
    auto bitis = std::async(std::launch::async, [&] { return o.bitir(); });
    // Without the order the end would be done by now, its release sent
    // before the press.
    EXPECT_EQ(bitis.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Has to come before the two get() calls, since the press waits for it and the end waits for
    // the press.
    girdi.birak();
    EXPECT_TRUE(basma.get());
    EXPECT_TRUE(bitis.get());
    // The pointer sits in the middle of the 1920 x 1080 desktop, and the release follows the press
    // that it undoes.
    EXPECT_EQ(girdi.ic.al(), (Olaylar{"git 960,540", "dugme 0 bas", "dugme 0 birak"}));
    // With control ended the message is refused before it reaches the desktop, so the promise is
    // not set a second time.
    EXPECT_FALSE(o.uygula("a", Json{{"t", "bas"}, {"x", 0.5}, {"y", 0.5}}));
}

}  // namespace
}  // namespace morvanta::kontrol
