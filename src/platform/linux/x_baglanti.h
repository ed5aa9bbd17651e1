#pragma once
// X connections of the platform layer. Private to platform/linux and its
// tests; it names Xlib's display type without pulling in the X headers.
#include "cekirdek/kilit.h"
#include "platform/ekran.h"

#include <mutex>
#include <vector>

struct _XDisplay;

namespace morvanta::platform::linux_ {

// XInitThreads and the error handler, once per process. Every entry point
// calls it before its first Xlib call. From then on an X error is recorded
// for HataIzle instead of ending the process.
void x_hazirla();

// A connection of its own, for a capture back end (one thread uses it).
// A lost server does not end the process: the connection reports koptu()
// and every later call on it fails quietly.
class Baglanti {
public:
    Baglanti() = default;
    ~Baglanti() { kapat(); }
    Baglanti(const Baglanti&) = delete;
    Baglanti& operator=(const Baglanti&) = delete;

    bool ac();  // XOpenDisplay(nullptr); false when there is no display
    void kapat() noexcept;
    _XDisplay* ekran() const { return ekran_; }
    bool koptu() const;

private:
    _XDisplay* ekran_ = nullptr;
};

// The shared connection of the window queries and the cursor, held under a
// lock for the life of this object. ekran() is null without a display.
class OrtakBaglanti {
public:
    OrtakBaglanti();
    _XDisplay* ekran() const { return ekran_; }

private:
    std::unique_lock<Kilit> kilit_;  // the shared connection's lock
    _XDisplay* ekran_ = nullptr;
};

// Tells whether a request sent on `ekran` since construction failed (or the
// server went away). hata_var() waits for the server (XSync) to answer.
class HataIzle {
public:
    explicit HataIzle(_XDisplay* ekran);
    bool hata_var();

private:
    _XDisplay* ekran_;
    unsigned long ilk_;
};

// The monitor list as ekran_alanlari() gives it, read on `ekran`.
std::vector<Alan> ekran_listesi(_XDisplay* ekran);

// Closes the shared connection and forgets whether there is a display, so
// the next call looks at $DISPLAY again. For tests that start their own server.
void baglantiyi_sifirla();

}  // namespace morvanta::platform::linux_
