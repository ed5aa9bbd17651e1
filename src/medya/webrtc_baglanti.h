#pragma once
// One viewer's WebRTC peer connection, made by this PC: H.264 from the
// shared encoder, the PC's sound when there is any, and the ordered data
// channel "kontrol", created before the tracks so that the first offer
// carries it. The owner (the broadcaster's event loop) calls every member;
// the events come on GStreamer's threads and are handed to the owner.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "medya/h264_kodlayici.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

typedef struct _GstElement GstElement;
typedef struct _GObject GObject;

namespace morvanta::medya {

// One viewer's sound: `oku` blocks up to `sure` seconds for the next block
// of 20 ms (3840 bytes, S16LE 48 kHz stereo) and gives silence when none
// comes; `kapat` ends the subscription.
class SesAkisi {
public:
    virtual ~SesAkisi() = default;
    virtual std::string oku(double sure) = 0;
    virtual void kapat() = 0;
};

class WebrtcBaglanti {
public:
    static constexpr std::size_t SES_BLOGU = 3840;  // 960 samples × 2 channels × 2 bytes

    // Called on GStreamer's threads, never after kapat() returned.
    struct Olaylar {
        std::function<void(Json)> teklif;       // sdp, type: the local description is set
        std::function<void(Json)> aday;         // candidate, sdpMid, sdpMLineIndex
        std::function<void()> koptu;            // failed, disconnected or closed
        std::function<void(std::string)> mesaj; // text from the data channel
    };

    // `buz`: the ICE servers (urls, username, credential), usually none.
    // Throws std::runtime_error when the pipeline cannot be built.
    WebrtcBaglanti(H264Kodlayici& kodlayici, const Json& buz, std::unique_ptr<SesAkisi> ses, Olaylar olaylar,
                   Gunluk gunluk = varsayilan_gunluk());
    ~WebrtcBaglanti();  // kapat()
    WebrtcBaglanti(const WebrtcBaglanti&) = delete;
    WebrtcBaglanti& operator=(const WebrtcBaglanti&) = delete;

    void yanit_uygula(const std::string& sdp, const std::string& tur);
    // `satir`: an ICE candidate line with or without "a=candidate:"/"candidate:".
    void aday_ekle(const std::string& satir, int mline);
    // Sends the text when the channel is open; false otherwise.
    bool yolla(const std::string& metin);
    // Stops the media and closes the connection; idempotent.
    void kapat();

    bool kanal_var() const { return kanal_ != nullptr; }

    struct Ortak;  // what GStreamer's callbacks reach, alive until the last one is gone

private:
    void ses_dongu_();

    H264Kodlayici& kodlayici_;
    const Gunluk gunluk_;
    std::shared_ptr<Ortak> ortak_;
    GstElement* boru_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GstElement* ses_girisi_ = nullptr;
    GObject* kanal_ = nullptr;  // GstWebRTCDataChannel; null when it could not be made
    std::shared_ptr<H264Kodlayici::Cikis> cikis_;
    std::unique_ptr<SesAkisi> ses_;
    std::atomic<bool> ses_dur_{false};
    std::thread ses_isi_;
    bool kapali_ = false;
};

// For the ICE server list of the settings: GStreamer's address form
// ("stun://host:port", "turn://user:pass@host:port"), or "" when the record
// is not one it can use.
std::string buz_adresi(const Json& kayit);
// A candidate line as webrtcbin takes it: "candidate:" and the line without
// its "a=" and "candidate:" prefixes; "" when nothing is left.
std::string aday_satiri(const std::string& metin);

}  // namespace morvanta::medya
