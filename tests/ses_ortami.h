#pragma once
// A private PulseAudio daemon for one test: its own runtime folder (mode 700,
// so parallel test processes never meet), one null sink as the default
// output, no idle suspension, no D-Bus and no autospawn. It runs as root
// too (it only warns). Programs reach it through sunucu(); the test's own
// process is left untouched.
#include "cocuk.h"
#include "ortak.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morvanta::test {

class SesOrtami {
public:
    static constexpr const char* HOPARLOR = "morvanta_deneme";

    // Whether the daemon can be started at all; tests skip otherwise.
    static bool kurulu() { return !program_yolu("pulseaudio").empty(); }

    SesOrtami() {
        ::chmod(dizin_.yol().c_str(), 0700);
        // The sink first: by the time the socket accepts, the default exists.
        dosya_yaz(dizin_ / "ayar.pa", std::string("load-module module-null-sink sink_name=") + HOPARLOR +
                                          " rate=48000 channels=2\n" + "set-default-sink " + HOPARLOR + "\n" +
                                          "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                          soket().string() + "\n");
        pid_ = baslat({"pulseaudio", "-n", "-F", (dizin_ / "ayar.pa").string(), "--daemonize=no",
                       "--system=false", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                       "--log-target=file:" + (dizin_ / "pulse.log").string()});
        if (!hazir_bekle()) {
            const std::string gunluk = dosya_oku(dizin_ / "pulse.log");
            bitir(pid_);
            throw std::runtime_error("pulseaudio acilmadi:\n" + gunluk);
        }
    }
    ~SesOrtami() { bitir(pid_); }
    SesOrtami(const SesOrtami&) = delete;
    SesOrtami& operator=(const SesOrtami&) = delete;

    // The server address for libpulse and the pa* tools.
    std::string sunucu() const { return "unix:" + soket().string(); }
    // What a child program needs in its environment to use this server.
    std::vector<std::string> ortam() const {
        return {"XDG_RUNTIME_DIR=" + dizin_.yol().string(), "PULSE_SERVER=" + sunucu()};
    }
    const std::filesystem::path& dizin() const { return dizin_.yol(); }

    // Starts playing a sine tone on the null sink; bitir() or the object's
    // end stops it.
    pid_t cal(double saniye, int hz, double genlik = 0.5) {
        const auto yol = dizin_ / ("ton-" + std::to_string(++ton_) + ".wav");
        dosya_yaz(yol, ton_wav(saniye, hz, genlik));
        return baslat({"paplay", "--server=" + sunucu(), std::string("--device=") + HOPARLOR, yol.string()});
    }
    // Runs a pa* tool against this server and waits for it; its exit status.
    int komut(std::vector<std::string> arguman) {
        arguman.insert(arguman.begin() + 1, "--server=" + sunucu());
        pid_t p = baslat(std::move(arguman));
        int durum = 0;
        ::waitpid(p, &durum, 0);
        return WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
    }

    // 48 kHz stereo 16-bit WAV of a sine tone.
    static std::string ton_wav(double saniye, int hz, double genlik) {
        const std::uint32_t kare = static_cast<std::uint32_t>(saniye * 48000);
        const std::uint32_t veri = kare * 4;
        std::string w;
        auto u32 = [&](std::uint32_t x) {
            for (int i = 0; i < 4; ++i) w += static_cast<char>((x >> (8 * i)) & 0xFF);
        };
        auto u16 = [&](std::uint16_t x) {
            w += static_cast<char>(x & 0xFF);
            w += static_cast<char>(x >> 8);
        };
        w += "RIFF";
        u32(36 + veri);
        w += "WAVEfmt ";
        u32(16);
        u16(1);  // PCM
        u16(2);
        u32(48000);
        u32(48000 * 4);
        u16(4);
        u16(16);
        w += "data";
        u32(veri);
        for (std::uint32_t i = 0; i < kare; ++i) {
            const auto s = static_cast<std::int16_t>(std::lround(genlik * 32767 * std::sin(2 * M_PI * hz * i / 48000.0)));
            u16(static_cast<std::uint16_t>(s));
            u16(static_cast<std::uint16_t>(s));
        }
        return w;
    }

    // The largest absolute sample of a block of S16LE samples.
    static int tepe(const std::string& blok) {
        int en = 0;
        for (std::size_t i = 0; i + 1 < blok.size(); i += 2) {
            const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(blok[i]) |
                                                     (static_cast<std::uint8_t>(blok[i + 1]) << 8));
            en = std::max(en, std::abs(static_cast<int>(s)));
        }
        return en;
    }

    static void bitir(pid_t& pid) { cocuk_bitir(pid, std::chrono::seconds(5)); }

private:
    std::filesystem::path soket() const { return dizin_ / "native"; }

    // Up to 10 s for the socket, then one client round trip.
    bool hazir_bekle() {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(soket())) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0 || std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return komut({"pactl", "info"}) == 0;
    }

    static std::string program_yolu(const std::string& ad) {
        const char* yol = std::getenv("PATH");
        std::string p = yol ? yol : "/usr/bin:/bin";
        std::size_t bas = 0;
        while (bas <= p.size()) {
            const std::size_t son = std::min(p.find(':', bas), p.size());
            const auto aday = std::filesystem::path(p.substr(bas, son - bas)) / ad;
            if (::access(aday.c_str(), X_OK) == 0) return aday.string();
            bas = son + 1;
        }
        return "";
    }

    // The child gets this server's runtime folder as its home too (the
    // daemon keeps a cookie there), its output goes to a log file, and it
    // gets SIGTERM when the thread that started it ends: a test process that
    // crashes leaves no daemon behind.
    pid_t baslat(std::vector<std::string> komut) {
        const std::string d = dizin_.yol().string();
        return cocuk_baslat(std::move(komut), (dizin_ / "cikti.log").string(),
                            {"XDG_RUNTIME_DIR=" + d, "HOME=" + d}, {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"});
    }

    GeciciDizin dizin_;
    pid_t pid_ = -1;
    int ton_ = 0;
};

}  // namespace morvanta::test
