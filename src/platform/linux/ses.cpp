// The loopback as PulseAudio offers it (PipeWire's pulse server too): a
// recording stream on the monitor of the default sink.
//
// The asynchronous API on its own threaded main loop, not the simple API: a
// simple-API read cannot be interrupted, and a suspended sink delivers
// nothing for as long as it stays suspended, so a stop could hang on it.
// Here the reader waits on the loop's condition, which kes() signals too.
#include "platform/ses.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>
#include <pulse/thread-mainloop.h>
#include <pulse/version.h>

#include <cstdint>

namespace morvanta::platform {
namespace {

constexpr pa_usec_t ACILIS_SURESI = 5 * PA_USEC_PER_SEC;  // server, device and stream together
// What the server keeps for us when the reader falls behind: half a second.
constexpr std::uint32_t SUNUCU_TAMPONU = 25 * SesGirisi::BLOK;

// Holds the loop's lock for a scope. Never on the loop's own thread.
class DonguKilidi {
public:
    explicit DonguKilidi(pa_threaded_mainloop* d) : d_(d) { pa_threaded_mainloop_lock(d_); }
    ~DonguKilidi() { pa_threaded_mainloop_unlock(d_); }
    DonguKilidi(const DonguKilidi&) = delete;
    DonguKilidi& operator=(const DonguKilidi&) = delete;

private:
    pa_threaded_mainloop* d_;
};

class PulseGirisi final : public SesGirisi {
public:
    PulseGirisi() = default;
    ~PulseGirisi() override { kapat_(); }
    PulseGirisi(const PulseGirisi&) = delete;
    PulseGirisi& operator=(const PulseGirisi&) = delete;

    bool ac(const std::string& sunucu, std::string& hata);
    std::string ad() const override { return ad_; }
    bool oku(std::string& blok, std::string& hata) override;
    void kes() override;

private:
    // Callbacks run on the loop's thread with its lock held; each only wakes
    // whoever waits.
    static void uyandir_(pa_threaded_mainloop* d) { pa_threaded_mainloop_signal(d, 0); }
    static void baglam_degisti_(pa_context*, void* g) { uyandir_(static_cast<PulseGirisi*>(g)->dongu_); }
    static void akis_degisti_(pa_stream*, void* g) { uyandir_(static_cast<PulseGirisi*>(g)->dongu_); }
    static void veri_geldi_(pa_stream*, std::size_t, void* g) { uyandir_(static_cast<PulseGirisi*>(g)->dongu_); }
    static void sure_doldu_(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* g) {
        auto* s = static_cast<PulseGirisi*>(g);
        s->suresi_doldu_ = true;
        uyandir_(s->dongu_);
    }

    // With the loop's lock held: waits until `durum` says 1 (ready) or -1
    // (failed, `hata` set), or the opening time is over.
    template <class F>
    bool hazir_bekle_(F durum, std::string& hata) {
        for (;;) {
            const int d = durum();
            if (d != 0) return d > 0;
            if (suresi_doldu_) {
                hata = "ses sunucusu zamaninda yanit vermedi";
                return false;
            }
            pa_threaded_mainloop_wait(dongu_);
        }
    }
    std::string baglam_hatasi_() const { return pa_strerror(pa_context_errno(baglam_)); }
    bool akisi_ac_(std::string& hata);
    void kapat_();

    pa_threaded_mainloop* dongu_ = nullptr;
    pa_context* baglam_ = nullptr;
    pa_stream* akis_ = nullptr;
    std::string ad_;
    // Under the loop's lock.
    bool kesildi_ = false;
    bool suresi_doldu_ = false;
    std::string tampon_;  // bytes received, not yet a whole block
};

bool PulseGirisi::ac(const std::string& sunucu, std::string& hata) {
    dongu_ = pa_threaded_mainloop_new();
    if (!dongu_) {
        hata = "ses dongusu kurulamadi";
        return false;
    }
    baglam_ = pa_context_new(pa_threaded_mainloop_get_api(dongu_), "Morvanta");
    if (!baglam_) {
        hata = "ses baglami kurulamadi";
        return false;
    }
    pa_context_set_state_callback(baglam_, baglam_degisti_, this);
    if (pa_threaded_mainloop_start(dongu_) < 0) {
        hata = "ses dongusu baslatilamadi";
        return false;
    }
    DonguKilidi l(dongu_);
    pa_time_event* sure = pa_context_rttime_new(baglam_, pa_rtclock_now() + ACILIS_SURESI, sure_doldu_, this);
    bool tamam = pa_context_connect(baglam_, sunucu.empty() ? nullptr : sunucu.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                                    nullptr) >= 0;
    if (!tamam) hata = baglam_hatasi_();
    tamam = tamam && hazir_bekle_(
                         [&] {
                             const pa_context_state_t d = pa_context_get_state(baglam_);
                             if (d == PA_CONTEXT_READY) return 1;
                             if (PA_CONTEXT_IS_GOOD(d)) return 0;
                             hata = baglam_hatasi_();
                             return -1;
                         },
                         hata);
    tamam = tamam && akisi_ac_(hata);
    if (sure) pa_threaded_mainloop_get_api(dongu_)->time_free(sure);
    return tamam;
}

// The monitor of whatever sink is the default, in the fixed format; the
// server converts when the sink runs at another rate. fragsize asks for one
// block per delivery, so the reader wakes every 20 ms.
bool PulseGirisi::akisi_ac_(std::string& hata) {
    const pa_sample_spec bicim{PA_SAMPLE_S16LE, 48000, 2};
    akis_ = pa_stream_new(baglam_, "Sistem sesi", &bicim, nullptr);
    if (!akis_) {
        hata = baglam_hatasi_();
        return false;
    }
    pa_stream_set_state_callback(akis_, akis_degisti_, this);
    pa_stream_set_read_callback(akis_, veri_geldi_, this);
    pa_buffer_attr tampon{};
    tampon.maxlength = SUNUCU_TAMPONU;
    tampon.fragsize = static_cast<std::uint32_t>(BLOK);
    tampon.tlength = tampon.prebuf = tampon.minreq = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_record(akis_, "@DEFAULT_MONITOR@", &tampon, PA_STREAM_ADJUST_LATENCY) < 0) {
        hata = baglam_hatasi_();
        return false;
    }
    if (!hazir_bekle_(
            [&] {
                const pa_stream_state_t d = pa_stream_get_state(akis_);
                if (d == PA_STREAM_READY) return 1;
                if (PA_STREAM_IS_GOOD(d)) return 0;
                hata = baglam_hatasi_();
                return -1;
            },
            hata))
        return false;
    const char* ad = pa_stream_get_device_name(akis_);
    ad_ = ad && *ad ? ad : "@DEFAULT_MONITOR@";
    return true;
}

bool PulseGirisi::oku(std::string& blok, std::string& hata) {
    DonguKilidi l(dongu_);
    while (tampon_.size() < BLOK) {
        if (kesildi_) {
            hata.clear();
            return false;
        }
        if (pa_stream_get_state(akis_) != PA_STREAM_READY) {
            hata = "ses akisi kapandi: " + baglam_hatasi_();
            return false;
        }
        const void* veri = nullptr;
        std::size_t n = 0;
        if (pa_stream_peek(akis_, &veri, &n) < 0) {
            hata = baglam_hatasi_();
            return false;
        }
        if (n == 0) {  // nothing yet: a delivery, a state change or kes() wakes us
            pa_threaded_mainloop_wait(dongu_);
            continue;
        }
        if (veri)
            tampon_.append(static_cast<const char*>(veri), n);
        else
            tampon_.append(n, '\0');  // a gap the server reports: silence of its length
        pa_stream_drop(akis_);
    }
    blok.assign(tampon_, 0, BLOK);
    tampon_.erase(0, BLOK);
    return true;
}

void PulseGirisi::kes() {
    DonguKilidi l(dongu_);
    kesildi_ = true;
    uyandir_(dongu_);
}

void PulseGirisi::kapat_() {
    if (!dongu_) return;
    {
        DonguKilidi l(dongu_);
        if (akis_) {
            pa_stream_set_state_callback(akis_, nullptr, nullptr);
            pa_stream_set_read_callback(akis_, nullptr, nullptr);
            pa_stream_disconnect(akis_);
            pa_stream_unref(akis_);
            akis_ = nullptr;
        }
        if (baglam_) {
            pa_context_set_state_callback(baglam_, nullptr, nullptr);
            pa_context_disconnect(baglam_);
            pa_context_unref(baglam_);
            baglam_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(dongu_);
    pa_threaded_mainloop_free(dongu_);
    dongu_ = nullptr;
}

}  // namespace

bool ses_kutuphanesi_var() { return pa_get_library_version() != nullptr; }

std::unique_ptr<SesGirisi> ses_girisi_ac(std::string& hata, const std::string& sunucu) {
    auto g = std::make_unique<PulseGirisi>();
    if (!g->ac(sunucu, hata)) return nullptr;
    return g;
}

}  // namespace morvanta::platform
