// The meeting, chat and file routes over HTTP, as the meeting page, a
// screen's page, the panel and a stranger use them.
#include "isbirligi/dosyalar.h"
#include "isbirligi/sohbet.h"
#include "isbirligi/toplantilar.h"
#include "medya/sinyal.h"
#include "../web/web_ortak.h"

#include <fstream>
#include <regex>

using namespace morvanta;
using namespace morvanta::test;
namespace fs = std::filesystem;

namespace {

using Basliklar = std::vector<std::pair<std::string, std::string>>;

// Runs the whole application behind real HTTP requests. post() and get() send no session unless
// the caller passes oturum(), so a test chooses between ticket, cookie and neither; dosyalar() and
// sohbet() reach into the running application for what an answer does not show. The order of the
// members matters: ortam's setup callback reads indirme, which is built from ev.
struct IsbirligiTest : ::testing::Test {
    GeciciDizin ev;
    fs::path indirme = ev / "Downloads" / "Morvanta";
    // Points the downloads folder into the temporary one, so that a distributed file does not land
    // in the real downloads of whoever runs the tests.
    WebOrtami ortam{{}, {}, {}, [this](Parcalar& p, Json&) { p.indirme_dizini = indirme; }};

    std::optional<HamYanit> post(const std::string& hedef, const Json& govde, Basliklar b = {}) {
        return ortam.gonder(istek_metni("POST", hedef, std::move(b), json::api(govde)));
    }
    std::optional<HamYanit> get(const std::string& hedef, Basliklar b = {}) {
        return ortam.gonder(istek_metni("GET", hedef, std::move(b)));
    }
    Basliklar oturum() { return {{"Cookie", ortam.cerez()}}; }
    // Sends the body raw, not as JSON, and adds the session cookie to the caller's headers; a
    // request without a session has to be built by hand.
    std::optional<HamYanit> yukle(const std::string& govde, Basliklar b) {
        b.push_back({"Cookie", ortam.cerez()});
        return ortam.gonder(istek_metni("POST", "/api/dosya", std::move(b), govde));
    }
    isbirligi::Dosyalar& dosyalar() { return *ortam.uygulama().dosyalar(); }
    isbirligi::Sohbet& sohbet() { return *ortam.uygulama().sohbet(); }
};

// Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MiB
// instead of being reused, so resident memory grows with any allocation
// over time and says nothing about the upload path; the figure is printed
// there but not judged.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool BELLEK_OLCULUR = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a compiler that lacks __has_feature could not
// parse the call in the outer condition.
constexpr bool BELLEK_OLCULUR = false;
#else
constexpr bool BELLEK_OLCULUR = true;
#endif
#else
constexpr bool BELLEK_OLCULUR = true;
#endif

// This process's peak resident memory in KiB since the last reset.
long long tepe_bellek() {
    // The kernel reports the figure as "VmHWM:", blanks, a number and "kB". atoll starts after the
    // six characters of the label, skips the blanks and stops at the unit. -1 means that the line
    // was not found.
    std::ifstream g("/proc/self/status");
    for (std::string satir; std::getline(g, satir);)
        if (satir.rfind("VmHWM:", 0) == 0) return std::atoll(satir.c_str() + 6);
    return -1;
}
// Writing 5 makes Linux set the peak back to the present resident size. The temporary stream is
// closed at the end of the statement, so the write is done before the function returns.
void tepe_bellegi_sifirla() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The store's folder exists (an upload began there) and is empty again, within 5 s.
bool bos_kalir(const fs::path& dizin) {
    // 250 rounds of 20 ms make up the 5 s. Polling is needed because the server notices a closed
    // connection in its own time.
    for (int i = 0; i < 250; ++i) {
        // With error codes, a folder that changes during the check counts as not ready yet instead
        // of throwing.
        std::error_code ec;
        if (fs::exists(dizin, ec) && fs::is_empty(dizin, ec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The byte at `i` of a large test body: not periodic in any power of two.
char desen(std::uint64_t i) { return static_cast<char>((i * 7 + i / 251) % 253); }

}  // namespace

TEST_F(IsbirligiTest, KatilBiletleYoklaNabizAyril) {
    // Joining needs neither cookie nor ticket; it is the answer that hands out the ticket. No id
    // is sent, so the server makes one: a k and 12 hex digits.
    auto y = post("/api/toplanti/katil", {{"oda", "ders"}, {"ad", "Ayşe"}});
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->baslik("Access-Control-Allow-Origin"), "*");
    const Json j = y->json();
    EXPECT_EQ(j["tamam"], true);
    const std::string id = j["ben"]["id"], bilet = j["bilet"];
    EXPECT_TRUE(std::regex_match(id, std::regex("k[0-9a-f]{12}")));
    // Only the joiner's own entry carries the address; the list of participants read below must
    // not contain it.
    EXPECT_EQ(j["ben"]["ip"], "127.0.0.1");
    EXPECT_TRUE(j["ben"].contains("gorulme"));
    EXPECT_TRUE(guvenlik::jeton_gecerli(ortam.anahtar(), "toplanti", bilet, ortam.saat));

    // The ticket alone opens the meeting's routes; the first poll answers at once.
    y = get("/api/toplanti?oda=ders&surum=0&bilet=" + bilet);
    ASSERT_EQ(y->durum, 200);
    // The join was the room's first change. A caller at version 0 is therefore behind and gets the
    // state without waiting.
    EXPECT_EQ(y->json()["surum"], 1);
    ASSERT_EQ(y->json()["katilimcilar"].size(), 1u);
    EXPECT_EQ(y->json()["katilimcilar"][0]["ad"], "Ayşe");
    EXPECT_FALSE(y->json()["katilimcilar"][0].contains("ip"));
    EXPECT_EQ(get("/api/toplanti?oda=ders&surum=0")->durum, 401);

    EXPECT_EQ(post("/api/toplanti/nabiz?bilet=" + bilet, {{"oda", "ders"}, {"id", id}, {"durum", {{"el", true}}}})->json(),
              (Json{{"tamam", true}}));
    // The list of rooms is asked with the session, not with the meeting ticket.
    EXPECT_EQ(get("/api/toplantilar", oturum())->json(), (Json{{"odalar", Json::array({Json{{"oda", "ders"}, {"kisi", 1}}})}}));
    EXPECT_EQ(post("/api/toplanti/yonet?bilet=" + bilet, {{"oda", "ders"}, {"id", id}, {"islem", "uc"}})->json(),
              (Json{{"tamam", false}, {"mesaj", "Bilinmeyen işlem"}}));
    EXPECT_EQ(post("/api/toplanti/ayril?bilet=" + bilet, {{"oda", "ders"}, {"id", id}})->json(), (Json{{"tamam", true}}));
    // A room disappears from the list with its last participant; it does not stay with a count of
    // 0.
    EXPECT_EQ(get("/api/toplantilar", oturum())->json(), (Json{{"odalar", Json::array()}}));
}

TEST_F(IsbirligiTest, DokuzuncuKatilim409) {
    // The ids are chosen here, so p0 to p7 are eight different people and p8 is the ninth.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(post("/api/toplanti/katil", {{"oda", "o"}, {"id", "p" + std::to_string(i)}})->durum, 200);
    auto y = post("/api/toplanti/katil", {{"oda", "o"}, {"id", "p8"}});
    EXPECT_EQ(y->durum, 409);
    EXPECT_EQ(y->json(), (Json{{"tamam", false},
                               {"mesaj", "Oda dolu (en fazla 8 kişi). Daha kalabalık toplantı için ekranı yansıtın."}}));
}

TEST_F(IsbirligiTest, AyrilmaSinyalKutusunuHepBosaltirKendiKutusunuAsla) {
    auto& sinyal = ortam.uygulama().sinyal();
    sinyal.yolla("p1", Json{{"tur", "teklif"}});
    sinyal.yolla(ortam.kendi().id(), Json{{"tur", "teklif"}});
    const std::string bilet = post("/api/toplanti/katil", {{"id", "p2"}})->json()["bilet"];
    EXPECT_EQ(post("/api/toplanti/ayril?bilet=" + bilet, {{"id", "p1"}})->json(), (Json{{"tamam", false}}));
    EXPECT_EQ(post("/api/toplanti/ayril?bilet=" + bilet, {{"id", ortam.kendi().id()}})->json(), (Json{{"tamam", false}}));
    EXPECT_EQ(sinyal.bekle(ortam.kendi().id(), 0, 0).mesajlar.size(), 1u);
    EXPECT_TRUE(sinyal.bekle("p1", 0, 0).mesajlar.empty());
}

TEST_F(IsbirligiTest, ZamaniGecenKatilimcininNabziYanlis) {
    const Json j = post("/api/toplanti/katil", {{"oda", "o"}, {"id", "p1"}})->json();
    // 12.5 s without a heartbeat costs p1 the place. The late heartbeat then answers false instead
    // of putting p1 back.
    ortam.saat.ilerlet(12.5);
    get("/api/toplanti?oda=o&surum=0&bilet=" + j["bilet"].get<std::string>());
    // Here the session cookie opens the heartbeat route, which the first test entered with a
    // ticket.
    EXPECT_EQ(post("/api/toplanti/nabiz", {{"oda", "o"}, {"id", "p1"}}, oturum())->json(), (Json{{"tamam", false}}));
}

TEST_F(IsbirligiTest, SohbetYazOkuVeHatalar) {
    auto y = post("/api/sohbet", {{"metin", "   "}}, oturum());
    EXPECT_EQ(y->durum, 400);
    EXPECT_EQ(y->json(), (Json{{"tamam", false}, {"mesaj", "Mesaj boş"}}));
    // The sender is who the server knows: a session speaks as this
    // machine, whatever name and id the body claims.
    y = post("/api/sohbet", {{"metin", "  selam \n"}, {"oda", ""}, {"kim", "Öğretmen"}, {"kimlik", "k1"}}, oturum());
    ASSERT_EQ(y->durum, 200);
    const Json m = y->json()["mesaj"];
    EXPECT_EQ(m["kim"], "Sinif PC");
    EXPECT_EQ(m["metin"], "selam");
    EXPECT_EQ(m["oda"], "genel");
    EXPECT_EQ(m["kimlik"], "");
    post("/api/sohbet", {{"metin", "kafe"}, {"kim", "Garson"}, {"oda", "masa:4"}}, oturum());
    y = get("/api/sohbet?surum=0", oturum());
    ASSERT_EQ(y->json()["mesajlar"].size(), 1u);
    EXPECT_EQ(y->json()["surum"], 2);
    y = get("/api/sohbet?oda=masa%3A4&surum=x", oturum());
    ASSERT_EQ(y->json()["mesajlar"].size(), 1u);
    EXPECT_EQ(y->json()["mesajlar"][0]["kim"], "Sinif PC");
    // A screen's registration ticket reads the chat too, and writes as nobody in particular.
    const std::string kayit = guvenlik::bilet_uret(ortam.anahtar(), "kayit", ortam.saat);
    EXPECT_EQ(get("/api/sohbet?oda=masa:4&bilet=" + kayit)->durum, 200);
    y = post("/api/sohbet?bilet=" + kayit, {{"metin", "ekran"}, {"kim", "Sinif PC"}, {"oda", "masa:4"}});
    EXPECT_EQ(y->json()["mesaj"]["kim"], "Bilinmeyen");
    EXPECT_EQ(get("/api/sohbet?oda=masa:4")->durum, 401);
}

TEST_F(IsbirligiTest, DosyaYukleListeleIndir) {
    std::string icerik("ikili\0veri\r\n\r\n", 15);
    icerik += std::string("\xff\xfe\x00\x01", 4);
    auto y = yukle(icerik, {{"X-Dosya-Ad", "%C3%B6dev.pdf"}, {"X-Oda", "ders"}, {"X-Kim", "Ay%C5%9Fe"}});
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->baslik("Access-Control-Allow-Origin"), "*");
    const Json ozet = y->json()["dosya"];
    EXPECT_EQ(ozet["ad"], "ödev.pdf");
    EXPECT_EQ(ozet["boy"], icerik.size());
    EXPECT_FALSE(ozet.contains("yol"));
    const Json liste = get("/api/dosyalar?oda=ders", oturum())->json()["dosyalar"];
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0]["kim"], "Sinif PC") << "the session's name, not the header's";
    EXPECT_EQ(liste[0]["oda"], "ders");
    EXPECT_FALSE(liste[0].contains("yol"));
    EXPECT_TRUE(get("/api/dosyalar?oda=baska", oturum())->json()["dosyalar"].empty());
    // The chat of the room shows it.
    const auto mesajlar = sohbet().bekle("ders", 0, 0).mesajlar;
    ASSERT_EQ(mesajlar.size(), 1u);
    EXPECT_EQ(mesajlar[0]["tur"], "dosya");
    EXPECT_EQ(mesajlar[0]["kim"], "Sinif PC");
    EXPECT_EQ(mesajlar[0]["ek"], ozet);
    // A participant's file goes under its own name, in its own meeting's
    // room only.
    const Json ben = post("/api/toplanti/katil", {{"oda", "ders"}, {"ad", "Ayşe"}})->json();
    const std::string bilet = ben["bilet"];
    auto tanitim = [&](const char* oda) {
        return ortam.gonder(istek_metni("POST", "/api/dosya?bilet=" + bilet,
                                        {{"X-Dosya-Ad", "a.txt"}, {"X-Oda", oda}, {"X-Kim", "%C3%96%C4%9Fretmen"}}, "x"));
    };
    ASSERT_EQ(tanitim("ders")->durum, 200);
    EXPECT_EQ(sohbet().bekle("ders", 1, 0).mesajlar.at(0)["kim"], "Ayşe");
    EXPECT_EQ(tanitim("masa:4")->durum, 403);
    // And it reads the chat of its own meeting's room only.
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/sohbet?oda=ders&surum=0&bilet=" + bilet))->durum, 200);
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/api/sohbet?oda=masa:4&surum=0&bilet=" + bilet))->durum, 403);

    y = get("/api/dosya/" + ozet["id"].get<std::string>(), oturum());
    ASSERT_EQ(y->durum, 200);
    EXPECT_EQ(y->govde, icerik);
    EXPECT_EQ(y->baslik("Content-Type"), "application/octet-stream");
    EXPECT_EQ(y->baslik("Content-Disposition"), "attachment; filename*=UTF-8''%C3%B6dev.pdf");
    EXPECT_EQ(get("/api/dosya/" + ozet["id"].get<std::string>())->durum, 401);
}

TEST_F(IsbirligiTest, YabancininDosyaAdlariVeBozukYuklemeler) {
    // Path separators, "..", quotes and line breaks never leave the label.
    auto y = yukle("x", {{"X-Dosya-Ad", "..%2F..%5C%22a%0D%0Ab%22%E2%80%AE.txt"}, {"X-Kim", "%01%02%E2%80%AEMudur"}});
    ASSERT_EQ(y->durum, 200);
    const Json ozet = y->json()["dosya"];
    EXPECT_EQ(ozet["ad"], "_a__b_.txt");
    EXPECT_EQ(fs::path(dosyalar().al(ozet["id"])->yol).parent_path(), dosyalar().dizin());
    EXPECT_EQ(dosyalar().al(ozet["id"])->kim, "Sinif PC");
    EXPECT_EQ(get("/api/dosya/" + ozet["id"].get<std::string>(), oturum())->baslik("Content-Disposition"),
              "attachment; filename*=UTF-8''_a__b_.txt");

    const struct {
        std::string istek;
        int durum;
        Json cevap;
    } durumlar[] = {
        {istek_metni("POST", "/api/dosya", {{"Cookie", ortam.cerez()}}, ""), 400,
         {{"tamam", false}, {"mesaj", "Dosya boş ya da çok büyük"}}},
        {"POST /api/dosya HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() + "\r\n\r\n", 400,
         {{"tamam", false}, {"mesaj", "Dosya boş ya da çok büyük"}}},
        // Announced over the limit: answered before a byte of it is sent.
        {"POST /api/dosya HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() + "\r\nContent-Length: 209715201\r\n\r\n", 400,
         {{"tamam", false}, {"mesaj", "Dosya boş ya da çok büyük"}}},
        {istek_metni("POST", "/api/dosya", {}, "x"), 401, {{"hata", "giris gerekli"}}},
    };
    for (const auto& d : durumlar) {
        auto c = ortam.gonder(d.istek);
        ASSERT_TRUE(c) << d.istek;
        EXPECT_EQ(c->durum, d.durum) << d.istek;
        EXPECT_EQ(c->json(), d.cevap) << d.istek;
    }
    EXPECT_EQ(get("/api/dosya/yok", oturum())->json(), (Json{{"hata", "yok"}}));
    EXPECT_EQ(get("/api/dosya/../../ayarlar.json", oturum())->durum, 404);
    EXPECT_EQ(dosyalar().liste().size(), 1u);
}

// A body read piece by piece leaves the connection ready for the next request.
TEST_F(IsbirligiTest, YuklemedenSonraBaglantiAcikKalir) {
    // One client for both requests, so that they share a connection.
    HamIstemci c(ortam.port());
    auto y = c.gonder(istek_metni("POST", "/api/dosya", {{"Cookie", ortam.cerez()}, {"X-Dosya-Ad", "a.txt"}},
                                  std::string(200000, 'q')));
    ASSERT_TRUE(y);
    ASSERT_EQ(y->durum, 200);
    // In HTTP/1.1 a connection stays open unless a Connection header says close.
    EXPECT_FALSE(y->baslik("Connection"));
    // Answered correctly only if the server has read all 200000 body bytes; any left over would be
    // taken for the start of this request.
    y = c.gonder(istek_metni("GET", "/api/dosyalar", {{"Cookie", ortam.cerez()}}));
    ASSERT_TRUE(y);
    ASSERT_EQ(y->json()["dosyalar"].size(), 1u);
    EXPECT_EQ(y->json()["dosyalar"][0]["boy"], 200000);
}

// A file sent chunked (no length known beforehand) streams to the store
// whole, with a meeting ticket that anybody can get; without one it is
// refused before a byte of it is read.
TEST_F(IsbirligiTest, ParcaliYuklemeTamKaydedilir) {
    const std::string bilet = post("/api/toplanti/katil", {{"oda", "ders"}, {"ad", "Ayşe"}})->json()["bilet"];
    std::string icerik("ikili\0\r\n0\r\n\r\n", 11);
    icerik += std::string(150000, 'p');
    HamIstemci c(ortam.port());
    auto y = c.gonder(parcali_istek_metni("POST", "/api/dosya?bilet=" + bilet, {{"X-Dosya-Ad", "odev.txt"}, {"X-Oda", "ders"}},
                                          {icerik.substr(0, 11), icerik.substr(11, 70000), icerik.substr(70011)},
                                          "X-Son: 1\r\n"));
    ASSERT_TRUE(y);
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["dosya"]["boy"], icerik.size());
    const std::string id = y->json()["dosya"]["id"];
    EXPECT_EQ(c.gonder(istek_metni("GET", "/api/dosya/" + id, oturum()))->govde, icerik);

    HamIstemci yabanci(ortam.port());
    yabanci.yaz("POST /api/dosya HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    y = yabanci.oku();
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(dosyalar().liste().size(), 1u);
}

TEST_F(IsbirligiTest, YarimKalanYuklemeDepoyaGirmez) {
    {
        HamIstemci c(ortam.port());
        // Announces 100000 bytes and sends half of them; the end of the block then destroys the
        // client and closes the connection.
        c.yaz("POST /api/dosya HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() + "\r\nContent-Length: 100000\r\n\r\n" +
              std::string(50000, 'y'));
    }
    // The server notices the close, drops the half and answers nobody.
    EXPECT_TRUE(bos_kalir(dosyalar().dizin()));
    // Looked at only after the wait above, since the server drops the upload on its own thread of
    // events, not in answer to a call here.
    EXPECT_TRUE(dosyalar().liste().empty());
    EXPECT_TRUE(sohbet().bekle("genel", 0, 0).mesajlar.empty());
}

TEST_F(IsbirligiTest, DagitilanDosyaIndirilenlereKopyalanirDuyurulur) {
    auto y = yukle("not", {{"X-Dosya-Ad", "not.txt"}, {"X-Dagit", "1"}, {"X-Kim", "Yonetim"}});
    ASSERT_EQ(y->durum, 200) << y->govde;
    // With X-Dagit the summary gains yol, which holds the bare file name and not the full path.
    EXPECT_EQ(y->json()["dosya"]["yol"], "not.txt");
    EXPECT_EQ(dosya_oku(indirme / "not.txt"), "not");
    const auto g = ortam.gunluk();
    EXPECT_NE(std::find(g.begin(), g.end(),
                        "  * Duyuru            : Dosya geldi -- not.txt — İndirilenler/Morvanta klasörüne kaydedildi"),
              g.end());
    // The second file of the same name leaves the first one alone and reports the name it really
    // got.
    EXPECT_EQ(yukle("not2", {{"X-Dosya-Ad", "not.txt"}, {"X-Dagit", "1"}})->json()["dosya"]["yol"], "not (2).txt");
    EXPECT_EQ(sohbet().bekle("genel", 0, 0).mesajlar.size(), 2u);
}

// A copy into this PC's downloads folder (X-Dagit) is for the PIN session
// and for a paired machine's signature over the whole file. Tickets that
// anybody in the room can get, and every signature that does not bind this
// very file now, write nothing at all: not the copy, not the store, not the
// chat; so the teacher's own hand-out later keeps its plain name.
TEST_F(IsbirligiTest, DagitimYalnizcaOturumVeEsMakineden) {
    const std::string govde = "ödevin metni";
    const std::string toplanti = post("/api/toplanti/katil", {{"oda", "ders"}})->json()["bilet"];
    const std::string kayit = guvenlik::bilet_uret(WebOrtami::ES_GIZLISI, "kayit", ortam.saat);
    const std::string hedef = "/api/dosya?bilet=" + kayit;
    const std::string ben = ortam.kendi().id();
    auto imza = [&](const std::string& anahtar, const std::string& yol, const std::string& icerik, double once = 0,
                    const std::string& alici = {}) {
        ElleSaat o(ortam.saat.duvar() - once);
        return guvenlik::istek_imzala(anahtar, {"POST", yol, alici.empty() ? ben : alici}, icerik, o);
    };
    const Basliklar dagit{{"X-Dosya-Ad", "odev.pdf"}, {"X-Dagit", "1"}, {"X-Oda", "ders"}};
    auto ile = [&](std::vector<std::pair<std::string, std::string>> ek) {
        Basliklar b = dagit;
        b.insert(b.end(), ek.begin(), ek.end());
        return b;
    };
    const Json yetki_yok{{"hata", "yetki yok"}}, imza_gecersiz{{"hata", "imza gecersiz"}},
        surum_eski{{"hata", "imza surumu eski"}};
    const struct {
        const char* ne;
        std::string bilet;
        Basliklar basliklar;
        Json cevap;
    } reddedilen[] = {
        {"toplanti bileti", toplanti, dagit, yetki_yok},
        {"ekran bileti", kayit, dagit, yetki_yok},
        {"bozuk imza", kayit, ile({{"X-Ekran-Imza", "s=2,t=1,v=0"}}), imza_gecersiz},
        {"eski bicim imza", kayit, ile({{"X-Ekran-Imza", "t=1,v=0"}}), surum_eski},
        {"baska bir dosyanin imzasi", kayit, ile({{"X-Ekran-Imza", imza(WebOrtami::ES_GIZLISI, hedef, "baska")}}),
         imza_gecersiz},
        {"baska bir yolun imzasi", kayit, ile({{"X-Ekran-Imza", imza(WebOrtami::ES_GIZLISI, "/api/sohbet", govde)}}),
         imza_gecersiz},
        {"sorgusuz hedefin imzasi", kayit, ile({{"X-Ekran-Imza", imza(WebOrtami::ES_GIZLISI, "/api/dosya", govde)}}),
         imza_gecersiz},
        {"baska makinenin imzasi", kayit,
         ile({{"X-Ekran-Imza", imza(WebOrtami::ES_GIZLISI, hedef, govde, 0, "baska-pc")}}), imza_gecersiz},
        {"yabanci anahtar", kayit, ile({{"X-Ekran-Imza", imza("ABCD-EFGH-JKLM-NPQS", hedef, govde)}}),
         imza_gecersiz},
        {"eski imza", kayit, ile({{"X-Ekran-Imza", imza(WebOrtami::ES_GIZLISI, hedef, govde, 61)}}),
         imza_gecersiz},
    };
    for (const auto& r : reddedilen) {
        auto y = ortam.gonder(istek_metni("POST", "/api/dosya?bilet=" + r.bilet, r.basliklar, govde));
        ASSERT_TRUE(y) << r.ne;
        EXPECT_EQ(y->durum, 401) << r.ne;
        EXPECT_EQ(y->json(), r.cevap) << r.ne;
    }
    // In open mode anybody passes for a session, but not for this.
    ortam.ayarlar().guvenlik("acik");
    EXPECT_EQ(ortam.gonder(istek_metni("POST", "/api/dosya", dagit, govde))->json(), yetki_yok);
    ortam.ayarlar().guvenlik("pin");
    EXPECT_FALSE(fs::exists(indirme / "odev.pdf"));
    EXPECT_TRUE(dosyalar().liste().empty());
    EXPECT_TRUE(sohbet().bekle("ders", 0, 0).mesajlar.empty());
    const auto g = ortam.gunluk();
    EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& l) { return l.find("Dosya geldi") != l.npos; }), 0);

    // Without X-Dagit the meeting ticket uploads as before: stored, not copied.
    auto y = ortam.gonder(
        istek_metni("POST", "/api/dosya?bilet=" + toplanti, {{"X-Dosya-Ad", "odev.pdf"}, {"X-Oda", "ders"}}, govde));
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_FALSE(y->json()["dosya"].contains("yol"));
    EXPECT_FALSE(fs::exists(indirme / "odev.pdf"));

    // A paired machine's push, signed over the file, is copied under its own name.
    const Basliklar imzali = ile({{"X-Ekran-Imza", imza(WebOrtami::ES_GIZLISI, hedef, govde)}});
    const std::string istek = istek_metni("POST", hedef, imzali, govde);
    y = ortam.gonder(istek);
    ASSERT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(y->json()["dosya"]["yol"], "odev.pdf");
    EXPECT_EQ(dosya_oku(indirme / "odev.pdf"), govde);
    EXPECT_EQ(sohbet().bekle("ders", 0, 0).mesajlar.size(), 2u);  // the participant's upload and the push
    // The same request again, within the signature's minute, is not a new hand-out.
    y = ortam.gonder(istek);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->json(), imza_gecersiz);
    EXPECT_FALSE(fs::exists(indirme / "odev (2).pdf"));
    EXPECT_EQ(dosyalar().liste().size(), 2u);
}

// The signature is judged against the time the upload began: a large file
// on a slow network may take longer than the signature's minute to arrive.
TEST_F(IsbirligiTest, YavasGelenImzaliDagitimGecerli) {
    const std::string govde(300000, 'v');
    const std::string kayit = guvenlik::bilet_uret(WebOrtami::ES_GIZLISI, "kayit", ortam.saat);
    const std::string hedef = "/api/dosya?bilet=" + kayit;
    const std::string istek = istek_metni(
        "POST", hedef,
        {{"X-Dosya-Ad", "buyuk.bin"},
         {"X-Dagit", "1"},
         {"X-Ekran-Imza",
          guvenlik::istek_imzala(WebOrtami::ES_GIZLISI, {"POST", hedef, ortam.kendi().id()}, govde, ortam.saat)}},
        govde);
    HamIstemci c(ortam.port());
    const std::size_t yarisi = istek.size() - govde.size() / 2;
    ASSERT_TRUE(c.yaz(std::string_view(istek).substr(0, yarisi)));
    // The half is on its way to disk: the headers have been read.
    bool yaziliyor = false;
    for (int i = 0; i < 250 && !yaziliyor; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dosyalar().dizin(), ec))
            yaziliyor = yaziliyor || e.path().extension() == ".yarim";
        if (!yaziliyor) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(yaziliyor);
    ortam.saat.ilerlet(300);
    ASSERT_TRUE(c.yaz(std::string_view(istek).substr(yarisi)));
    auto y = c.oku();
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200) << y->govde;
    EXPECT_EQ(fs::file_size(indirme / "buyuk.bin"), govde.size());
}

// A burst of long messages: every chat answer stays one bounded page, and
// a reader walks forward through the rest without losing any.
TEST_F(IsbirligiTest, SohbetCevaplariKucukKalir) {
    std::string emoji;
    for (int i = 0; i < 2000; ++i) emoji += "\U0001F600";
    for (int i = 0; i < 300; ++i) sohbet().ekle("x", emoji, "ders");
    const long long son = sohbet().bekle("ders", 0, 0).surum;
    const std::string bilet = post("/api/toplanti/katil", {{"oda", "ders"}})->json()["bilet"];
    auto y = get("/api/sohbet?oda=ders&surum=0&bilet=" + bilet);
    ASSERT_EQ(y->durum, 200);
    EXPECT_LT(y->govde.size(), isbirligi::Sohbet::SAYFA_BAYT + 30000);
    Json j = y->json();
    EXPECT_EQ(j["surum"], son);
    EXPECT_EQ(j["daha"], false);
    EXPECT_EQ(j["mesajlar"].back()["surum"], son);

    // From an older counter: the oldest kept first, then on without a gap.
    long long surum = 1, onceki = 0;
    int sayfa = 0;
    for (; sayfa < 200; ++sayfa) {
        y = get("/api/sohbet?oda=ders&surum=" + std::to_string(surum) + "&bilet=" + bilet);
        ASSERT_EQ(y->durum, 200);
        EXPECT_LT(y->govde.size(), isbirligi::Sohbet::SAYFA_BAYT + 30000);
        j = y->json();
        for (const auto& m : j["mesajlar"]) {
            if (onceki) {
                EXPECT_EQ(m["surum"].get<long long>(), onceki + 1);
            }
            onceki = m["surum"];
        }
        surum = j["surum"];
        if (!j["daha"].get<bool>()) break;
    }
    EXPECT_GT(sayfa, 10);
    EXPECT_EQ(surum, son);
    EXPECT_EQ(onceki, son);
}

TEST_F(IsbirligiTest, KopyaBasarisizsa500VeSohbetteMesajYok) {
    // A plain file where the downloads folder should be makes the copy fail; the upload itself
    // still works.
    dosya_yaz(indirme, "klasor yerine dosya");
    auto y = yukle("not", {{"X-Dosya-Ad", "not.txt"}, {"X-Dagit", "evet"}});
    EXPECT_EQ(y->durum, 500);
    EXPECT_EQ(y->json()["tamam"], false);
    EXPECT_TRUE(y->json()["mesaj"].get<std::string>().starts_with("Dosya kaydedilemedi (")) << y->govde;
    // The file stays in the store although the answer is 500. The chat stays empty, so a room is
    // not told of a file whose distribution failed.
    EXPECT_EQ(dosyalar().liste().size(), 1u);
    EXPECT_TRUE(sohbet().bekle("genel", 0, 0).mesajlar.empty());
}

TEST_F(IsbirligiTest, SilinenDosya404) {
    const Json ozet = yukle("x", {{"X-Dosya-Ad", "a"}})->json()["dosya"];
    // Removed directly in the store, so the request below meets an id that was valid a moment ago;
    // it gets the same answer as one that never existed.
    dosyalar().sil(ozet["id"]);
    auto y = get("/api/dosya/" + ozet["id"].get<std::string>(), oturum());
    EXPECT_EQ(y->durum, 404);
    EXPECT_EQ(y->json(), (Json{{"hata", "yok"}}));
}

// 200 MiB exactly is taken, streamed to disk with memory that does not grow
// with it, and comes back byte for byte.
TEST_F(IsbirligiTest, IkiYuzMiBDosyaSabitBellekleGelirAyniIner) {
    constexpr std::uint64_t BOY = isbirligi::Dosyalar::EN_BUYUK_DOSYA;
    tepe_bellegi_sifirla();
    const long long once = tepe_bellek();
    HamIstemci c(ortam.port());
    ASSERT_TRUE(c.yaz("POST /api/dosya HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() +
                      "\r\nX-Dosya-Ad: buyuk.bin\r\nContent-Length: " + std::to_string(BOY) + "\r\n\r\n"));
    std::string parca(1 << 20, 0);
    for (std::uint64_t i = 0; i < BOY; i += parca.size()) {
        for (std::size_t k = 0; k < parca.size(); ++k) parca[k] = desen(i + k);
        ASSERT_TRUE(c.yaz(parca));
    }
    auto y = c.oku(60000);
    ASSERT_TRUE(y);
    ASSERT_EQ(y->durum, 200) << y->govde;
    const long long artis = tepe_bellek() - once;
    std::printf("200 MiB yukleme: tepe bellek artisi %lld KiB\n", artis);
    // The piecewise path holds a few MiB; a body kept whole would be 200.
    if (BELLEK_OLCULUR) {
        EXPECT_LT(artis, 64 * 1024) << "the upload must not be held in memory";
    }
    const std::string id = y->json()["dosya"]["id"];
    EXPECT_EQ(fs::file_size(dosyalar().al(id)->yol), BOY);

    // The download, read and checked piece by piece.
    HamIstemci d(ortam.port());
    ASSERT_TRUE(d.yaz(istek_metni("GET", "/api/dosya/" + id, {{"Cookie", ortam.cerez()}})));
    std::string tampon;
    std::uint64_t alinan = 0;
    bool basliklar_bitti = false, ayni = true;
    char t[65536];
    while (alinan < BOY) {
        pollfd p{d.fd(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        const ssize_t n = ::recv(d.fd(), t, sizeof t, 0);
        ASSERT_GT(n, 0);
        std::string_view v(t, static_cast<std::size_t>(n));
        if (!basliklar_bitti) {
            tampon.append(v);
            const auto son = tampon.find("\r\n\r\n");
            if (son == std::string::npos) continue;
            ASSERT_TRUE(tampon.starts_with("HTTP/1.1 200"));
            EXPECT_NE(tampon.find("Content-Length: " + std::to_string(BOY) + "\r\n"), std::string::npos);
            basliklar_bitti = true;
            v = std::string_view(tampon).substr(son + 4);
        }
        for (char ch : v) ayni = ayni && ch == desen(alinan++);
    }
    EXPECT_EQ(alinan, BOY);
    EXPECT_TRUE(ayni);
}

// Chunked, with no length announced: refused as soon as it passes the limit.
TEST_F(IsbirligiTest, ParcaliYuklemeSiniriAsincaReddedilir) {
    tepe_bellegi_sifirla();
    const long long once = tepe_bellek();
    HamIstemci c(ortam.port());
    ASSERT_TRUE(c.yaz("POST /api/dosya HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() +
                      "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // Sent without ever blocking, so that the answer is read as soon as it comes.
    const std::string parca = "100000\r\n" + std::string(1 << 20, 'z') + "\r\n";
    std::uint64_t gonderilen = 0;
    std::size_t yer = 0;
    while (gonderilen < 260ull * parca.size()) {
        pollfd p{c.fd(), POLLIN | POLLOUT, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) break;
        const ssize_t n = ::send(c.fd(), parca.data() + yer, parca.size() - yer, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) continue;
        gonderilen += static_cast<std::uint64_t>(n);
        yer = (yer + static_cast<std::size_t>(n)) % parca.size();
    }
    auto y = c.oku(10000);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 400);
    EXPECT_EQ(y->json()["tamam"], false);
    EXPECT_NE(y->json()["mesaj"].get<std::string>().find("büyük"), std::string::npos) << y->govde;
    EXPECT_LE(gonderilen, 230ull << 20) << "refused once past 200 MiB, not at the end";
    if (BELLEK_OLCULUR) {
        EXPECT_LT(tepe_bellek() - once, 64 * 1024);
    }
    EXPECT_TRUE(dosyalar().liste().empty());
    EXPECT_TRUE(bos_kalir(dosyalar().dizin()));
}

TEST_F(IsbirligiTest, ToplantiSayfasiVeDavetAdresi) {
    auto y = ortam.gonder("GET /toplanti HTTP/1.1\r\nHost: sinif.local:8420\r\n\r\n");
    ASSERT_EQ(y->durum, 200);
    // The host name comes from the Host header but the port from the real listener, so the 8420
    // sent here must not appear in the invite.
    EXPECT_NE(y->govde.find("\"davetAdresi\": \"http://sinif.local:" + std::to_string(ortam.port()) + "/toplanti\""),
              std::string::npos);
    // Stays empty without a TLS listener, while konak repeats the Host header unchanged, port
    // included.
    EXPECT_NE(y->govde.find("\"guvenliAdres\": \"\""), std::string::npos);
    EXPECT_NE(y->govde.find("\"konak\": \"sinif.local:8420\""), std::string::npos);
    // Without a host the first local address stands in.
    y = ortam.gonder("GET /toplanti HTTP/1.1\r\nHost: :8420\r\n\r\n");
    EXPECT_NE(y->govde.find("\"davetAdresi\": \"http://192.168.1.5:"), std::string::npos);
}

// With the TLS listener the invite is its address, also on a page opened over HTTP.
TEST(IsbirligiHttps, DavetAdresiGuvenliDinleyiciyiGosterir) {
    // The callback turns https on while the environment is still being built; set afterwards, it
    // would come too late for the listener whose port is read next.
    WebOrtami ortam{{}, {}, {}, [&ortam](Parcalar&, Json&) { ortam.ayarlar().https(true); }};
    const int guvenli = ortam.uygulama().guvenli_port();
    ASSERT_NE(guvenli, 0);
    auto y = ortam.gonder("GET /toplanti HTTP/1.1\r\nHost: sinif.local:8420\r\n\r\n");
    const std::string adres = "https://sinif.local:" + std::to_string(guvenli) + "/toplanti";
    // The page is fetched over plain HTTP, yet both fields hold the same https address with the
    // TLS listener's port.
    EXPECT_NE(y->govde.find("\"davetAdresi\": \"" + adres + "\""), std::string::npos);
    EXPECT_NE(y->govde.find("\"guvenliAdres\": \"" + adres + "\""), std::string::npos);
}
