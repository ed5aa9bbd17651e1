// The meeting registry with a clock the test moves: joins, the 12-second
// drop, owner actions, bans, flags, the long poll, and which ticket may act
// for which participant.
#include "isbirligi/toplantilar.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

using namespace morvanta;
using namespace morvanta::isbirligi;

namespace {

constexpr const char* G = Toplantilar::GUVENILIR;
using Erisim = Toplantilar::Erisim;
using S = std::pair<bool, std::string>;

struct ToplantiTest : ::testing::Test {
    ElleSaat saat{1700000000.0};
    std::vector<std::string> satirlar;
    Toplantilar t{saat, [this](const std::string& s) { satirlar.push_back(s); }};
    int biletler = 0;

    // Every join is issued a ticket of its own ("b:1", "b:2", ...), which
    // the returned record names in `sahip`; `onceki` is the one presented.
    Toplantilar::Katilimci katil(const Json& oda, const Json& ad, const Json& id = nullptr, const std::string& ip = "10.0.0.1",
                                 const std::string& onceki = {}) {
        auto [k, mesaj] = t.katil(oda, ad, id, ip, "b:" + std::to_string(++biletler), onceki);
        EXPECT_TRUE(k) << mesaj;
        return k.value_or(Toplantilar::Katilimci{});
    }
    // A trusted caller's actions (a real session's), which may act for anybody.
    bool nabiz(const Json& oda, const Json& id, const Json& durum) { return t.nabiz(oda, id, durum, G) == Erisim::tamam; }
    bool ayril(const Json& oda, const Json& id) { return t.ayril(oda, id, G) == Erisim::tamam; }
    S yonet(const Json& oda, const Json& isteyen, const Json& islem, const Json& hedef) {
        return t.yonet(oda, isteyen, islem, hedef, G).value_or(S{false, "yetkisiz"});
    }
    std::vector<std::string> kimler(const Json& oda) {
        std::vector<std::string> l;
        for (const auto& k : t.liste(oda)) l.push_back(k["id"]);
        return l;
    }
    long long surum() { return t.bekle("genel", -1, 0).surum; }
};

}  // namespace

TEST_F(ToplantiTest, KatilmaKaydinTamVeGenelBicimi) {
    const auto k = katil("ders", "  Ayşe  ", "ayse-1");
    // The full form carries ip and gorulme. The list form below leaves both out, so other
    // participants do not see an address. The blanks around the name are gone in both.
    EXPECT_EQ(json::api(k.tam()),
              "{\"id\": \"ayse-1\", \"ad\": \"Ay\\u015fe\", \"ip\": \"10.0.0.1\", \"girdi\": 1700000000.0, "
              "\"mikrofon\": true, \"kamera\": true, \"el\": false, \"paylasim\": false, \"sessiz_istendi\": false, "
              "\"kaydediyor\": false, \"gorulme\": 1700000000.0}");
    EXPECT_EQ(json::api(t.liste("ders")),
              "[{\"id\": \"ayse-1\", \"ad\": \"Ay\\u015fe\", \"girdi\": 1700000000.0, \"mikrofon\": true, "
              "\"kamera\": true, \"el\": false, \"paylasim\": false, \"sessiz_istendi\": false, \"kaydediyor\": false}]");
    EXPECT_EQ(json::api(t.odalar()), "[{\"oda\": \"ders\", \"kisi\": 1}]");
}

TEST_F(ToplantiTest, OdaAdiKuralinaUymayanGenelOlur) {
    // Here blanks at the ends are trimmed, a dot is refused and 32 characters is the longest name.
    // A number is taken as its text, so 42 gives "42".
    const std::pair<Json, std::string> durumlar[] = {
        {"a b", "genel"},   {"a.b", "genel"},  {std::string(33, 'x'), "genel"}, {nullptr, "genel"},
        {"", "genel"},      {" sinif-1_A ", "sinif-1_A"}, {std::string(32, 'x'), std::string(32, 'x')},
        {"ödev", "genel"},  {42, "42"},
    };
    for (const auto& [ad, beklenen] : durumlar) EXPECT_EQ(Toplantilar::oda_temizle(ad), beklenen) << ad.dump();
}

TEST_F(ToplantiTest, KimliksizKatilimYeniKimlikAlirYenidenKatilimKaydiKorur) {
    const auto k = katil("oda", "Ali");
    EXPECT_TRUE(std::regex_match(k.id, std::regex("k[0-9a-f]{12}"))) << k.id;
    t.nabiz("oda", k.id, Json{{"el", true}, {"mikrofon", false}}, k.sahip);
    saat.ilerlet(5);
    const long long once = surum();
    // The page that comes back presents the ticket it had; the record then
    // answers to the new ticket only.
    const auto tekrar = katil("oda", "Ali Veli", k.id, "10.0.0.1", k.sahip);
    EXPECT_EQ(tekrar.id, k.id);
    EXPECT_EQ(tekrar.girdi, k.girdi);
    EXPECT_TRUE(tekrar.el);
    EXPECT_FALSE(tekrar.mikrofon);
    EXPECT_EQ(tekrar.ad, "Ali Veli");
    EXPECT_EQ(tekrar.gorulme, saat.duvar());
    EXPECT_EQ(surum(), once + 1);
    EXPECT_EQ(t.nabiz("oda", k.id, nullptr, k.sahip), Erisim::yetkisiz);
    EXPECT_EQ(t.nabiz("oda", k.id, nullptr, tekrar.sahip), Erisim::tamam);
    // A name of blanks and control characters is the default; long ones are cut at 40 characters.
    EXPECT_EQ(katil("oda", " \x01\t ", "b").ad, "Katılımcı");
    EXPECT_EQ(katil("oda", "a\x1b[31mb", "c").ad, "a[31mb");
    std::string uzun;
    for (int i = 0; i < 50; ++i) uzun += "ş";
    EXPECT_EQ(katil("oda", uzun, "d").ad.size(), 80u);
    // An id the mailbox would refuse is replaced.
    EXPECT_TRUE(std::regex_match(katil("oda", "x", "a/b").id, std::regex("k[0-9a-f]{12}")));
}

TEST_F(ToplantiTest, BaskaAdrestenAyniKimlikYeniKimlikAlirIlkiDokunulmaz) {
    const auto ilk = katil("oda", "Ali", "p1", "10.0.0.1");
    saat.ilerlet(1);
    const auto ikinci = katil("oda", "Veli", "p1", "10.0.0.2");
    EXPECT_NE(ikinci.id, "p1");
    EXPECT_EQ(ikinci.ip, "10.0.0.2");
    ASSERT_EQ(kimler("oda"), (std::vector<std::string>{"p1", ikinci.id}));
    EXPECT_EQ(t.liste("oda")[0]["ad"], "Ali");
    ASSERT_EQ(satirlar.size(), 1u);
    EXPECT_EQ(satirlar[0], "  ! Toplantida kimlik cakismasi: p1 (10.0.0.1 != 10.0.0.2)");
    // The address proves nothing either way: the same one without the
    // ticket is a newcomer, another one with the ticket is the participant.
    for (const std::string ip : {"10.0.0.1", ""}) {
        const auto baska = katil("oda", "Ali", "p1", ip, "b:uydurma");
        EXPECT_NE(baska.id, "p1") << ip;
        t.ayril("oda", baska.id, baska.sahip);
    }
    const auto geri = katil("oda", "Ali", "p1", "10.0.0.3", ilk.sahip);
    EXPECT_EQ(geri.id, "p1");
    EXPECT_EQ(geri.girdi, ilk.girdi);
    EXPECT_EQ(geri.ip, "10.0.0.1");
    EXPECT_EQ(t.liste("oda")[0]["ad"], "Ali");
}

TEST_F(ToplantiTest, DokuzuncuReddedilirIcerdekiYenidenKatilabilir) {
    std::vector<Toplantilar::Katilimci> kisiler;
    for (int i = 0; i < 8; ++i) kisiler.push_back(katil("dolu", "k", "p" + std::to_string(i)));
    const long long once = surum();
    auto [k, mesaj] = t.katil("dolu", "dokuz", "p8", "10.0.0.1");
    EXPECT_FALSE(k);
    EXPECT_EQ(mesaj, "Oda dolu (en fazla 8 kişi). Daha kalabalık toplantı için ekranı yansıtın.");
    EXPECT_EQ(surum(), once);
    EXPECT_EQ(kimler("dolu").size(), 8u);
    // In again with its ticket; somebody else under its id would be a ninth.
    EXPECT_TRUE(t.katil("dolu", "yine", "p3", "10.0.0.1", "b:yeni", kisiler[3].sahip).first);
    EXPECT_FALSE(t.katil("dolu", "yine", "p3", "10.0.0.1", "b:baska").first);
    EXPECT_TRUE(t.katil("baska", "dokuz", "p8", "10.0.0.1").first);
}

TEST_F(ToplantiTest, NabizKesilinceOnIkiSaniyedeDuser) {
    katil("oda", "a", "a");
    saat.ilerlet(3);
    katil("oda", "b", "b");
    saat.ilerlet(8);  // a: 11 s, b: 8 s
    EXPECT_EQ(kimler("oda"), (std::vector<std::string>{"a", "b"}));
    const long long once = surum();
    saat.ilerlet(1.5);  // a: 12.5 s
    EXPECT_EQ(kimler("oda"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(surum(), once + 1);
    EXPECT_FALSE(nabiz("oda", "a", nullptr));
    EXPECT_TRUE(nabiz("oda", "b", nullptr));
    saat.ilerlet(12.5);
    EXPECT_TRUE(t.odalar().empty());
    EXPECT_EQ(t.sahip("oda"), "");
}

TEST_F(ToplantiTest, NabizBayraklariDegisinceSayacArtarAyniysaArtmaz) {
    katil("oda", "a", "a");
    const long long bas = surum();
    EXPECT_TRUE(nabiz("oda", "a", Json{{"mikrofon", true}, {"kamera", true}, {"el", false}}));
    EXPECT_EQ(surum(), bas);
    EXPECT_TRUE(nabiz("oda", "a", Json{{"el", 1}, {"paylasim", "evet"}, {"kaydediyor", Json::array({1})},
                                         {"kamera", 0}, {"ad", "  Yeni ad "}, {"bilinmeyen", true}}));
    EXPECT_EQ(surum(), bas + 1);
    const Json k = t.liste("oda")[0];
    EXPECT_EQ(k["el"], true);
    EXPECT_EQ(k["paylasim"], true);
    EXPECT_EQ(k["kaydediyor"], true);
    EXPECT_EQ(k["kamera"], false);
    EXPECT_EQ(k["ad"], "Yeni ad");
    EXPECT_TRUE(nabiz("oda", "a", Json{{"ad", nullptr}}));
    EXPECT_EQ(t.liste("oda")[0]["ad"], "Katılımcı");
    EXPECT_FALSE(nabiz("oda", "yok", Json{{"el", true}}));
    EXPECT_FALSE(nabiz("baska", "a", nullptr));
}

TEST_F(ToplantiTest, SahipEnEskiKatilimcidirAyrilincaSiradakineGecer) {
    katil("oda", "a", "a");
    saat.ilerlet(1);
    katil("oda", "b", "b");
    saat.ilerlet(1);
    katil("oda", "c", "c");
    EXPECT_EQ(yonet("oda", "b", "sustur", "c"),
              (std::pair<bool, std::string>{false, "Bu işlem için toplantıyı kuran kişi olmalısınız"}));
    EXPECT_TRUE(ayril("oda", "a"));
    EXPECT_FALSE(ayril("oda", "a"));
    EXPECT_EQ(t.sahip("oda"), "b");
    EXPECT_EQ(yonet("oda", "b", "sustur", "c"), (std::pair<bool, std::string>{true, ""}));
    EXPECT_EQ(t.liste("oda")[1]["sessiz_istendi"], true);
    // Only the participant's own heartbeat takes the request back.
    EXPECT_TRUE(nabiz("oda", "c", Json{{"sessiz_istendi", false}}));
    EXPECT_EQ(t.liste("oda")[1]["sessiz_istendi"], false);
}

TEST_F(ToplantiTest, YonetimIslemleriVeHatalari) {
    katil("oda", "sahip", "s");
    saat.ilerlet(1);
    katil("oda", "a", "a");
    katil("oda", "b", "b");
    EXPECT_EQ(yonet("oda", "s", "sustur", "yok"), (S{false, "Katılımcı odada değil"}));
    EXPECT_EQ(yonet("oda", "s", "cikar", "s"), (S{false, "Kendinizi çıkaramazsınız"}));
    EXPECT_EQ(yonet("oda", "s", "cikar", "yok"), (S{false, "Katılımcı odada değil"}));
    EXPECT_EQ(yonet("oda", "s", nullptr, "a"), (S{false, "Bilinmeyen işlem"}));
    EXPECT_EQ(yonet("oda", nullptr, "sustur", "a"), (S{false, "Bu işlem için toplantıyı kuran kişi olmalısınız"}));
    const long long once = surum();
    EXPECT_EQ(yonet("oda", "s", "hepsini_sustur", nullptr), (S{true, ""}));
    EXPECT_EQ(surum(), once + 1);
    const auto l = t.liste("oda");
    EXPECT_EQ(l[0]["sessiz_istendi"], false);
    EXPECT_EQ(l[1]["sessiz_istendi"], true);
    EXPECT_EQ(l[2]["sessiz_istendi"], true);
    EXPECT_EQ(yonet("oda", "s", "sustur", "s"), (S{true, ""}));
}

// A removal keeps the removed one out of the room for 60 s: under its id
// from anywhere, under a new id from its address, and with its ticket from
// another address. Somebody else, the removed one in another room, and a
// participant still in the room from the same address are not affected.
TEST_F(ToplantiTest, CikarilanAltmisSaniyeGiremez) {
    katil("oda", "sahip", "s", "10.0.0.9");
    const auto a = katil("oda", "a", "a", "10.0.0.1");
    const auto komsu = katil("oda", "b", "b", "10.0.0.1");
    ASSERT_TRUE(yonet("oda", "s", "cikar", "a").first);
    EXPECT_FALSE(nabiz("oda", "a", nullptr));
    saat.ilerlet(10.4);
    nabiz("oda", "s", nullptr);
    const struct {
        Json id;
        std::string ip, onceki;
    } reddedilenler[] = {
        {"a", "10.0.0.2", ""},           // its id from anywhere
        {"a-yeni", "10.0.0.1", ""},      // a new id from its address
        {nullptr, "10.0.0.1", ""},       // no id from its address
        {"a-yeni", "10.0.0.3", a.sahip},  // its old ticket from another address
        {"a", "10.0.0.3", a.sahip},
    };
    for (const auto& d : reddedilenler) {
        auto [k, mesaj] = t.katil("oda", "a", d.id, d.ip, "b:yeni", d.onceki);
        EXPECT_FALSE(k) << d.id.dump() << " " << d.ip;
        EXPECT_EQ(mesaj, "Toplantıdan çıkarıldınız. 49 saniye sonra yeniden girebilirsiniz.");
    }
    EXPECT_EQ(kimler("oda"), (std::vector<std::string>{"s", "b"}));
    EXPECT_TRUE(t.katil("baska", "a", "a", "10.0.0.1", "b:baska").first);
    EXPECT_TRUE(t.katil("oda", "c", "c", "10.0.0.4", "b:c").first);
    EXPECT_EQ(katil("oda", "b", "b", "10.0.0.1", komsu.sahip).id, "b");
    for (int i = 0; i < 5; ++i) {
        saat.ilerlet(10);
        nabiz("oda", "s", nullptr);
    }
    EXPECT_TRUE(t.katil("oda", "a", "a-yeni", "10.0.0.1", "b:sonra").first);
    EXPECT_TRUE(t.katil("oda", "a", "a", "10.0.0.1", "b:sonra-2", a.sahip).first);
}

// Only the ticket a participant was issued with acts for it: the ticket of
// another participant of the room, of another room's, or a made-up one is
// refused and changes nothing. A trusted caller acts for anybody.
TEST_F(ToplantiTest, YalnizKendiBiletiKatilimciAdinaIsler) {
    const auto ogretmen = katil("sinif", "Öğretmen", "ogretmen");
    saat.ilerlet(1);
    const auto ali = katil("sinif", "Ali", "ali");
    const auto yabanci = katil("baska", "Yabancı", "yabanci");
    const long long once = surum();
    for (const std::string& yapan : {ali.sahip, yabanci.sahip, std::string("b:uydurma")}) {
        EXPECT_EQ(t.nabiz("sinif", "ogretmen", Json{{"el", true}}, yapan), Erisim::yetkisiz) << yapan;
        EXPECT_EQ(t.ayril("sinif", "ogretmen", yapan), Erisim::yetkisiz) << yapan;
        for (const char* islem : {"cikar", "sustur", "hepsini_sustur"})
            EXPECT_FALSE(t.yonet("sinif", "ogretmen", islem, "ali", yapan)) << yapan << " " << islem;
    }
    EXPECT_FALSE(t.yonet("sinif", "yabanci", "cikar", "ali", yabanci.sahip));
    EXPECT_EQ(surum(), once);
    EXPECT_EQ(kimler("sinif"), (std::vector<std::string>{"ogretmen", "ali"}));
    for (const auto& k : t.liste("sinif")) {
        EXPECT_EQ(k["el"], false);
        EXPECT_EQ(k["sessiz_istendi"], false);
    }
    // In its own name a participant that is not the owner gets the owner's
    // refusal; the owner's own ticket acts.
    EXPECT_EQ(t.yonet("sinif", "ali", "cikar", "ogretmen", ali.sahip),
              (S{false, "Bu işlem için toplantıyı kuran kişi olmalısınız"}));
    EXPECT_EQ(t.yonet("sinif", "ogretmen", "sustur", "ali", ogretmen.sahip), (S{true, ""}));
    EXPECT_EQ(t.nabiz("sinif", "ali", Json{{"sessiz_istendi", false}}, ali.sahip), Erisim::tamam);
    EXPECT_EQ(t.ayril("sinif", "ali", ali.sahip), Erisim::tamam);
    EXPECT_EQ(t.ayril("sinif", "ali", ali.sahip), Erisim::yok);
    // A ticket names its participant in that participant's room only.
    EXPECT_EQ(t.bilet_katilimcisi("sinif", ogretmen.sahip)->ad, "Öğretmen");
    EXPECT_FALSE(t.bilet_katilimcisi("baska", ogretmen.sahip));
    EXPECT_FALSE(t.bilet_katilimcisi("sinif", ali.sahip));
    EXPECT_FALSE(t.bilet_katilimcisi("genel", G));
    EXPECT_EQ(yonet("baska", "yabanci", "hepsini_sustur", nullptr), (S{true, ""}));
}

TEST_F(ToplantiTest, UzunYoklamaDegisiklikteHemenDoner) {
    katil("oda", "a", "a");
    const long long simdi = surum();
    // A counter never reached (a restarted program) answers at once, with the list.
    auto y = t.bekle("oda", simdi + 100, 20);
    EXPECT_EQ(y.surum, simdi);
    EXPECT_EQ(y.katilimcilar.size(), 1u);
    auto bekleyen = std::async(std::launch::async, [&] { return t.bekle("oda", simdi, 20); });
    ASSERT_TRUE(t.yoklayan_bekle(1, std::chrono::seconds(5)));
    nabiz("oda", "a", Json{{"el", true}});
    ASSERT_EQ(bekleyen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    y = bekleyen.get();
    EXPECT_EQ(y.surum, simdi + 1);
    EXPECT_EQ(y.katilimcilar[0]["el"], true);
    // Nothing changed: the list comes back at the deadline.
    y = t.bekle("oda", y.surum, 0.05);
    EXPECT_EQ(y.katilimcilar.size(), 1u);
}

TEST_F(ToplantiTest, KapatmaBekleyenleriBirakir) {
    katil("oda", "a", "a");
    const long long s = surum();
    // Nothing changes in the room after this, so within the 5 seconds allowed below only kapat can
    // end the 20-second wait.
    auto bekleyen = std::async(std::launch::async, [&] { return t.bekle("oda", s, 20); });
    ASSERT_TRUE(t.yoklayan_bekle(1, std::chrono::seconds(5)));
    t.kapat();
    EXPECT_EQ(bekleyen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(ToplantiTest, OdaSayisiSinirli) {
    // The same id can sit in every room because participants are kept for each room separately.
    // This fills the registry to its limit with one person in each.
    for (std::size_t i = 0; i < Toplantilar::EN_COK_ODA; ++i) katil("o" + std::to_string(i), "a", "a");
    auto [k, mesaj] = t.katil("bir-fazla", "a", "a", "10.0.0.1");
    EXPECT_FALSE(k);
    EXPECT_EQ(mesaj, "Şu anda çok fazla toplantı var");
    // The limit concerns new rooms only; joining one that exists still works.
    EXPECT_TRUE(t.katil("o1", "b", "b", "10.0.0.1").first);
    // Thirteen seconds without a heartbeat drop every participant. The emptied rooms no longer
    // count, which makes space for the new one.
    saat.ilerlet(13);
    EXPECT_TRUE(t.katil("bir-fazla", "a", "a", "10.0.0.1").first);
}
