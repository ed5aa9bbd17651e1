// The signalling mailbox and the guest registry, on a clock the test moves.
#include "medya/misafirler.h"
#include "medya/sinyal.h"

#include <gtest/gtest.h>

#include <future>

using namespace morvanta;
using namespace morvanta::medya;

namespace {

Json zarf(int n, std::size_t dolgu = 0) {
    return Json{{"kimden", "izleyici"}, {"tur", "aday"}, {"veri", {{"n", n}, {"dolgu", std::string(dolgu, 'x')}}}};
}

std::vector<int> numaralar(const Sinyal::Yoklama& y) {
    std::vector<int> n;
    for (const auto& m : y.mesajlar) n.push_back(m["veri"]["n"].get<int>());
    return n;
}

}  // namespace

TEST(Sinyal, YoklamaSurumdenSonrakileriVerirEnFazla50Tutar) {
    ElleSaat saat;
    Sinyal s(saat);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(s.yolla("tv", zarf(i)), i);
    auto y = s.bekle("tv", 0, 0);
    EXPECT_EQ(y.surum, 3);
    EXPECT_EQ(numaralar(y), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(y.mesajlar[0], zarf(1));
    EXPECT_EQ(numaralar(s.bekle("tv", 2, 0)), (std::vector<int>{3}));

    for (int i = 4; i <= 51; ++i) s.yolla("tv", zarf(i));
    y = s.bekle("tv", 0, 0);
    EXPECT_EQ(y.surum, 51);
    ASSERT_EQ(y.mesajlar.size(), 50u);
    EXPECT_EQ(numaralar(y).front(), 2);

    // An empty box answers with its number and nothing when the wait is over.
    y = s.bekle("bos", 0, 0);
    EXPECT_EQ(y.surum, 0);
    EXPECT_TRUE(y.mesajlar.empty());
}

// A box forgotten while its reader was away starts numbering again; the
// reader still holds the old box's number and must get the new messages,
// at once and also while it waits.
TEST(Sinyal, EskiKutununNumarasiylaOkuyanYeniKutununHepsiniAlir) {
    ElleSaat saat;
    Sinyal s(saat);
    for (int i = 1; i <= 5; ++i) s.yolla("tv", zarf(i));
    saat.ilerlet(601);
    s.yolla("baska", zarf(0));  // "tv" is forgotten
    s.yolla("tv", zarf(6));
    auto y = s.bekle("tv", 5, 0);
    EXPECT_EQ(y.surum, 1);
    EXPECT_EQ(numaralar(y), (std::vector<int>{6}));

    saat.ilerlet(601);
    s.yolla("baska", zarf(0));  // forgotten again, and empty now
    auto bekleyen = std::async(std::launch::async, [&] { return s.bekle("tv", 9, 5); });
    ASSERT_TRUE(s.yoklayan_bekle(1, std::chrono::seconds(5)));
    s.yolla("tv", zarf(7));
    EXPECT_EQ(numaralar(bekleyen.get()), (std::vector<int>{7}));
}

TEST(Sinyal, BekleyenYoklamaYeniMesajlaHemenDoner) {
    Sinyal s;
    auto y = std::async(std::launch::async, [&] { return s.bekle("tv", 0); });
    ASSERT_TRUE(s.yoklayan_bekle(1, std::chrono::seconds(10)));
    s.yolla("baska", zarf(9));  // wakes it, but it is not for this box
    s.yolla("tv", zarf(1));
    ASSERT_EQ(y.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(numaralar(y.get()), (std::vector<int>{1}));

    // Stopping ends a waiting poll at once, and later ones do not wait.
    auto z = std::async(std::launch::async, [&] { return s.bekle("tv", 1); });
    ASSERT_TRUE(s.yoklayan_bekle(1, std::chrono::seconds(10)));
    s.kapat();
    ASSERT_EQ(z.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(z.get().mesajlar.empty());
}

TEST(Sinyal, KutularEskiyinceVeSinirAsilincaUnutulur) {
    ElleSaat saat;
    Sinyal s(saat);
    s.yolla("eski", zarf(1));
    saat.ilerlet(601);
    s.yolla("yeni", zarf(1));  // a message put anywhere forgets boxes untouched for 600 s
    EXPECT_EQ(s.bekle("eski", 0, 0).surum, 0);

    // Of more than 200 boxes the one touched longest ago goes; the target never does.
    Sinyal t(saat);
    for (int i = 0; i < 200; ++i) {
        t.yolla("k" + std::to_string(i), zarf(i));
        saat.ilerlet(0.01);
    }
    t.bekle("k0", 0, 0);  // reading keeps k0 alive: k1 is now the oldest
    saat.ilerlet(0.01);
    t.yolla("yeni", zarf(1));
    EXPECT_EQ(t.kutu_sayisi(), 200u);
    EXPECT_EQ(t.bekle("k0", 0, 0).surum, 1);
    EXPECT_EQ(t.bekle("k2", 0, 0).surum, 1);
    // k1 was forgotten (reading it made a new, empty box and pushed out the next oldest).
    EXPECT_EQ(t.bekle("k1", 0, 0).surum, 0);

    // Polls of made-up ids cannot grow the boxes without bound either.
    for (int i = 0; i < 1000; ++i) t.bekle("uydurma" + std::to_string(i), 0, 0);
    EXPECT_EQ(t.kutu_sayisi(), 200u);
}

// At the bound the boxes one address made beyond its fair share make room
// for everybody else's; an address that made the most is refused instead;
// with nobody over a fair share, only a box nobody touched for a minute goes.
TEST(Sinyal, SinirdaEnCokYapanYerAcar) {
    using K = Sinyal::Kullanim;
    ElleSaat saat;
    Sinyal s(saat);
    ASSERT_EQ(s.sahip_ata("ayse", "b:ayse", {}, "10.0.0.2"), K::tamam);
    for (std::size_t i = 1; i < Sinyal::EN_COK_KUTU; ++i) {
        saat.ilerlet(0.01);
        ASSERT_NE(s.yolla("u" + std::to_string(i), zarf(1), "10.0.0.9"), 0);
    }
    EXPECT_EQ(s.yolla("u-fazla", zarf(1), "10.0.0.9"), 0) << "the address that made the most";
    EXPECT_EQ(s.sahip_ata("mert", "b:mert", {}, "10.0.0.3"), K::tamam) << "room from the flooder's boxes";
    EXPECT_EQ(s.sahiplen("u1", "b:x", "10.0.0.4"), K::tamam) << "u1 was the flooder's oldest: a new box";
    EXPECT_EQ(s.sahiplen("ayse", "b:ayse", "10.0.0.2"), K::tamam);
    EXPECT_EQ(s.kutu_sayisi(), Sinyal::EN_COK_KUTU);

    // Two hundred addresses with a box each: nobody over a fair share, so a
    // newcomer waits until some box has been left alone for a minute.
    Sinyal t(saat);
    for (std::size_t i = 0; i < Sinyal::EN_COK_KUTU; ++i)
        ASSERT_EQ(t.sahip_ata("k" + std::to_string(i), "b" + std::to_string(i), {}, "a" + std::to_string(i)), K::tamam);
    EXPECT_EQ(t.sahip_ata("yeni", "b:yeni", {}, "a-yeni"), K::dolu);
    saat.ilerlet(Sinyal::ETKIN_SURESI + 1);
    for (std::size_t i = 1; i < Sinyal::EN_COK_KUTU; ++i) t.sahiplen("k" + std::to_string(i), "b" + std::to_string(i));
    EXPECT_EQ(t.sahip_ata("yeni", "b:yeni", {}, "a-yeni"), K::tamam);
    EXPECT_EQ(t.sahiplen("k0", "b:baska", "a-baska"), K::dolu) << "k0 made room and is gone; no room for another";
}

// A box is handed to a new ticket only when nobody holds it, or by the ticket
// it was given to before.
TEST(Sinyal, SahipliKutuBaskasinaVerilmez) {
    using K = Sinyal::Kullanim;
    Sinyal s;
    EXPECT_EQ(s.sahip_ata("ayse", "b1", {}, "ip"), K::tamam);
    EXPECT_EQ(s.sahip_ata("ayse", "b2", {}, "ip"), K::yetkisiz);
    EXPECT_EQ(s.sahip_ata("ayse", "b2", "b-yanlis", "ip"), K::yetkisiz);
    EXPECT_EQ(s.sahip_ata("ayse", "b2", "b1", "ip"), K::tamam);
    EXPECT_EQ(s.sahiplen("ayse", "b1"), K::yetkisiz);
    EXPECT_EQ(s.sahiplen("ayse", "b2"), K::tamam);
    EXPECT_EQ(s.sahiplen("ekran", ""), K::tamam);  // a trusted caller used it first
    EXPECT_EQ(s.sahip_ata("ekran", "b3", "", "ip"), K::yetkisiz);
    s.yolla("izleyici", zarf(1));  // holds a message for somebody
    EXPECT_EQ(s.sahip_ata("izleyici", "b4", {}, "ip"), K::yetkisiz);
}

TEST(Sinyal, KutuBaytSiniriniAsinceEskilerCikar) {
    Sinyal s;
    for (int i = 1; i <= 5; ++i) s.yolla("tv", zarf(i, 100000));
    EXPECT_EQ(numaralar(s.bekle("tv", 0, 0)), (std::vector<int>{4, 5}));
    // A message over the bound on its own is still delivered.
    s.yolla("tv", zarf(6, 300000));
    EXPECT_EQ(numaralar(s.bekle("tv", 0, 0)), (std::vector<int>{6}));
}

TEST(Misafirler, KayitSinirEskimeVeAd) {
    ElleSaat saat;
    std::vector<std::string> satirlar;
    Misafirler m(saat, [&](const std::string& s) { satirlar.push_back(s); });
    auto ilk = m.kaydet("m0", "  " + std::string(50, 'a') + " ", "10.0.0.2");
    ASSERT_TRUE(ilk);
    EXPECT_EQ(ilk->ad, std::string(40, 'a'));
    EXPECT_EQ(satirlar.back(), "  + misafir sunum    : " + std::string(40, 'a') + " (10.0.0.2)");
    EXPECT_EQ(m.kaydet("m0", "", "10.0.0.9")->ad, std::string(40, 'a'));  // an empty name keeps the old one
    EXPECT_EQ(m.al("m0")->ip, "10.0.0.2");                                 // and the first address stays
    EXPECT_EQ(m.kaydet("m1", "", "10.0.0.3")->ad, "Misafir");

    for (int i = 2; i < 32; ++i) ASSERT_TRUE(m.kaydet("m" + std::to_string(i), "", "10.0.1.1"));
    EXPECT_FALSE(m.kaydet("m32", "Fazla", "10.0.1.1"));
    EXPECT_EQ(satirlar.back(), "  ! Misafir siniri doldu; yeni kayit yok");
    EXPECT_TRUE(m.kaydet("m5", "Yeni ad", ""));  // a known guest may always refresh

    // Silent for more than 45 s: its place is free at the next registration.
    saat.ilerlet(30);
    for (int i = 1; i < 32; ++i) m.gorundu("m" + std::to_string(i));
    saat.ilerlet(20);
    EXPECT_TRUE(m.kaydet("m32", "Yeni", "10.0.1.1"));
    EXPECT_FALSE(m.al("m0"));
    const auto canli = m.canli();
    EXPECT_EQ(canli.size(), 32u);
    EXPECT_EQ(canli.front().id, "m1");  // registration order
    EXPECT_TRUE(m.sil("m32"));
    EXPECT_FALSE(m.sil("m32"));
    EXPECT_EQ(satirlar.back(), "  - misafir ayrildi  : Yeni");
}
