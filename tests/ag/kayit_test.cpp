/*
 * Exercises the registry of screens: registration, source assignments, viewing requests, and the
 * long poll by which a screen's page learns of changes. A screen starts with counter 1, and
 * changes its page must act on raise it; bekle answers at once if the caller's number differs, and
 * otherwise blocks until a change, kapat or its time limit. Ages follow a clock moved by hand,
 * while the poll's limit runs in real time. Stale screens go when canli or the registration of a
 * new screen sweeps, so tests move the clock first and then make such a call.
 */
#include "ag/kayit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using namespace morvanta;

namespace {

// Builds the four members of an assignment. A null kaynak becomes JSON null, which means that the
// screen shows no source; the check is needed because a null char pointer cannot be turned into a
// JSON string.
Json atama(const char* kaynak, const char* ad = "", const char* url = "",
           const char* tur = "mjpeg") {
    return {{"kaynak", kaynak ? Json(kaynak) : Json(nullptr)},
            {"kaynak_ad", ad},
            {"url_temel", url},
            {"kaynak_tur", tur}};
}

// Used both as an assignment and as the body of a request, since the two have the same members.
const Json TV_ATAMA = atama("pc1", "Salon PC", "http://10.0.0.5:8420/stream.mjpg");

// The clock, the callback, the lock and the list are declared before kayit because its log lambda
// uses them; they must exist before it and outlive it.
class KayitTest : public ::testing::Test {
protected:
    // Returns a copy under the lock, as log lines may come from several threads.
    std::vector<std::string> satirlar() {
        std::lock_guard k(m_);
        return satirlar_;
    }
    // Registers a screen that is expected to be accepted. A refusal is reported with the id, and
    // the test goes on with an empty record.
    Ekran kaydet(const std::string& id, const std::string& ad = "TV",
                 const std::string& ip = "10.0.0.9") {
        auto e = kayit.kaydet(id, ad, ip);
        EXPECT_TRUE(e) << id;
        return e.value_or(Ekran{});
    }
    // Runs bekle on a thread and returns once it is waiting: entering the
    // poll stamps `gorulme` with the moved clock under the lock.
    std::thread bekleyen(const std::string& id, long long surum, double sure,
                         std::optional<Ekran>& sonuc) {
        // The clock must move before the thread starts. Otherwise gorulme could already equal the
        // awaited time, and the loop below would end before the poll had begun.
        saat.ilerlet(1);
        double giris = saat.duvar();
        // id, surum and sure are copied into the thread, but sonuc is a reference: the caller has
        // to keep it alive and may read it only after joining.
        std::thread t([=, this, &sonuc] { sonuc = kayit.bekle(id, surum, sure); });
        while (kayit.al(id) && kayit.al(id)->gorulme != giris) std::this_thread::yield();
        return t;
    }

    ElleSaat saat;
    std::function<void()> gunlukte;  // run from the log callback
    std::mutex m_;
    std::vector<std::string> satirlar_;
    Kayit kayit{saat, [this](const std::string& s) {
                    {
                        // The inner block frees m_ before gunlukte runs, so that callback may
                        // itself read the collected lines without locking m_ twice.
                        std::lock_guard k(m_);
                        satirlar_.push_back(s);
                    }
                    if (gunlukte) gunlukte();
                }};
};

// --- registration ---

TEST_F(KayitTest, YeniEkranBosKayitlaBaslar) {
    auto e = kayit.kaydet("tv-1", "Salon TV", "10.0.0.9");
    ASSERT_TRUE(e);
    // The start state of a screen: counter 1, no source, no request, and the stream type "mjpeg"
    // even though nothing is assigned.
    Json beklenen = {{"id", "tv-1"},      {"ad", "Salon TV"},  {"ip", "10.0.0.9"},
                     {"surum", 1},        {"kaynak", nullptr}, {"kaynak_ad", ""},
                     {"kaynak_tur", "mjpeg"}, {"url_temel", ""}, {"dis_ad", ""},
                     {"istek", nullptr},  {"gorulme", saat.duvar()}};
    EXPECT_EQ(e->json().dump(), beklenen.dump());  // members in order too
    EXPECT_EQ(satirlar(), std::vector<std::string>{"  + ekran katildi     : Salon TV (10.0.0.9)"});
}

TEST_F(KayitTest, BilinenEkranYalnizcaZorlaYeniAdAlir) {
    struct Durum {
        std::string ad;
        bool zorla;
        std::string sonra;
    };
    // Only a forced name that is not empty replaces the old one. Without force, or with an empty
    // name, "Eski" stays.
    for (const Durum& d : {Durum{"Yeni", true, "Yeni"}, Durum{"Yeni", false, "Eski"},
                           Durum{"", true, "Eski"}}) {
        // A null log callback is accepted; this registry then writes no lines.
        Kayit k(saat, nullptr);
        k.kaydet("tv", "Eski", "10.0.0.1");
        k.ata("tv", TV_ATAMA);
        saat.ilerlet(10);
        // Offers a default assignment and a new address to a screen that is already known. Address
        // and last-seen time are taken over, the default is ignored.
        auto e = k.kaydet("tv", d.ad, "10.0.0.2", atama("baska"), d.zorla);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->ad, d.sonra) << d.ad << d.zorla;
        EXPECT_EQ(e->ip, "10.0.0.2");
        EXPECT_EQ(e->gorulme, saat.duvar());
        EXPECT_EQ(e->surum, 2);            // only the assignment counted
        EXPECT_EQ(e->kaynak, "pc1");       // a default never overrides a known screen
    }
}

TEST_F(KayitTest, SaklananAtamaVarsayilaniYenerVeTuketilir) {
    auto v = kayit.kaydet("a", "A", "ip", TV_ATAMA);
    EXPECT_EQ(v->kaynak, "pc1");
    EXPECT_EQ(v->url_temel, "http://10.0.0.5:8420/stream.mjpg");
    // A source given at registration is part of the first state and does not raise the counter.
    EXPECT_EQ(v->surum, 1);

    // on_ata keeps an assignment for a screen that has not registered yet. There is one per id, so
    // the second call replaces the first, and at registration it wins over the default passed in.
    kayit.on_ata("b", atama("ilk"));
    kayit.on_ata("b", atama("telefon", "Telefon", "", "webrtc"));  // replaces
    auto b = kayit.kaydet("b", "B", "ip", TV_ATAMA);
    EXPECT_EQ(b->kaynak, "telefon");
    EXPECT_EQ(b->kaynak_tur, "webrtc");

    // One second past the limit makes both screens stale, but they stay in the registry until
    // something sweeps.
    saat.ilerlet(ESKIME + 1);
    kayit.kaydet("c", "C", "ip");  // sweeps a and b
    ASSERT_FALSE(kayit.al("b"));
    // b is new again and gets no default, so a stash that had survived its first use would show up
    // here as "telefon".
    EXPECT_EQ(kayit.kaydet("b", "B", "ip")->kaynak, std::nullopt);  // stash used up
}

TEST_F(KayitTest, AtamaAnahtarlariEksikseYaDaBozuksaVarsayilanGecer) {
    kaydet("tv");
    for (const Json& a : {Json::object(), Json(nullptr), Json("pc1"), Json::array({1, 2}),
                          Json{{"kaynak", 7}, {"kaynak_ad", false}, {"kaynak_tur", nullptr},
                               {"url_temel", Json::object()}}}) {
        // Fills the fields again before each damaged assignment, so that empty fields afterwards
        // prove they were reset and not just never set.
        kayit.ata("tv", TV_ATAMA);
        // The assignment is accepted whatever its form. Members that are missing or of the wrong
        // type fall back to no source, empty texts and "mjpeg".
        ASSERT_TRUE(kayit.ata("tv", a)) << a.dump();
        auto e = kayit.al("tv");
        EXPECT_EQ(e->kaynak, std::nullopt) << a.dump();
        EXPECT_EQ(e->kaynak_ad, "");
        EXPECT_EQ(e->url_temel, "");
        EXPECT_EQ(e->kaynak_tur, "mjpeg");
    }
}

TEST_F(KayitTest, IstemciKimligiOlmayanIdReddedilirHicbirSeyKaybolmaz) {
    kaydet("tv");
    // Empty, one character over the limit of 64, then a space, a slash, a newline, a non-ASCII
    // letter and a NUL byte. The last string is given its length, since otherwise it would end at
    // the NUL.
    for (std::string id : {std::string(), std::string(65, 'a'), std::string("a b"),
                           std::string("ekran/1"), std::string("ekran\n"), std::string("ekr\xc3\xa2n"),
                           std::string("a\0b", 3)}) {
        EXPECT_FALSE(kayit.kaydet(id, "X", "ip")) << id;
        // on_ata reports nothing for such an id, and no screen may appear because of it.
        kayit.on_ata(id, TV_ATAMA);
        EXPECT_FALSE(kayit.al(id));
    }
    EXPECT_EQ(kayit.canli().size(), 1u);
    EXPECT_EQ(satirlar().size(), 1u);  // nothing logged for them
    // The longest id allowed, and one that holds each permitted punctuation mark.
    for (std::string id : {std::string(64, 'z'), std::string("A.b:c-d_9")})
        EXPECT_TRUE(kayit.kaydet(id, "X", "ip")) << id;
}

TEST_F(KayitTest, AdlandirBosAdiVeBilinmeyenEkraniReddeder) {
    auto once = kaydet("tv");
    EXPECT_FALSE(kayit.adlandir("tv", ""));
    EXPECT_FALSE(kayit.adlandir("yok", "X"));
    EXPECT_FALSE(kayit.al("yok"));
    EXPECT_TRUE(kayit.adlandir("tv", "Mutfak"));
    EXPECT_EQ(kayit.al("tv")->ad, "Mutfak");
    // A new name leaves the counter alone, so renaming does not wake the screen's poll.
    EXPECT_EQ(kayit.al("tv")->surum, once.surum);
}

// --- limits and staleness ---

TEST_F(KayitTest, IkiYuzuncudenSonrakiYeniEkranReddedilir) {
    // Fills the registry to its limit; nothing is stale yet, so no place can be freed for the next
    // one.
    for (std::size_t i = 0; i < EN_COK_EKRAN; ++i) kaydet("e" + std::to_string(i));
    EXPECT_FALSE(kayit.kaydet("fazla", "F", "ip"));
    EXPECT_EQ(satirlar().back(), "  ! Ekran siniri doldu; yeni kayit yok");
    EXPECT_TRUE(kayit.kaydet("e7", "", "ip2"));  // known screens never refused

    // The others report again at second 30. When the clock then reaches 45.5, e0 has been silent
    // for 45.5 seconds and the rest for 15.5, so one place is freed.
    saat.ilerlet(30);
    for (std::size_t i = 1; i < EN_COK_EKRAN; ++i) kaydet("e" + std::to_string(i));
    saat.ilerlet(ESKIME - 30 + 0.5);  // only e0 is silent for more than 45 s
    auto e = kayit.kaydet("fazla", "F", "ip");
    ASSERT_TRUE(e);
    EXPECT_FALSE(kayit.al("e0"));
    EXPECT_EQ(kayit.canli().size(), EN_COK_EKRAN);
    EXPECT_EQ(satirlar().back(), "  + ekran katildi     : F (ip)");
    // The line before the last is the departure: the sweep runs before the limit is checked, which
    // is why the new screen fits.
    EXPECT_EQ(satirlar().end()[-2], "  - ekran ayrildi     : TV");
}

TEST_F(KayitTest, KirkBesSaniyedenEskiEkranAtilir) {
    kaydet("eski", "Eski");
    saat.ilerlet(ESKIME);  // exactly 45 s: still live
    EXPECT_EQ(kayit.canli().size(), 1u);
    saat.ilerlet(0.01);
    // Not swept yet: still found, and a poll or registration revives it.
    EXPECT_TRUE(kayit.al("eski"));
    // Version 0 with no waiting time returns at once and stamps the last-seen time, which is
    // enough to keep the screen through the sweep in canli.
    EXPECT_TRUE(kayit.bekle("eski", 0, 0));
    EXPECT_EQ(kayit.canli().size(), 1u);

    saat.ilerlet(ESKIME + 1);
    EXPECT_TRUE(kayit.canli().empty());
    EXPECT_EQ(satirlar().back(), "  - ekran ayrildi     : Eski");
    auto geri = kayit.kaydet("eski", "Eski", "ip");  // comes back as new
    // Nothing of the dropped record is kept, so the counter starts again at 1.
    EXPECT_EQ(geri->surum, 1);
}

TEST_F(KayitTest, CanliKayitSirasiniKorur) {
    // Neither sorted by id nor by last contact. The second registration of a below must not move
    // it to the end either.
    for (const char* id : {"c", "a", "b"}) kaydet(id);
    kayit.kaydet("a", "", "ip");
    std::vector<std::string> sira;
    for (const auto& e : kayit.canli()) sira.push_back(e.id);
    EXPECT_EQ(sira, (std::vector<std::string>{"c", "a", "b"}));
}

// --- requests and assignments ---

TEST_F(KayitTest, IstekKoyIstekSil) {
    EXPECT_FALSE(kayit.istek_koy("yok", TV_ATAMA));
    kaydet("tv");
    Json paket = TV_ATAMA;
    paket["isteyen"] = "Ayse";
    // The sender's own id must not survive: each request gets a fresh one, because istek_sil uses
    // it to tell requests apart.
    paket["id"] = "sahte";
    auto ilk = kayit.istek_koy("tv", paket);
    saat.ilerlet(1);
    auto ikinci = kayit.istek_koy("tv", paket);
    ASSERT_TRUE(ilk && ikinci);
    // Twelve characters from the URL-safe alphabet, and different for two requests with the same
    // content.
    for (const Json* i : {&*ilk, &*ikinci})
        EXPECT_TRUE(std::regex_match((*i)["id"].get<std::string>(), std::regex("[A-Za-z0-9_-]{12}")));
    EXPECT_NE((*ilk)["id"], (*ikinci)["id"]);
    EXPECT_EQ((*ikinci)["isteyen"], "Ayse");
    EXPECT_EQ((*ikinci)["zaman"], saat.duvar());

    auto e = kayit.al("tv");
    EXPECT_EQ(e->istek, ikinci);  // the latest replaces, no queue
    // Registration gives 1 and the two requests add one each. Replacing a waiting request counts
    // like placing the first.
    EXPECT_EQ(e->surum, 3);

    // The first id belongs to a request that has been replaced. Refusing it keeps a late answer to
    // the old request from removing the new one, and the counter stays at 3.
    EXPECT_FALSE(kayit.istek_sil("tv", (*ilk)["id"].get<std::string>()));
    EXPECT_FALSE(kayit.istek_sil("yok"));
    EXPECT_EQ(kayit.al("tv")->surum, 3);
    // Returns the removed request, so the caller still has its content after the slot is cleared.
    EXPECT_EQ(kayit.istek_sil("tv", (*ikinci)["id"].get<std::string>()), ikinci);
    EXPECT_EQ(kayit.al("tv")->istek, std::nullopt);
    EXPECT_EQ(kayit.al("tv")->surum, 4);
    EXPECT_FALSE(kayit.istek_sil("tv"));  // slot empty

    // A body that is not an object is still taken as a request. The counter goes from 4 to 5 here
    // and to 6 with the removal.
    kayit.istek_koy("tv", Json("nesne degil"));
    EXPECT_TRUE(kayit.istek_sil("tv"));  // without an id: any request
    EXPECT_EQ(kayit.al("tv")->surum, 6);
}

TEST_F(KayitTest, AtaIstegiVeNotuTemizlerDurdurmaKaynagiBosaltir) {
    EXPECT_FALSE(kayit.ata("yok", TV_ATAMA));
    EXPECT_FALSE(kayit.al("yok"));
    kaydet("tv");
    kayit.istek_koy("tv", TV_ATAMA);
    kayit.dis_yayin("tv", "B uzerinden X");
    ASSERT_TRUE(kayit.ata("tv", atama("tel", "Telefon", "https://t/", "webrtc")));
    auto e = kayit.al("tv");
    EXPECT_EQ(e->istek, std::nullopt);
    EXPECT_EQ(e->dis_ad, "");
    EXPECT_EQ(e->kaynak, "tel");
    EXPECT_EQ(e->kaynak_ad, "Telefon");
    EXPECT_EQ(e->url_temel, "https://t/");
    EXPECT_EQ(e->kaynak_tur, "webrtc");
    // 1 from registration, one for the request and one for the assignment. The note adds nothing,
    // and clearing the request and the note belongs to the assignment's single step.
    EXPECT_EQ(e->surum, 3);

    // An assignment without a source is how a screen is stopped. The type falls back to "mjpeg"
    // because atama passes it by default.
    ASSERT_TRUE(kayit.ata("tv", atama(nullptr)));
    e = kayit.al("tv");
    EXPECT_EQ(e->kaynak, std::nullopt);
    EXPECT_EQ(e->kaynak_tur, "mjpeg");
    EXPECT_EQ(e->surum, 4);
}

TEST_F(KayitTest, DisYayinYalnizcaDoluNotlaAtamayiBirakir) {
    EXPECT_FALSE(kayit.dis_yayin("yok", "not"));
    kaydet("tv");
    kayit.ata("tv", atama("tel", "Telefon", "https://t/", "webrtc"));

    // An empty note means no outside broadcast, so it may clear an older note but must leave the
    // assigned source alone.
    ASSERT_TRUE(kayit.dis_yayin("tv", ""));
    auto e = kayit.al("tv");
    EXPECT_EQ(e->kaynak, "tel");  // an empty note robs nothing
    EXPECT_EQ(e->dis_ad, "");

    // A note with text takes the screen away from its source: the id, name and address are
    // emptied, while the stream type keeps its old value.
    ASSERT_TRUE(kayit.dis_yayin("tv", "Ofis \xc3\xbczerinden Kamera"));
    e = kayit.al("tv");
    EXPECT_EQ(e->kaynak, std::nullopt);
    EXPECT_EQ(e->kaynak_ad, "");
    EXPECT_EQ(e->url_temel, "");
    EXPECT_EQ(e->kaynak_tur, "webrtc");
    EXPECT_EQ(e->dis_ad, "Ofis \xc3\xbczerinden Kamera");
    // Still 1 for registration plus 1 for ata; neither note raised the counter.
    EXPECT_EQ(e->surum, 2);

    kayit.dis_yayin("tv", "");
    EXPECT_EQ(kayit.al("tv")->dis_ad, "");
}

TEST_F(KayitTest, KaynakAdresiDegisinceYalnizcaOKaynagiGosterenlerGuncellenir) {
    // Screens a and d show the source at its old address, b already has the new one, and c shares
    // the old address but shows another source. Only a and d may change.
    for (const char* id : {"a", "b", "c", "d"}) kaydet(id);
    kayit.ata("a", atama("tel", "T", "http://eski/"));
    kayit.ata("b", atama("tel", "T", "http://yeni/"));
    kayit.ata("c", atama("baska", "B", "http://eski/"));
    kayit.ata("d", atama("tel", "T", "http://eski/"));

    // An empty source or an empty address changes nothing and returns 0; the return value is the
    // number of screens updated.
    EXPECT_EQ(kayit.kaynak_adresi_degisti("", "http://yeni/"), 0);
    EXPECT_EQ(kayit.kaynak_adresi_degisti("tel", ""), 0);
    EXPECT_EQ(kayit.kaynak_adresi_degisti("tel", "http://yeni/"), 2);
    EXPECT_EQ(kayit.kaynak_adresi_degisti("tel", "http://yeni/"), 0);  // unchanged now

    struct Beklenen {
        const char* id;
        const char* url;
        long long surum;
    };
    // After registration and ata the screens stand at 2. The address change lifts a and d to 3,
    // while b stays at 2, so its page is not disturbed for nothing.
    for (const Beklenen& b : {Beklenen{"a", "http://yeni/", 3}, Beklenen{"b", "http://yeni/", 2},
                              Beklenen{"c", "http://eski/", 2}, Beklenen{"d", "http://yeni/", 3}}) {
        auto e = kayit.al(b.id);
        EXPECT_EQ(e->url_temel, b.url) << b.id;
        EXPECT_EQ(e->surum, b.surum) << b.id;
    }
}

TEST_F(KayitTest, DoksanSaniyelikIstekCanlidaDuser) {
    kaydet("tv", "Salon");
    kayit.istek_koy("tv", TV_ATAMA);
    // A request of exactly ISTEK_OMRU seconds is still kept; it falls only when it is older.
    saat.ilerlet(ISTEK_OMRU);
    kayit.kaydet("tv", "", "ip");  // keep the screen itself live
    EXPECT_TRUE(kayit.canli()[0].istek);
    saat.ilerlet(0.5);
    // canli itself drops the request, so the list it returns already shows the empty slot and the
    // raised counter: 1, then 2 for the request and 3 for its removal.
    auto e = kayit.canli()[0];
    EXPECT_EQ(e.istek, std::nullopt);
    EXPECT_EQ(e.surum, 3);
    EXPECT_EQ(satirlar().back(), "  - yayin istegi dustu: Salon PC -> Salon");
}

// --- long poll ---

TEST_F(KayitTest, BekleBilinmeyenEkranaNullYeniSayfayaHemenKayitDoner) {
    EXPECT_FALSE(kayit.bekle("yok", 0, 0.05));
    kaydet("tv");
    saat.ilerlet(20);
    // Counters start at 1, so a page that sends 0 always differs and gets the record without
    // waiting.
    auto e = kayit.bekle("tv", 0, YOKLAMA_SURESI);  // would block 25 s if it waited
    ASSERT_TRUE(e);
    EXPECT_EQ(e->surum, 1);
    EXPECT_EQ(e->gorulme, saat.duvar());

    // Running out of time gives the unchanged record, not null; null is kept for a screen that is
    // not known.
    auto ayni = kayit.bekle("tv", 1, 0.05);  // nothing changes: the time runs out
    EXPECT_EQ(ayni->surum, 1);
}

// Each change that the screen must learn of ends a waiting poll at once. The
// poll is given the full 25 s; a missed wake-up would only return at the end.
TEST_F(KayitTest, DegisiklikBekleyeniHemenUyandirir) {
    struct Degisiklik {
        const char* ad;
        std::function<void(Kayit&, ElleSaat&)> yap;
    };
    // Each entry must raise the counter exactly once. The address entry works because tv shows pc1
    // at a different address, and the last one because canli finds the request expired.
    std::vector<Degisiklik> degisiklikler = {
        {"istek_koy", [](Kayit& k, ElleSaat&) { k.istek_koy("tv", TV_ATAMA); }},
        {"istek_sil", [](Kayit& k, ElleSaat&) { k.istek_sil("tv"); }},
        {"ata", [](Kayit& k, ElleSaat&) { k.ata("tv", atama(nullptr)); }},
        {"kaynak_adresi", [](Kayit& k, ElleSaat&) { k.kaynak_adresi_degisti("pc1", "http://x/"); }},
        {"istek_dustu",
         [](Kayit& k, ElleSaat&) { k.canli(); }},
    };
    for (const auto& d : degisiklikler) {
        // A fresh registry for each change, prepared with a source and a request, so that every
        // entry has something to alter.
        Kayit k(saat, nullptr);
        k.kaydet("tv", "TV", "ip");
        k.ata("tv", TV_ATAMA);
        k.istek_koy("tv", TV_ATAMA);
        long long surum = k.al("tv")->surum;
        // Sets the age of the request for the last entry. With the 1 and 40 seconds added below it
        // reaches ISTEK_OMRU + 31 and is expired, while the screen was seen only 40 seconds
        // before, within its own limit of 45, and is not swept.
        saat.ilerlet(ISTEK_OMRU - 10);  // the poll below revives the screen

        saat.ilerlet(1);
        // The moved clock gives a time that only the new poll can stamp, so the loop ends once the
        // poll has entered.
        double giris = saat.duvar();
        std::optional<Ekran> sonuc;
        std::thread t([&] { sonuc = k.bekle("tv", surum, YOKLAMA_SURESI); });
        while (k.al("tv")->gorulme != giris) std::this_thread::yield();
        saat.ilerlet(40);  // the wake-up refreshes gorulme
        auto bas = std::chrono::steady_clock::now();
        d.yap(k, saat);
        t.join();
        // Measured on the real clock. Ten seconds leaves room for a slow machine and is still well
        // under the 25 that a missed wake-up would take.
        EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(10)) << d.ad;
        ASSERT_TRUE(sonuc) << d.ad;
        EXPECT_EQ(sonuc->surum, surum + 1) << d.ad;
        EXPECT_EQ(sonuc->gorulme, saat.duvar()) << d.ad;
    }
}

// These leave the counter alone, so a poll sees its time run out.
TEST_F(KayitTest, SayaciArttirmayanlarBekleyeniDondurmez) {
    kaydet("tv");
    kaydet("baska");
    kayit.ata("tv", TV_ATAMA);
    // The first three touch the polled screen itself, but only its name, address or note. The last
    // two do raise a counter, that of another screen.
    std::vector<std::function<void()>> islemler = {
        [&] { kayit.kaydet("tv", "Yeni", "ip2", std::nullopt, true); },
        [&] { kayit.adlandir("tv", "Ad"); },
        [&] { kayit.dis_yayin("tv", "B uzerinden C"); },
        [&] { kayit.ata("baska", TV_ATAMA); },        // another screen
        [&] { kayit.istek_koy("baska", TV_ATAMA); },  // another screen
    };
    for (auto& islem : islemler) {
        long long surum = kayit.al("tv")->surum;
        std::optional<Ekran> sonuc;
        // The 0.2 seconds pass in real time; the hand-moved clock has no part in ending the poll.
        std::thread t = bekleyen("tv", surum, 0.2, sonuc);
        islem();
        t.join();
        ASSERT_TRUE(sonuc);
        // The same number means that the time ran out. An operation that raised the counter would
        // have been answered with surum + 1.
        EXPECT_EQ(sonuc->surum, surum);
    }
}

TEST_F(KayitTest, BeklerkenAtilanEkranIcinNullDoner) {
    kaydet("tv");
    // Starts out filled, so an empty value at the end can only have been written by the poll.
    std::optional<Ekran> sonuc = Ekran{};
    std::thread t = bekleyen("tv", 1, 1.0, sonuc);
    // Moved after the poll has stamped its entry; earlier, that stamp would have made the screen
    // fresh again.
    saat.ilerlet(ESKIME + 1);
    kaydet("yeni");  // sweeps tv while its poll waits
    t.join();
    EXPECT_FALSE(sonuc);
}

// Tests wait on this count instead of sleeping: a poll counts while it
// blocks, and only then.
TEST_F(KayitTest, YoklayanSayisiYalnizBeklerkenSayar) {
    kaydet("tv");
    EXPECT_EQ(kayit.yoklayan_sayisi(), 0u);
    EXPECT_FALSE(kayit.yoklayan_bekle(1, std::chrono::milliseconds(1)));  // nobody polls
    // A count of 0 already holds, so even a zero timeout succeeds.
    EXPECT_TRUE(kayit.yoklayan_bekle(0, std::chrono::milliseconds(0)));
    EXPECT_TRUE(kayit.bekle("tv", 0, YOKLAMA_SURESI));  // answered at once
    // An unknown screen returns at once despite the long limit, and like the poll before it leaves
    // no count behind.
    EXPECT_FALSE(kayit.bekle("yok", 1, YOKLAMA_SURESI));
    EXPECT_EQ(kayit.yoklayan_sayisi(), 0u);

    std::optional<Ekran> a, b;
    std::thread ta([&] { a = kayit.bekle("tv", 1, YOKLAMA_SURESI); });
    std::thread tb([&] { b = kayit.bekle("tv", 1, YOKLAMA_SURESI); });
    // Waits until both polls are blocked on the same screen, so the assignment below must wake all
    // waiters and not just one.
    EXPECT_TRUE(kayit.yoklayan_bekle(2, std::chrono::seconds(10)));
    EXPECT_EQ(kayit.yoklayan_sayisi(), 2u);
    kayit.ata("tv", TV_ATAMA);  // ends both polls (or makes a late one answer at once)
    ta.join();
    tb.join();
    EXPECT_EQ(kayit.yoklayan_sayisi(), 0u);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->surum, 2);
    EXPECT_EQ(b->surum, 2);
}

// --- copies and locking ---

TEST_F(KayitTest, VerilenlerKopyadir) {
    kaydet("tv");
    Json paket = TV_ATAMA;
    // From here on, each object handed in or out is altered by the caller: the packet, the
    // returned request, and the records from al, canli and bekle. The registry must show none of
    // it.
    auto istek = kayit.istek_koy("tv", paket);
    paket["kaynak_ad"] = "degisti";
    (*istek)["kaynak_ad"] = "degisti";

    auto e = kayit.al("tv");
    e->ad = "degisti";
    (*e->istek)["kaynak_ad"] = "degisti";
    auto liste = kayit.canli();
    liste[0].kaynak = "degisti";
    // Version 0 makes the poll return at once, giving one more copy to alter.
    auto b = kayit.bekle("tv", 0, 0);
    b->url_temel = "degisti";

    auto son = kayit.al("tv");
    EXPECT_EQ(son->ad, "TV");
    EXPECT_EQ(son->kaynak, std::nullopt);
    EXPECT_EQ(son->url_temel, "");
    EXPECT_EQ((*son->istek)["kaynak_ad"], "Salon PC");

    // The stash of on_ata must be a copy too, as it is read only later, when the screen registers.
    Json saklanan = TV_ATAMA;
    kayit.on_ata("yeni", saklanan);
    saklanan["kaynak"] = "degisti";
    EXPECT_EQ(kayit.kaydet("yeni", "Y", "ip")->kaynak, "pc1");
}

// The log is written after the lock is let go: a log writer that reads the
// registry would otherwise deadlock.
TEST_F(KayitTest, GunlukKilitDisindaYazilir) {
    std::atomic<int> okuma = 0;
    // Calls back into the registry on each log line, so a line written with its lock held would
    // hang the test.
    gunlukte = [&] {
        kayit.al("tv");
        ++okuma;
    };
    kaydet("tv");
    kayit.istek_koy("tv", TV_ATAMA);
    // Makes the request old enough to be dropped. The registration after it keeps the screen
    // itself alive, so that canli logs the lost request and not a departure.
    saat.ilerlet(ISTEK_OMRU + 1);
    kayit.kaydet("tv", "", "ip");
    kayit.canli();
    // With tv already there, EN_COK_EKRAN - 1 more fill the registry, and the next registration
    // takes the path that logs the refusal.
    for (std::size_t i = 0; i + 1 < EN_COK_EKRAN; ++i) kaydet("e" + std::to_string(i));
    kayit.kaydet("fazla", "F", "ip");
    // One registry read for each collected line shows that the callback ran, and returned, every
    // time.
    EXPECT_EQ(okuma.load(), static_cast<int>(satirlar().size()));
}

TEST_F(KayitTest, EsZamanliKullanimTutarliKalir) {
    for (int i = 0; i < 4; ++i) kaydet("e" + std::to_string(i));
    std::atomic<bool> dur = false;
    std::vector<std::thread> okuyucular;
    for (int i = 0; i < 4; ++i)
        okuyucular.emplace_back([&, i] {
            std::string id = "e" + std::to_string(i);
            long long surum = 0;
            while (!dur)
                if (auto e = kayit.bekle(id, surum, 0.05)) surum = e->surum;
        });
    std::vector<std::thread> yazicilar;
    for (int i = 0; i < 2; ++i)
        yazicilar.emplace_back([&, i] {
            for (int n = 0; n < 300; ++n) {
                // Writer 0 alternates between e0 and e1, writer 1 between e2 and e3. No screen has
                // two writers, so ata clears the writer's own request before istek_sil looks for
                // it.
                std::string id = "e" + std::to_string(2 * i + n % 2);  // own screens
                kayit.istek_koy(id, TV_ATAMA);
                kayit.ata(id, atama(n % 2 ? "pc1" : nullptr));
                kayit.istek_sil(id);
                // Runs the sweep beside the other calls. The clock stands still here, so it can
                // drop nothing and the sum below is exact.
                kayit.canli();
            }
        });
    for (auto& t : yazicilar) t.join();
    // Set only after the writers are done, so the readers poll during the whole run.
    dur = true;
    for (auto& t : okuyucular) t.join();
    long long toplam = 0;
    // Subtracting 1 takes out the number each screen got at registration, leaving only the counted
    // changes: 2 writers with 300 rounds of 2 steps make 1200.
    for (const auto& e : kayit.canli()) toplam += e.surum - 1;
    EXPECT_EQ(toplam, 2 * 300 * 2);  // istek_koy and ata; istek_sil finds nothing left
}

}  // namespace

TEST_F(KayitTest, KapatmaBekleyeniHemenBitirir) {
    // A separate registry, as kapat also affects every later poll on it.
    Kayit k(saat, nullptr);
    k.kaydet("tv", "TV", "ip");
    // launch::async guarantees a thread of its own; a deferred task would not start before get,
    // and no poll would ever be counted below.
    auto bekleyen = std::async(std::launch::async, [&] { return k.bekle("tv", 1); });
    EXPECT_TRUE(k.yoklayan_bekle(1, std::chrono::seconds(10)));
    // Closing ends the wait without a change: the poll returns the screen's current record, still
    // at counter 1.
    k.kapat();
    // Fifteen seconds is below the poll's normal limit of 25, so a poll that merely ran out of
    // time would not pass.
    ASSERT_EQ(bekleyen.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(bekleyen.get()->surum, 1);
    const auto bas = std::chrono::steady_clock::now();
    // After closing, a poll with the current number does not block either. Otherwise a page asking
    // again during shutdown would hold it up for the full time.
    EXPECT_TRUE(k.bekle("tv", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(10));
}
