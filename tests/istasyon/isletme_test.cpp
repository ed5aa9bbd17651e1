/*
 * Checks the station's rules for sessions, charges, locking and settings by calling Isletme
 * directly and reading back what it reports. Every test builds an Istasyon, which wires one
 * Isletme to a fake lock, a hand-moved clock and callbacks that record what the station logs,
 * stores and tells the user. Time passes only when a test advances the clock, and most timed
 * effects show only after the tik() that follows, so the order is advance, tick, then read
 * durum(). Results are checked from several sides: the status, the fake lock's fields, the audit
 * events and the stored session record.
 */
#include "istasyon/isletme.h"

#include "guvenlik/deneme_sayaci.h"
#include "guvenlik/guvenlik.h"
#include "istasyon/denetim.h"
#include "ortak.h"
#include "sahte_kilit.h"

#include <gtest/gtest.h>
#include <atomic>

#include <mutex>

namespace morvanta {
namespace {

using test::SahteKilit;
// The PIN as typed at the lock. The station is never handed this text, only the digest that the
// fixture makes from it.
constexpr const char* PIN = "482913";

// A station with a fake lock, an audit log in a temporary folder, a clock
// the test moves and a store for the open session like the settings file.
struct Istasyon {
    // Member order matters here. The audit log is built from the folder and the clock, so both
    // come before it, and the station comes last because it holds pointers to the members above
    // and callbacks into them; being declared last, it is destroyed first.
    test::GeciciDizin dizin;
    ElleSaat saat{1700000000.0};
    SahteKilit kilit;
    // The audit log's own complaints are thrown away, so gunluk holds only lines the station
    // wrote.
    Denetim denetim{dizin / "denetim.jsonl", saat, [](const std::string&) {}};
    std::vector<std::string> gunluk;
    std::vector<std::pair<std::string, std::string>> bildirimler;
    // The throttle runs on the same clock as the station, so advancing the time for a test also
    // lets a PIN block run out.
    guvenlik::DenemeSayaci deneme{saat};
    std::string pin_ozet = guvenlik::pin_ozetle(PIN, {}, 1000);
    bool pin_ver = true;
    std::atomic<bool> oturum_programi{true};
    bool servis = false;  // a station service: it asks whether its session program is there
    // Null stands for no open session, both before the first store and after a session is closed.
    // The counter beside it tells these two apart: a record that was cleared leaves null here and
    // a count of 1, while a station that stored nothing leaves 0.
    Json saklanan = nullptr;
    int saklama = 0;
    std::unique_ptr<Isletme> is;

    explicit Istasyon(Json bolum = Json::object()) { kur(std::move(bolum)); }
    // May be called again on the same fixture, which is how tests play a restart or change the
    // wiring. The flags pin_ver and servis are read only here, so setting them after construction
    // has no effect until the next call. Clock, logs and stored record carry over.
    void kur(Json bolum) {
        // Without this, the assignment below would build the new station while the old one still
        // existed, and for a moment two stations would share one lock and one log.
        is.reset();
        IsletmeParcalari p;
        p.denetim = &denetim;
        p.kilit = &kilit;
        p.bildir = [this](const std::string& b, const std::string& m) { bildirimler.emplace_back(b, m); };
        p.makine_ad = "PC 7";
        p.sakla = [this](const Json& o) {
            saklanan = o;
            ++saklama;
        };
        // The throttle and the PIN record are given together or not at all; without them no PIN
        // can open the lock.
        if (pin_ver) {
            p.deneme = &deneme;
            p.pin_ozet = [this] { return pin_ozet; };
        }
        p.saat = &saat;
        p.gunluk = [this](const std::string& s) { gunluk.push_back(s); };
        // A plain station gets no such callback, and its status then carries no "uyari" key at
        // all.
        if (servis) p.oturum_programi = [this] { return oturum_programi.load(); };
        is = std::make_unique<Isletme>(bolum, std::move(p));
    }
    // Compares whole lines, so the padding before the colon in an expected text has to match
    // exactly.
    bool gunlukte(const std::string& s) const {
        for (const auto& g : gunluk)
            if (g == s) return true;
        return false;
    }
    // Newest event of one kind. at(0) throws when there is none, so a missing event fails the test
    // here and does not pass as an empty value.
    Json son_olay(const char* tur) { return denetim.son(1, {tur}).at(0); }
};

// The tariff is per hour and the minimum is in minutes. Ten minutes with a minimum of 15 are
// charged as 15: 15 / 60 * 30 = 7.50. Above the minimum the exact time counts: 47.3 / 60 * 30 =
// 23.65. Even zero minutes cost the minimum, while a tariff of 0 makes any length free.
TEST(Isletme, UcretHesabi) {
    struct Durum {
        double dakika, tarife, asgari, beklenen;
    };
    for (const auto& d : std::vector<Durum>{{10, 30, 15, 7.5},
                                            {47.3, 30, 15, 23.65},
                                            {6, 30, 0, 3.0},
                                            {0, 30, 15, 7.5},
                                            {90, 0, 15, 0.0},
                                            {1, 0.25, 0, 0.0}})  // 0.004166: rounds to 0.00
        EXPECT_DOUBLE_EQ(Isletme::ucret_hesapla(d.dakika, d.tarife, d.asgari), d.beklenen)
            << d.dakika << " dk " << d.tarife;
}

// Uses the default tariff of 30 an hour. Ten minutes alone would cost 5.00, so the 7.50 expected
// in "kafe" shows that the default minimum of 15 minutes was applied. The spaces around the name
// are trimmed before it reaches the summary and the audit event.
TEST(Isletme, KafeOturumuUcretliLabUcretsiz) {
    for (const char* kip : {"kafe", "lab"}) {
        Istasyon s(Json{{"kip", kip}});
        auto [tamam, mesaj] = s.is->oturum_baslat(10, "  Ali  ");
        ASSERT_TRUE(tamam) << mesaj;
        s.saat.ilerlet(600);
        auto [bitti, ozet] = s.is->oturum_bitir();
        ASSERT_TRUE(bitti);
        EXPECT_EQ(ozet["ad"], "Ali");
        EXPECT_DOUBLE_EQ(ozet["dakika"].get<double>(), 10.0);
        EXPECT_DOUBLE_EQ(ozet["ucret"].get<double>(), std::string(kip) == "kafe" ? 7.5 : 0.0);
        EXPECT_EQ(ozet["sebep"], "gorevli");
        const Json o = s.son_olay("oturum_bitti");
        EXPECT_EQ(o["makine"], "PC 7");
        EXPECT_EQ(o["ad"], "Ali");
        EXPECT_EQ(o["sebep"], "gorevli");
        EXPECT_TRUE(s.saklanan.is_null());
    }
}

TEST(Isletme, BaslatmaVeUzatmaHatalari) {
    Istasyon s;
    struct Durum {
        Json dakika;
        const char* mesaj;
    };
    // Anything that is not a number gets the first message. 0.9 is answered like 0, so a session
    // needs at least one whole minute. 1441 is one minute over the 1440 of a day, and 1e308 has to
    // meet that limit while still a floating-point number, since no integer type could hold it.
    for (const auto& d : std::vector<Durum>{{"abc", "Süre sayı olmalı"},
                                            {nullptr, "Süre sayı olmalı"},
                                            {Json::array(), "Süre sayı olmalı"},
                                            {0, "Süre sıfırdan büyük olmalı"},
                                            {0.9, "Süre sıfırdan büyük olmalı"},
                                            {-5, "Süre sıfırdan büyük olmalı"},
                                            {1441, "En çok 24 saat verilebilir"},
                                            {1e308, "En çok 24 saat verilebilir"}}) {
        EXPECT_EQ(s.is->oturum_baslat(d.dakika), std::make_pair(false, std::string(d.mesaj))) << d.dakika;
    }
    EXPECT_EQ(s.is->oturum_baslat(30, "", "abc"), std::make_pair(false, std::string("Tarife geçersiz")));
    EXPECT_EQ(s.is->oturum_baslat(30, "", -1), std::make_pair(false, std::string("Tarife geçersiz")));
    EXPECT_EQ(s.is->oturum_uzat(10), std::make_pair(false, std::string("Açık oturum yok")));
    // A refused start leaves no trace: nothing is stored and no event is written.
    EXPECT_EQ(s.saklama, 0);
    EXPECT_TRUE(s.denetim.son().empty());

    ASSERT_TRUE(s.is->oturum_baslat(1440).first);
    EXPECT_EQ(s.is->oturum_baslat(10), std::make_pair(false, std::string("Bu makinede zaten açık bir oturum var")));
    EXPECT_EQ(s.is->oturum_uzat("x"), std::make_pair(false, std::string("Süre sayı olmalı")));
    EXPECT_EQ(s.is->oturum_uzat(-1), std::make_pair(false, std::string("Süre sıfırdan büyük olmalı")));
    // The 24 hour limit holds for a start only. Here 1440 + 2000 = 3440 minutes are accepted, well
    // below the seven days (10080 minutes) that bound an extended session.
    EXPECT_TRUE(s.is->oturum_uzat(2000).first);
}

// An extension of 1e308 minutes must not reach the stored end time: the
// settings file would hold a number that does not read back.
TEST(Isletme, UzatmaninUstSiniriVarKayitSonluKalir) {
    Istasyon s;
    ASSERT_TRUE(s.is->oturum_baslat(60).first);
    const Json once = s.saklanan;
    // The last value is exactly seven days and is refused only because the session already has 60
    // minutes: 60 + 10080 = 10140. The limit therefore takes in the time already given, not just
    // the extension.
    for (const Json& dk : {Json(1e308), Json(1e18), Json(7 * 1440)}) {
        EXPECT_EQ(s.is->oturum_uzat(dk), std::make_pair(false, std::string("Oturum en çok 7 gün sürebilir")));
    }
    EXPECT_EQ(s.saklanan, once);
    // 60 + 8640 = 8700 minutes stay under the limit of 10080, so this one goes through and the
    // remaining time becomes 522000 seconds.
    EXPECT_TRUE(s.is->oturum_uzat(6 * 1440).first);
    EXPECT_TRUE(std::isfinite(s.saklanan["bitis"].get<double>()));
    EXPECT_EQ(s.is->durum()["oturum"]["kalan"], 60 * 60 + 6 * 1440 * 60);
}

// Four minutes are already below the threshold of five, so the first tick warns. The second tick,
// 30 seconds later, must stay silent. The extension arms the warning again although the time left,
// 4 - 0.5 + 1 = 4.5 minutes, never rose above the threshold; the text then names 4 minutes.
TEST(Isletme, UyariBirKezVeUzatincaYeniden) {
    Istasyon s(Json{{"uyari_dakika", 5}});
    ASSERT_TRUE(s.is->oturum_baslat(4).first);
    s.is->tik();
    ASSERT_EQ(s.bildirimler.size(), 1u);
    EXPECT_EQ(s.bildirimler[0], std::make_pair(std::string("Süre bitiyor"), std::string("4 dakikanız kaldı.")));
    EXPECT_EQ(s.son_olay("mesaj")["metin"], "4 dakikanız kaldı.");
    s.saat.ilerlet(30);
    s.is->tik();
    EXPECT_EQ(s.bildirimler.size(), 1u);
    ASSERT_TRUE(s.is->oturum_uzat(1).first);  // 4.5 minutes left: warned again
    s.is->tik();
    ASSERT_EQ(s.bildirimler.size(), 2u);
    EXPECT_EQ(s.bildirimler[1].second, "4 dakikanız kaldı.");
}

// Pins the exact edge of a 120 second session: open at 119, locked at 120. The mode makes no
// difference, so even "serbest" locks when a session runs out. A threshold of 0 switches the
// warning off, which is why no notification may appear.
TEST(Isletme, SureDolunca1SaniyedeKapanirVeKilitlenirHerKipte) {
    for (const char* kip : {"serbest", "kafe", "lab"}) {
        Istasyon s(Json{{"kip", kip}, {"uyari_dakika", 0}});
        ASSERT_TRUE(s.is->oturum_baslat(2).first);
        s.saat.ilerlet(119);
        s.is->tik();
        EXPECT_FALSE(s.is->durum()["kilitli"].get<bool>());
        s.saat.ilerlet(1);
        s.is->tik();
        const Json d = s.is->durum();
        EXPECT_TRUE(d["kilitli"].get<bool>()) << kip;
        EXPECT_EQ(d["kilit_sebebi"], "sure_doldu");
        EXPECT_TRUE(d["oturum"].is_null());
        EXPECT_EQ(s.kilit.mesaj, Isletme::SURE_DOLDU);
        EXPECT_EQ(s.kilit.baslik, "Bu bilgisayar kilitli");
        EXPECT_EQ(s.son_olay("oturum_bitti")["sebep"], "sure_doldu");
        EXPECT_TRUE(s.saklanan.is_null());
        EXPECT_TRUE(s.bildirimler.empty());
    }
}

// A full-screen program that holds the keyboard makes the window fail: the
// station is locked all the same, says so, tries again every tick, and the
// session runs on (and is charged) until the window is up.
TEST(Isletme, SureDolupKilitGelmezseKilitliKalirHerTikteYenidenDener) {
    // The minimum is set to 0 so that the real length shows in the charge; with the default, 11
    // minutes would be charged as 15.
    Istasyon s(Json{{"kip", "kafe"}, {"uyari_dakika", 0}, {"asgari_dakika", 0}});
    ASSERT_TRUE(s.is->oturum_baslat(10).first);
    // The next three attempts to show the window fail: the ticks at 600, 601 and 602 seconds. The
    // fourth, at 660, succeeds.
    s.kilit.basarisiz_kalan = 3;
    s.saat.ilerlet(600);
    s.is->tik();
    Json d = s.is->durum();
    EXPECT_TRUE(d["kilitli"].get<bool>());
    EXPECT_TRUE(d["kilit_bekliyor"].get<bool>());
    EXPECT_EQ(d["kilit_sebebi"], "sure_doldu");
    EXPECT_FALSE(d["oturum"].is_null());  // still counting
    EXPECT_FALSE(s.kilit.acik());
    EXPECT_TRUE(s.gunlukte("  ! Kilit bekliyor    : sure_doldu"));
    for (int i = 0; i < 2; ++i) {
        s.saat.ilerlet(1);
        s.is->tik();
    }
    EXPECT_EQ(s.kilit.gosterim, 3);
    // Three failed attempts but one log line, so a long wait does not fill the log.
    EXPECT_EQ(std::count(s.gunluk.begin(), s.gunluk.end(), "  ! Kilit bekliyor    : sure_doldu"), 1);
    // Neither the lock nor the end of the session is recorded while the window is missing. Both
    // events come with the attempt that succeeds.
    EXPECT_TRUE(s.denetim.son(10, {"kilit", "oturum_bitti"}).empty());
    EXPECT_TRUE(s.is->durum()["kilit_bekliyor"].get<bool>());

    s.saat.ilerlet(58);  // the game lets go of the keyboard a minute after the end
    s.is->tik();
    d = s.is->durum();
    EXPECT_TRUE(s.kilit.acik());
    EXPECT_EQ(s.kilit.mesaj, Isletme::SURE_DOLDU);
    EXPECT_TRUE(d["kilitli"].get<bool>());
    EXPECT_FALSE(d["kilit_bekliyor"].get<bool>());
    EXPECT_TRUE(d["oturum"].is_null());
    const Json o = s.son_olay("oturum_bitti");
    EXPECT_EQ(o["sebep"], "sure_doldu");
    // 600 + 2 + 58 = 660 seconds, so 11 minutes in all, one of them past the agreed end. The
    // charge covers the whole time: 11 / 60 * 30 = 5.50.
    EXPECT_DOUBLE_EQ(o["dakika"].get<double>(), 11.0);
    EXPECT_DOUBLE_EQ(o["asim_dakika"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(o["ucret"].get<double>(), 5.5);
    EXPECT_EQ(s.son_olay("kilit")["sebep"], "sure_doldu");
    s.saat.ilerlet(1);
    s.is->tik();
    EXPECT_EQ(s.kilit.gosterim, 4);  // up: no more tries
}

// While the lock waits for its window the staff still decide: an extension
// or an unlock ends the wait; a staff lock that fails does not undo it.
TEST(Isletme, BekleyenKilitGorevliKomutlariylaBiter) {
    enum Komut { uzat, ac, kilitle };
    for (Komut k : {uzat, ac, kilitle}) {
        Istasyon s(Json{{"uyari_dakika", 0}});
        ASSERT_TRUE(s.is->oturum_baslat(5).first);
        // Unlike basarisiz_kalan, this makes every attempt fail until it is cleared, so the wait
        // cannot end by itself during the test.
        s.kilit.basarisiz = true;
        s.saat.ilerlet(300);
        s.is->tik();
        ASSERT_TRUE(s.is->durum()["kilit_bekliyor"].get<bool>());
        Json d;
        switch (k) {
        case uzat:
            ASSERT_TRUE(s.is->oturum_uzat(5).first);
            d = s.is->durum();
            EXPECT_FALSE(d["kilitli"].get<bool>());
            // The session had no time left, so the five new minutes are all there is: 300 seconds.
            EXPECT_EQ(d["oturum"]["kalan"], 300);
            break;
        case ac:
            EXPECT_TRUE(s.is->kilidi_ac());
            d = s.is->durum();
            EXPECT_FALSE(d["kilitli"].get<bool>());
            EXPECT_TRUE(d["oturum"].is_null());  // the session that ran out is over
            // Staff gave the unlock, but the recorded reason stays the one that really ended the
            // session.
            EXPECT_EQ(s.son_olay("oturum_bitti")["sebep"], "sure_doldu");
            break;
        case kilitle:
            EXPECT_FALSE(s.is->kilitle("Dikkat", ""));
            d = s.is->durum();
            EXPECT_TRUE(d["kilitli"].get<bool>());
            // The failed staff lock must not replace the reason of the lock that is already
            // waiting, or turn the station back to unlocked.
            EXPECT_EQ(d["kilit_sebebi"], "sure_doldu");
            break;
        }
        EXPECT_EQ(d["kilit_bekliyor"].get<bool>(), k == kilitle) << k;
        const int once = s.kilit.gosterim;
        s.saat.ilerlet(1);
        s.is->tik();
        // Only a lock that still waits tries its window again on the next tick. After an extension
        // or an unlock the count must stand still.
        EXPECT_EQ(s.kilit.gosterim, once + (k == kilitle ? 1 : 0)) << k;
    }
}

// The wall clock may jump (a time sync, a user); the session's length is
// measured on the monotonic clock.
TEST(Isletme, DuvarSaatiSicrayincaSureDegismez) {
    Istasyon s;
    ASSERT_TRUE(s.is->oturum_baslat(10).first);
    s.saat.ayarla(s.saat.duvar() + 7200);  // two hours ahead, no time passed
    s.is->tik();
    EXPECT_FALSE(s.is->durum()["kilitli"].get<bool>());
    EXPECT_EQ(s.is->durum()["oturum"]["kalan"], 600);
    // The wall clock now stands 22 hours behind the start (+2 h, -24 h). A station that compared
    // it with the end time would stay open for most of a day; this one must lock after the 600
    // seconds that really pass.
    s.saat.ayarla(s.saat.duvar() - 86400);
    s.saat.ilerlet(600);
    s.is->tik();
    EXPECT_TRUE(s.is->durum()["kilitli"].get<bool>());
}

TEST(Isletme, GecmisSonluOturumSimdidenUzatilir) {
    Istasyon s;
    ASSERT_TRUE(s.is->oturum_baslat(10).first);
    s.saat.ilerlet(900);  // the clock has not closed it yet
    // The session ended 300 seconds ago. Added to the old end, five minutes would leave 0 seconds;
    // counted from now they leave the full 300.
    ASSERT_TRUE(s.is->oturum_uzat(5).first);
    EXPECT_EQ(s.is->durum()["oturum"]["kalan"], 300);
}

TEST(Isletme, KilitKilitsizVeKilitAcilamazsa) {
    Istasyon s;
    EXPECT_FALSE(s.is->kilidi_ac());
    EXPECT_TRUE(s.denetim.son().empty());  // no event for a station that was not locked
    s.kilit.basarisiz = true;
    // A staff lock that fails while no lock is waiting is simply not made: the station stays
    // unlocked with an empty reason. This differs from a session that ran out, where the station
    // counts as locked even without its window.
    EXPECT_FALSE(s.is->kilitle("Dikkat", "Tahtaya bakın"));
    EXPECT_FALSE(s.is->durum()["kilitli"].get<bool>());
    EXPECT_EQ(s.is->durum()["kilit_sebebi"], "");
    EXPECT_TRUE(s.gunlukte("  ! Kilit ekrani acilamadi (pencere gosterilemedi)"));
    s.kilit.basarisiz = false;
    // Empty title and text are replaced by the defaults. With no session open, the line below them
    // shows the machine name in place of the remaining time.
    ASSERT_TRUE(s.is->kilitle("", ""));
    EXPECT_EQ(s.kilit.baslik, "Bu bilgisayar kilitli");
    EXPECT_EQ(s.kilit.mesaj, "Kullanmak için görevliye başvurun.");
    EXPECT_EQ(s.kilit.alt_yazi, "PC 7");
    EXPECT_EQ(s.son_olay("kilit")["sebep"], "gorevli");
    ASSERT_TRUE(s.is->kilidi_ac());
    EXPECT_FALSE(s.kilit.acik());
    EXPECT_EQ(s.son_olay("kilit_acildi")["sebep"], "gorevli");
}

// The lock's PIN field: only the panel PIN opens it, every try is taken on
// the sign-in throttle before the check.
TEST(Isletme, KilittekiPinYalnizcaPanelPiniyleAcar) {
    Istasyon s;
    ASSERT_TRUE(s.is->kilitle());
    for (const char* yanlis : {"", "0000", "12345"})
        EXPECT_EQ(s.kilit.pin_gir(yanlis), std::make_pair(false, std::string("PIN yanlış"))) << yanlis;
    EXPECT_TRUE(s.kilit.acik());
    EXPECT_TRUE(s.is->durum()["kilitli"].get<bool>());
    EXPECT_EQ(s.kilit.pin_gir(PIN), std::make_pair(true, std::string()));
    const Json d = s.is->durum();
    EXPECT_FALSE(d["kilitli"].get<bool>());
    // An unlock at the machine is recorded as "yerel", which keeps it apart from the "gorevli" of
    // a staff command.
    EXPECT_EQ(s.son_olay("kilit_acildi")["sebep"], "yerel");
    EXPECT_TRUE(s.gunlukte("  * Kilit acildi      : yerel"));
    EXPECT_FALSE(s.is->kilidi_ac());
}

TEST(Isletme, KilittekiPinDenemeleriSinirlanir) {
    Istasyon s;
    ASSERT_TRUE(s.is->kilitle());
    // Eight wrong tries use up the allowance, so the ninth is turned away with the throttle's
    // message whatever PIN it brings.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(s.kilit.pin_gir("0000").first);
    // Blocked: even the right PIN is not checked, and the try counted first.
    const auto [acildi, mesaj] = s.kilit.pin_gir(PIN);
    EXPECT_FALSE(acildi);
    EXPECT_EQ(mesaj.rfind("Çok fazla deneme. ", 0), 0u) << mesaj;
    EXPECT_TRUE(s.kilit.acik());
    EXPECT_FALSE(s.deneme.izin_var(Isletme::YEREL_ADRES));
    s.saat.ilerlet(301);
    EXPECT_TRUE(s.kilit.pin_gir(PIN).first);
    // Without a throttle or a PIN record no PIN opens it.
    Istasyon t;
    t.pin_ver = false;
    // The constructor has already built a station with the PIN parts, so it has to be built again
    // for the cleared flag to count.
    t.kur(Json::object());
    ASSERT_TRUE(t.is->kilitle());
    EXPECT_FALSE(t.kilit.pin_gir(PIN).first);
    EXPECT_TRUE(t.kilit.acik());
}

// A cafe station without a session is never left open by an unlock no staff
// ordered; the PIN (staff) and any station with a session open as before.
TEST(Isletme, KafeIstasyonuGorevsizAcilinistaYenidenKilitlenir) {
    using Acilis = platform::KilitEkrani::Acilis;
    struct Durum {
        const char* kip;
        bool oturum;
        Acilis acilis;
        bool yeniden;
    };
    for (const auto& d : std::vector<Durum>{{"kafe", false, Acilis::azami_sure, true},
                                            {"kafe", false, Acilis::ekran_koptu, true},
                                            {"kafe", false, Acilis::pin, false},
                                            {"kafe", true, Acilis::azami_sure, false},
                                            {"serbest", false, Acilis::azami_sure, false}}) {
        Istasyon s(Json{{"kip", d.kip}});
        if (d.oturum) ASSERT_TRUE(s.is->oturum_baslat(60).first);
        ASSERT_TRUE(s.is->kilitle("Kapandık", "Yarın görüşürüz"));
        // The PIN case goes through the station's real check, while the other cases make the fake
        // lock close by itself with the given cause.
        if (d.acilis == Acilis::pin) ASSERT_TRUE(s.kilit.pin_gir(PIN).first);
        else s.kilit.kendiliginden_kapan(d.acilis);
        s.is->tik();
        const Json st = s.is->durum();
        EXPECT_EQ(st["kilitli"].get<bool>(), d.yeniden) << d.kip << static_cast<int>(d.acilis);
        EXPECT_EQ(s.kilit.acik(), d.yeniden);
        // Newest first: after a relock, index 0 is the new lock and index 1 the unlock before it,
        // so the gap stays visible in the audit log. The relock shows the earlier title and text
        // again, but under its own reason.
        const auto olaylar = s.denetim.son(2, {"kilit", "kilit_acildi"});
        if (d.yeniden) {
            EXPECT_EQ(st["kilit_sebebi"], "yeniden_kilit");
            EXPECT_EQ(s.kilit.baslik, "Kapandık");
            EXPECT_EQ(s.kilit.mesaj, "Yarın görüşürüz");
            ASSERT_EQ(olaylar.size(), 2u);
            EXPECT_EQ(olaylar[0]["tur"], "kilit");
            EXPECT_EQ(olaylar[0]["sebep"], "yeniden_kilit");
            EXPECT_EQ(olaylar[1]["tur"], "kilit_acildi");
            EXPECT_EQ(olaylar[1]["sebep"], d.acilis == Acilis::azami_sure ? "azami_sure" : "ekran_koptu");
        } else {
            EXPECT_EQ(olaylar.at(0)["tur"], "kilit_acildi");
        }
    }
}

TEST(Isletme, KilitliykenKalanSureGeriSayar) {
    Istasyon s;
    ASSERT_TRUE(s.is->oturum_baslat(90).first);
    ASSERT_TRUE(s.is->kilitle());
    s.saat.ilerlet(5);
    s.is->tik();
    // 90 * 60 - 5 = 5395 seconds, shown as 89:55. The minutes are not turned into hours, and the
    // session keeps running while the station is locked.
    EXPECT_EQ(s.kilit.alt_yazi, "Kalan süre  89:55");
    ASSERT_TRUE(s.is->oturum_uzat(10).first);  // an extension unlocks
    EXPECT_FALSE(s.is->durum()["kilitli"].get<bool>());
    EXPECT_EQ(s.son_olay("kilit_acildi")["sebep"], "oturum_uzatildi");
}

TEST(Isletme, AcilistaKilitleVeGorevliBitirinceKilitler) {
    Istasyon s(Json{{"kip", "kafe"}, {"acilista_kilitle", true}});
    // The fixture only builds the station. The lock at startup belongs to basla(), so the test has
    // to call it.
    s.is->basla();
    EXPECT_EQ(s.is->durum()["kilit_sebebi"], "acilis");
    ASSERT_TRUE(s.is->oturum_baslat(30).first);
    EXPECT_FALSE(s.is->durum()["kilitli"].get<bool>());
    s.saat.ilerlet(60);
    ASSERT_TRUE(s.is->oturum_bitir().first);
    EXPECT_EQ(s.is->durum()["kilit_sebebi"], "oturum_bitti");
    s.is->durdur();
    EXPECT_FALSE(s.kilit.acik());  // no lock outlives the program
}

TEST(Isletme, AyarlarBozukDegerleriReddeder) {
    // One bad stored value falls back to its default while the good ones beside it are kept. The
    // open session lives in the same section but is not a setting, so it must not show up among
    // them.
    Istasyon s(Json{{"tarife", "abc"}, {"para", "€"}, {"acik_oturum", {{"bitis", 5}}}});
    EXPECT_EQ(s.is->ayarlar()["tarife"], 30.0);  // the stored "abc" is not taken
    EXPECT_EQ(s.is->ayarlar()["para"], "€");
    EXPECT_FALSE(s.is->ayarlar().contains("acik_oturum"));
    const Json once = s.is->ayarlar();
    // The last case pairs a valid mode with an impossible tariff. The change is taken whole or not
    // at all, so the mode must stay as it was too.
    for (const Json& kotu : {Json{{"tarife", "abc"}}, Json{{"tarife", -3}}, Json{{"kip", "ev"}},
                             Json{{"asgari_dakika", 2.5}}, Json{{"uyari_dakika", -1}},
                             Json{{"acilista_kilitle", "evet"}}, Json{{"para", ""}},
                             Json{{"kip", "kafe"}, {"tarife", 1e300}}}) {
        auto [tamam, mesaj] = s.is->ayarla(kotu);
        EXPECT_FALSE(tamam) << kotu;
        EXPECT_EQ(mesaj.rfind("Geçersiz ayar: ", 0), 0u);
        EXPECT_EQ(s.is->ayarlar(), once);
    }
    // An unknown key and a null value do not make the change fail. The size checked below shows
    // that the unknown key was not added to the settings.
    ASSERT_TRUE(s.is->ayarla(Json{{"kip", "kafe"}, {"tarife", 45}, {"yabanci", 1}, {"para", nullptr}}).first);
    EXPECT_EQ(s.is->kip(), "kafe");
    EXPECT_EQ(s.is->ayarlar()["tarife"], 45.0);
    EXPECT_EQ(s.is->ayarlar().size(), 8u);
    // A tariff change during a session leaves that session's price alone.
    ASSERT_TRUE(s.is->oturum_baslat(60).first);
    ASSERT_TRUE(s.is->ayarla(Json{{"tarife", 90}}).first);
    EXPECT_EQ(s.is->durum()["oturum"]["tarife"], 45.0);
}

TEST(Isletme, DurumKafedeEnAzUcretiIlkDakikadanGosterir) {
    Istasyon s(Json{{"kip", "kafe"}});
    // The session brings its own tariff of 12. After 61 seconds 3600 - 61 = 3539 are left, and the
    // charge already shows the 15 minute minimum: 15 / 60 * 12 = 3.00.
    ASSERT_TRUE(s.is->oturum_baslat(60, "Ayşe", 12.0).first);
    s.saat.ilerlet(61);
    const Json o = s.is->durum()["oturum"];
    EXPECT_EQ(o["ad"], "Ayşe");
    EXPECT_EQ(o["kalan"], 3539);
    EXPECT_DOUBLE_EQ(o["gecen_dakika"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(o["ucret"].get<double>(), 3.0);
    EXPECT_EQ(s.son_olay("oturum_basladi"), (Json{{"z", 1700000000.0}, {"tur", "oturum_basladi"}, {"makine", "PC 7"},
                                                   {"ad", "Ayşe"}, {"dakika", 60}, {"tarife", 12.0}}));
}

// The program stops in the middle of a session and starts again on the
// same stored record: the time it was down counts.
TEST(Isletme, YenidenBaslayincaOturumSurer) {
    Istasyon s;
    ASSERT_TRUE(s.is->oturum_baslat(60, "Ali").first);
    // The record is kept by the test because kur() does not pass it on. The new station knows
    // nothing of the session until oturumu_geri_yukle() is called with it.
    const Json kayit = s.saklanan;
    s.saat.ilerlet(10 * 60);
    s.is.reset();               // the program ends
    s.saat.ilerlet(20 * 60);    // and is down for 20 minutes
    s.kur(Json::object());
    ASSERT_TRUE(s.is->oturumu_geri_yukle(kayit));
    EXPECT_TRUE(s.gunlukte("  ~ Acik oturum surduruluyor: 30 dk kaldi"));
    EXPECT_EQ(s.is->durum()["oturum"]["kalan"], 30 * 60);
    EXPECT_EQ(s.is->durum()["oturum"]["ad"], "Ali");
    s.saat.ilerlet(30 * 60);
    s.is->tik();
    EXPECT_TRUE(s.is->durum()["kilitli"].get<bool>());
    // 10 minutes before the stop, 20 while down and 30 after it make the full 60, so the downtime
    // is neither given back nor added on top.
    EXPECT_DOUBLE_EQ(s.son_olay("oturum_bitti")["dakika"].get<double>(), 60.0);
}

// Time that ran out while the program was down (stopped, killed) still ends
// in a lock: the station is locked at once and the first tick shows it.
TEST(Isletme, SuresiGecmisKayitKapanirVeKilitlenir) {
    Istasyon s;
    const double t = s.saat.duvar();
    // Two hours from start to now, with the end one hour ago: 120 minutes in all and 60 of
    // overrun. False means that no session goes on, even though the record itself was valid.
    EXPECT_FALSE(s.is->oturumu_geri_yukle(Json{{"ad", ""}, {"baslangic", t - 7200}, {"bitis", t - 3600}, {"tarife", 0}}));
    EXPECT_TRUE(s.gunlukte("  ~ Suresi dolmus oturum kapatildi: 120 dk"));
    const Json o = s.son_olay("oturum_bitti");
    EXPECT_EQ(o["sebep"], "sure_doldu");
    EXPECT_DOUBLE_EQ(o["asim_dakika"].get<double>(), 60.0);
    EXPECT_TRUE(s.saklanan.is_null());
    EXPECT_EQ(s.saklama, 1);
    EXPECT_TRUE(s.is->durum()["kilitli"].get<bool>());
    EXPECT_EQ(s.is->durum()["kilit_sebebi"], "sure_doldu");
    s.is->tik();
    EXPECT_TRUE(s.kilit.acik());
    EXPECT_EQ(s.kilit.mesaj, Isletme::SURE_DOLDU);
    EXPECT_FALSE(s.is->durum()["kilit_bekliyor"].get<bool>());
}

TEST(Isletme, BozukKayitSurdurulmezSilinir) {
    const double t = 1700000000.0;
    // Each record breaks one rule: it is no object, lacks a usable start or end, starts later than
    // now, ends absurdly late or before its start, or has a tariff that is not a number. None is
    // repaired; the record is dropped and cleared with a single store.
    for (const Json& kayit : {Json("bozuk"), Json{{"bitis", "yarin"}}, Json{{"bitis", t + 60}},  // no start
                              Json{{"baslangic", t + 3600}, {"bitis", t + 7200}},              // starts in the future
                              Json{{"baslangic", t - 60}, {"bitis", 1e308}},
                              Json{{"baslangic", t - 60}, {"bitis", t - 120}},
                              Json{{"baslangic", t - 60}, {"bitis", t + 600}, {"tarife", "abc"}},
                              Json{{"ad", "x"}}}) {
        Istasyon s;
        EXPECT_FALSE(s.is->oturumu_geri_yukle(kayit)) << kayit;
        EXPECT_TRUE(s.is->durum()["oturum"].is_null());
        EXPECT_TRUE(s.gunlukte("  ! Kayitli oturum bozuk, kapatildi")) << kayit;
        EXPECT_EQ(s.saklama, 1);
        EXPECT_TRUE(s.saklanan.is_null());
    }
    Istasyon s;
    // Null is the normal state without a session, not a damaged record, so nothing is written
    // back.
    EXPECT_FALSE(s.is->oturumu_geri_yukle(nullptr));
    EXPECT_EQ(s.saklama, 0);
    // A free session stays free.
    ASSERT_TRUE(s.is->oturumu_geri_yukle(Json{{"baslangic", t - 60}, {"bitis", t + 600}, {"tarife", 0}}));
    EXPECT_EQ(s.is->durum()["oturum"]["tarife"], 0.0);
}

// A station service whose session program went away with the lock: the
// station stays locked, the manager is told, and the lock is shown again on
// the first tick after the program is back. A plain start never says it.
TEST(Isletme, OturumProgramiGidinceKilitliKalirGelinceKilitDoner) {
    Istasyon duz;
    EXPECT_FALSE(duz.is->durum().contains("uyari"));

    Istasyon s;
    s.servis = true;
    s.kur(Json{{"kip", "kafe"}});
    ASSERT_TRUE(s.is->kilitle("Kapali", "", "gorevli"));
    s.oturum_programi = false;
    s.kilit.basarisiz = true;
    // This cause differs from the closings that make a cafe station lock again: no unlock is
    // recorded, and the lock keeps its first reason, not "yeniden_kilit". The window is set to
    // fail beforehand, as there is no session program to show it.
    s.kilit.kendiliginden_kapan(platform::KilitEkrani::Acilis::oturum_koptu);
    s.is->tik();
    Json d = s.is->durum();
    EXPECT_TRUE(d["kilitli"].get<bool>());
    EXPECT_TRUE(d["kilit_bekliyor"].get<bool>());
    EXPECT_EQ(d["kilit_sebebi"], "gorevli");
    EXPECT_EQ(d["uyari"], "oturum programi yok");
    EXPECT_TRUE(s.denetim.son(10, {"kilit_acildi"}).empty());  // not an unlock

    s.oturum_programi = true;
    s.kilit.basarisiz = false;
    s.saat.ilerlet(1);
    s.is->tik();
    d = s.is->durum();
    EXPECT_TRUE(s.kilit.acik());
    EXPECT_EQ(s.kilit.baslik, "Kapali");
    EXPECT_FALSE(d["kilit_bekliyor"].get<bool>());
    EXPECT_FALSE(d.contains("uyari"));
}

}  // namespace
}  // namespace morvanta
