#pragma once
// The clock every component reads. Production code uses the system clock;
// tests hand in an ElleSaat and move it instead of sleeping.
#include <atomic>
#include <chrono>

namespace morvanta {

class Saat {
public:
    virtual ~Saat() = default;
    // Unix time in seconds, with the fraction.
    virtual double duvar() const = 0;
    // Seconds since an arbitrary fixed point; never goes back.
    virtual double monoton() const = 0;
};

class SistemSaati final : public Saat {
public:
    double duvar() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monoton() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// When a long poll of `saniye` seconds ends: polls wait in real time, the
// injected clock only ages what they wait for. Kept within 0 .. en_cok; NaN
// counts as 0.
inline std::chrono::steady_clock::time_point yoklama_sonu(double saniye, double en_cok) {
    using namespace std::chrono;
    if (!(saniye > 0)) saniye = 0;
    if (saniye > en_cok) saniye = en_cok;
    return steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(saniye));
}

inline const Saat& sistem_saati() {
    static const SistemSaati saat;
    return saat;
}

// A clock that only moves when told to. Safe to read from any thread.
class ElleSaat final : public Saat {
public:
    explicit ElleSaat(double duvar_baslangic = 1734567890.0) : duvar_(duvar_baslangic) {}
    double duvar() const override { return duvar_.load(); }
    double monoton() const override { return monoton_.load(); }
    void ilerlet(double saniye) {
        duvar_.store(duvar_.load() + saniye);
        monoton_.store(monoton_.load() + saniye);
    }
    void ayarla(double duvar) { duvar_.store(duvar); }

private:
    std::atomic<double> duvar_;
    std::atomic<double> monoton_{1000.0};
};

}  // namespace morvanta
