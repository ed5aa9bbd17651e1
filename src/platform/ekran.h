#pragma once
// The screen as the rest of the program sees it: monitors, the cursor,
// capture back ends and the top-level windows. The X11 implementation lives
// in platform/linux; nothing outside platform/ includes an X11 header.
#include "platform/uyandirici.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::platform {

// A monitor's rectangle in desktop pixels.
struct Alan {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Alan&) const = default;
};

// A window's rectangle: left, top, right, bottom in desktop pixels.
struct Dikdortgen {
    int sol = 0, ust = 0, sag = 0, alt = 0;
    bool operator==(const Dikdortgen&) const = default;
};

struct Nokta {
    std::int32_t x = 0, y = 0;
    bool operator==(const Nokta&) const = default;
};

// One picture: 4 bytes a pixel in B, G, R, X order (what the X server hands
// out, and what the JPEG encoder takes without a conversion pass), rows
// packed without padding. Frames are shared read-only between threads.
struct Kare {
    int en = 0, boy = 0;
    std::vector<std::uint8_t> piksel;  // en * boy * 4 bytes
    Kare() = default;
    Kare(int en_, int boy_) : en(en_), boy(boy_), piksel(static_cast<std::size_t>(en_) * boy_ * 4) {}
    std::uint8_t* satir(int y) { return piksel.data() + static_cast<std::size_t>(y) * en * 4; }
    const std::uint8_t* satir(int y) const { return piksel.data() + static_cast<std::size_t>(y) * en * 4; }
};
using KareP = std::shared_ptr<const Kare>;

// What a wait for a change of the picture found out.
enum class Degisim {
    bilinmez,  // the back end cannot tell: it returned at once
    var,       // something was drawn: al() is worth calling now
    yok,       // the time ran out, or one of the wakers ended the wait
};

// A capture back end for one monitor (or all of them, number 0). Used by one
// thread at a time, so no lock: the capture thread, or whoever holds
// PencereArka's lock; PencereArka is what other threads read meanwhile.
class ArkaUc {
public:
    virtual ~ArkaUc() = default;
    virtual std::string ad() const = 0;                // the facility, for the banner
    virtual std::pair<int, int> boyut() const = 0;     // width, height of frames
    virtual std::pair<int, int> kaynak() const = 0;    // desktop position of the top-left pixel
    // Left, top, width, height as one reading: a reader on another thread
    // never pairs one picture's position with another's size.
    virtual std::array<int, 4> konum_boyut() const {
        const auto [x, y] = kaynak();
        const auto [en, boy] = boyut();
        return {x, y, en, boy};
    }
    // One frame, or null when nothing changed since the previous call.
    // Throws std::runtime_error when the facility fails.
    virtual KareP al() = 0;
    virtual void kapat() noexcept = 0;
    // Reopens the facility after repeated failures; back ends that cannot be
    // rebuilt say false.
    virtual bool yenile() { return false; }
    // Blocks up to `saniye` seconds until the picture may have changed since
    // the last al(), or until one of `uyandiricilar` is woken (that wake is
    // taken back). Back ends that cannot tell answer bilinmez at once and
    // leave the pacing to the caller. The capture thread's, like al().
    virtual Degisim degisiklik_bekle(double saniye, Uyandiricilar uyandiricilar) {
        (void)saniye;
        (void)uyandiricilar;
        return Degisim::bilinmez;
    }
};

// Monitor list: 0 = bounding rectangle of all, 1 = primary, then the others.
// Empty when there is no display.
std::vector<Alan> ekran_alanlari();
std::optional<Nokta> imlec_konumu();
// True when a display can be opened; without one capture uses the test pattern.
bool ekran_var();

// The fast back end: delivers a frame only when the screen changed, and
// waits for a change without polling; the first frame is grabbed at
// construction. Throws std::runtime_error naming the monitor when it cannot
// be opened or no first frame comes.
std::unique_ptr<ArkaUc> hizli_arka_ac(int monitor);
// The compatible back end: a full copy on every call; monitor 0 is all
// monitors combined. Throws std::runtime_error for a monitor not in the list.
std::unique_ptr<ArkaUc> uyumlu_arka_ac(int monitor);
// A moving, clearly labelled picture for machines without a display.
std::unique_ptr<ArkaUc> deneme_deseni_ac(const std::string& makine_adi);

// One offered window.
struct PencereBilgisi {
    std::string id;  // the window handle in decimal
    std::string ad;  // title, blanks trimmed
    bool simge = false;  // minimised
    bool operator==(const PencereBilgisi&) const = default;
};

// Window queries. Ids are decimal text; anything else gives null, empty text
// or false. Nothing here throws. Any thread: the system's windows are read
// over the shared X connection, under its lock.
class Pencereler {
public:
    virtual ~Pencereler() = default;
    virtual std::vector<PencereBilgisi> pencereler() = 0;  // front to back
    virtual std::optional<Dikdortgen> dikdortgen(std::string_view id) = 0;
    virtual std::string baslik(std::string_view id) = 0;
    virtual bool acik_mi(std::string_view id) = 0;
};
// The system's windows (an empty list without a display).
Pencereler& sistem_pencereleri();

}  // namespace morvanta::platform
