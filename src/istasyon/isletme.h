#pragma once
// The station: timed sessions with a tariff and a charge, the warning before
// the end, and the full-screen lock when time is up or the staff lock it.
// The state lives here, on the station, so a station whose time runs out
// locks itself even when the manager's machine is off. The open session is
// handed to `sakla` at every start, extension and end and comes back through
// oturumu_geri_yukle after a restart. Durations run on the monotonic clock;
// wall-clock times are only what is stored and shown. Any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace morvanta {
class Denetim;
namespace platform { class KilitEkrani; }
namespace guvenlik { class DenemeSayaci; }

struct IsletmeParcalari {
    Denetim* denetim = nullptr;                  // none: no audit events
    platform::KilitEkrani* kilit = nullptr;      // none: locks fail
    std::function<void(const std::string& baslik, const std::string& metin)> bildir;
    std::string makine_ad;
    std::function<void(const Json& oturum)> sakla;  // the open session or null
    // The PIN typed on the lock: the sign-in throttle and the PIN record.
    // Without them no PIN opens the lock there.
    guvenlik::DenemeSayaci* deneme = nullptr;
    std::function<std::string()> pin_ozet;
    // A station service: whether the program in the desktop session (which
    // shows the lock) is there. Absent: the lock is this process's own.
    std::function<bool()> oturum_programi;
    const Saat* saat = &sistem_saati();
    Gunluk gunluk = varsayilan_gunluk();
};

class Isletme {
public:
    static constexpr double SAAT_ARALIGI = 1.0;
    static constexpr long long EN_COK_DAKIKA = 1440;         // one start
    static constexpr long long EN_UZUN_OTURUM = 7 * 1440;    // start to end, extensions included
    static constexpr double EN_YUKSEK_TARIFE = 1000000.0;
    static constexpr std::size_t AD_UZUNLUGU = 40;
    static constexpr const char* SURE_DOLDU = "Süreniz doldu. Devam etmek için görevliye başvurun.";
    // The throttle's key for PINs typed on the lock itself.
    static constexpr const char* YEREL_ADRES = "yerel-kilit";
    // What the manager is told while a service's session program is away.
    static constexpr const char* OTURUM_PROGRAMI_YOK = "oturum programi yok";

    // `bolum`: the stored station section; its eight settings replace the
    // defaults (a malformed stored value keeps the default and is logged).
    Isletme(const Json& bolum, IsletmeParcalari parcalar);
    ~Isletme();
    Isletme(const Isletme&) = delete;
    Isletme& operator=(const Isletme&) = delete;

    static Json varsayilan();
    // Minutes at a price per hour, never fewer than `asgari`; 2 decimals,
    // halves to even.
    static double ucret_hesapla(double dakika, double tarife, double asgari = 0);

    std::string kip() const EXCLUDES(kilit_);
    Json ayarlar() const EXCLUDES(kilit_);
    // Changes the given settings among the eight (null values and other
    // names are ignored). A malformed value refuses the whole change with
    // the settings untouched: (false, message).
    std::pair<bool, std::string> ayarla(const Json& degerler) EXCLUDES(kilit_);

    // Starts the clock thread "isletme" and applies the lock-on-start option.
    void basla() EXCLUDES(kilit_);
    // Stops the clock and closes the lock screen.
    void durdur() EXCLUDES(kilit_);
    // One clock step; the thread runs it every second, tests call it.
    void tik() EXCLUDES(kilit_);

    bool oturumu_geri_yukle(const Json& kayit) EXCLUDES(kilit_);
    // `dakika` and `tarife` as JSON values from a request; tarife null: the setting.
    std::pair<bool, std::string> oturum_baslat(const Json& dakika, const std::string& ad = {},
                                               const Json& tarife = nullptr) EXCLUDES(kilit_);
    std::pair<bool, std::string> oturum_uzat(const Json& dakika) EXCLUDES(kilit_);
    std::pair<bool, Json> oturum_bitir(const std::string& sebep = "gorevli") EXCLUDES(kilit_);
    bool kilitle(const std::string& baslik = {}, const std::string& mesaj = {},
                 const std::string& sebep = "gorevli") EXCLUDES(kilit_);
    bool kilidi_ac(const std::string& sebep = "gorevli") EXCLUDES(kilit_);
    // Also takes up a lock that closed by itself on the station.
    Json durum() EXCLUDES(kilit_);

private:
    struct Oturum {
        std::string ad;
        double baslangic = 0, bitis = 0;     // wall clock, as stored
        double mono_bas = 0, mono_bit = 0;   // the same moments on the monotonic clock
        double tarife = 0;
        bool uyarildi = false;
    };

    Json kayit_(const Oturum& o) const;
    void sakla_() REQUIRES(kilit_);
    Json kapat_(const std::string& sebep) REQUIRES(kilit_);
    // `israrli`: a lock that must hold (time ran out). When the window does
    // not come up the station stays locked and every tick tries again.
    bool kilitle_(const std::string& baslik, const std::string& mesaj, const std::string& sebep,
                  bool israrli = false) REQUIRES(kilit_);
    bool kilidi_ac_(const std::string& sebep) REQUIRES(kilit_);
    void kilit_ekranini_kaldir_() REQUIRES(kilit_);
    void yerel_acilisi_isle_() REQUIRES(kilit_);
    std::pair<bool, std::string> yerel_pin_(const std::string& pin);
    void olay_(const std::string& tur, Json alanlar) const;
    void bildir_(const std::string& baslik, const std::string& metin);
    void kilit_yazisi_() EXCLUDES(kilit_);

    IsletmeParcalari p_;
    const Saat& saat_;
    // The lock screen reports a window that closed by itself here; the flag is
    // taken up under kilit_ (the report comes on the lock's thread, which
    // kapat() may be waiting for while kilit_ is held).
    // 0: nothing; else 1 + the way it closed (KilitEkrani::Acilis).
    std::atomic<int> yerel_acildi_{0};

    // kilit_ guards the settings, the session, the locked flag and its reason,
    // and is held through the calls into the lock screen and `sakla`.
    mutable Kilit kilit_;
    Json ayarlar_ GUARDED_BY(kilit_);
    std::optional<Oturum> oturum_ GUARDED_BY(kilit_);
    bool kilitli_ GUARDED_BY(kilit_) = false;
    std::string kilit_sebebi_ GUARDED_BY(kilit_);
    // A lock the station holds but whose window is not up yet (another
    // program has the keyboard): what to show when the next try succeeds.
    struct BekleyenKilit {
        std::string baslik, mesaj;
    };
    std::optional<BekleyenKilit> bekleyen_ GUARDED_BY(kilit_);
    BekleyenKilit son_yazilar_ GUARDED_BY(kilit_);  // of the lock last shown
    bool durdu_ GUARDED_BY(kilit_) = false;
    std::condition_variable uyanis_;
    std::thread saat_isi_;
};

}  // namespace morvanta
