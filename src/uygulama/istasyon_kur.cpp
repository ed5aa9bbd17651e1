// `morvanta --istasyon-kur`: makes this PC a station whose secrets the
// desktop account cannot read. The settings move to a system user's folder,
// a system service runs the server as that user, and the desktop session
// only runs the small program that captures and shows the lock.
#include "cekirdek/dosya.h"
#include "cekirdek/gunluk.h"
#include "platform/komut.h"
#include "uygulama/istasyon_servisi.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace morvanta {

namespace {

constexpr const char* SERVIS_KULLANICISI = "morvanta";
constexpr const char* DURUM = "/var/lib/morvanta";
constexpr const char* PROGRAM = "/usr/local/bin/morvanta";

// Everything written goes under this root (tests point it at a folder).
fs::path kok(const fs::path& yol) {
    const char* k = std::getenv("MORVANTA_KURULUM_KOKU");
    return k && *k ? fs::path(k) / yol.relative_path() : yol;
}

std::string birim(const std::string& kullanici) {
    return std::string("[Unit]\n"
                       "Description=Morvanta istasyon servisi\n"
                       "After=network-online.target\n"
                       "Wants=network-online.target\n"
                       "\n"
                       "[Service]\n"
                       "User=") + SERVIS_KULLANICISI + "\n"
           "Group=" + SERVIS_KULLANICISI + "\n"
           "ExecStart=" + PROGRAM + " --istasyon-servisi --oturum-kullanicisi " + kullanici + "\n"
           "Environment=XDG_CONFIG_HOME=/var/lib HOME=" + DURUM + "\n"
           "StateDirectory=morvanta\n"
           "StateDirectoryMode=0700\n"
           "RuntimeDirectory=morvanta\n"
           "RuntimeDirectoryMode=0755\n"
           "UMask=0077\n"
           "Restart=always\n"
           "RestartSec=2\n"
           "NoNewPrivileges=yes\n"
           "ProtectSystem=strict\n"
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

std::string oturum_girdisi() {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Morvanta oturum programi\n"
                       "Exec=") + PROGRAM + " --oturum\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// The service's power actions: its own delayed unit and the login manager.
std::string guc_kurali() {
    return std::string("// Morvanta istasyon servisi: kapatma, yeniden baslatma, oturum kapatma\n"
                       "polkit.addRule(function(action, subject) {\n"
                       "  if (subject.user != \"") + SERVIS_KULLANICISI + "\") return polkit.Result.NOT_HANDLED;\n"
           "  if (action.id == \"org.freedesktop.systemd1.manage-units\") {\n"
           "    var u = action.lookup(\"unit\") || \"\";\n"
           "    if (u.indexOf(\"morvanta-guc.\") == 0) return polkit.Result.YES;\n"
           "  }\n"
           "  if (action.id.indexOf(\"org.freedesktop.login1.power-off\") == 0 ||\n"
           "      action.id.indexOf(\"org.freedesktop.login1.reboot\") == 0 ||\n"
           "      action.id == \"org.freedesktop.login1.manage\") return polkit.Result.YES;\n"
           "  return polkit.Result.NOT_HANDLED;\n"
           "});\n";
}

void yaz_(const fs::path& yol, const std::string& icerik, mode_t mod) {
    fs::create_directories(kok(yol).parent_path());
    dosya::atomik_yaz(kok(yol), icerik, "kurulum", mod);
    std::cout << "  yazildi: " << yol.string() << "\n";
}

// The desktop user's settings (network key, pair secrets, PIN record,
// audit log) move where only the service reads them.
void ayarlari_tasi(const fs::path& ev, const fs::path& hedef, uid_t uid, gid_t gid) {
    const fs::path kaynak = ev / ".config" / "morvanta";
    std::error_code e;
    if (!fs::exists(kaynak / "ayarlar.json", e)) return;
    if (fs::exists(hedef / "ayarlar.json", e)) {
        std::cout << "  ! " << hedef.string() << " zaten ayar tutuyor; " << kaynak.string()
                  << " tasinmadi: icindeki gizliler bu kullanicida kaldi, silin.\n";
        return;
    }
    for (const auto& g : fs::directory_iterator(kaynak, e)) {
        if (g.path().filename() == "oturum") continue;  // the session program's own log
        fs::copy(g.path(), hedef / g.path().filename(), fs::copy_options::recursive, e);
        if (e) throw std::runtime_error("kopyalanamadi: " + g.path().string() + ": " + e.message());
    }
    for (const auto& g : fs::recursive_directory_iterator(hedef, e)) ::lchown(g.path().c_str(), uid, gid);
    for (const auto& g : fs::directory_iterator(kaynak, e))
        if (g.path().filename() != "oturum") fs::remove_all(g.path(), e);
    std::cout << "  tasindi: " << kaynak.string() << " -> " << hedef.string() << "\n";
}

}  // namespace

int istasyon_kur(const std::string& istenen) {
    if (::geteuid() != 0) {
        std::cerr << "Bu komut yonetici olarak calistirilmali: sudo morvanta --istasyon-kur\n";
        return 1;
    }
    const char* sudo = std::getenv("SUDO_USER");
    const std::string kullanici = !istenen.empty() ? istenen : sudo ? sudo : "";
    const passwd* k = kullanici.empty() ? nullptr : ::getpwnam(kullanici.c_str());
    if (!k || k->pw_uid == 0) {
        std::cerr << "Masaustu kullanicisi bulunamadi; --kullanici AD ile verin (root olamaz).\n";
        return 1;
    }
    // getpwnam's answer is overwritten by the next call: keep what is needed.
    const fs::path ev = k->pw_dir;
    try {
        if (!::getpwnam(SERVIS_KULLANICISI))
            if (auto h = platform::komut_calistir({"useradd", "--system", "--user-group", "--home-dir", DURUM,
                                                   "--no-create-home", "--shell", "/usr/sbin/nologin",
                                                   SERVIS_KULLANICISI})) {
                std::cerr << "Servis kullanicisi olusturulamadi (" << *h << ")\n";
                return 1;
            }
        const passwd* s = ::getpwnam(SERVIS_KULLANICISI);
        if (!s) throw std::runtime_error("servis kullanicisi yok");
        const uid_t suid = s->pw_uid;
        const gid_t sgid = s->pw_gid;

        // The service runs a copy that only root can change: a program in
        // the desktop user's folder could be replaced by that user.
        const fs::path kendi = fs::read_symlink("/proc/self/exe");
        if (kendi != fs::path(PROGRAM)) {
            fs::create_directories(kok(PROGRAM).parent_path());
            const fs::path gecici = kok(PROGRAM).string() + ".yeni";
            fs::copy_file(kendi, gecici, fs::copy_options::overwrite_existing);
            fs::permissions(gecici, fs::perms(0755));
            fs::rename(gecici, kok(PROGRAM));
            std::cout << "  kopyalandi: " << kendi.string() << " -> " << PROGRAM << "\n";
        }

        const fs::path durum = kok(DURUM);
        fs::create_directories(durum);
        ::chown(durum.c_str(), suid, sgid);
        fs::permissions(durum, fs::perms(0700));
        ayarlari_tasi(ev, durum, suid, sgid);
        std::error_code e;
        if (fs::remove(ev / ".config" / "autostart" / "morvanta.desktop", e))
            std::cout << "  kaldirildi: kullanicinin kendi Morvanta baslatma girdisi\n";

        yaz_("/etc/systemd/system/morvanta.service", birim(kullanici), 0644);
        yaz_("/etc/xdg/autostart/morvanta-oturum.desktop", oturum_girdisi(), 0644);
        yaz_("/etc/polkit-1/rules.d/50-morvanta.rules", guc_kurali(), 0644);
    } catch (const std::exception& e) {
        std::cerr << "Kurulum tamamlanamadi: " << e.what() << "\n";
        return 1;
    }
    if (std::getenv("MORVANTA_KURULUM_KOKU") == nullptr && fs::exists("/run/systemd/system")) {
        for (const std::vector<std::string>& c :
             {std::vector<std::string>{"systemctl", "daemon-reload"},
              std::vector<std::string>{"systemctl", "enable", "--now", "morvanta.service"}})
            if (auto h = platform::komut_calistir(c, 60.0)) {
                std::cerr << "systemctl calismadi (" << *h << ")\n";
                return 1;
            }
        std::cout << "Istasyon servisi kuruldu ve basladi. " << kullanici
                  << " bir sonraki oturum acisinda oturum programini kendiliginden baslatir.\n";
    } else {
        std::cout << "Istasyon servisi kuruldu; systemd calismadigi icin baslatilmadi.\n";
    }
    return 0;
}

}  // namespace morvanta
