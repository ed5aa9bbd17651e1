#pragma once
// Choosing the monitor back end, and the wrapper that the frame loop pulls
// from: whole screen, or one window cut out of its monitor's picture.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "platform/ekran.h"
#include "platform/kare_havuzu.h"
#include "platform/uyandirici.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::medya {

using ArkaAcici = std::function<std::unique_ptr<platform::ArkaUc>(int monitor)>;

// The facilities arka_uc_sec opens; tests hand in their own.
struct ArkaAcicilari {
    std::function<std::unique_ptr<platform::ArkaUc>(int)> hizli = platform::hizli_arka_ac;
    std::function<std::unique_ptr<platform::ArkaUc>(int)> uyumlu = platform::uyumlu_arka_ac;
    std::function<std::unique_ptr<platform::ArkaUc>(const std::string&)> desen = platform::deneme_deseni_ac;
    std::function<bool()> ekran_var = platform::ekran_var;
};

// Seconds the fast back end rests after it failed to open.
inline constexpr double HIZLI_BEKLEME = 300.0;

// Opens the back end for a monitor: the test pattern without a display, the
// compatible one for monitor 0, when forced or while the fast one rests after
// a failure, else the fast one. An error of the compatible back end reaches
// the caller.
std::unique_ptr<platform::ArkaUc> arka_uc_sec(int monitor, bool uyumlu_zorla,
                                              const std::string& makine_adi = "",
                                              Gunluk gunluk = varsayilan_gunluk(),
                                              const Saat& saat = sistem_saati());
std::unique_ptr<platform::ArkaUc> arka_uc_sec(const ArkaAcicilari& acicilar, int monitor,
                                              bool uyumlu_zorla, const std::string& makine_adi = "",
                                              Gunluk gunluk = varsayilan_gunluk(),
                                              const Saat& saat = sistem_saati());
// Wall time before which the fast back end is not tried (0 = clear). The
// value is shared by the whole process.
double hizli_kara_liste();
void hizli_kara_listeyi_temizle();

// Answers of PencereArka::sec.
inline constexpr std::string_view TUM_EKRAN_MESAJI = "Tüm ekran paylaşılıyor";
inline constexpr std::string_view BULUNAMADI_MESAJI = "Pencere bulunamadı; liste yenilenmiş olabilir";

// 640x360 black frame; with a title, the title and "simge durumunda" in grey.
platform::KareP yer_tutucu(const std::optional<std::string>& baslik);

class PencereArka : public platform::ArkaUc {
public:
    struct Secim {
        std::string id, ad;
        bool operator==(const Secim&) const = default;
    };
    static constexpr double TAZELEME = 0.25;  // seconds between two rectangle checks

    // `alt` is already open for `monitor`; `ac` opens other monitors (empty:
    // arka_uc_sec without forcing).
    PencereArka(std::unique_ptr<platform::ArkaUc> alt, int monitor, ArkaAcici ac = {},
                platform::Pencereler& pencereler = platform::sistem_pencereleri(),
                std::vector<platform::Alan> ekranlar = platform::ekran_alanlari(),
                Gunluk gunluk = varsayilan_gunluk(), const Saat& saat = sistem_saati());
    PencereArka(const PencereArka&) = delete;
    PencereArka& operator=(const PencereArka&) = delete;

    // Readable from any thread while the capture thread runs al().
    std::string ad() const override EXCLUDES(gorunum_kilidi_);
    std::pair<int, int> boyut() const override EXCLUDES(gorunum_kilidi_);
    std::pair<int, int> kaynak() const override EXCLUDES(gorunum_kilidi_);
    std::array<int, 4> konum_boyut() const override EXCLUDES(gorunum_kilidi_);
    std::optional<Secim> secim() const EXCLUDES(gorunum_kilidi_);

    // Capture thread.
    platform::KareP al() override EXCLUDES(kilit_);
    bool yenile() override EXCLUDES(kilit_);
    // The monitor's wait, no longer than until the shared window's next
    // rectangle check; a new selection ends it (sec() does not wait long for
    // the lock that it holds).
    platform::Degisim degisiklik_bekle(double saniye, platform::Uyandiricilar uyandiricilar) override
        EXCLUDES(kilit_);
    void kapat() noexcept override EXCLUDES(kilit_);

    // Any thread. An empty id shares the whole configured monitor again.
    // Answers the outcome and the message for the panel.
    std::pair<bool, std::string> sec(std::string_view kimlik, std::string_view ad) EXCLUDES(kilit_);

    platform::Pencereler& pencereler() const { return pencereler_; }

private:
    // What other threads may read, copied out after every change.
    struct Gorunum {
        std::string ad;
        std::pair<int, int> boyut, kaynak;
        std::optional<Secim> secim;
    };

    platform::KareP al_() REQUIRES(kilit_);
    std::pair<bool, std::string> sec_(std::string_view kimlik, std::string_view ad) REQUIRES(kilit_);
    bool alani_tazele_() REQUIRES(kilit_);
    int ekran_bul_(const platform::Dikdortgen& d) const REQUIRES(kilit_);
    void ekrana_gec_(int m, bool pencere_icin) REQUIRES(kilit_);
    platform::KareP kirp_(const platform::Kare& tam, const platform::Dikdortgen& d) REQUIRES(kilit_);
    platform::KareP yer_tutucu_() REQUIRES(kilit_);
    void gorunumu_guncelle_() REQUIRES(kilit_) EXCLUDES(gorunum_kilidi_);

    ArkaAcici ac_;
    platform::Pencereler& pencereler_;
    const std::vector<platform::Alan> ekranlar_;
    Gunluk gunluk_;
    const Saat& saat_;
    const int monitor_;

    // kilit_ guards the back end and the selection below; gorunum_kilidi_ (leaf, taken last) gorunum_.
    Kilit kilit_;
    std::unique_ptr<platform::ArkaUc> alt_ GUARDED_BY(kilit_);
    int acik_ GUARDED_BY(kilit_);
    std::optional<Secim> hedef_ GUARDED_BY(kilit_);
    std::optional<platform::Dikdortgen> alan_ GUARDED_BY(kilit_);
    platform::KareP son_tam_ GUARDED_BY(kilit_);
    std::optional<double> kontrol_ GUARDED_BY(kilit_);  // absent: check at the next call
    bool yeni_secim_ GUARDED_BY(kilit_) = false;        // publish once even if the screen is still
    std::pair<std::string, platform::KareP> yer_tutucu_onbellek_ GUARDED_BY(kilit_);
    platform::KareHavuzu kirpma_havuzu_{2};  // the window's crops, same size frame after frame
    // sec() callers on their way to kilit_: a wait in progress is ended, and
    // none starts, while there are any.
    std::atomic<int> secen_{0};
    platform::Uyandirici secim_uyandiricisi_;

    mutable Kilit gorunum_kilidi_ ACQUIRED_AFTER(kilit_);
    Gorunum gorunum_ GUARDED_BY(gorunum_kilidi_);
};

}  // namespace morvanta::medya
