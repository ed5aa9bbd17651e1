#include "ag/istekler.h"

#include "cekirdek/saat.h"
#include "cekirdek/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using morvanta::ElleSaat;
using morvanta::Istekler;
using morvanta::Json;

namespace {

using namespace std::chrono_literals;

class IsteklerTest : public ::testing::Test {
protected:
    // Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. After a
    // refusal the id is empty, and the test goes on with it.
    std::string ekle(const std::string& ip, const std::string& tur = Istekler::CIHAZ, const std::string& ad = "TV") {
        auto s = t.ekle(ad, ip, tur);
        EXPECT_TRUE(s.istek) << s.hata;
        return s.istek ? s.istek->id : std::string();
    }
    // Returns a copy made under the lock, so a test can walk through the lines while another
    // thread is still logging.
    std::vector<std::string> gunluk() {
        std::lock_guard k(gunluk_kilit);
        return satirlar;
    }
    // Counts undecided requests only. Decided ones that nobody has read are left out here, yet
    // they still take up places in the table.
    std::size_t bekleyen_sayisi() { return t.bekleyenler().size(); }

    // Drives the age of requests. The waits inside durum and yeni_bekle run in real time instead:
    // a poll of 0.05 seconds ends although this clock stands still.
    ElleSaat saat;
    std::mutex gunluk_kilit;
    std::vector<std::string> satirlar;
    // Declared last on purpose: the table refers to saat, and its callback uses gunluk_kilit and
    // satirlar. Members are built in order of declaration and destroyed in reverse, so those three
    // outlive the table.
    Istekler t{saat, [this](const std::string& s) {
                   std::lock_guard k(gunluk_kilit);
                   satirlar.push_back(s);
               }};
};

// The one answer for an id that is unknown, expired, removed, already read or of another kind, so
// the asker can't tell these cases apart.
const Json DUSTU = {{"durum", "dustu"}};

// Accepts letters, digits, '-' and '_'. An empty string passes too, so the caller checks the
// length separately.
bool url_guvenli(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

TEST_F(IsteklerTest, HerTurKaydiYazildigiGibiKurulur) {
    // kod tells two cases apart: nullopt lets the table make up a code, while a given string is
    // kept as it is, even when it is empty.
    struct Durum {
        const char* tur;
        const char* ip;
        std::optional<std::string> kod;
        Json veri;
    };
    const std::vector<Durum> durumlar = {
        {Istekler::CIHAZ, "10.0.0.2", std::nullopt, Json::object()},
        {Istekler::MAKINE, "10.0.0.3", "0042", {{"id", "a1b2c3d4e5f6"}, {"port", 8420}, {"sir", "k"}}},
        {Istekler::YAYIN, "10.0.0.4", "", {{"hedef", "ekran1"}, {"kaynak_ad", "Ofis"}}},
        {Istekler::KONTROL, "", "", {{"izleyici", "i1"}}},
    };
    std::set<std::string> idler;
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.tur);
        const auto s = t.ekle("Salon", d.ip, d.tur, d.kod, d.veri);
        ASSERT_TRUE(s.istek) << s.hata;
        const auto& i = *s.istek;
        EXPECT_EQ(s.hata, "");
        EXPECT_EQ(i.id.size(), 24u);
        EXPECT_TRUE(url_guvenli(i.id)) << i.id;
        idler.insert(i.id);
        EXPECT_EQ(i.ad, "Salon");
        EXPECT_EQ(i.ip, d.ip);
        EXPECT_EQ(i.tur, d.tur);
        EXPECT_EQ(i.veri, d.veri);
        // An exact match is possible because the clock does not move during this test.
        EXPECT_DOUBLE_EQ(i.zaman, saat.duvar());
        EXPECT_EQ(i.durum, Istekler::BEKLIYOR);
        // Stays unset until a karar hook fills it in.
        EXPECT_FALSE(i.sifreli);
        if (d.kod) {
            EXPECT_EQ(i.kod, *d.kod);
        } else {
            // ASSERT on the length first, because all_of is also true for an empty code.
            ASSERT_EQ(i.kod.size(), 4u);
            EXPECT_TRUE(std::all_of(i.kod.begin(), i.kod.end(), [](char c) { return c >= '0' && c <= '9'; }));
        }
        // Empty fields are not left out of the line. The KONTROL case has neither address nor code
        // and logs "  ? Eslestirme istegi : Salon () kod " with the space at the end.
        EXPECT_EQ(gunluk().back(), "  ? Eslestirme istegi : Salon (" + std::string(d.ip) + ") kod " + i.kod);
    }
    EXPECT_EQ(idler.size(), durumlar.size());

    // A null veri is stored as an empty object, so code that looks up keys in it never meets a
    // null.
    const auto j = t.ekle("x", "10.0.0.9", Istekler::YAYIN, "", nullptr).istek->json();
    EXPECT_EQ(j["veri"], Json::object());
    std::vector<std::string> anahtarlar;
    for (const auto& [k, _] : j.items()) anahtarlar.push_back(k);
    // The order is compared as well, so Json has to keep keys in the order they were inserted;
    // sorted keys would begin with "ad". sifreli is absent as long as it is unset.
    EXPECT_EQ(anahtarlar, (std::vector<std::string>{"id", "ad", "ip", "kod", "tur", "veri", "zaman", "durum"}));
}

TEST_F(IsteklerTest, AdKirkKaraktereKirpilirBosAdCihazOlur) {
    // "ç" takes two bytes in UTF-8. 45 of them are 90 bytes and must be cut to 40 characters, or
    // 80 bytes; a cut at 40 bytes would leave only 20 characters.
    std::string cc;
    for (int i = 0; i < 45; ++i) cc += "ç";
    std::string cc40;
    for (int i = 0; i < 40; ++i) cc40 += "ç";
    const std::vector<std::pair<std::string, std::string>> durumlar = {
        {std::string(50, 'a'), std::string(40, 'a')},
        {std::string(40, 'b'), std::string(40, 'b')},
        {"", "Cihaz"},
        {cc, cc40},  // characters, not bytes
    };
    int n = 0;
    for (const auto& [ad, beklenen] : durumlar) {
        // Each name comes from a new address, so the limit per address can't cause a refusal here.
        const auto s = t.ekle(ad, "10.0.1." + std::to_string(++n));
        ASSERT_TRUE(s.istek) << s.hata;
        EXPECT_EQ(s.istek->ad, beklenen);
    }
    // Broken UTF-8 from a stranger is repaired, so the record can always be written out.
    const auto s = t.ekle("TV\xff\xfe", "10.0.1.99");
    ASSERT_TRUE(s.istek);
    EXPECT_TRUE(morvanta::utf8_gecerli(s.istek->ad));
    EXPECT_EQ(s.istek->ad.rfind("TV", 0), 0u);
    // dump throws on invalid UTF-8 by default, so one unrepaired name would break any answer that
    // contains it.
    EXPECT_NO_THROW((void)s.istek->json().dump());
}

// Every kind has a share of its own: strangers filling the devices' share
// leave room for pairing, mirroring and control; the whole table never
// holds more than EN_FAZLA, and a kind with nothing in it gets no room then.
TEST_F(IsteklerTest, HerTurunKendiPayiVarTabloEnFazlayiAsmaz) {
    static_assert(Istekler::TUR_BASINA * 4 == Istekler::EN_FAZLA);
    int adres = 0;
    for (const char* tur : {Istekler::CIHAZ, Istekler::MAKINE, Istekler::YAYIN, Istekler::KONTROL}) {
        SCOPED_TRACE(tur);
        for (std::size_t i = 0; i < Istekler::TUR_BASINA; ++i) {
            const auto s = t.ekle("TV", "10.0.2." + std::to_string(adres + static_cast<int>(i) / 2), tur);
            ASSERT_TRUE(s.istek) << s.hata;
            ASSERT_TRUE(t.karar(s.istek->id, true));  // approved: nothing may take its place
        }
        adres += 10;
    }
    const auto s = t.ekle("Yeni", "10.0.3.1", "baska");
    EXPECT_FALSE(s.istek);
    EXPECT_EQ(s.hata, Istekler::HATA_DOLU);
    EXPECT_EQ(t.ekle("Yeni", "10.0.3.1").hata, Istekler::HATA_DOLU);
    EXPECT_EQ(t.yeni_bekle(0), std::nullopt);  // nothing waits: all were decided
}

// A full share: a request from an address holding less takes the place of
// the oldest undecided request of the address holding the most, whose
// asker then reads "dustu". Approved requests stay; an address at its own
// share is refused and never pushes anyone out.
TEST_F(IsteklerTest, DoluPaydaAzTutanAdresCokTutaninEnEskisininYerineGirer) {
    std::vector<std::string> id;  // a1 a2 b1 b2 c1 c2 d1 d2
    for (const char* a : {"a", "b", "c", "d"})
        for (int i = 1; i <= 2; ++i) id.push_back(ekle(std::string("10.0.9.") + a, Istekler::CIHAZ, a + std::to_string(i)));
    ASSERT_TRUE(t.karar(id[0], true));
    ASSERT_TRUE(t.karar(id[2], false));

    ekle("10.0.9.e", Istekler::CIHAZ, "e1");  // a2: the oldest not approved of an address with two
    EXPECT_EQ(t.durum(id[1], 0), DUSTU);
    EXPECT_EQ(gunluk()[gunluk().size() - 2], "  - Eslestirme istegi dustu: a2");
    ekle("10.0.9.e", Istekler::CIHAZ, "e2");  // b1, refused, goes without a line
    EXPECT_EQ(t.durum(id[2], 0), DUSTU);
    EXPECT_EQ(gunluk()[gunluk().size() - 2].rfind("  ? Eslestirme istegi : e1", 0), 0u);
    EXPECT_EQ(t.ekle("e3", "10.0.9.e").hata, Istekler::HATA_IP);
    // A newcomer still gets in (c1 goes), and so does a, holding one (the
    // approved a1) while d holds two; then a is at its share.
    ekle("10.0.9.f", Istekler::CIHAZ, "f1");
    EXPECT_EQ(t.durum(id[4], 0), DUSTU);
    ekle("10.0.9.a", Istekler::CIHAZ, "a3");
    EXPECT_EQ(t.durum(id[6], 0), DUSTU);
    EXPECT_EQ(t.ekle("a4", "10.0.9.a").hata, Istekler::HATA_IP);
    EXPECT_EQ(t.durum(id[0], 0)["durum"], "onaylandi");

    std::vector<std::string> bekleyen;
    for (const auto& b : t.bekleyenler()) bekleyen.push_back(b.ad);
    EXPECT_EQ(bekleyen, (std::vector<std::string>{"b2", "c2", "d2", "e1", "e2", "f1", "a3"}));
}

// Eight addresses holding one each: the next address still gets in, in
// place of the oldest; the one pushed out, asking again, pushes out the next
// oldest and never the newcomer. With every one approved there is no room.
TEST_F(IsteklerTest, TekerTutanCokAdresYeniyeYerAcarOnaylilarKalir) {
    std::vector<std::string> id;
    for (int i = 0; i < 8; ++i) id.push_back(ekle("10.0.10." + std::to_string(i), Istekler::MAKINE, "m" + std::to_string(i)));
    const auto gercek = ekle("10.0.11.1", Istekler::MAKINE, "gercek");
    EXPECT_EQ(t.durum(id[0], 0, Istekler::MAKINE), DUSTU);
    ekle("10.0.10.0", Istekler::MAKINE, "m0");
    EXPECT_EQ(t.durum(id[1], 0, Istekler::MAKINE), DUSTU);
    EXPECT_EQ(t.durum(gercek, 0, Istekler::MAKINE)["durum"], "bekliyor");

    for (const auto& b : t.bekleyenler()) ASSERT_TRUE(t.karar(b.id, true));
    EXPECT_EQ(t.ekle("Yeni", "10.0.11.2", Istekler::MAKINE).hata, Istekler::HATA_DOLU);
    EXPECT_TRUE(t.ekle("Yeni", "10.0.11.2").istek);  // a device request has its own share
}

TEST_F(IsteklerTest, AyniAdrestenAyniTurdeUcuncuIstekReddedilir) {
    const auto a = ekle("10.0.4.1");
    ekle("10.0.4.1");
    auto s = t.ekle("TV", "10.0.4.1");
    EXPECT_FALSE(s.istek);
    EXPECT_EQ(s.hata, Istekler::HATA_IP);

    // The limit goes by address and kind together: another kind from the same address is accepted,
    // and so is the same kind from another address.
    EXPECT_TRUE(t.ekle("PC", "10.0.4.1", Istekler::MAKINE, "1111").istek);
    EXPECT_TRUE(t.ekle("TV", "10.0.4.2").istek);

    // A refusal keeps counting until its asker has read it.
    ASSERT_TRUE(t.karar(a, false));
    EXPECT_EQ(t.ekle("TV", "10.0.4.1").hata, Istekler::HATA_IP);
    EXPECT_EQ(t.durum(a, 0)["durum"], "reddedildi");
    // With the refusal read, one request from this address is left, so there is room for a second.
    EXPECT_TRUE(t.ekle("TV", "10.0.4.1").istek);
}

TEST_F(IsteklerTest, HerIstekYuzSeksenSaniyeSonraDuser) {
    const auto bekleyen = ekle("10.0.5.1", Istekler::CIHAZ, "Bekleyen");
    const auto onayli = ekle("10.0.5.2", Istekler::CIHAZ, "Onayli");
    const auto reddedilen = ekle("10.0.5.3", Istekler::CIHAZ, "Reddedilen");
    for (int i = 0; i < 5; ++i) ekle("10.0.6." + std::to_string(i));
    ASSERT_TRUE(t.karar(onayli, true));
    ASSERT_TRUE(t.karar(reddedilen, false));

    saat.ilerlet(179);
    EXPECT_EQ(bekleyen_sayisi(), 6u);
    EXPECT_EQ(t.ekle("TV", "10.0.5.1").hata, Istekler::HATA_DOLU);  // still full for an address in it

    saat.ilerlet(2);
    const auto once = gunluk().size();
    EXPECT_EQ(bekleyen_sayisi(), 0u);
    for (const auto& id : {bekleyen, onayli, reddedilen}) EXPECT_EQ(t.durum(id, 0), DUSTU);

    // One line for each request that was still waiting, none for the decided ones.
    const auto satirlar = gunluk();
    const std::vector<std::string> yeni(satirlar.begin() + static_cast<long>(once), satirlar.end());
    EXPECT_EQ(std::count(yeni.begin(), yeni.end(), "  - Eslestirme istegi dustu: Bekleyen"), 1);
    EXPECT_EQ(std::count(yeni.begin(), yeni.end(), "  - Eslestirme istegi dustu: TV"), 5);
    EXPECT_EQ(yeni.size(), 6u);

    for (int i = 0; i < 8; ++i) EXPECT_TRUE(t.ekle("TV", "10.0.8." + std::to_string(i)).istek);
}

TEST_F(IsteklerTest, KararBirKezVerilirVeBirKezOkunur) {
    // Both rounds use the same address. Each round ends with its decision read, so nothing is left
    // over to count against the next.
    for (const bool onay : {true, false}) {
        SCOPED_TRACE(onay);
        const auto s = t.ekle("Telefon", "10.0.9.1");
        ASSERT_TRUE(s.istek);
        const auto id = s.istek->id;
        const std::string sonuc = onay ? "onaylandi" : "reddedildi";

        // Reading a request that is still waiting does not remove it.
        EXPECT_EQ(t.durum(id, 0), (Json{{"durum", "bekliyor"}, {"kod", s.istek->kod}}));

        const auto k = t.karar(id, onay);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->durum, sonuc);
        EXPECT_EQ(k->id, id);
        EXPECT_EQ(gunluk().back(),
                  std::string("  ") + (onay ? "+" : "-") + " Eslestirme " + sonuc + ": Telefon (10.0.9.1)");

        // The approval page and the tray may answer at the same moment.
        EXPECT_FALSE(t.karar(id, true));
        EXPECT_FALSE(t.karar(id, false));

        // The two late calls changed nothing: in the refusal round, karar(id, true) came
        // afterwards and the asker still reads "reddedildi".
        EXPECT_EQ(t.durum(id, 0), (Json{{"durum", sonuc}, {"kod", s.istek->kod}}));
        // The read above handed out the decision and removed the request.
        EXPECT_EQ(t.durum(id, 0), DUSTU);
        EXPECT_FALSE(t.karar(id, true));
    }
}

TEST_F(IsteklerTest, BaskaTurunSorgusuDustuGorurVeIstegeDokunmaz) {
    const auto cihaz = ekle("10.0.10.1");
    const auto makine = t.ekle("PC", "10.0.10.2", Istekler::MAKINE, "5555").istek->id;
    ASSERT_TRUE(t.karar(cihaz, true));
    ASSERT_TRUE(t.karar(makine, true));

    EXPECT_EQ(t.durum(cihaz, 0, Istekler::MAKINE), DUSTU);
    EXPECT_EQ(t.durum(makine, 0, Istekler::CIHAZ), DUSTU);
    // With no kind given, durum looks for CIHAZ, so a MAKINE request is not found even with the
    // right id.
    EXPECT_EQ(t.durum(makine, 0), DUSTU);

    // Both decisions can still be read, so a poll with the wrong kind must not use up the one time
    // a decision is handed out.
    EXPECT_EQ(t.durum(cihaz, 0)["durum"], "onaylandi");
    EXPECT_EQ(t.durum(makine, 0, Istekler::MAKINE)["durum"], "onaylandi");
}

TEST_F(IsteklerTest, BilinmeyenKimlikHicbirSeyDegistirmez) {
    const auto id = ekle("10.0.11.1");
    // The last two are the real id with one character missing and with one added, so an id has to
    // match as a whole and not just by its beginning.
    const std::vector<std::string> kimlikler = {
        "", "yok", std::string(24, 'A'), std::string(100000, 'x'), "\xff\xfe\x00", id.substr(0, 23), id + "A",
    };
    for (const auto& k : kimlikler) {
        EXPECT_EQ(t.durum(k, 0), DUSTU);
        EXPECT_FALSE(t.karar(k, true));
        EXPECT_FALSE(t.karar(k, false));
    }
    // After all those calls the real request is still there and undecided.
    const auto liste = t.bekleyenler();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].id, id);
    EXPECT_EQ(t.durum(id, 0)["durum"], "bekliyor");
}

TEST_F(IsteklerTest, SorguSureDolunaKadarBekliyorDoner) {
    const auto s = t.ekle("TV", "10.0.12.1");
    // Running out of time is not an error: after 50 ms the poll gives the same answer as one that
    // does not wait, and the request stays in the table.
    EXPECT_EQ(t.durum(s.istek->id, 0.05), (Json{{"durum", "bekliyor"}, {"kod", s.istek->kod}}));
    EXPECT_EQ(bekleyen_sayisi(), 1u);
}

// A waiting poll answers as soon as the request changes, long before its wait runs out.
TEST_F(IsteklerTest, BekleyenSorguDegisiklikteHemenUyanir) {
    // One way to change the request while a poll waits on it, and the state the poll must then
    // report.
    struct Durum {
        const char* ad;
        std::function<void(Istekler&, const std::string&)> degistir;
        const char* beklenen;
    };
    const std::vector<Durum> durumlar = {
        {"onay", [](Istekler& t, const std::string& id) { t.karar(id, true); }, "onaylandi"},
        {"ret", [](Istekler& t, const std::string& id) { t.karar(id, false); }, "reddedildi"},
        {"ayikla", [](Istekler& t, const std::string& id) { t.ayikla([&](const auto& i) { return i.id == id; }); },
         "dustu"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        const auto id = ekle("10.0.13.1");
        const auto bas = std::chrono::steady_clock::now();
        // Must be declared after id, which the lambda reads by reference. If an ASSERT leaves the
        // loop early, the future is destroyed first, and its destructor waits for the thread to
        // end.
        auto cevap = std::async(std::launch::async, [&] { return t.durum(id, 20); });
        EXPECT_TRUE(t.yoklayan_bekle(1, 10s));
        d.degistir(t, id);
        // 15 seconds is less than the poll's own 20, so a poll that slept through the change and
        // merely timed out fails here.
        ASSERT_EQ(cevap.wait_for(15s), std::future_status::ready);
        EXPECT_EQ(cevap.get()["durum"], d.beklenen);
        EXPECT_LT(std::chrono::steady_clock::now() - bas, 15s);
        // Either the poll above took the decision or ayikla removed the request. The address is
        // therefore free again for the next round.
        EXPECT_EQ(t.durum(id, 0), DUSTU);
    }
}

TEST_F(IsteklerTest, YeniIstekBeklemesi) {
    // With an empty table the wait runs out and there is no request to return.
    EXPECT_FALSE(t.yeni_bekle(0.05));

    auto gelen = std::async(std::launch::async, [&] { return t.yeni_bekle(20); });
    EXPECT_TRUE(t.yoklayan_bekle(1, 10s));
    const auto id = ekle("10.0.14.1", Istekler::CIHAZ, "Ilk");
    ASSERT_EQ(gelen.wait_for(15s), std::future_status::ready);
    const auto i = gelen.get();
    // yeni_bekle only reports the request and leaves it in the table, which is why karar can still
    // find it below.
    ASSERT_TRUE(i);
    EXPECT_EQ(i->id, id);

    // Decided requests are not news; the first waiting one in table order is.
    const auto ikinci = ekle("10.0.14.2", Istekler::CIHAZ, "Ikinci");
    ekle("10.0.14.3");
    ASSERT_TRUE(t.karar(id, true));
    // Ilk is approved but unread, so it is still in the table and has to be skipped. Of the two
    // waiting ones Ikinci was added first.
    EXPECT_EQ(t.yeni_bekle(0)->id, ikinci);
}

TEST_F(IsteklerTest, KancaYalnizOnaydaVeDurumDegismedenOnceCalisir) {
    const auto id = t.ekle("PC", "10.0.15.1", Istekler::MAKINE, "7777").istek->id;
    int cagri = 0;
    std::string gorulen;
    // Takes the request by reference, so what it writes to sifreli ends up in the decided request.
    // It also notes the status it sees, to show that it runs before the change.
    auto kanca = [&](Istekler::Istek& i) {
        ++cagri;
        gorulen = i.durum;
        i.sifreli = "muhur";
    };

    // The asker is already waiting when the decision comes; it must never
    // see the approval without the sealed secret.
    auto cevap = std::async(std::launch::async, [&] { return t.durum(id, 20, Istekler::MAKINE); });
    EXPECT_TRUE(t.yoklayan_bekle(1, 10s));
    // The hook must finish before the poll can see "onaylandi". Were the status set first, the
    // woken poll could hand out the approval without sifreli and remove the request, and the
    // secret would be lost.
    const auto k = t.karar(id, true, kanca);
    ASSERT_TRUE(k);
    EXPECT_EQ(cagri, 1);
    EXPECT_EQ(gorulen, "bekliyor");
    EXPECT_EQ(k->sifreli, "muhur");
    EXPECT_EQ(k->json()["sifreli"], "muhur");
    ASSERT_EQ(cevap.wait_for(15s), std::future_status::ready);
    // sifreli is part of the answer because the hook set it. The refused request at the end of
    // this test has just the other two keys.
    EXPECT_EQ(cevap.get(), (Json{{"durum", "onaylandi"}, {"kod", "7777"}, {"sifreli", "muhur"}}));

    // Not for a refusal, nor for a request that is gone or decided.
    const auto red = t.ekle("PC", "10.0.15.2", Istekler::MAKINE, "8888").istek->id;
    // Refusing works with a hook passed in, but the hook is not run, so cagri stays at 1 through
    // all three calls.
    EXPECT_TRUE(t.karar(red, false, kanca));
    EXPECT_FALSE(t.karar(red, true, kanca));
    EXPECT_FALSE(t.karar("yok", true, kanca));
    EXPECT_EQ(cagri, 1);
    EXPECT_EQ(t.durum(red, 0, Istekler::MAKINE), (Json{{"durum", "reddedildi"}, {"kod", "8888"}}));
}

TEST_F(IsteklerTest, HataVerenKancaIstegiBekletir) {
    const auto id = t.ekle("PC", "10.0.16.1", Istekler::MAKINE, "1212").istek->id;
    // The hook changes two fields and then throws. karar has to let the exception through and keep
    // both half-made changes out of the stored request.
    EXPECT_THROW(t.karar(id, true,
                         [](Istekler::Istek& i) {
                             i.sifreli = "yarim";
                             i.durum = "onaylandi";
                             throw std::runtime_error("defter yazilamadi");
                         }),
                 std::runtime_error);
    // Had the changes stuck, this would read "onaylandi" and carry "yarim".
    EXPECT_EQ(t.durum(id, 0, Istekler::MAKINE), (Json{{"durum", "bekliyor"}, {"kod", "1212"}}));
    // The failed attempt did not count as the decision, so the request can still be refused.
    EXPECT_TRUE(t.karar(id, false));
}

TEST_F(IsteklerTest, BekleyenlerEskidenYeniyeGizliAlanlarOlmadan) {
    const auto yayin = t.ekle("Ofis", "10.0.17.1", Istekler::YAYIN, "",
                              {{"hedef", "ekran-7"}, {"kaynak_ad", "Toplanti"}, {"sir", "gizli"}})
                           .istek->id;
    saat.ilerlet(5.5);
    const auto cihaz = ekle("10.0.17.2");
    const auto karara = ekle("10.0.17.3");
    // Decided, so it must be missing from the list below, along with the sifreli value set here.
    ASSERT_TRUE(t.karar(karara, true, [](Istekler::Istek& i) { i.sifreli = "muhur"; }));
    saat.ilerlet(1.2);

    const auto liste = t.bekleyenler();
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_EQ(liste[0].id, yayin);
    EXPECT_EQ(liste[0].hedef, "ekran-7");
    EXPECT_EQ(liste[0].kaynak_ad, "Toplanti");
    // Whole seconds, rounded down: 5.5 + 1.2 = 6.7 gives 6, and the request added after the first
    // step has waited 1.2, which gives 1.
    EXPECT_EQ(liste[0].bekleme, 6);
    EXPECT_EQ(liste[1].id, cihaz);
    // Nothing in veri names a target for this request, so the field is empty.
    EXPECT_EQ(liste[1].hedef, "");
    EXPECT_EQ(liste[1].bekleme, 1);

    const Json j = liste[0].json();
    std::vector<std::string> anahtarlar;
    for (const auto& [k, _] : j.items()) anahtarlar.push_back(k);
    // Of veri only hedef and kaynak_ad are passed on. The "sir" entry stays in the table, and so
    // does veri as a whole.
    EXPECT_EQ(anahtarlar,
              (std::vector<std::string>{"id", "ad", "ip", "kod", "tur", "hedef", "kaynak_ad", "bekleme"}));
}

TEST_F(IsteklerTest, AyiklaHerDurumdakiEslesenleriSiler) {
    const auto veri = [](const char* hedef) { return Json{{"hedef", hedef}, {"kaynak_ad", "M1"}}; };
    const auto a = t.ekle("M1", "10.0.18.1", Istekler::YAYIN, "", veri("x")).istek->id;
    const auto b = t.ekle("M1", "10.0.18.2", Istekler::YAYIN, "", veri("x")).istek->id;
    const auto c = t.ekle("M1", "10.0.18.3", Istekler::YAYIN, "", veri("y")).istek->id;
    ASSERT_TRUE(t.karar(b, false));

    // value gives the default when the key is missing, but it throws on Json that is not an
    // object. Turning a null veri into an empty object in ekle keeps this call valid.
    const auto x_mi = [](const Istekler::Istek& i) { return i.veri.value("hedef", "") == "x"; };
    // Counts the removed requests: a is waiting, b is refused but unread, and both match. The
    // second run finds nothing left.
    EXPECT_EQ(t.ayikla(x_mi), 2u);
    EXPECT_EQ(t.ayikla(x_mi), 0u);
    // The kind is given on purpose; without it the answer would be "dustu" for any YAYIN request,
    // removed or not.
    EXPECT_EQ(t.durum(a, 0, Istekler::YAYIN), DUSTU);
    EXPECT_EQ(t.durum(b, 0, Istekler::YAYIN), DUSTU);
    EXPECT_EQ(t.durum(c, 0, Istekler::YAYIN)["durum"], "bekliyor");
}

// Tests wait on this count instead of sleeping: both polls count while they
// block, and only then.
TEST_F(IsteklerTest, YoklayanSayisiYalnizBeklerkenSayar) {
    EXPECT_EQ(t.yoklayan_sayisi(), 0u);
    // False means that the time ran out before the count was reached.
    EXPECT_FALSE(t.yoklayan_bekle(1, 1ms));  // nobody polls
    // The count is 0 already, so this succeeds without any time to wait.
    EXPECT_TRUE(t.yoklayan_bekle(0, 0ms));
    const auto id = ekle("10.0.19.1");
    EXPECT_EQ(t.durum(id, 0)["durum"], "bekliyor");  // answered at once
    // Returns at once in spite of the 20 seconds, so it never shows up in the count.
    EXPECT_EQ(t.yeni_bekle(20)->id, id);              // a waiting request is there
    EXPECT_EQ(t.yoklayan_sayisi(), 0u);

    auto durum = std::async(std::launch::async, [&] { return t.durum(id, 20); });
    EXPECT_TRUE(t.yoklayan_bekle(1, 10s));
    EXPECT_EQ(t.yoklayan_sayisi(), 1u);
    ASSERT_TRUE(t.karar(id, true));
    ASSERT_EQ(durum.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(durum.get()["durum"], "onaylandi");
    // A poll has to take itself off the count before it returns, so the count is back at 0 once
    // the answer is there.
    EXPECT_EQ(t.yoklayan_sayisi(), 0u);

    // The decision was handed out, so nothing waits in the table now.
    auto yeni = std::async(std::launch::async, [&] { return t.yeni_bekle(20); });
    EXPECT_TRUE(t.yoklayan_bekle(1, 10s));
    EXPECT_EQ(t.yoklayan_sayisi(), 1u);
    // Wakes the blocked yeni_bekle, which then returns this request.
    const auto ikinci = ekle("10.0.19.2");
    ASSERT_EQ(yeni.wait_for(15s), std::future_status::ready);
    const auto gelen = yeni.get();
    ASSERT_TRUE(gelen);
    EXPECT_EQ(gelen->id, ikinci);
    EXPECT_EQ(t.yoklayan_sayisi(), 0u);
}

}  // namespace

TEST_F(IsteklerTest, KapatmaBekleyenSorgulariHemenBitirir) {
    const auto id = ekle("10.0.15.1");
    auto durum = std::async(std::launch::async, [&] { return t.durum(id, 20); });
    auto yeni = std::async(std::launch::async, [&] {
        // Nothing orders this thread against kapat below, so adding and refusing may happen before
        // or after it. yeni_bekle finds the first request in both cases.
        t.karar(ekle("10.0.15.2"), false);  // only a decided request besides the waiting one
        return t.yeni_bekle(20);
    });
    EXPECT_TRUE(t.yoklayan_bekle(1, 10s));  // durum; yeni_bekle finds the first request at once
    // Ends the wait of the blocked poll without deciding or removing its request.
    t.kapat();
    ASSERT_EQ(durum.wait_for(15s), std::future_status::ready);
    // Not "dustu": closing cuts the wait short, and the poll reports the state the request is
    // still in.
    EXPECT_EQ(durum.get()["durum"], "bekliyor");
    ASSERT_EQ(yeni.wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(yeni.get());  // the first request is still waiting
    EXPECT_EQ(t.durum(id, 20)["durum"], "bekliyor");  // later polls answer at once
}
