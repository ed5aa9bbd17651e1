// The station service's connection to the program in the desktop session:
// what a hostile or lying session program can and cannot do to it.
#include "platform/oturum/kanal.h"
#include "platform/oturum/uzak.h"
#include "ortak.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace morvanta;
using namespace morvanta::platform::oturum;
using Acilis = platform::KilitEkrani::Acilis;

namespace {

template <class F>
bool bekle(F kosul, double sn = 5.0) {
    const auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(sn * 1000));
    while (!kosul()) {
        if (std::chrono::steady_clock::now() > son) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int baglan(const std::filesystem::path& yol) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, yol.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string cerceve(std::uint32_t bn, std::uint32_t en, const std::string& govde) {
    std::string s(8, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>(bn >> (24 - 8 * i));
        s[4 + i] = static_cast<char>(en >> (24 - 8 * i));
    }
    return s + govde;
}

// A session program of the test's own: answers the service's calls as told
// and records them.
struct SahteOturum {
    std::mutex m;
    std::vector<Json> cagrilar;
    bool goster_tamam = true;
    std::unique_ptr<Kanal> kanal;

    explicit SahteOturum(const std::filesystem::path& yol) {
        const int fd = baglan(yol);
        EXPECT_GE(fd, 0);
        kanal = std::make_unique<Kanal>(fd, [this](const Mesaj& i) {
            std::lock_guard l(m);
            cagrilar.push_back(i.baslik);
            return Mesaj{Json{{"tamam", i.baslik.value("c", "") != "kilit_goster" || goster_tamam}}, {}};
        }, [](const std::string&) {});
    }
    std::vector<std::string> adlar() {
        std::lock_guard l(m);
        std::vector<std::string> v;
        for (const auto& c : cagrilar) v.push_back(c.value("c", ""));
        return v;
    }
    Json son(const std::string& c) {
        std::lock_guard l(m);
        for (auto it = cagrilar.rbegin(); it != cagrilar.rend(); ++it)
            if (it->value("c", "") == c) return *it;
        return nullptr;
    }
};

struct Servis {
    test::GeciciDizin dizin;
    std::mutex m;
    std::vector<std::string> gunluk;
    std::unique_ptr<UzakOturum> oturum;
    std::unique_ptr<platform::KilitEkrani> kilit;
    std::vector<Acilis> acilislar;
    std::atomic<int> pin_sorgusu{0};

    Servis() {
        oturum = std::make_unique<UzakOturum>(dizin / "o.sock", std::vector<uid_t>{::getuid()},
                                              [this](const std::string& s) {
                                                  std::lock_guard l(m);
                                                  gunluk.push_back(s);
                                              });
        kilit = uzak_kilit(*oturum);
        kilit->acilinca = [this](Acilis a) {
            std::lock_guard l(m);
            acilislar.push_back(a);
        };
        kilit->pin_sor = [this](const std::string& pin) -> std::pair<bool, std::string> {
            ++pin_sorgusu;
            return pin == "4711" ? std::pair<bool, std::string>{true, ""} : std::pair<bool, std::string>{false, "PIN yanlış"};
        };
        oturum->basla();
    }
    ~Servis() {
        kilit.reset();
        oturum.reset();
    }
    std::vector<Acilis> acilis() {
        std::lock_guard l(m);
        return acilislar;
    }
    bool gunlukte(const std::string& parca) {
        std::lock_guard l(m);
        for (const auto& g : gunluk)
            if (g.find(parca) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

// Whatever a session program writes, a broken message ends only its own
// connection: nothing is read past a bound, and a waiting call returns.
TEST(OturumKanali, BozukIletiYalnizcaBaglantiyiKapatir) {
    struct Durum {
        const char* ad;
        std::string bayt;
    };
    const std::vector<Durum> durumlar{
        {"bos baslik", cerceve(0, 0, "")},
        {"sinirin ustunde baslik", cerceve(Kanal::EN_COK_BASLIK + 1, 0, "{}")},
        {"sinirin ustunde ek", cerceve(2, Kanal::EN_COK_EK + 1, "{}")},
        {"JSON degil", cerceve(5, 0, "{nope")},
        {"nesne degil", cerceve(2, 0, "[]")},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        int ciftler[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ciftler), 0);
        std::atomic<bool> kapandi{false};
        Kanal k(ciftler[0], [](const Mesaj&) { return Mesaj{}; }, [](const std::string&) {});
        k.kapaninca_ata([&] { kapandi = true; });
        ASSERT_EQ(::send(ciftler[1], d.bayt.data(), d.bayt.size(), MSG_NOSIGNAL), static_cast<ssize_t>(d.bayt.size()));
        EXPECT_TRUE(bekle([&] { return kapandi.load(); }));
        EXPECT_FALSE(k.acik());
        EXPECT_FALSE(k.cagir(Json{{"c", "kare"}}, {}, 0.1));
        ::close(ciftler[1]);
    }
}

TEST(OturumKanali, CagriYanitlanirSessizKarsiTarafSureyleBiter) {
    int c[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, c), 0);
    std::atomic<bool> sustur{false};
    Kanal a(c[0], nullptr, [](const std::string&) {});
    Kanal b(c[1], [&](const Mesaj& m) {
        if (sustur) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Mesaj{Json{{"geri", m.baslik.value("x", 0)}}, m.ek + "!"};
    }, [](const std::string&) {});
    const auto y = a.cagir(Json{{"c", "yankı"}, {"x", 7}}, "ek", 2.0);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->baslik["geri"], 7);
    EXPECT_EQ(y->ek, "ek!");
    sustur = true;
    EXPECT_FALSE(a.cagir(Json{{"c", "yankı"}}, {}, 0.05));
    EXPECT_TRUE(a.acik());  // a late answer is dropped, the connection stays
}

// The session program's word never opens the station: only a PIN this side
// checked does. A longest duration this side did not see pass, a window
// that went away and a program that left all keep the station locked.
TEST(UzakKilit, YalnizcaServisinDogruladigiPinAcar) {
    Servis s;
    SahteOturum o(s.dizin / "o.sock");
    ASSERT_TRUE(bekle([&] { return s.oturum->bagli(); }));
    ASSERT_TRUE(s.kilit->goster("Kapali", "Gorevliye", "PC 7", 3600));
    EXPECT_TRUE(s.kilit->acik());
    EXPECT_EQ(o.son("kilit_goster")["baslik"], "Kapali");

    o.kanal->bildir(Json{{"c", "acildi"}, {"neden", "pin"}});
    const auto yanlis = o.kanal->cagir(Json{{"c", "pin"}, {"pin", "0000"}}, {}, 2.0);
    ASSERT_TRUE(yanlis);
    EXPECT_FALSE(yanlis->baslik["tamam"].get<bool>());
    EXPECT_EQ(yanlis->baslik["metin"], "PIN yanlış");
    const auto uzun = o.kanal->cagir(Json{{"c", "pin"}, {"pin", std::string(65, '4')}}, {}, 2.0);
    ASSERT_TRUE(uzun);
    EXPECT_FALSE(uzun->baslik["tamam"].get<bool>());
    EXPECT_EQ(s.pin_sorgusu, 1);  // the over-long one never reached the check
    EXPECT_TRUE(s.acilis().empty());
    EXPECT_TRUE(s.kilit->acik());

    const auto dogru = o.kanal->cagir(Json{{"c", "pin"}, {"pin", "4711"}}, {}, 2.0);
    ASSERT_TRUE(dogru);
    EXPECT_TRUE(dogru->baslik["tamam"].get<bool>());
    EXPECT_EQ(s.acilis(), std::vector<Acilis>{Acilis::pin});
    EXPECT_FALSE(s.kilit->acik());
}

TEST(UzakKilit, ErkenSureSonuVeGidenProgramKilitliBirakirYeniProgramKilidiGosterir) {
    Servis s;
    auto o = std::make_unique<SahteOturum>(s.dizin / "o.sock");
    ASSERT_TRUE(bekle([&] { return s.oturum->bagli(); }));
    ASSERT_TRUE(s.kilit->goster("Kapali", "", "PC 7", 3600));
    o->kanal->bildir(Json{{"c", "acildi"}, {"neden", "azami_sure"}});
    ASSERT_TRUE(bekle([&] { return !s.acilis().empty(); }));
    EXPECT_EQ(s.acilis(), std::vector<Acilis>{Acilis::oturum_koptu});

    ASSERT_TRUE(s.kilit->goster("Kapali", "", "PC 7", 3600));
    o.reset();  // the program is killed
    ASSERT_TRUE(bekle([&] { return s.acilis().size() == 2; }));
    EXPECT_EQ(s.acilis().back(), Acilis::oturum_koptu);
    EXPECT_FALSE(s.kilit->acik());
    EXPECT_TRUE(s.gunlukte("Oturum programi ayrildi"));

    // Its restart shows the lock at once, before anyone asks again.
    SahteOturum yeni(s.dizin / "o.sock");
    ASSERT_TRUE(bekle([&] { return s.kilit->acik(); }));
    EXPECT_EQ(yeni.son("kilit_goster")["baslik"], "Kapali");

    // Unlocked while no program was there: the next one closes its window.
    s.kilit->kapat();
    SahteOturum sonraki(s.dizin / "o.sock");
    ASSERT_TRUE(bekle([&] { return !sonraki.son("kilit_kapat").is_null(); }));
    EXPECT_TRUE(sonraki.son("kilit_goster").is_null());
}

// Another account's program is turned away at the door, and the one that
// is connected stays.
TEST(UzakOturum, BaskaKullanicininProgramiReddedilir) {
    if (::geteuid() != 0) GTEST_SKIP() << "baska bir kullaniciya gecmek root ister";
    Servis s;
    SahteOturum o(s.dizin / "o.sock");
    ASSERT_TRUE(bekle([&] { return s.oturum->bagli(); }));
    ::chmod(s.dizin.yol().c_str(), 0755);  // the other account must reach the socket
    const pid_t p = ::fork();
    if (p == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = baglan(s.dizin / "o.sock");
        char c;
        // The service closes at once: the read sees the end, not a timeout.
        ::_exit(fd >= 0 && ::recv(fd, &c, 1, 0) == 0 ? 0 : 1);
    }
    
    int durum = 0;
    ASSERT_EQ(::waitpid(p, &durum, 0), p);
    EXPECT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum;
    EXPECT_TRUE(bekle([&] { return s.gunlukte("Oturum programi reddedildi: kullanici 65534 bu istasyonun degil"); }));
    EXPECT_TRUE(s.oturum->bagli());
    EXPECT_TRUE(o.kanal->acik());
}
