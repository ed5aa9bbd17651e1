#pragma once
// The input injector of remote control: turns a viewer's messages into
// input on this PC. Positions come as fractions of the shared picture and
// become desktop pixels here; printable text comes as the characters and is
// typed as such, so the viewer's keyboard layout does not matter; shortcuts
// and special keys come as the browser's physical key names. Every key and
// button pressed for the viewer is tracked until serbest() lets it go.
//
// Any thread: the pressed sets have their own lock, the desktop is called
// outside it.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "platform/girdi.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace morvanta::kontrol {

inline constexpr const char* ENGEL_MESAJI =
    "Karşı bilgisayara girdi gönderilemiyor: makine kilitli olabilir ya da önde yönetici yetkisiyle çalışan bir "
    "pencere var.";
inline constexpr int TEKER_ADIMI = 120;            // one wheel notch
inline constexpr std::size_t METIN_SINIRI = 64;    // characters typed per message
inline constexpr std::size_t PANO_SINIRI = 262144; // characters put on the clipboard
inline constexpr std::size_t PANO_OKUMA_SINIRI = 1u << 20;  // bytes read from it

// The browser's key name (`code`) to the Windows virtual-key code; absent
// for a name the table does not have.
std::optional<int> tus_kodu(std::string_view ad);
// Whether the key goes out with the extended flag.
bool genisletilmis(std::string_view ad);

class Kontrolcu {
public:
    // Left, top, width, height of the shared picture in desktop pixels.
    using AlanVeren = std::function<std::optional<std::array<int, 4>>()>;

    // `pano` may be null: no clipboard then.
    Kontrolcu(platform::Girdi& girdi, platform::Pano* pano = nullptr, AlanVeren alan_veren = {},
              Gunluk gunluk = varsayilan_gunluk());

    bool acik() const { return girdi_.acik(); }
    // The last injection was refused because another program holds the
    // keyboard (a screen locker).
    bool engelli() const { return engelli_.load(); }

    // The desktop pixel of a position given in fractions of the shared
    // area; fractions outside 0..1 land on its edge.
    platform::Nokta nokta(double oran_x, double oran_y);

    bool fare_git(double oran_x, double oran_y);
    bool fare_bas(int dugme, std::optional<double> oran_x = {}, std::optional<double> oran_y = {})
        EXCLUDES(kilit_);
    bool fare_birak(int dugme, std::optional<double> oran_x = {}, std::optional<double> oran_y = {})
        EXCLUDES(kilit_);
    bool teker(double dikey, double yatay);
    bool metin_yaz(std::string_view metin);
    bool tus(std::string_view kod, bool basili) EXCLUDES(kilit_);
    // Releases every key and button still pressed; how many it released.
    int serbest() EXCLUDES(kilit_);
    // One input message of the data channel; false when it was not for
    // this, malformed, or refused.
    bool uygula(const Json& mesaj) EXCLUDES(kilit_);

    std::string pano_oku();
    bool pano_yaz(std::string_view metin);

private:
    bool sonuc_(platform::Gonderim g);
    bool dugme_(int dugme, bool basili, std::optional<double> ox, std::optional<double> oy) EXCLUDES(kilit_);

    platform::Girdi& girdi_;
    platform::Pano* const pano_;
    const AlanVeren alan_veren_;
    const Gunluk gunluk_;
    std::atomic<bool> engelli_{false};
    // kilit_ guards the pressed keys and buttons.
    Kilit kilit_;
    std::set<std::string> basili_tus_ GUARDED_BY(kilit_);
    std::set<int> basili_fare_ GUARDED_BY(kilit_);
};

}  // namespace morvanta::kontrol
