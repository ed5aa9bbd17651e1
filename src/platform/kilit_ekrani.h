#pragma once
// The full-screen lock: one window over every monitor that takes the
// keyboard and pointer and stays in front, with a title, a message and a
// bottom line. It closes by itself after its longest duration and with the
// process. Ctrl+Alt+Shift+U opens a PIN field on the lock; only a PIN that
// pin_sor accepts opens the lock there.
#include "cekirdek/gunluk.h"
#include "cekirdek/saat.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace morvanta::platform {

class KilitEkrani {
public:
    // How a window closed by itself.
    // oturum_koptu: the program that showed it for a service went away; the
    // station stays locked and shows it again when it can.
    enum class Acilis { pin, azami_sure, ekran_koptu, oturum_koptu };

    static constexpr double AZAMI_SURE = 43200.0;       // seconds
    static constexpr double ONE_ALMA_ARALIGI = 0.4;     // seconds
    static constexpr const char* VARSAYILAN_BASLIK = "Bu bilgisayar kilitli";

    virtual ~KilitEkrani() = default;

    // Shows the lock, or changes the texts of the one shown and starts its
    // longest duration again. True only when a window is up and holds the
    // keyboard when the call returns; false leaves nothing on the screen.
    // Blocks for about a second at most.
    virtual bool goster(const std::string& baslik, const std::string& mesaj = {},
                        const std::string& alt_yazi = {}, double en_uzun = AZAMI_SURE) = 0;
    // Changes only what is given and repaints.
    virtual void yazi_guncelle(const std::optional<std::string>& mesaj,
                               const std::optional<std::string>& alt_yazi) = 0;
    // Closes the window if there is one; always true. Blocks up to 2 seconds.
    virtual bool kapat() = 0;
    virtual bool acik() const = 0;
    // Called on the lock's own thread when the window closed by itself (the
    // local key, the longest duration, a lost display); never for kapat().
    // Set before the first goster.
    std::function<void(Acilis)> acilinca;
    // Checks a PIN typed into the lock's field, on the lock's own thread:
    // (true, "") opens the lock, (false, text) keeps it and shows the text.
    // Absent: no PIN opens it. Set before the first goster.
    std::function<std::pair<bool, std::string>(const std::string& pin)> pin_sor;
};

// The desktop's lock (X11). Without a display goster() logs why and fails.
std::unique_ptr<KilitEkrani> kilit_ekrani(const Saat& saat = sistem_saati(),
                                          Gunluk gunluk = varsayilan_gunluk());

}  // namespace morvanta::platform
