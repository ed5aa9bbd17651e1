#include "uygulama/istasyon_servisi.h"

#include "cekirdek/dosya.h"
#include "platform/oturum/ajan.h"

#include <csignal>
#include <pthread.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace morvanta {

namespace {

uid_t kullanici_kimligi(const std::string& ad) {
    const passwd* p = ::getpwnam(ad.c_str());
    if (!p) throw std::runtime_error("Boyle bir kullanici yok: " + ad);
    return p->pw_uid;
}

// The service has no user session: its power actions are the system's,
// allowed to its user by the rule the installer writes.
std::map<std::string, std::vector<std::string>> servis_guc_islemleri(const std::vector<std::string>& kullanicilar) {
    std::map<std::string, std::vector<std::string>> t{
        {"kapat", {"systemd-run", "--unit=morvanta-guc", "--on-active=30", "systemctl", "poweroff"}},
        {"yeniden", {"systemd-run", "--unit=morvanta-guc", "--on-active=30", "systemctl", "reboot"}},
        {"iptal", {"systemctl", "stop", "morvanta-guc.timer"}}};
    if (!kullanicilar.empty()) t["oturum_kapat"] = {"loginctl", "terminate-user", kullanicilar.front()};
    return t;
}

}  // namespace

IstasyonServisi::IstasyonServisi(const std::string& soket, const std::vector<std::string>& kullanicilar,
                                 Gunluk gunluk) {
    std::vector<uid_t> izinli;
    for (const auto& k : kullanicilar) izinli.push_back(kullanici_kimligi(k));
    if (izinli.empty()) throw std::runtime_error("--oturum-kullanicisi verilmedi");
    oturum_ = std::make_unique<platform::oturum::UzakOturum>(soket, std::move(izinli), gunluk);
    pencereler_ = platform::oturum::uzak_pencereler(*oturum_);
    girdi_ = platform::oturum::uzak_girdi(*oturum_);
    pano_ = platform::oturum::uzak_pano(*oturum_);
    uyanik_ = platform::oturum::uzak_uyanik(*oturum_);
    guc_ = servis_guc_islemleri(kullanicilar);
}

void IstasyonServisi::parcalari_ver(Parcalar& p) {
    auto& o = *oturum_;
    p.arka_acici = [&o](int m) { return platform::oturum::uzak_arka(o, m); };
    p.pencereler = pencereler_.get();
    p.ekranlar = platform::oturum::uzak_ekranlar(o);
    p.imlec = [&o] { return platform::oturum::uzak_imlec(o); };
    p.girdi = girdi_.get();
    p.pano = pano_.get();
    p.ekran_uyanik = uyanik_.get();
    p.kilit_acici = [&o] { return platform::oturum::uzak_kilit(o); };
    p.pencere_acici = [&o](const std::string& adres) { return platform::oturum::uzak_pencere_ac(o, adres); };
    p.bildirici = [&o](const std::string& b, const std::string& m) { return platform::oturum::uzak_bildirim(o, b, m); };
    p.oturum_programi = [&o] { return o.bagli(); };
    p.guc_komutlari = guc_;
    // The sound of the session is not carried to the service.
    p.ses_acici = [](std::string& hata) -> std::unique_ptr<platform::SesGirisi> {
        hata = "istasyon servisinde ses yok";
        return nullptr;
    };
}

namespace {

constexpr int YENIDEN_BASLATMA_MS = 1000;

// The agent in its own process; ends on SIGTERM or SIGINT.
int ajani_calistir(const std::string& soket) {
    gunluk::kur(dosya::veri_dizini() / "oturum", true);
    platform::oturum::OturumAjani ajan(soket);
    std::thread bekci([&ajan] {
        ::pthread_setname_np(::pthread_self(), "sinyal");
        sigset_t k;
        sigemptyset(&k);
        sigaddset(&k, SIGINT);
        sigaddset(&k, SIGTERM);
        int s = 0;
        sigwait(&k, &s);
        ajan.dur();
    });
    ajan.calistir();  // returns once the watcher stopped it
    bekci.join();
    return 0;
}

}  // namespace

// A small watcher process starts the agent and starts it again a second
// after it ends, however it ended; a stop signal to the watcher ends both.
int oturum_programi(const std::string& soket) {
    sigset_t k;
    sigemptyset(&k);
    sigaddset(&k, SIGINT);
    sigaddset(&k, SIGTERM);
    sigaddset(&k, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &k, nullptr);
    for (;;) {
        const pid_t cocuk = ::fork();
        if (cocuk < 0) return 1;
        if (cocuk == 0) {
            std::signal(SIGCHLD, SIG_DFL);
            ::_exit(ajani_calistir(soket));
        }
        int sinyal = 0;
        for (;;) {
            sinyal = ::sigwaitinfo(&k, nullptr);
            if (sinyal == SIGCHLD && ::waitpid(cocuk, nullptr, WNOHANG) == 0) continue;
            break;
        }
        if (sinyal == SIGINT || sinyal == SIGTERM) {
            ::kill(cocuk, SIGTERM);
            ::waitpid(cocuk, nullptr, 0);
            return 0;
        }
        const timespec ara{YENIDEN_BASLATMA_MS / 1000, (YENIDEN_BASLATMA_MS % 1000) * 1000000L};
        siginfo_t bilgi;
        const int s = ::sigtimedwait(&k, &bilgi, &ara);
        if (s == SIGINT || s == SIGTERM) return 0;
    }
}

}  // namespace morvanta
