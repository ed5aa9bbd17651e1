#pragma once
// What remote control and a watched screen need from the desktop: injected
// input, the clipboard, and keeping the display awake. The X11
// implementations live in platform/linux; tests hand in fakes.
#include "platform/ekran.h"

#include <memory>
#include <string>

namespace morvanta::platform {

// How one injection went.
enum class Gonderim {
    tamam,    // every event reached the desktop
    engelli,  // refused: another program holds the keyboard (a screen locker)
    hata,     // refused for another reason (no display, unknown key)
};

// Injects input as the person at the PC would make it. Keys are Windows
// virtual-key codes with the extended flag, so that the browser's key
// names map once, the same on every desktop. Any thread; calls are
// serialised inside.
class Girdi {
public:
    virtual ~Girdi() = default;
    virtual bool acik() const = 0;  // false: every call fails
    virtual Alan masaustu() = 0;    // the whole desktop, in pixels
    virtual Gonderim git(int x, int y) = 0;              // desktop pixels
    virtual Gonderim dugme(int dugme, bool basili) = 0;  // 0 left, 1 middle, 2 right
    // Wheel amounts in Windows units (120 a notch); positive dikey scrolls
    // up, positive yatay right. Both in one action; 0 skips an axis.
    virtual Gonderim teker(int dikey, int yatay) = 0;
    virtual Gonderim tus(int sanal_kod, bool genisletilmis, bool basili) = 0;
    // Types every character (a code point), each pressed and released at
    // once, whatever the keyboard layout.
    virtual Gonderim yazi(const std::u32string& metin) = 0;
};

// The text clipboard. oku gives empty text when there is none or the owner
// does not answer in time; yaz makes this program the owner.
class Pano {
public:
    virtual ~Pano() = default;
    virtual std::string oku(std::size_t en_cok_bayt) = 0;  // UTF-8
    virtual bool yaz(const std::string& metin) = 0;       // UTF-8
};

// Keeps the display on and the screen saver off while asked; restores what
// the desktop had afterwards and changes nothing else. true: the desktop
// took it.
class EkranUyanik {
public:
    virtual ~EkranUyanik() = default;
    virtual bool ayarla(bool uyanik) = 0;
};

// The desktop's own; without a display they refuse everything.
std::unique_ptr<Girdi> sistem_girdisi();
std::unique_ptr<Pano> sistem_panosu();
std::unique_ptr<EkranUyanik> sistem_uyanik();

}  // namespace morvanta::platform
