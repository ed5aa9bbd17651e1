#pragma once
// What the speakers play, as a recording: the loopback of the default output
// device. The PulseAudio implementation lives in platform/linux; nothing
// outside platform/ includes a PulseAudio header.
#include <cstddef>
#include <memory>
#include <string>

namespace morvanta::platform {

// One open loopback stream in the fixed format: signed 16-bit little-endian
// samples, 2 interleaved channels, 48,000 samples a second, delivered in
// blocks of 960 samples per channel (3,840 bytes, 20 milliseconds).
class SesGirisi {
public:
    static constexpr std::size_t BLOK = 3840;

    virtual ~SesGirisi() = default;  // closes the stream
    // The device recorded, for the log.
    virtual std::string ad() const = 0;
    // Waits for the next whole block and puts it into `blok`. Paced by the
    // sound card: about one block every 20 ms while the device runs, nothing
    // at all while it is suspended. False, with `hata` set (empty after
    // kes), when the stream failed or kes() was called. One reading thread.
    virtual bool oku(std::string& blok, std::string& hata) = 0;
    // Any thread: the waiting oku and every later one return false at once.
    virtual void kes() = 0;
};

// True when the loopback facility exists on this system.
bool ses_kutuphanesi_var();

// Opens the loopback of the default output device. `sunucu` names the sound
// server (empty: the one the environment names, as every program of the
// session finds it); no server is started on demand. Waits at most a few
// seconds; null with `hata` set when no server answers, there is no output
// device or the format is refused.
std::unique_ptr<SesGirisi> ses_girisi_ac(std::string& hata, const std::string& sunucu = "");

}  // namespace morvanta::platform
