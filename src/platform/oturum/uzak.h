#pragma once
// The station service's end of the desktop session: it listens on a Unix
// socket for the program in the session (which captures, injects input and
// shows the lock there), keeps the one connection it accepts, and lends the
// rest of the service the desktop's facilities over it. The service holds
// the settings and secrets; the session program gets none of them.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "platform/ekran.h"
#include "platform/girdi.h"
#include "platform/kilit_ekrani.h"
#include "platform/oturum/kanal.h"
#include "platform/uyandirici.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace morvanta::platform::oturum {

class UzakOturum {
public:
    // Listens on `yol` (an old socket file there is replaced). Anyone may
    // connect; a peer stays only when the kernel says it runs as one of
    // `izinli` (SO_PEERCRED), and a newer accepted connection replaces the
    // older. Throws std::runtime_error when the socket cannot be made.
    UzakOturum(std::filesystem::path yol, std::vector<uid_t> izinli, Gunluk gunluk = varsayilan_gunluk());
    ~UzakOturum();
    UzakOturum(const UzakOturum&) = delete;
    UzakOturum& operator=(const UzakOturum&) = delete;

    // Answers the session program's call `c` (an empty one: the call is
    // refused again). Runs on the connection's worker thread, with every
    // other answer and change notice held off; so once this returns with an
    // empty isleyici, the old one is not running and never runs again.
    void cevapla(const std::string& c, Kanal::Isleyici isleyici) EXCLUDES(isleyici_kilidi_);
    // Told whenever a session program comes (its connection, before any
    // other caller can use it) or goes (null), on the listener's or the
    // reader's thread; the same holding-off applies.
    void degisince(std::function<void(Kanal* yeni)> f) EXCLUDES(isleyici_kilidi_);
    // Starts accepting (thread "oturum-dinleme").
    void basla();

    bool bagli() const EXCLUDES(kilit_);
    // A call to the session program; nothing when none is connected, it
    // went away or did not answer within `sure` seconds. Any thread.
    std::optional<Mesaj> cagir(Json istek, std::string ek = {}, double sure = 3.0) EXCLUDES(kilit_);
    std::filesystem::path yol() const { return yol_; }

private:
    void dinle_();
    void kabul_(int fd);
    void koptu_(const Kanal* k) EXCLUDES(kilit_);
    std::shared_ptr<Kanal> kanal_() const EXCLUDES(kilit_);

    const std::filesystem::path yol_;
    const std::vector<uid_t> izinli_;
    Gunluk gunluk_;
    Mesaj isle_(const Mesaj& istek) EXCLUDES(isleyici_kilidi_);
    void haber_(Kanal* yeni) EXCLUDES(isleyici_kilidi_);
    // Held while an answer or a notice runs; never while a connection is
    // destroyed (its reader may be on its way here).
    Kilit isleyici_kilidi_;
    std::map<std::string, Kanal::Isleyici> isleyiciler_ GUARDED_BY(isleyici_kilidi_);
    std::function<void(Kanal*)> degisince_ GUARDED_BY(isleyici_kilidi_);
    int dinleyici_ = -1;
    Uyandirici dur_;
    std::thread dinleme_is_;
    mutable Kilit kilit_;  // guards kanal_
    std::shared_ptr<Kanal> kanal_ptr_ GUARDED_BY(kilit_);
};

// The desktop's facilities as the session program provides them. Each
// fails as its desktop counterpart does when no session program is there.
std::unique_ptr<ArkaUc> uzak_arka(UzakOturum& o, int monitor);
std::vector<Alan> uzak_ekranlar(UzakOturum& o);
std::optional<Nokta> uzak_imlec(UzakOturum& o);
std::unique_ptr<Pencereler> uzak_pencereler(UzakOturum& o);
std::unique_ptr<Girdi> uzak_girdi(UzakOturum& o);
std::unique_ptr<Pano> uzak_pano(UzakOturum& o);
std::unique_ptr<EkranUyanik> uzak_uyanik(UzakOturum& o);
bool uzak_pencere_ac(UzakOturum& o, const std::string& adres);
bool uzak_bildirim(UzakOturum& o, const std::string& baslik, const std::string& metin);
// The lock shown by the session program. The PIN typed there is checked
// here with `pin_sor` (the lock's own callback); the session program's word
// alone never opens the station: a lock that vanishes with its program
// reports Acilis::oturum_koptu, and a longest duration the service's own
// clock has not seen pass counts as that too.
std::unique_ptr<KilitEkrani> uzak_kilit(UzakOturum& o, const Saat& saat = sistem_saati());

}  // namespace morvanta::platform::oturum
