#pragma once
// The station split in two: the service (a system user's process that owns
// the settings, the secrets, the listeners, the billing clock and the audit
// log) and the program in the desktop session (capture, input, clipboard
// and the lock). Also the one command that installs the service.
#include "platform/oturum/uzak.h"
#include "uygulama/uygulama.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

inline constexpr const char* OTURUM_SOKETI = "/run/morvanta/oturum.sock";

// The service's end: the socket and the desktop's facilities lent over it,
// kept for as long as the application that uses them (destroy it first).
class IstasyonServisi {
public:
    // Throws std::runtime_error for an unknown user or a socket that cannot be made.
    IstasyonServisi(const std::string& soket, const std::vector<std::string>& kullanicilar, Gunluk gunluk);
    // Puts the session's facilities into what the application is built from.
    void parcalari_ver(Parcalar& p);
    void basla() { oturum_->basla(); }
    platform::oturum::UzakOturum& oturum() { return *oturum_; }

private:
    std::unique_ptr<platform::oturum::UzakOturum> oturum_;
    std::unique_ptr<platform::Pencereler> pencereler_;
    std::unique_ptr<platform::Girdi> girdi_;
    std::unique_ptr<platform::Pano> pano_;
    std::unique_ptr<platform::EkranUyanik> uyanik_;
    std::map<std::string, std::vector<std::string>> guc_;
};

// The program in the desktop session: serves the service on `soket`, and
// is started again by its own watcher when it ends. Returns the exit status.
int oturum_programi(const std::string& soket);

// Installs the service for the desktop user `kullanici` (empty: the one
// who ran sudo): the system user, the state folder, the unit, the session
// program's autostart entry; moves that user's settings into the service's
// folder. Run as root. Returns the exit status.
int istasyon_kur(const std::string& kullanici);

}  // namespace morvanta
