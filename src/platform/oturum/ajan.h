#pragma once
// The program in the desktop session of a station whose settings, secrets
// and decisions belong to the station service: it connects to the
// service's socket and answers its calls with this desktop's own capture,
// input, clipboard, keep-awake and lock. It holds no secret; a PIN typed on
// the lock goes to the service, which decides.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "platform/ekran.h"
#include "platform/girdi.h"
#include "platform/kilit_ekrani.h"
#include "platform/oturum/kanal.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace morvanta::platform::oturum {

class OturumAjani {
public:
    static constexpr double YENIDEN_BAGLANMA = 1.0;  // seconds between tries while the service is away
    static constexpr std::size_t EN_UZUN_YAZI = 4096;  // code points typed in one call

    // The desktop's facilities; a test hands in its own.
    struct Olanaklar {
        std::function<std::unique_ptr<ArkaUc>(int monitor)> arka_ac;  // empty: fast, else compatible
        std::function<std::vector<Alan>()> ekranlar;                 // empty: the desktop's
        std::function<std::optional<Nokta>()> imlec;
        Pencereler* pencereler = nullptr;
        std::unique_ptr<Girdi> girdi;
        std::unique_ptr<Pano> pano;
        std::unique_ptr<EkranUyanik> uyanik;
        std::unique_ptr<KilitEkrani> kilit;
        std::function<bool(const std::string&)> pencere_ac;
        std::function<bool(const std::string&, const std::string&)> bildir;
    };
    // Olanaklar left empty are the desktop's own.
    OturumAjani(std::filesystem::path soket, Olanaklar olanaklar, Gunluk gunluk = varsayilan_gunluk());
    explicit OturumAjani(std::filesystem::path soket) : OturumAjani(std::move(soket), Olanaklar{}) {}
    ~OturumAjani();

    // Connects, serves, and connects again after a loss, until dur(). Blocks.
    void calistir() EXCLUDES(kilit_);
    // Any thread: calistir returns soon after.
    void dur() EXCLUDES(kilit_);

private:
    Mesaj isle_(const Mesaj& istek);
    Mesaj kare_(const Mesaj& istek);
    Mesaj kilit_istegi_(const Mesaj& istek);
    std::shared_ptr<Kanal> kanal_() EXCLUDES(kilit_);

    const std::filesystem::path soket_;
    Olanaklar o_;
    Gunluk gunluk_;
    std::map<int, std::unique_ptr<ArkaUc>> arkalar_;  // the worker's: one call at a time
    Kilit kilit_;  // guards the two below
    std::condition_variable kosul_;
    bool dur_ GUARDED_BY(kilit_) = false;
    std::shared_ptr<Kanal> kanal_ptr_ GUARDED_BY(kilit_);
};

}  // namespace morvanta::platform::oturum
