#pragma once
// Sends this PC's screen, and its sound, to browsers over WebRTC. Each
// viewer gets a peer connection made here, introduced through the
// signalling mailbox: the broadcaster reads the box of this PC's device id
// and answers into the viewer's. With each connection goes the data channel
// "kontrol" for remote control. When GStreamer or one of the elements is
// missing, `acik` is false and screens get MJPEG instead.
//
// Threads: "webrtc" is the event loop that owns every connection (offers,
// answers, candidates, closing and channel sends run on it); "webrtc-sinyal"
// reads the mailbox and hands the envelopes to the loop. Input for the
// desktop is performed where the connection delivers it (one thread per
// connection, in order); the channel's other messages go to the loop.
// kanala_yolla and kontrol_bitir may be called from any thread.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "medya/h264_kodlayici.h"
#include "medya/webrtc_baglanti.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace morvanta::medya {

class SesYakalayici;
class Sinyal;
class Yakalayici;

// Remote control as the broadcaster sees it; the application lends the
// control session. Any thread: izinli_mi, uygula and engelli on the
// connections' threads, pano_oku on the "webrtc" loop, sonlandir anywhere.
class KontrolBaglantisi {
public:
    virtual ~KontrolBaglantisi() = default;
    virtual bool izinli_mi(const std::string& izleyici) = 0;
    // Ends control (only that viewer's, when given); the viewer whose
    // control ended, absent when none did.
    virtual std::optional<std::string> sonlandir(const std::optional<std::string>& izleyici) = 0;
    // One input message from the viewer in control; false when refused.
    virtual bool uygula(const std::string& izleyici, const Json& mesaj) = 0;
    virtual bool engelli() = 0;  // the desktop refused the last input
    virtual std::string pano_oku() = 0;
};

struct YayinciSecenekleri {
    // (accepted, explanation) for a viewer's request to control this PC;
    // `ip` is the address the viewer joined from, `bilet_sahibi` the holder
    // of the screen's ticket it joined with (empty without one), both as the
    // server saw them. Whatever the viewer says about itself is left out.
    using IzinIste = std::function<std::pair<bool, std::string>(const std::string& izleyici, const std::string& ip,
                                                                const std::string& bilet_sahibi)>;
    IzinIste izin_iste;
    KontrolBaglantisi* kontrol = nullptr;  // null: no remote control
    std::function<Json()> buz_veren;  // the ICE server list
    SesYakalayici* ses = nullptr;  // the PC's sound; viewers get it while it runs
    // Measurements only: every viewer gets an encoder of its own, as a
    // baseline for what sharing one saves.
    bool ayri_kodlayici = false;
};

class Yayinci {
public:
    static constexpr double YOKLAMA = 5.0;        // one mailbox poll, so that a stop is noticed soon
    static constexpr double ENGEL_ARALIGI = 8.0;  // at most one blocked-input warning per this
    static constexpr std::size_t EN_COK_IZLEYICI = 32;
    // Channel messages of one viewer waiting for the loop at most; more are
    // dropped, so a flood neither grows the queue nor delays the others.
    static constexpr int KANAL_KUYRUGU = 256;
    static constexpr std::size_t KANAL_MESAJ_SINIRI = 2u << 20;  // bytes of one message

    using IzinIste = YayinciSecenekleri::IzinIste;
    using Secenekler = YayinciSecenekleri;

    Yayinci(Yakalayici& yakalayici, Sinyal& sinyal, std::string kendi_id, Gunluk gunluk = varsayilan_gunluk(),
            Secenekler secenekler = {});
    ~Yayinci();  // durdur()
    Yayinci(const Yayinci&) = delete;
    Yayinci& operator=(const Yayinci&) = delete;

    // True when the WebRTC stack is installed (GStreamer with webrtcbin,
    // x264enc and the RTP payloaders).
    static bool acik();
    // Starts both threads; false when the stack is missing.
    bool basla() EXCLUDES(kilit_);
    // Closes every connection and stops both threads; waits for them.
    void durdur() EXCLUDES(kilit_);

    // Queues a data-channel message to one viewer; false when it has no
    // channel or the loop does not run.
    bool kanala_yolla(const std::string& izleyici, const Json& mesaj) EXCLUDES(kilit_);
    // Ends remote control, for that viewer only when one is given, and
    // tells the viewer; false when none ended. Any thread.
    bool kontrol_bitir(const std::optional<std::string>& izleyici = std::nullopt);

    std::size_t baglanti_sayisi() EXCLUDES(kilit_);  // viewers with a connection now

private:
    struct Izleyici {
        std::unique_ptr<H264Kodlayici> kendi_kodlayicisi;  // only with ayri_kodlayici
        std::unique_ptr<WebrtcBaglanti> baglanti;
        long long no = 0;
        bool olcum = false;  // it measures its delay: each picture's capture time goes to it
        std::string ip;      // where it joined from
        std::string bilet_sahibi;  // the screen's ticket it joined with, if any
        std::shared_ptr<std::atomic<int>> kuyrukta = std::make_shared<std::atomic<int>>(0);
    };
    using Gorev = std::function<void()>;

    bool zamanla_(Gorev g) EXCLUDES(kilit_);
    void dongu_() EXCLUDES(kilit_);
    void sinyal_dongu_() EXCLUDES(kilit_);
    void dagit_(const Json& zarf);

    // On the loop thread.
    void teklif_ver_(const std::string& v, const std::string& ip, const std::string& bilet_sahibi);
    void yanit_(const std::string& v, const Json& veri);
    void aday_(const std::string& v, const Json& veri);
    void kapat_(std::string v) EXCLUDES(kilit_);  // by value: callers pass map keys
    void kanal_mesaji_(const std::string& v, const Json& mesaj);
    void girdi_(const std::string& v, const Json& mesaj);  // a connection's thread
    void yolla_(const std::string& v, const Json& mesaj);
    void kodlandi_(double duvar) EXCLUDES(kilit_);  // any thread
    Izleyici* bul_(const std::string& v, long long no);
    Json buz_();

    Yakalayici& yakalayici_;
    Sinyal& sinyal_;
    const std::string kendi_;
    const Gunluk gunluk_;
    const Secenekler secenek_;
    std::unique_ptr<H264Kodlayici> kodlayici_;  // the shared one

    // The loop thread's own.
    std::map<std::string, Izleyici> baglantilar_;
    long long sayac_ = 0;

    // kilit_ guards the task queue, the stop flag and which viewers have a
    // channel; the loop sleeps on kosul_, the mailbox reader on dur_kosul_.
    Kilit kilit_;
    std::condition_variable kosul_, dur_kosul_;
    std::deque<Gorev> gorevler_ GUARDED_BY(kilit_);
    bool calisiyor_ GUARDED_BY(kilit_) = false;
    bool dur_ GUARDED_BY(kilit_) = false;
    std::set<std::string> kanallar_ GUARDED_BY(kilit_);
    std::size_t sayi_ GUARDED_BY(kilit_) = 0;
    // Monotonic; 0 while input is not refused. Set on the connections'
    // threads, where input arrives.
    std::atomic<double> son_engel_uyarisi_{0};
    std::thread dongu_isi_, sinyal_isi_;
};

}  // namespace morvanta::medya
