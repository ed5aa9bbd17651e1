// The program as a person runs it: exit statuses, messages and files.
#include "cekirdek/adres.h"
#include "cekirdek/json.h"
#include "guvenlik/guvenlik.h"
#include "web/istemci.h"
#include "ortak.h"
#include "test_sunucu.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// After the others: Xlib defines macros such as None and Status.
#include "x_ortami.h"

extern char** environ;

using namespace morvanta;
using test::dosya_oku;

namespace {

// One run of the program with its own data directory and a PATH whose
// xdg-open only records what it was asked to open.
class Program {
public:
    Program() {
        std::filesystem::create_directories(bin_.yol());
        test::dosya_yaz(bin_ / "xdg-open", "#!/bin/sh\necho \"$1\" >> " + (bin_ / "acilan").string() + "\n");
        ::chmod((bin_ / "xdg-open").c_str(), 0755);
    }
    struct Sonuc {
        int cikis;
        std::string cikti, hata;
    };
    // `sigint_yok`: started as a shell starts a background job, with SIGINT ignored.
    // `ek_ortam`: more variables ("NAME=value"), a DISPLAY for one.
    pid_t baslat(const std::vector<std::string>& args, const std::string& ad = "calisma", bool sigint_yok = false,
                 const std::vector<std::string>& ek_ortam = {}) {
        std::vector<std::string> ortam = {"XDG_CONFIG_HOME=" + veri_.yol().string(),
                                          "HOME=" + veri_.yol().string(),
                                          "PATH=" + bin_.yol().string() + ":/usr/bin:/bin"};
        ortam.insert(ortam.end(), ek_ortam.begin(), ek_ortam.end());
        // The run's sanitizer settings (the leak suppressions among them)
        // hold for the program too.
        for (const char* ad : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* d = std::getenv(ad)) ortam.push_back(std::string(ad) + "=" + d);
        std::vector<char*> env;
        for (auto& e : ortam) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> tum = {MORVANTA_PROGRAM};
        if (sigint_yok) tum = {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\"", MORVANTA_PROGRAM};
        tum.insert(tum.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : tum) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (bin_ / (ad + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (bin_ / (ad + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        calisanlar_.push_back(pid);
        return pid;
    }
    // A test that failed half-way leaves no program running.
    ~Program() {
        for (pid_t pid : calisanlar_)
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }
    Sonuc bekle(pid_t pid, const std::string& ad = "calisma") {
        int durum = 0;
        ::waitpid(pid, &durum, 0);
        return {WIFEXITED(durum) ? WEXITSTATUS(durum) : -1, dosya_oku(bin_ / (ad + ".out")),
                dosya_oku(bin_ / (ad + ".err"))};
    }
    Sonuc calistir(const std::vector<std::string>& args) { return bekle(baslat(args)); }
    // Whether the program ended within `sure`; it is reaped by bekle().
    static bool bitti_mi(pid_t pid, std::chrono::milliseconds sure) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        const bool bitti = ::poll(&p, 1, static_cast<int>(sure.count())) > 0;
        ::close(fd);
        return bitti;
    }
    // Waits until `metin` shows up in the output of a running instance.
    bool ciktida_bekle(const std::string& ad, const std::string& metin) {
        for (int i = 0; i < 300; ++i) {
            if (dosya_oku(bin_ / (ad + ".out")).find(metin) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A port the banner of a running instance shows on the line `etiket`
    // (the listener takes the next free port when its own is taken).
    int banner_portu(const std::string& ad, const std::string& etiket) const {
        std::smatch m;
        const std::string cikti = dosya_oku(bin_ / (ad + ".out"));
        if (!std::regex_search(cikti, m, std::regex(etiket + " : https?://[^:/]+:([0-9]+)/"))) return 0;
        return std::stoi(m[1].str());
    }
    std::filesystem::path dizin() const { return veri_.yol() / "morvanta"; }
    // A port for this program's server, so parallel tests do not meet.
    int port() const { return port_; }
    std::string acilan() const { return dosya_oku(bin_ / "acilan"); }
    std::string dosya(const std::string& ad) const { return dosya_oku(bin_ / ad); }
    Json ayarlar() const { return json::oku(dosya_oku(dizin() / "ayarlar.json")).value(); }

private:
    test::GeciciDizin veri_, bin_;
    std::vector<pid_t> calisanlar_;
    int port_ = adres::bos_port_bul(20000 + (::getpid() * 7919) % 30000, 200).value_or(0);
};

std::optional<int> tekil_port(const Program& p) {
    auto d = json::oku(dosya_oku(p.dizin() / "calisan.json"));
    if (!d) return std::nullopt;
    return (*d)["port"].get<int>();
}

}  // namespace

TEST(Program, SurumVeSecenekHatalari) {
    Program p;
    auto s = p.calistir({"--surum"});
    EXPECT_EQ(s.cikis, 0);
    EXPECT_EQ(s.cikti, "Morvanta 0.7.1\n");
    s = p.calistir({"--port", "yirmi"});
    EXPECT_EQ(s.cikis, 2);
    EXPECT_NE(s.hata.find("kurulum (kaydedilir)"), std::string::npos);
}

TEST(Program, AnahtariGosterYeniKurulumOlusturur) {
    Program p;
    auto s = p.calistir({"--anahtari-goster"});
    EXPECT_EQ(s.cikis, 0);
    EXPECT_TRUE(std::regex_match(s.cikti, std::regex("[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}\n")))
        << s.cikti;
    Json a = p.ayarlar();
    EXPECT_EQ(a["ag_anahtari"].get<std::string>() + "\n", s.cikti);
    struct stat st {};
    ::stat((p.dizin() / "ayarlar.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A first start that cannot serve says why on the terminal and leaves the
// first-run PIN to the first console start, which shows one that works.
TEST(Program, CalisamayanIlkBaslangicPiniKaybetmez) {
    struct Durum {
        std::vector<std::string> ilk;
        int cikis;
        const char* hata;  // on the error output
    } durumlar[] = {
        {{}, 2, "Tepsi simgesi bu surumde yok; konsolda calistirin, ornegin: morvanta --fps 20\n"},
        {{"--anahtari-goster"}, 0, ""},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ilk.empty() ? "(tepsi)" : d.ilk.front());
        Program p;
        auto s = p.calistir(d.ilk);
        EXPECT_EQ(s.cikis, d.cikis);
        EXPECT_TRUE(s.hata.starts_with(d.hata)) << s.hata;

        pid_t pid = p.baslat({"--port", std::to_string(p.port())});
        ASSERT_TRUE(p.ciktida_bekle("calisma", "Durdurmak icin Ctrl+C"));
        ::kill(pid, SIGTERM);
        auto konsol = p.bekle(pid);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(konsol.cikti, m, std::regex("ILK KURULUM - panel PIN'iniz: ([0-9]{6})")))
            << konsol.cikti;
        EXPECT_TRUE(guvenlik::pin_dogrula(m[1].str(), p.ayarlar()["pin_ozet"].get<std::string>()));
    }
}

// An enrolment that fails is logged, and the start goes on.
TEST(Program, KatilimBasarisizOlsaDaBaslar) {
    Program p;
    pid_t pid = p.baslat({"--port", std::to_string(p.port()), "--katil",
                          "ABCD-EFGH@127.0.0.1:" + std::to_string(test::bos_tcp_portu())});
    ASSERT_TRUE(p.ciktida_bekle("calisma", "Durdurmak icin Ctrl+C"));
    ::kill(pid, SIGTERM);
    const auto s = p.bekle(pid);
    EXPECT_NE(s.cikti.find("  ! Katilim basarisiz (Karşı bilgisayara ulaşılamadı ("), std::string::npos) << s.cikti;
}

// Started by a script in the background, Ctrl+C (SIGINT) still stops it.
TEST(Program, ArkaPlandaBaslayanSigintIleDurur) {
    Program p;
    pid_t pid = p.baslat({"--port", std::to_string(p.port())}, "calisma", true);
    ASSERT_TRUE(p.ciktida_bekle("calisma", "Durdurmak icin Ctrl+C"));
    ::kill(pid, SIGINT);
    auto s = p.bekle(pid);
    EXPECT_EQ(s.cikis, 0);
    EXPECT_NE(s.cikti.find("\nKapatiliyor...\n"), std::string::npos);
}

TEST(Program, ReddedilenAyarBirIleBiterVeKaydetmez) {
    Program p;
    p.calistir({"--anahtari-goster"});
    const auto once = dosya_oku(p.dizin() / "ayarlar.json");
    auto s = p.calistir({"--ad", "Yeni", "--pin", "123"});
    EXPECT_EQ(s.cikis, 1);
    EXPECT_EQ(s.hata, "PIN en az 4 rakam olmali.\n");
    s = p.calistir({"--ag-anahtari", "ab-cd"});
    EXPECT_EQ(s.cikis, 1);
    EXPECT_EQ(s.hata, "Ag anahtari cok kisa gorunuyor.\n");
    EXPECT_EQ(dosya_oku(p.dizin() / "ayarlar.json"), once);
}

TEST(Program, BozukAyarDosyasiKenaraKonur) {
    Program p;
    test::dosya_yaz(p.dizin() / "ayarlar.json", "{bozuk");
    auto s = p.calistir({"--anahtari-goster"});
    EXPECT_EQ(s.cikis, 0);
    EXPECT_EQ(dosya_oku(p.dizin() / "ayarlar.json.bozuk"), "{bozuk");
    EXPECT_TRUE(p.ayarlar().is_object());
}

TEST(Program, KonsolKipiIlkPinGunlugeYazilmaz) {
    Program p;
    pid_t pid = p.baslat({"--port", std::to_string(p.port())});
    ASSERT_TRUE(p.ciktida_bekle("calisma", "Durdurmak icin Ctrl+C"));

    // Both listeners answer; the TLS one 23 ports higher, unless that one was taken.
    web::GidenIstek duz;
    duz.adres = "http://127.0.0.1:" + std::to_string(p.port()) + "/saglik";
    auto y = web::gonder(duz);
    EXPECT_EQ(y.durum, 200) << y.hata;
    EXPECT_TRUE(std::regex_match(y.govde, std::regex(R"(\{"urun": "morvanta", "surum": "0\.7\.1", "id": "[0-9a-f]+"\})")))
        << y.govde;
    web::GidenIstek guvenli;
    const int guvenli_port = p.banner_portu("calisma", "Toplanti");
    EXPECT_GE(guvenli_port, p.port() + 23);  // 23 above, or the first free one after that
    guvenli.adres = "https://127.0.0.1:" + std::to_string(guvenli_port) + "/saglik";
    guvenli.sertifika_dogrula = false;
    y = web::gonder(guvenli);
    EXPECT_EQ(y.durum, 200) << y.hata;
    EXPECT_TRUE(std::filesystem::exists(p.dizin() / "sertifika-anahtar.pem"));

    // The setup page gets the first-run PIN once.
    web::GidenIstek kurulum;
    kurulum.adres = "http://127.0.0.1:" + std::to_string(p.port()) + "/api/kurulum";
    kurulum.basliklar = {{"Cookie", "mv_oturum=" + guvenlik::oturum_uret(p.ayarlar()["ag_anahtari"].get<std::string>())}};
    const Json ilk_kurulum = web::gonder(kurulum).json_govde();
    EXPECT_EQ(web::gonder(kurulum).json_govde()["pin"], "");
    ::kill(pid, SIGINT);
    auto s = p.bekle(pid);
    EXPECT_EQ(s.cikis, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s.cikti, m, std::regex("ILK KURULUM - panel PIN'iniz: ([0-9]{6})")));
    const std::string pin = m[1];
    EXPECT_EQ(ilk_kurulum["pin"], pin);
    EXPECT_TRUE(guvenlik::pin_dogrula(pin, p.ayarlar()["pin_ozet"].get<std::string>()));
    const auto gunluk = dosya_oku(p.dizin() / "morvanta.log");
    EXPECT_EQ(gunluk.find(pin), std::string::npos);
    EXPECT_NE(gunluk.find("Bu kod bir daha gosterilmez"), std::string::npos);
    EXPECT_NE(s.cikti.find("\nKapatiliyor...\n"), std::string::npos);
}

TEST(Program, KendiPiniyleIlkBaslangicPinGostermez) {
    Program p;
    pid_t pid = p.baslat({"--pin", "2468", "--port", std::to_string(p.port())});
    ASSERT_TRUE(p.ciktida_bekle("calisma", "Durdurmak icin Ctrl+C"));
    ::kill(pid, SIGTERM);
    auto s = p.bekle(pid);
    EXPECT_EQ(s.cikti.find("ILK KURULUM"), std::string::npos);
    EXPECT_TRUE(guvenlik::pin_dogrula("2468", p.ayarlar()["pin_ozet"].get<std::string>()));
}

TEST(Program, IkinciBaslangicCalisaninPaneliniAcar) {
    Program p;
    const std::string port = std::to_string(p.port());
    pid_t ilk = p.baslat({"--port", port}, "ilk");
    ASSERT_TRUE(p.ciktida_bekle("ilk", "Durdurmak icin Ctrl+C"));
    EXPECT_EQ(tekil_port(p), p.port());

    // The key can be shown while it runs.
    auto s = p.calistir({"--anahtari-goster"});
    EXPECT_EQ(s.cikis, 0);
    const std::string anahtar = p.ayarlar()["ag_anahtari"];
    EXPECT_EQ(s.cikti, anahtar + "\n");

    // It answers its health check: the panel opens with a hand-over ticket,
    // and nothing of this command line is applied.
    s = p.calistir({"--ad", "Degismez"});
    EXPECT_EQ(s.cikis, 0);
    EXPECT_NE(s.cikti.find("Morvanta zaten calisiyor; paneli aciliyor."), std::string::npos);
    for (int i = 0; i < 100 && p.acilan().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string onek = "http://127.0.0.1:" + port + "/panel?bilet=";
    const std::string acilan = p.acilan();
    ASSERT_TRUE(acilan.starts_with(onek)) << acilan;
    EXPECT_TRUE(guvenlik::jeton_gecerli(anahtar, "oturum", acilan.substr(onek.size(), acilan.size() - onek.size() - 1)));
    EXPECT_NE(p.ayarlar()["ad"], "Degismez");

    // A stale or missing running-instance file: status 1.
    int kapali;
    {
        test::TestSunucu gecici(200);
        kapali = gecici.port();
    }
    test::dosya_yaz(p.dizin() / "calisan.json", "{\"port\": " + std::to_string(kapali) + ", \"pid\": 1}");
    s = p.calistir({"--fps", "10"});
    EXPECT_EQ(s.cikis, 1);
    EXPECT_NE(s.cikti.find("Morvanta zaten calisiyor ama yanit vermiyor"), std::string::npos);
    std::filesystem::remove(p.dizin() / "calisan.json");
    EXPECT_EQ(p.calistir({}).cikis, 1);

    ::kill(ilk, SIGINT);
    EXPECT_EQ(p.bekle(ilk, "ilk").cikis, 0);
    EXPECT_FALSE(std::filesystem::exists(p.dizin() / "calisan.json"));
}

// A stop signal just after the X server went away (the desktop session
// ended): every step still finishes by itself, the program ends within
// seconds, and the next start comes up.
TEST(Program, EkranGittiktenSonraDurmaCabukBiter) {
    Program p;
    std::optional<test::XOrtami> x(std::in_place, test::XSecenekleri{800, 600});
    const std::string port = std::to_string(p.port());
    pid_t ilk = p.baslat({"--port", port}, "ilk", false, {"DISPLAY=" + x->ekran_adi()});
    ASSERT_TRUE(p.ciktida_bekle("ilk", "Durdurmak icin Ctrl+C"));
    x->sunucuyu_oldur();
    ::kill(ilk, SIGTERM);
    EXPECT_TRUE(Program::bitti_mi(ilk, std::chrono::seconds(5)));
    const auto s = p.bekle(ilk, "ilk");
    EXPECT_EQ(s.cikis, 0);
    EXPECT_EQ(s.cikti.find("birakildi"), std::string::npos) << s.cikti;
    x.reset();

    pid_t ikinci = p.baslat({"--port", port}, "ikinci");
    ASSERT_TRUE(p.ciktida_bekle("ikinci", "Durdurmak icin Ctrl+C"));
    EXPECT_EQ(p.dosya("ikinci.out").find("zaten calisiyor"), std::string::npos);
    ::kill(ikinci, SIGTERM);
    EXPECT_EQ(p.bekle(ikinci, "ikinci").cikis, 0);
}

// An instance that holds the lock but no longer answers (stopped here) is
// ended by the next start, which takes its place. A running-instance file
// that names some other process of the user gets that process no signal.
TEST(Program, YanitVermeyenOncekininYerineGecer) {
    Program p;
    const std::string port = std::to_string(p.port());
    pid_t ilk = p.baslat({"--port", port}, "ilk");
    ASSERT_TRUE(p.ciktida_bekle("ilk", "Durdurmak icin Ctrl+C"));
    const std::string calisan = dosya_oku(p.dizin() / "calisan.json");
    ASSERT_FALSE(calisan.empty());
    ::kill(ilk, SIGSTOP);

    // The file names another process of ours, which does not hold the lock.
    pid_t baska = test::cocuk_baslat({"sleep", "60"}, "/dev/null");
    test::dosya_yaz(p.dizin() / "calisan.json", "{\"port\": " + port + ", \"pid\": " + std::to_string(baska) + "}");
    auto s = p.calistir({"--fps", "10"});
    EXPECT_EQ(s.cikis, 1);
    EXPECT_NE(s.cikti.find("Morvanta zaten calisiyor ama yanit vermiyor"), std::string::npos) << s.cikti;
    EXPECT_FALSE(Program::bitti_mi(baska, std::chrono::milliseconds(0)));
    test::cocuk_bitir(baska);

    test::dosya_yaz(p.dizin() / "calisan.json", calisan);
    pid_t yeni = p.baslat({"--port", port}, "yeni");
    EXPECT_TRUE(Program::bitti_mi(ilk, std::chrono::seconds(15)));
    ASSERT_TRUE(p.ciktida_bekle("yeni", "Durdurmak icin Ctrl+C"));
    EXPECT_NE(p.dosya("yeni.out").find("Yanit vermeyen onceki Morvanta (pid " + std::to_string(ilk) +
                                       ") sonlandirildi; yerine bu basliyor."),
              std::string::npos);
    p.bekle(ilk, "ilk");
    EXPECT_EQ(tekil_port(p).value_or(0), p.banner_portu("yeni", "Panel   "));
    ::kill(yeni, SIGTERM);
    EXPECT_EQ(p.bekle(yeni, "yeni").cikis, 0);
}
