#include "istasyon/denetim.h"
#include "istasyon/isletme.h"
#include "istasyon/sahte_kilit.h"
#include "web/web_ortak.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace morvanta {
namespace {

using test::istek_metni;
using test::SahteKilit;
using test::WebOrtami;
using web::Basliklar;

// Parts of a station under test: a fake lock and power actions that run
// harmless programs.
WebOrtami::Ayar istasyon_parcalari() {
    return [](Parcalar& p, Json&) {
        p.kilit_acici = [] { return std::make_unique<SahteKilit>(); };
        // The three programs give three different outcomes: `true` exits with 0, `false` exits
        // with 1, and the last path names a program that does not exist, so it cannot be started
        // at all.
        p.guc_komutlari = std::map<std::string, std::vector<std::string>>{
            {"kapat", {"true"}}, {"iptal", {"false"}}, {"yeniden", {"/yok/boyle/bir/program"}}};
    };
}

// The cast is valid only for an environment built with istasyon_parcalari(), whose kilit_acici
// makes a SahteKilit. With another lock screen behind the pointer it would be undefined behaviour.
SahteKilit& kilidi(WebOrtami& o) { return static_cast<SahteKilit&>(*o.uygulama().kilit_ekrani()); }

// Holds a reference, so the environment must outlive it. A wrong status is reported but the body
// is still returned, while a missing reply gives a null Json. The helpers use EXPECT because
// ASSERT needs a function returning void.
struct Istemci {
    WebOrtami& o;
    Json post(const std::string& yol, const Json& govde, int beklenen = 200) {
        auto y = o.gonder(istek_metni("POST", yol, {{"Cookie", o.cerez()}, {"Content-Type", "application/json"}},
                                      json::api(govde)));
        EXPECT_TRUE(y) << yol;
        if (!y) return nullptr;
        EXPECT_EQ(y->durum, beklenen) << yol << " " << y->govde;
        return y->json();
    }
    Json get(const std::string& yol, int beklenen = 200) {
        auto y = o.gonder(istek_metni("GET", yol, {{"Cookie", o.cerez()}}));
        EXPECT_TRUE(y) << yol;
        if (!y) return nullptr;
        EXPECT_EQ(y->durum, beklenen) << yol << " " << y->govde;
        return y->json();
    }
};

TEST(IstasyonYollari, OturumKilitMesajGucBuMakinede) {
    WebOrtami o({}, {}, {}, istasyon_parcalari());
    Istemci c{o};
    // Without a session cookie or a machine signature: refused.
    auto y = o.gonder(istek_metni("POST", "/api/oturum/basla", {}, R"({"dakika": 30})"));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 401);

    Json d = c.get("/api/isletme");
    EXPECT_EQ(d["acik"], true);
    EXPECT_EQ(d["makine"], "Sinif PC");
    EXPECT_EQ(d["ayarlar"].size(), 8u);

    // A refused session request still answers with status 200; the refusal is in `tamam` and
    // `mesaj`. Routes that answer 400 have that status passed to post() explicitly.
    Json r = c.post("/api/oturum/basla", {{"dakika", "abc"}});
    EXPECT_EQ(r["tamam"], false);
    EXPECT_EQ(r["mesaj"], "Süre sayı olmalı");
    // The name arrives as a number and is kept as text. `kalan` is in seconds, so 60 minutes give
    // 3600.
    r = c.post("/api/oturum/basla", {{"dakika", 60}, {"ad", 42}});
    EXPECT_EQ(r["tamam"], true);
    EXPECT_EQ(r["durum"]["oturum"]["ad"], "42");
    EXPECT_EQ(r["durum"]["oturum"]["kalan"], 3600);
    EXPECT_EQ(o.ayarlar().isletme()["acik_oturum"]["ad"], "42");  // in the settings file at once
    // 1e308 is a finite number of minutes, but turned into seconds it would exceed the range of a
    // double. The extension is refused and the remaining time stays as it was.
    r = c.post("/api/oturum/uzat", {{"dakika", 1e308}});
    EXPECT_EQ(r["tamam"], false);
    EXPECT_EQ(r["durum"]["oturum"]["kalan"], 3600);

    // The title is taken as given, while an empty message is replaced by the default text.
    r = c.post("/api/kilit", {{"acik", true}, {"baslik", "Dikkat"}, {"mesaj", ""}});
    EXPECT_EQ(r["tamam"], true);
    EXPECT_EQ(r["durum"]["kilitli"], true);
    EXPECT_EQ(kilidi(o).baslik, "Dikkat");
    EXPECT_EQ(kilidi(o).mesaj, "Kullanmak için görevliye başvurun.");
    // From here on goster() returns false. The station was locked a moment ago, yet after the
    // failed attempt it must report itself unlocked.
    kilidi(o).basarisiz = true;
    r = c.post("/api/kilit", {{"acik", true}});
    EXPECT_EQ(r["tamam"], false);
    EXPECT_EQ(r["mesaj"], "Kilit ekranı açılamadı");
    EXPECT_EQ(r["durum"]["kilitli"], false);
    // A body without `acik` means unlock. Unlocking a station that is not locked counts as
    // success.
    r = c.post("/api/kilit", Json::object());
    EXPECT_EQ(r["tamam"], true);

    // Ending the session also removes it from the settings, so that a restart would not bring it
    // back. The second call finds no session and returns an empty object as its summary, not null.
    r = c.post("/api/oturum/bitir", Json::object());
    EXPECT_EQ(r["tamam"], true);
    EXPECT_EQ(r["ozet"]["sebep"], "gorevli");
    EXPECT_TRUE(r["durum"]["oturum"].is_null());
    EXPECT_FALSE(o.ayarlar().isletme().contains("acik_oturum"));
    r = c.post("/api/oturum/bitir", Json::object());
    EXPECT_EQ(r["tamam"], false);
    EXPECT_EQ(r["ozet"], Json::object());

    // A message of nothing but spaces counts as empty.
    r = c.post("/api/mesaj", {{"metin", "   "}}, 400);
    EXPECT_EQ(r["mesaj"], "Mesaj boş");
    EXPECT_EQ(c.post("/api/mesaj", {{"metin", "Ders bitti"}})["tamam"], true);

    EXPECT_EQ(c.post("/api/guc", {{"islem", "kapat"}}), (Json{{"tamam", true}, {"mesaj", ""}}));
    EXPECT_EQ(c.post("/api/guc", {{"islem", "iptal"}})["mesaj"], "İşlem yapılamadı (false cikis kodu 1)");
    EXPECT_EQ(c.post("/api/guc", {{"islem", "yeniden"}})["tamam"], false);
    EXPECT_EQ(c.post("/api/guc", {{"islem", "rm -rf /"}})["mesaj"], "Bilinmeyen işlem");

    // The five records are the session start, the first lock, the session end, the message and the
    // shutdown. The newest comes first, and since that is `kapat`, the three power requests after
    // it left no record.
    const Json olaylar = c.get("/api/denetim?adet=5000")["olaylar"];
    ASSERT_EQ(olaylar.size(), 5u);  // the failed lock and the needless unlock wrote nothing
    EXPECT_EQ(olaylar[0]["tur"], "guc");
    EXPECT_EQ(olaylar[0]["islem"], "kapat");
    // A count of 0 still yields one record, and a count that is not a number falls back to a
    // default. `tur` takes several kinds separated by commas.
    EXPECT_EQ(c.get("/api/denetim?adet=0")["olaylar"].size(), 1u);
    EXPECT_EQ(c.get("/api/denetim?adet=abc&tur=oturum_basladi,oturum_bitti")["olaylar"].size(), 2u);
}

TEST(IstasyonYollari, AyarBozukDegeriReddederDosyayaYalnizSekizAyarYazar) {
    WebOrtami o({}, {}, {}, istasyon_parcalari());
    Istemci c{o};
    // One bad value rejects the request, and the settings section stays empty.
    Json r = c.post("/api/isletme/ayar", {{"tarife", "abc"}}, 400);
    EXPECT_EQ(r["mesaj"], "Geçersiz ayar: tarife");
    EXPECT_EQ(o.ayarlar().isletme(), Json::object());
    // Two known settings are posted and eight are stored, so the section is written whole. The
    // unknown key is dropped without failing the request.
    r = c.post("/api/isletme/ayar", {{"kip", "kafe"}, {"tarife", 40}, {"yabanci", "x"}});
    EXPECT_EQ(r["tamam"], true);
    const Json bolum = o.ayarlar().isletme();
    EXPECT_EQ(bolum.size(), 8u);
    EXPECT_EQ(bolum["kip"], "kafe");
    EXPECT_FALSE(bolum.contains("yabanci"));
}

TEST(IstasyonYollari, RaporBugununOturumlariniToplar) {
    WebOrtami o({}, {}, {}, istasyon_parcalari());
    Istemci c{o};
    // The records go straight into the audit log, which shows that the report is computed from the
    // log and not from live sessions.
    auto& d = *o.uygulama().denetim();
    d.ekle("oturum_bitti", Json{{"makine", "PC 1"}, {"dakika", 30.0}, {"ucret", 15.0}, {"sebep", "gorevli"}});
    d.ekle("oturum_bitti", Json{{"makine", "PC 2"}, {"ad", "Ali"}, {"dakika", 45.5}, {"ucret", 22.75}, {"sebep", "sure_doldu"}});
    d.ekle("oturum_bitti", Json{{"dakika", 1.0}});
    d.ekle("kilit", Json{{"sebep", "gorevli"}});
    const Json r = c.get("/api/rapor");
    EXPECT_EQ(r["acik"], true);
    // The lock record is not a session, so three remain: 30 + 45.5 + 1 = 76.5 minutes. The third
    // has no fee and adds nothing to 15 + 22.75 = 37.75.
    EXPECT_EQ(r["oturum"], 3);
    EXPECT_DOUBLE_EQ(r["dakika"].get<double>(), 76.5);
    EXPECT_DOUBLE_EQ(r["ucret"].get<double>(), 37.75);
    EXPECT_EQ(r["para"], "TL");
    EXPECT_EQ(r["makineler"]["PC 2"]["ucret"], 22.75);
    // A record without a machine is grouped under "-". The session list runs newest first, so
    // index 0 is that sparse record, with an empty reason, and index 1 is Ali's.
    EXPECT_EQ(r["makineler"]["-"]["oturum"], 1);
    ASSERT_EQ(r["gunler"].size(), 1u);
    EXPECT_EQ(r["oturumlar"][1]["ad"], "Ali");
    EXPECT_EQ(r["oturumlar"][0]["sebep"], "");
    // A period that ended before the sessions: nothing.
    EXPECT_EQ(c.get("/api/rapor?bas=0&bit=1000")["oturum"], 0);
}

// Strangers with meeting tickets upload file after file, faster than the
// open book takes them and long enough to turn it over many times: the
// day's sessions, the staff's commands and the file of an older version
// (every kind in one book) are all still there, the audit route shows both
// kinds in time order, and the log says, once a minute, how many events
// were dropped. Without a ticket an upload gets nothing and records nothing.
TEST(IstasyonYollari, AcikYuklemeSeliGununRaporunuSilmez) {
    WebOrtami o({}, {}, {}, [](Parcalar& p, Json& y) {
        istasyon_parcalari()(p, y);
        p.denetim_boylari = std::pair<std::uintmax_t, std::uintmax_t>{2048, 2048};
    });
    Istemci c{o};
    Denetim& d = *o.uygulama().denetim();
    test::dosya_yaz(d.yol(), json::satir(Json{{"z", o.saat.duvar() - 60}, {"tur", "oturum_bitti"}, {"makine", "Eski"},
                                               {"dakika", 20.0}, {"ucret", 10.0}}) +
                                 "\n" + json::satir(Json{{"z", o.saat.duvar() - 50}, {"tur", "dosya"}, {"ad", "eski.txt"}}) +
                                 "\n");
    ASSERT_EQ(c.post("/api/oturum/basla", {{"dakika", 30}, {"ad", "Ali"}})["tamam"], true);
    o.saat.ilerlet(600);
    ASSERT_EQ(c.post("/api/oturum/bitir", Json::object())["tamam"], true);
    ASSERT_EQ(c.post("/api/kilit", {{"acik", true}})["tamam"], true);

    auto y = o.gonder(istek_metni("POST", "/api/toplanti/katil", {}, R"({"oda": "ders", "ad": "Sel"})"));
    ASSERT_TRUE(y);
    const std::string bilet = y->json()["bilet"];
    const std::string kimlik = y->json()["ben"]["id"];
    int sira = 0;
    const auto yukle = [&](const std::string& hedef) {
        const std::string ad = "sel" + std::to_string(++sira) + ".txt";
        auto y = o.gonder(istek_metni("POST", hedef, {{"X-Dosya-Ad", ad}, {"X-Oda", "ders"}}, "sel"));
        return y ? y->durum : 0;
    };
    EXPECT_EQ(yukle("/api/dosya"), 401);
    const std::size_t once = d.son(1000).size();
    EXPECT_EQ(once, 5u);
    for (int i = 0; i < 300; ++i) {
        if (i >= 100) o.saat.ilerlet(1.0 / Denetim::ACIK_HIZ);
        if (i % 10 == 0)  // the meeting page's heartbeat keeps the participant in
            o.gonder(istek_metni("POST", "/api/toplanti/nabiz?bilet=" + bilet, {},
                                 json::api(Json{{"oda", "ders"}, {"id", kimlik}})));
        ASSERT_EQ(yukle("/api/dosya?bilet=" + bilet), 200) << i;
    }
    EXPECT_TRUE(std::filesystem::exists(d.acik_yol().string() + ".3"));
    EXPECT_FALSE(std::filesystem::exists(d.yol().string() + ".1"));
    EXPECT_EQ(test::dosya_oku(d.yol()).find("sel"), std::string::npos);

    const Json r = c.get("/api/rapor?bas=0");
    EXPECT_EQ(r["oturum"], 2);
    EXPECT_DOUBLE_EQ(r["dakika"].get<double>(), 20.0 + 10.0);
    EXPECT_EQ(r["oturumlar"][0]["ad"], "Ali");
    EXPECT_EQ(r["oturumlar"][1]["makine"], "Eski");

    const Json olaylar = c.get("/api/denetim?adet=1000")["olaylar"];
    double z = olaylar[0]["z"];
    std::map<std::string, int> turler;
    for (const auto& k : olaylar) {
        EXPECT_LE(k["z"].get<double>(), z);
        z = k["z"];
        ++turler[k["tur"].get<std::string>()];
    }
    for (const char* tur : {"oturum_basladi", "oturum_bitti", "kilit", "dosya"}) EXPECT_GT(turler[tur], 0) << tur;
    EXPECT_EQ(olaylar.back()["tur"], "oturum_bitti");
    EXPECT_EQ(olaylar[olaylar.size() - 2]["ad"], "eski.txt");
    EXPECT_EQ(olaylar[olaylar.size() - 5]["tur"], "kilit");
    // Each upload is one open event: the burst and one a second for the
    // rest, far fewer than the uploads.
    EXPECT_LE(turler["dosya"] - 1, static_cast<int>(Denetim::ACIK_KOVA) + 200);
    const auto g = o.gunluk();
    const auto dusen = std::count_if(g.begin(), g.end(), [](const std::string& s) {
        return s.starts_with("  ! Denetim gunlugu   : cok sik gelen ");
    });
    EXPECT_GE(dusen, 1);
    EXPECT_LE(dusen, 5);  // 200 seconds: at most one line a minute, and the first
}

// A manager (A) and a station (B) paired with it, plus a machine that is
// not in the list: the commands reach B as signed requests.
struct IstasyonAgi : ::testing::Test {
    // The order of these members matters: `a` is built with ortaklar(), whose lambdas read b and
    // b_adres through `this`, so both must exist before it and be destroyed after it.
    WebOrtami b{{}, {}, {}, istasyon_parcalari()};
    std::string b_adres = b.adres();
    WebOrtami a{{}, {}, ortaklar(), istasyon_parcalari()};
    Istemci c{a};

    AgOrtaklari ortaklar() {
        AgOrtaklari o;
        o.kesif_adresleri = [this] { return std::vector<std::string>{b_adres}; };
        // An address other than B's gives nullopt.
        o.es_bul = [this](const std::string& adres) -> std::optional<EsKaydi> {
            if (adres == b_adres) return EsKaydi{b.kendi().id(), "Ofis PC", "127.0.0.1", b.port(), WebOrtami::ES_GIZLISI, ""};
            return std::nullopt;
        };
        return o;
    }
    void SetUp() override { b.kendi().ad("Ofis PC"); }
    // A itself, then B, then an id that neither machine knows. The results come back in this
    // order.
    std::vector<std::string> hedefler() { return {a.kendi().id(), b.kendi().id(), "yok1"}; }
};

TEST_F(IstasyonAgi, KilitUcMakineyeBiriYokDenetimeBirKayit) {
    // One missing target makes the overall result false, but the other two are locked all the
    // same.
    Json r = c.post("/api/istasyon/kilit", {{"hedefler", hedefler()}, {"acik", true}, {"mesaj", "Tahtaya bakın"}});
    EXPECT_EQ(r["tamam"], false);
    EXPECT_EQ(r["mesaj"], "Bazı makineler listede yok ya da kapalı");
    ASSERT_EQ(r["sonuclar"].size(), 3u);
    EXPECT_EQ(r["sonuclar"][0]["tamam"], true);
    EXPECT_EQ(r["sonuclar"][1]["tamam"], true);
    EXPECT_EQ(r["sonuclar"][1]["ad"], "Ofis PC");
    EXPECT_EQ(r["sonuclar"][2]["tamam"], false);
    EXPECT_TRUE(a.uygulama().isletme()->durum()["kilitli"].get<bool>());
    EXPECT_TRUE(b.uygulama().isletme()->durum()["kilitli"].get<bool>());
    EXPECT_EQ(kilidi(b).mesaj, "Tahtaya bakın");
    // A single record on A covers the whole command. Machines that were reached appear by name,
    // the missing one by its id, and `adet` counts both sorts: 2 + 1 = 3.
    const Json kayit = a.uygulama().denetim()->son(1, {"kilit"}, std::nullopt, std::nullopt);
    ASSERT_EQ(kayit.size(), 1u);
    EXPECT_EQ(kayit[0]["kaynak"], "yonetici");
    EXPECT_EQ(kayit[0]["hedef"], "Sinif PC, Ofis PC");
    EXPECT_EQ(kayit[0]["ulasilamayan"], "yok1");
    EXPECT_EQ(kayit[0]["adet"], 3);
    EXPECT_EQ(kayit[0]["metin"], "Tahtaya bakın");

    // Without `acik`: every target is unlocked, recorded as kilit_acildi.
    r = c.post("/api/istasyon/kilit", {{"hedefler", {a.kendi().id(), b.kendi().id()}}});
    EXPECT_EQ(r["tamam"], true);
    EXPECT_FALSE(b.uygulama().isletme()->durum()["kilitli"].get<bool>());
    EXPECT_EQ(a.uygulama().denetim()->son(1)[0]["tur"], "kilit_acildi");

    r = c.post("/api/istasyon/kilit", {{"hedefler", Json::array()}, {"acik", true}});
    EXPECT_EQ(r, (Json{{"tamam", false}, {"mesaj", "Hedef seçilmedi"}, {"sonuclar", Json::array()}}));
}

TEST_F(IstasyonAgi, OturumYoneticidenBaslarIstasyondaSurerBitinceKilitlenir) {
    b.uygulama().isletme()->ayarla(Json{{"kip", "kafe"}, {"acilista_kilitle", true}});
    // A has its own session open first, so the first target refuses while B must still start.
    ASSERT_TRUE(a.uygulama().isletme()->oturum_baslat(30).first);
    Json r = c.post("/api/istasyon/oturum", {{"hedefler", hedefler()}, {"dakika", 60}, {"ad", "Ayşe"}});
    ASSERT_EQ(r["sonuclar"].size(), 3u);
    EXPECT_EQ(r["sonuclar"][0]["mesaj"], "Bu makinede zaten açık bir oturum var");
    EXPECT_EQ(r["sonuclar"][1]["tamam"], true);
    // The station's own clock runs the session; the manager sees it in the list.
    b.saat.ilerlet(600);
    a.saat.ilerlet(600);  // signatures carry the time: both clocks move together
    const Json liste = c.get("/api/cihazlar")["cihazlar"];
    bool goruldu = false;
    for (const auto& k : liste)
        if (k["id"] == b.kendi().id()) {
            goruldu = true;
            EXPECT_EQ(k["isletme"]["oturum"]["ad"], "Ayşe");
            // 3600 seconds granted less the 600 that passed on the clocks.
            EXPECT_EQ(k["isletme"]["oturum"]["kalan"], 3000);
        }
    EXPECT_TRUE(goruldu);
    // `hedefler` may be a single id as well as an array.
    r = c.post("/api/istasyon/oturum", {{"hedefler", b.kendi().id()}, {"islem", "bitir"}});
    EXPECT_EQ(r["tamam"], true);
    const Json d = b.uygulama().isletme()->durum();
    EXPECT_TRUE(d["kilitli"].get<bool>());
    EXPECT_EQ(d["kilit_sebebi"], "oturum_bitti");
    // Ten minutes were used but 15 are charged: 7.5 for a quarter of an hour, which is 30 an hour.
    EXPECT_EQ(b.uygulama().denetim()->son(1, {"oturum_bitti"})[0]["ucret"], 7.5);  // the minimum of 15 minutes
    EXPECT_EQ(c.post("/api/istasyon/oturum", {{"hedefler", b.kendi().id()}, {"islem", "sil"}}, 400)["mesaj"],
              "Bilinmeyen işlem");
}

// The program is stopped in the middle of a session and built again on the
// same data directory: the session runs on, with the time it was down gone.
TEST(IstasyonYollari, YenidenBaslayanProgramOturumuSurdurur) {
    // Declared first so that it is destroyed last, after both applications that use the directory.
    test::VeriDizini veri;
    ElleSaat saat;
    // Makes fresh parts for each start but hands over the same clock, so time runs on across the
    // restart. Port 0 lets the system pick a free port.
    auto kur = [&]() {
        Parcalar p;
        p.saat = &saat;
        p.gunluk = [](const std::string&) {};
        p.port = 0;
        p.yakalama = false;
        p.webrtc = false;
        p.kesif.reset();
        p.yerel_ipler = [] { return std::vector<std::string>{"127.0.0.1"}; };
        p.kilit_acici = [] { return std::make_unique<SahteKilit>(); };
        return p;
    };
    Json yayin = varsayilan_yayin();
    yayin["ses"] = false;
    {
        auto ayar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
        ayar->https(false);
        Uygulama u(*ayar, yayin, kur());
        u.hazirla();
        ASSERT_TRUE(u.isletme()->oturum_baslat(60, "Ali").first);
        saat.ilerlet(600);
        // Stopping the program must not end the session; it has to remain stored for the next
        // start.
        u.durdur();
    }
    saat.ilerlet(1200);
    // The first settings object is gone by now, so the session can come only from what was stored.
    auto ayar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    Uygulama u(*ayar, yayin, kur());
    u.hazirla();
    const Json d = u.isletme()->durum();
    ASSERT_FALSE(d["oturum"].is_null());
    // 3600 - 600 while running - 1200 while stopped = 1800.
    EXPECT_EQ(d["oturum"]["kalan"], 1800);
    EXPECT_EQ(d["oturum"]["ad"], "Ali");
    saat.ilerlet(1800);
    // The clock now stands exactly at the end of the session. tik() is called by hand to act on
    // it, and the recorded 60 minutes include the time the program was down.
    u.isletme()->tik();
    EXPECT_TRUE(u.isletme()->durum()["kilitli"].get<bool>());
    EXPECT_EQ(u.denetim()->son(1, {"oturum_bitti"})[0]["dakika"], 60.0);
    u.durdur();
}

}  // namespace
}  // namespace morvanta

namespace morvanta {
namespace {

// Handing a file to this machine and a station: this machine's store takes
// it, the station gets it on its upload route; one audit record here.
TEST_F(IstasyonAgi, DosyaDagitimi) {
    std::vector<std::pair<std::string, std::string>> saklanan;
    // The body is the raw file, so the targets travel in the query, separated by commas, and the
    // name in a header, percent-encoded because it is not plain ASCII.
    auto gonder = [&](const std::string& hedefler, const std::string& govde) {
        auto y = a.gonder(istek_metni("POST", "/api/istasyon/dosya?hedefler=" + hedefler,
                                      {{"Cookie", a.cerez()}, {"X-Dosya-Ad", "%C3%B6dev.txt"}}, govde));
        EXPECT_TRUE(y);
        return y ? std::make_pair(y->durum, y->json()) : std::make_pair(0, Json());
    };
    auto [durum, bos] = gonder(a.kendi().id(), "");
    EXPECT_EQ(durum, 400);
    EXPECT_EQ(bos["mesaj"], "Dosya boş ya da çok büyük");

    auto [d2, r] = gonder(a.kendi().id() + "," + b.kendi().id(), "merhaba");
    EXPECT_EQ(d2, 200);
    ASSERT_EQ(r["sonuclar"].size(), 2u);
    // Both land in the user's downloads folder of their machine.
    EXPECT_EQ(r["sonuclar"][0]["tamam"], true) << r.dump();
    EXPECT_EQ(r["sonuclar"][1]["tamam"], true) << r.dump();
    EXPECT_EQ(r["tamam"], true);
    EXPECT_EQ(test::dosya_oku(a.indirilenler() / "ödev.txt"), "merhaba");
    EXPECT_EQ(test::dosya_oku(b.indirilenler() / "ödev.txt"), "merhaba");
    // `boy` is the size in bytes, 7 for "merhaba". The machine names are joined by a comma without
    // a space here, unlike `hedef` in the lock's record.
    const Json kayit = a.uygulama().denetim()->son(1, {"dosya"})[0];
    EXPECT_EQ(kayit["ad"], "ödev.txt");
    EXPECT_EQ(kayit["boy"], 7);
    EXPECT_EQ(kayit["kim"], "dagitim");
    EXPECT_EQ(kayit["makine"], "Sinif PC,Ofis PC");
}

}  // namespace
}  // namespace morvanta
