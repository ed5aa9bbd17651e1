#pragma once
// Keeps the display awake while a screen shows this PC, so that a watched
// board never goes dark; otherwise the desktop's own settings rule. One flag:
// the desktop is told only about changes, so callers may repeat themselves.
// Any thread; calls are serialised.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "platform/girdi.h"

namespace morvanta::medya {

class Uyanik {
public:
    // `ekran` may be null: the flag still follows, nothing else happens.
    explicit Uyanik(platform::EkranUyanik* ekran, Gunluk gunluk = varsayilan_gunluk());

    bool acik() EXCLUDES(kilit_);
    bool ac() EXCLUDES(kilit_);     // true when the state changed
    bool kapat() EXCLUDES(kilit_);  // true when the state changed
    bool ayarla(bool yayin_var) { return yayin_var ? ac() : kapat(); }

private:
    bool soyle_(bool uyanik) REQUIRES(kilit_);

    platform::EkranUyanik* const ekran_;
    const Gunluk gunluk_;
    Kilit kilit_;
    bool acik_ GUARDED_BY(kilit_) = false;
    bool uyardi_ GUARDED_BY(kilit_) = false;
};

}  // namespace morvanta::medya
