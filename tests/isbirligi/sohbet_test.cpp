// The chat store with a clock the test moves: rooms, limits, pruning and
// the long poll.
#include "isbirligi/sohbet.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

using namespace morvanta;
using namespace morvanta::isbirligi;

namespace {

// Every test gets a fresh store on its own clock. The store is handed the clock by name and a
// callback that pushes into satirlar, so both are declared above it: members are built from top to
// bottom and destroyed in reverse.
struct SohbetTest : ::testing::Test {
    ElleSaat saat{1700000000.1234};
    std::vector<std::string> satirlar;
    Sohbet s{saat, [this](const std::string& l) { satirlar.push_back(l); }};
};

}  // namespace

TEST_F(SohbetTest, MesajKaydininBicimi) {
    const Json m = s.ekle("Ayşe", "merhaba", "ders", "metin", nullptr, "k123");
    EXPECT_TRUE(std::regex_match(m["id"].get<std::string>(), std::regex("[A-Za-z0-9_-]{12}")));
    // The id is checked by shape only, then overwritten with X so the rest of the record can be
    // compared as one exact string, key order and escapes included.
    Json beklenen = m;
    beklenen["id"] = "X";
    EXPECT_EQ(json::api(beklenen),
              "{\"id\": \"X\", \"kim\": \"Ay\\u015fe\", \"kimlik\": \"k123\", \"metin\": \"merhaba\", \"tur\": \"metin\", "
              "\"oda\": \"ders\", \"z\": 1700000000.123, \"surum\": 1}");
    // A null name becomes "Bilinmeyen" and a sender id that is not given becomes an empty string.
    const Json d = s.ekle(nullptr, "odev.pdf", "ders", "dosya", Json{{"id", "f"}, {"ad", "odev.pdf"}, {"boy", 3}});
    EXPECT_EQ(d["kim"], "Bilinmeyen");
    EXPECT_EQ(d["kimlik"], "");
    EXPECT_EQ(json::api(d["ek"]), "{\"id\": \"f\", \"ad\": \"odev.pdf\", \"boy\": 3}");
    EXPECT_FALSE(s.ekle("a", "b", "ders", "metin", Json::object()).contains("ek"));
    EXPECT_EQ(s.ekle(std::string(60, 'a'), std::string(2500, 'b'))["metin"].get<std::string>().size(), 2000u);
    // At least three records went to "ders" above, so a size of two is the second argument at
    // work.
    EXPECT_EQ(s.liste("ders", 2).size(), 2u);
}

TEST_F(SohbetTest, OdaKurali) {
    // Dot and colon are allowed, a blank or a slash is not, and 64 characters is the longest name.
    // Names are not trimmed: " a" falls back to "genel" instead of becoming "a".
    const std::pair<Json, std::string> durumlar[] = {
        {"a:b.c", "a:b.c"}, {"a b", "genel"}, {" a", "genel"}, {nullptr, "genel"}, {"", "genel"},
        {std::string(64, 'x'), std::string(64, 'x')}, {std::string(65, 'x'), "genel"}, {"oda/..", "genel"},
    };
    for (const auto& [oda, beklenen] : durumlar) EXPECT_EQ(s.ekle("a", "m", oda)["oda"], beklenen) << oda.dump();
}

TEST_F(SohbetTest, BesYuzBirinciIlkiSilerSayacHerMesajdaArtar) {
    // The room keeps 500 messages, so number 501 pushes out number 1. The counter does not follow
    // the size: the front message still carries 2 and the back one 501.
    for (int i = 1; i <= 501; ++i) s.ekle("a", std::to_string(i), "oda");
    const auto y = s.bekle("oda", 0, 0);
    EXPECT_EQ(y.surum, 501);
    ASSERT_EQ(y.mesajlar.size(), 500u);
    EXPECT_EQ(y.mesajlar.front()["metin"], "2");
    EXPECT_EQ(y.mesajlar.front()["surum"], 2);
    EXPECT_EQ(y.mesajlar.back()["surum"], 501);
}

TEST_F(SohbetTest, AltmisBesinciOdaEnEskiOdayiSilerYazilaniAsla) {
    for (int i = 0; i < 64; ++i) {
        s.ekle("a", "m", "oda" + std::to_string(i));
        // A second between the writes gives each room its own last write time, so which one is
        // oldest is never a tie.
        saat.ilerlet(1);
    }
    s.ekle("a", "yeni", "oda0");  // oda0 is the newest now, oda1 the oldest
    saat.ilerlet(1);
    EXPECT_TRUE(satirlar.empty());
    s.ekle("a", "m", "oda64");
    EXPECT_EQ(s.oda_sayisi(), 64u);
    EXPECT_TRUE(s.bekle("oda1", 0, 0).mesajlar.empty());
    EXPECT_EQ(s.bekle("oda0", 0, 0).mesajlar.size(), 2u);
    EXPECT_EQ(s.bekle("oda64", 0, 0).mesajlar.size(), 1u);
    EXPECT_EQ(satirlar, (std::vector<std::string>{"  ~ Sohbet odalari budandi: 64 kaldi"}));
}

TEST_F(SohbetTest, BirGunlukOdaBaskaOdayaMesajlaSilinir) {
    s.ekle("a", "eski", "eski");
    // Half a second more than a day. The room written to is kept although its last message has
    // passed the age limit; the later write to "yeni" removes it, without a log line.
    saat.ilerlet(86400.5);
    s.ekle("a", "eski oda yine", "eski");  // writing to it keeps it
    saat.ilerlet(86400.5);
    s.ekle("a", "m", "yeni");
    EXPECT_EQ(s.oda_sayisi(), 1u);
    EXPECT_TRUE(satirlar.empty());
}

TEST_F(SohbetTest, UzunYoklama) {
    s.ekle("a", "1", "oda");
    s.ekle("a", "2", "oda");
    EXPECT_EQ(s.bekle("oda", 0, 25).mesajlar.size(), 2u);  // history at once
    EXPECT_EQ(s.bekle("oda", 1, 25).mesajlar.size(), 1u);
    // A counter above the store's: empty after the wait, with the lower counter.
    auto y = s.bekle("oda", 99, 0.05);
    EXPECT_TRUE(y.mesajlar.empty());
    EXPECT_EQ(y.surum, 2);
    // The room name is taken as given: messages to a bad name are seen in "genel" only.
    s.ekle("a", "bozuk", "a b");
    EXPECT_TRUE(s.bekle("a b", 0, 0).mesajlar.empty());
    EXPECT_EQ(s.bekle("genel", 0, 0).mesajlar.size(), 1u);

    // Three messages have been stored so far across all rooms, so a poll from 3 has nothing to
    // return and must wait.
    auto bekleyen = std::async(std::launch::async, [&] { return s.bekle("oda", 3, 25); });
    // Waits for the poller to be in place. Without this the message could arrive before the poll
    // starts, and the wake-up would go untested.
    ASSERT_TRUE(s.yoklayan_bekle(1, std::chrono::seconds(5)));
    s.ekle("a", "baska odada", "diger");  // wakes it, but it has nothing yet
    ASSERT_TRUE(s.yoklayan_bekle(1, std::chrono::seconds(5)));
    s.ekle("a", "3", "oda");
    ASSERT_EQ(bekleyen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    y = bekleyen.get();
    ASSERT_EQ(y.mesajlar.size(), 1u);
    EXPECT_EQ(y.mesajlar[0]["metin"], "3");
}

TEST_F(SohbetTest, TemizleVeKapat) {
    s.ekle("a", "1", "x");
    s.ekle("a", "1", "y");
    s.temizle("x");
    EXPECT_EQ(s.oda_sayisi(), 1u);
    // Two messages and one clearing make 3: removing a room moves the counter as well.
    EXPECT_EQ(s.bekle("y", 0, 0).surum, 3);
    s.temizle();
    EXPECT_EQ(s.oda_sayisi(), 0u);
    auto bekleyen = std::async(std::launch::async, [&] { return s.bekle("y", 4, 25); });
    ASSERT_TRUE(s.yoklayan_bekle(1, std::chrono::seconds(5)));
    // Closing must release the poll long before its 25 seconds are over. A future from std::async
    // blocks in its destructor until the task ends, so a missed wake-up would also hold up the
    // test's exit.
    s.kapat();
    EXPECT_EQ(bekleyen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}
