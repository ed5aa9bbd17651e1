// Small leaks, each tried from outside with the weakest credential that
// reaches it, and the next stronger one where that one keeps what it had:
// the fixed TURN password on the open pages, redirects after sign-in,
// texts handed to notify-send, what strangers' text does to the log, and
// the remote-control approval card.
#include "cekirdek/gunluk.h"
#include "medya/sinyal.h"
#include "web/kodlama.h"
#include "../web/web_ortak.h"
#include "ortak.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

using namespace morvanta;
using namespace morvanta::test;

namespace {

using SizintiBasliklari = std::vector<std::pair<std::string, std::string>>;

// The program with its log going to a real file, and a notify-send on PATH
// that writes down each argument vector it is started with: one line per
// call, the arguments separated by 0x1f.
struct SizintiTest : ::testing::Test {
    GeciciDizin bin, gunluk_dizini;
    // Read while the fixture is constructed, before SetUp puts bin in front of PATH; an unset PATH
    // is kept as an empty string.
    const std::string eski_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::unique_ptr<WebOrtami> w;

    void SetUp() override {
        // The shell's printf turns \037 into the byte 0x1f after each argument, and the final echo
        // ends the line. A call with -a and Morvanta is stored as -a, 0x1f, Morvanta, 0x1f,
        // newline, which notify_cagrilari splits again.
        test::dosya_yaz(bin / "notify-send",
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\"; done >> " +
                            (bin / "cagrilar").string() + "\necho >> " + (bin / "cagrilar").string() + "\n");
        ::chmod((bin / "notify-send").c_str(), 0755);
        ::setenv("PATH", (bin.yol().string() + ":" + eski_path).c_str(), 1);
        // The log is reset and pointed at its own directory before WebOrtami exists, so lines
        // written during its start already land in the file that the log row reads.
        gunluk::sifirla();
        gunluk::kur(gunluk_dizini.yol(), false);
        w = std::make_unique<WebOrtami>(WebOrtami::YolDegisikligi{}, web::Sureler{}, AgOrtaklari{},
                                        [](Parcalar& p, Json&) {
                                            // The capture copies the logger already in p before
                                            // the assignment replaces it. Each line therefore goes
                                            // to the earlier logger and to the real log file, and
                                            // the new function does not call itself.
                                            p.gunluk = [kaydedici = p.gunluk](const std::string& s) {
                                                kaydedici(s);
                                                gunluk::mesaj(s);
                                            };
                                        });
        // A fixed TURN user and password with an empty turn_sirri is the state in which a page
        // could give away a lasting password; the first row starts from it.
        w->ayarlar().wan_guncelle(Json{{"acik", true},
                                       {"stun", Json::array()},
                                       {"turn_url", "turn:t.example:3478"},
                                       {"turn_kullanici", "sabit"},
                                       {"turn_parola", "gizli-parola"},
                                       {"turn_sirri", ""}});
    }
    void TearDown() override {
        // The program goes first, while its log and the PATH with the stub are still in place.
        w.reset();
        gunluk::sifirla();
        ::setenv("PATH", eski_path.c_str(), 1);
    }

    std::optional<HamYanit> istek(const std::string& yontem, const std::string& hedef, SizintiBasliklari b = {},
                                  const std::string& govde = "", const char* kaynak = nullptr) {
        // Each call opens its own connection. kaynak sets the address the client connects from,
        // which the control card row uses to tell its requests apart.
        return HamIstemci(w->port(), kaynak).gonder(istek_metni(yontem, hedef, std::move(b), govde));
    }
    SizintiBasliklari oturum() const { return {{"Cookie", w->cerez()}}; }
    // Takes the settings object that a page's script assigns to AYAR. The lazy match ends at the
    // first "};", so nested closing braces followed by anything else are passed over, and the
    // object must sit on one line because the dot does not match a newline. A page without it, or
    // with text that does not parse, gives an empty Json.
    static Json sayfa_ayari(const std::string& sayfa) {
        std::smatch m;
        if (!std::regex_search(sayfa, m, std::regex("AYAR = (\\{.*?\\});"))) return Json();
        return json::oku(m[1].str()).value_or(Json());
    }
    // Rebuilds the argument vectors from the stub's file, one per line. The separator after the
    // last argument adds no empty entry, because getline finds nothing left to read. An argument
    // must not hold a newline, which would split its call in two.
    std::vector<std::vector<std::string>> notify_cagrilari() const {
        std::vector<std::vector<std::string>> c;
        std::istringstream g(test::dosya_oku(bin / "cagrilar"));
        for (std::string satir; std::getline(g, satir);) {
            std::vector<std::string> argv;
            std::istringstream a(satir);
            for (std::string arguman; std::getline(a, arguman, '\x1f');) argv.push_back(arguman);
            c.push_back(argv);
        }
        return c;
    }
};

}  // namespace

// The rows run in order against one server and share its state: the first leaves turn_sirri set,
// and the last moves the clock. A failed ASSERT returns from that row's lambda alone, so the later
// rows still run, and the trace names the row.
TEST_F(SizintiTest, HerDelikDisaridanEnZayifKimlikle) {
    const std::string turn = "turn:t.example:3478";
    const std::string kendi = w->kendi().id();
    struct Satir {
        const char* delik;
        std::function<void()> dene;
    };
    const Satir satirlar[] = {
        {"/toplanti and /sun: an anonymous visitor gets no fixed TURN password, a session still does",
         [&] {
             for (const char* yol : {"/toplanti", "/sun"}) {
                 SCOPED_TRACE(yol);
                 // The previous pass of the loop left turn_sirri at "sir"; without this reset /sun
                 // would never be tried with the fixed password.
                 w->ayarlar().wan_guncelle(Json{{"turn_sirri", ""}});
                 auto y = istek("GET", yol);
                 ASSERT_EQ(y->durum, 200);
                 EXPECT_EQ(sayfa_ayari(y->govde)["buzSunuculari"], Json::array());
                 // Searches the whole page, so the password cannot pass unnoticed outside the AYAR
                 // object.
                 EXPECT_EQ(y->govde.find("gizli-parola"), std::string::npos);
                 EXPECT_EQ(sayfa_ayari(istek("GET", yol, oturum())->govde)["buzSunuculari"],
                           (Json::array({{{"urls", turn}, {"username", "sabit"}, {"credential", "gizli-parola"}}})));
                 // With a shared secret everybody gets credentials that expire.
                 w->ayarlar().wan_guncelle(Json{{"turn_sirri", "sir"}});
                 // Computed from the same secret, lifetime and test clock as the server's, so the
                 // username and credential can be compared exactly.
                 const auto [ad, parola] = turn_kimligi("sir", TURN_OMRU, w->saat);
                 const Json sureli = Json::array({{{"urls", turn}, {"username", ad}, {"credential", parola}}});
                 y = istek("GET", yol);
                 EXPECT_EQ(sayfa_ayari(y->govde)["buzSunuculari"], sureli);
                 EXPECT_EQ(y->govde.find("gizli-parola"), std::string::npos);
                 EXPECT_EQ(sayfa_ayari(istek("GET", yol, oturum())->govde)["buzSunuculari"], sureli);
             }
         }},
        {"/giris?sonra=: a signed-in browser is sent only to a plain path of this server",
         [&] {
             // The left side is still percent-encoded as it travels in the query, the right side
             // is the expected Location. "/%2e//evil.example/x" decodes to "/.//evil.example/x"; a
             // browser drops the "/." segment and is left with "//evil.example/x", which names
             // another host. Browsers also read a backslash as a slash, hence the %5C entries. A
             // refused target falls back to /panel.
             const std::pair<const char*, const char*> hedefler[] = {
                 {"/.//evil.example/x", "/panel"},
                 {"/%2e//evil.example/x", "/panel"},
                 {"/%252e//evil.example/x", "/panel"},  // "%2e" reaches the browser
                 {"/a/..//evil.example", "/panel"},
                 {"/a/.%2e//evil.example", "/panel"},
                 {"/%2F%2Fevil.example", "/panel"},
                 {"/%252F%252Fevil.example", "/panel"},
                 {"/%5C%5Cevil.example", "/panel"},
                 {"/%5Cevil.example", "/panel"},
                 {"/a%5C..%5C..%5Cevil.example", "/panel"},
                 {"/..", "/panel"},
                 {"/.", "/panel"},
                 {"/panel//x", "/panel"},
                 {"/yonetim", "/yonetim"},
                 {"/panel%3Fa%3D1%23b", "/panel?a=1#b"},
                 {"/a.b/c~d_e-f", "/a.b/c~d_e-f"},
                 {"/panel%3Fsonra%3D%2F%2Fx", "/panel?sonra=//x"},  // the query is no path
             };
             for (const auto& [sonra, konum] : hedefler) {
                 auto y = istek("GET", std::string("/giris?sonra=") + sonra, oturum());
                 EXPECT_EQ(y->durum, 303) << sonra;
                 EXPECT_EQ(y->baslik("Location"), konum) << sonra;
             }
             // Without a session the page answers; its own script checks the same way.
             EXPECT_EQ(istek("GET", "/giris?sonra=/.//evil.example/x")->durum, 200);
         }},
        {"notify-send: a handed-out file's name and an announcement's title come after \"--\"",
         [&] {
             // Only a session (or a paired machine) hands a file out with a
             // notice; a meeting ticket's X-Dagit is refused before the body.
             auto k = istek("POST", "/api/toplanti/katil", {}, R"({"oda":"genel","ad":"Ali","id":"ali-1"})");
             const std::string bilet = k->json().value("bilet", "");
             // An empty ticket would be refused as well, and the 401 below would then say nothing
             // about a real meeting ticket.
             ASSERT_FALSE(bilet.empty()) << k->govde;
             EXPECT_EQ(istek("POST", "/api/dosya?bilet=" + bilet, {{"X-Dosya-Ad", "x"}, {"X-Dagit", "1"}}, "icerik")->durum,
                       401);
             // Both names look like options. Without "--" in front, notify-send would parse
             // "--help" itself and not show it as text.
             for (const char* ad : {"--help", "-u critical"}) {
                 auto b = oturum();
                 b.push_back({"X-Dosya-Ad", web::yuzde_kodla(ad)});
                 b.push_back({"X-Dagit", "1"});
                 auto y = istek("POST", "/api/dosya", b, "icerik");
                 ASSERT_EQ(y->durum, 200) << y->govde;
             }
             auto m = istek("POST", "/api/mesaj", oturum(), R"({"baslik":"-u critical","metin":"--version"})");
             ASSERT_EQ(m->durum, 200) << m->govde;
             const std::string yer = " — İndirilenler/Morvanta klasörüne kaydedildi";
             // The comparison covers the whole call list, so it also shows that the refused guest
             // upload started no notification.
             EXPECT_EQ(notify_cagrilari(),
                       (std::vector<std::vector<std::string>>{
                           {"-a", "Morvanta", "--", "Dosya geldi", "--help" + yer},
                           {"-a", "Morvanta", "--", "Dosya geldi", "-u critical" + yer},
                           {"-a", "Morvanta", "--", "-u critical", "--version"}}));
         }},
        {"log: an anonymous guest's name loses C1 and invisible format characters; the file is 0600",
         [&] {
             const std::string ad = "Ali\u202Egnp.exe\u0085x\u200F\u2066y\u2067z\u2068w\u2069\uFEFF\u200B.";
             auto y = istek("POST", "/api/misafir", {}, Json{{"id", "misafir-1"}, {"ad", ad}}.dump());
             ASSERT_EQ(y->durum, 200) << y->govde;
             const std::string dosya = test::dosya_oku(gunluk_dizini / "morvanta.log");
             EXPECT_NE(dosya.find("  + misafir sunum    : Ali?gnp.exe?x??y?z?w???. (127.0.0.1)\n"), std::string::npos)
                 << dosya;
             for (const char* gorunmez : {"\u202E", "\u0085", "\u200F", "\u2066", "\u2069", "\uFEFF", "\u200B"})
                 EXPECT_EQ(dosya.find(gorunmez), std::string::npos);
             struct stat st {};
             ASSERT_EQ(::stat((gunluk_dizini / "morvanta.log").c_str(), &st), 0);
             // The mask drops the file type bits and leaves the permissions.
             EXPECT_EQ(st.st_mode & 0777, 0600u);
         }},
        {"control card: the address the server saw, a screen's name only with that screen's ticket",
         [&] {
             const std::string bilet = guvenlik::bilet_uret(w->anahtar(), "kayit", w->saat);
             // One second on the test clock makes the second ticket differ. Both are valid "kayit"
             // tickets, but just the first one registers tv-1.
             w->saat.ilerlet(1);
             const std::string baska = guvenlik::bilet_uret(w->anahtar(), "kayit", w->saat);
             ASSERT_NE(bilet, baska);
             auto kayit = istek("POST", "/api/kayit?bilet=" + bilet, {}, R"({"id":"tv-1","ad":"Sinif TV"})",
                                "127.0.0.2");
             ASSERT_EQ(kayit->durum, 200) << kayit->govde;
             // A viewer joins this PC's broadcaster; the broadcaster reads the
             // envelope the server stamped and asks with it.
             long long surum = 0;
             // Sends one join as izleyici, takes the envelope from this PC's box, asks for control
             // with the fields stamped in it and returns the name and address on the resulting
             // card.
             auto kart = [&](const std::string& izleyici, const std::string& sorgu, SizintiBasliklari b,
                             const char* kaynak) -> std::pair<std::string, std::string> {
                 const Json g{{"hedef", kendi}, {"kimden", izleyici}, {"tur", "katil"}, {"veri", nullptr}};
                 auto y = istek("POST", "/api/sinyal" + sorgu, std::move(b), g.dump(), kaynak);
                 EXPECT_EQ(y->durum, 200) << y->govde;
                 auto kutu = w->uygulama().sinyal().bekle(kendi, surum, 0);
                 // An empty pair makes the caller's comparison fail, where back() on an empty list
                 // would be undefined behaviour.
                 if (kutu.mesajlar.empty()) return {};
                 // Carried into the next call, so each read returns just what arrived after the
                 // previous envelope.
                 surum = kutu.surum;
                 const Json& zarf = kutu.mesajlar.back();
                 EXPECT_TRUE(w->uygulama()
                                 .kontrol_izni_iste(json::metin(zarf, "kimden"), json::metin(zarf, "ip"),
                                                    json::metin(zarf, "bilet_sahibi"))
                                 .first);
                 const auto b2 = w->istekler().bekleyenler().back();
                 return {b2.ad, b2.ip};
             };
             using Kart = std::pair<std::string, std::string>;
             // The name needs both the ticket that registered the screen and that screen's id.
             // Another valid ticket, a session without a ticket, or the right ticket sent as
             // ekran-x all get the general name, and the address is the sender's each time.
             EXPECT_EQ(kart("tv-1", "?bilet=" + bilet, {}, "127.0.0.3"), (Kart{"Sinif TV", "127.0.0.3"}));
             EXPECT_EQ(kart("tv-1", "?bilet=" + baska, {}, "127.0.0.4"), (Kart{"Uzak kullanıcı", "127.0.0.4"}));
             EXPECT_EQ(kart("tv-1", "", oturum(), "127.0.0.5"), (Kart{"Uzak kullanıcı", "127.0.0.5"}));
             EXPECT_EQ(kart("ekran-x", "?bilet=" + bilet, {}, "127.0.0.6"), (Kart{"Uzak kullanıcı", "127.0.0.6"}));
             // A guest ticket (anybody's) cannot join the broadcaster at all.
             auto m = istek("POST", "/api/misafir", {}, R"({"id":"misafir-2","ad":"M"})");
             const Json g{{"hedef", kendi}, {"kimden", "misafir-2"}, {"tur", "katil"}, {"veri", nullptr}};
             EXPECT_EQ(istek("POST", "/api/sinyal?bilet=" + m->json().value("bilet", ""), {}, g.dump())->durum, 403);
             // surum still stands at the last accepted join, so an empty answer shows that the
             // refused one left nothing in the box.
             EXPECT_TRUE(w->uygulama().sinyal().bekle(kendi, surum, 0).mesajlar.empty());
         }},
    };
    for (const auto& s : satirlar) {
        SCOPED_TRACE(s.delik);
        s.dene();
    }
}
