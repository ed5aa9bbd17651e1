#pragma once
// One H.264 encoder for every WebRTC viewer. Encoding is the expensive part
// of a viewer (about a third of a core at 1280 × 720, 20 fps), so the
// picture is encoded and cut into RTP packets once, and the same packets go
// to each viewer's own connection. A viewer that joins, and every
// picture-loss report, force a keyframe; a viewer receives nothing until the
// first keyframe after it joined. Picture-loss reports are served at most
// once a second: one viewer on a bad network must not fill everybody's
// stream with keyframes. The encoder runs only while someone is connected.
//
// Threads: "h264" feeds frames and owns the pipeline; GStreamer's streaming
// thread hands the packets to the viewers. Every public member may be
// called from any thread.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "platform/ekran.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

namespace morvanta::medya {

class H264Kodlayici {
public:
    static constexpr int FPS = 20;                     // frames a second on every video track
    static constexpr int HEDEF_BIT = 6'000'000;        // bit/s the encoder aims at
    static constexpr int EN_COK_BIT = 12'000'000;      // bit/s it never exceeds
    static constexpr double KAYIP_ARALIGI = 1.0;       // s between keyframes asked for by picture loss
    // What may wait for one viewer's connection: a quarter of a second of
    // pictures, and never more bytes than this whatever their time stamps.
    static constexpr std::uint64_t KUYRUK_SURESI = 250'000'000;  // ns
    static constexpr std::uint64_t KUYRUK_BAYTI = 4'000'000;

    // A frame and its generation: a higher generation is a newer picture.
    struct Ham {
        platform::KareP kare;
        long long nesil = 0;
        double duvar = 0;  // when the picture was taken, Unix seconds; 0 unknown
    };
    // Returns the newest frame, waiting up to `sure` seconds for one newer
    // than `son_nesil`; called on the "h264" thread only.
    using KareKaynagi = std::function<Ham(long long son_nesil, double sure)>;

    class Cikis;  // one viewer's entry: the appsrc its packets go into

    // Told, on GStreamer's streaming thread, when each picture comes out of
    // the encoder: the Unix time it was taken. Must not block.
    using Kodlandi = std::function<void(double duvar)>;

    // `tekrar`: how long to wait for a newer frame before the newest is sent
    // again (a still screen still produces frames, so a viewer that joins or
    // loses a packet is served at once).
    explicit H264Kodlayici(KareKaynagi kaynak, Gunluk gunluk = varsayilan_gunluk(), double tekrar = 1.0 / FPS,
                           Kodlandi kodlandi = {});
    ~H264Kodlayici();  // durdur()
    H264Kodlayici(const H264Kodlayici&) = delete;
    H264Kodlayici& operator=(const H264Kodlayici&) = delete;

    // RTP packets (H.264, payload type 96, the playout-delay extension) go
    // into `appsrc` from the next keyframe on; one is forced now. The appsrc
    // (referenced) gets the packetiser's caps and segment (it must handle
    // segment changes), its queue is bounded here (it must set no limit of
    // its own: no max-bytes, no leaky-type), and its pipeline must run on
    // the shared time line (gst::ortak_zaman).
    // Starts the encoder when it is the first.
    std::shared_ptr<Cikis> bagla(GstElement* appsrc) EXCLUDES(kilit_);
    // Stops sending to it; the encoder stops with the last.
    void ayir(const std::shared_ptr<Cikis>& cikis) EXCLUDES(kilit_);
    // A picture-loss report: a keyframe as soon as KAYIP_ARALIGI has passed
    // since the last forced one.
    void anahtar_iste() EXCLUDES(kilit_);
    // Ends the feeding thread and the pipeline; waits for them.
    void durdur() EXCLUDES(kilit_);

    std::size_t cikis_sayisi() EXCLUDES(kilit_);
    long long kodlanan() const { return kodlanan_.load(); }  // pictures out, since start

private:
    struct Boru;
    void dongu_() EXCLUDES(kilit_);
    // On the streaming thread: `bas` when the packets begin a keyframe.
    void dagit_(GstSample* paketler, bool bas) EXCLUDES(kilit_);
    std::vector<std::shared_ptr<Cikis>> cikislar_kopya_() EXCLUDES(kilit_);

    const KareKaynagi kaynak_;
    const Gunluk gunluk_;
    const double tekrar_;
    const Kodlandi kodlandi_;
    std::atomic<long long> kodlanan_{0};

    // kilit_ guards the viewers, the keyframe request and the stop flag; the
    // feeding thread sleeps on kosul_.
    Kilit kilit_;
    std::condition_variable kosul_;
    std::vector<std::shared_ptr<Cikis>> cikislar_ GUARDED_BY(kilit_);
    bool anahtar_ GUARDED_BY(kilit_) = false;  // a viewer joined: now
    bool kayip_ GUARDED_BY(kilit_) = false;    // a picture was lost: soon
    bool dur_ GUARDED_BY(kilit_) = false;
    std::thread is_;  // started with the first viewer
};

}  // namespace morvanta::medya
