#include "medya/h264_kodlayici.h"

#include "medya/gst.h"
#include "medya/oynatma_gecikmesi.h"
#include "platform/oncelik.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <stdexcept>

namespace morvanta::medya {

class H264Kodlayici::Cikis {
public:
    explicit Cikis(GstElement* appsrc) : appsrc_(gst::ref_al(appsrc)) {}

    // On the streaming thread only. Packets before the first keyframe are
    // useless to a decoder that has not seen one.
    //
    // A connection that does not take its packets (not up yet, or stalled)
    // gets no more once KUYRUK_SURESI of them wait, and then nothing until a
    // keyframe: a picture missing from the middle would only spoil the ones
    // after it.
    //
    // The packets are shared with the other viewers, and whatever would
    // change one copies it first. Their list is not: appsrc reads a list it
    // hands on after making it writable (and so after letting go of a
    // shared one), so each queue gets a list that only it holds. The
    // packetiser's caps and segment go first, in a sample of their own.
    void ver(GstSample* paketler, bool bas, GstSample* ust) {
        GstAppSrc* src = GST_APP_SRC(appsrc_.get());
        const bool dolu = gst_app_src_get_current_level_time(src) >= KUYRUK_SURESI ||
                          gst_app_src_get_current_level_bytes(src) >= KUYRUK_BAYTI;
        if (dolu) bekliyor_ = true;
        if (dolu || (bekliyor_ && !bas)) return;
        bekliyor_ = false;
        gst_app_src_push_sample(src, ust);
        if (GstBufferList* l = gst_sample_get_buffer_list(paketler))
            gst_app_src_push_buffer_list(src, gst_buffer_list_copy(l));
        else if (GstBuffer* b = gst_sample_get_buffer(paketler))
            gst_app_src_push_buffer(src, gst_buffer_ref(b));
    }

private:
    gst::Nesne<GstElement> appsrc_;
    bool bekliyor_ = true;
};

namespace {

constexpr const char* KODLAYICI_TARIFI =
    "appsrc name=giris is-live=true format=time do-timestamp=true max-buffers=2 leaky-type=downstream"
    " ! videoconvert ! video/x-raw,format=I420"
    " ! x264enc name=kodlayici tune=zerolatency speed-preset=ultrafast trellis=false key-int-max=60"
    " ! video/x-h264,profile=constrained-baseline,stream-format=byte-stream,alignment=au"
    " ! rtph264pay name=paketci config-interval=-1 aggregate-mode=zero-latency"
    // No element in between: one that cannot take a buffer list (a
    // capsfilter) would split each picture's packets, and every viewer's
    // pipeline would then carry them one at a time.
    " ! appsink name=cikis sync=false buffer-list=true max-buffers=64 drop=true";

// A frame as an appsrc buffer without copying its pixels: the buffer keeps
// the frame alive. Odd sizes are cut to even ones (4:2:0 needs them) by
// describing the rows with their real stride.
GstBuffer* tampon(const platform::KareP& k, int en, int boy) {
    auto* tut = new platform::KareP(k);
    auto* veri = const_cast<std::uint8_t*>(k->piksel.data());
    GstBuffer* b = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, veri, k->piksel.size(), 0, k->piksel.size(),
                                               tut, [](gpointer p) { delete static_cast<platform::KareP*>(p); });
    gsize kayma[GST_VIDEO_MAX_PLANES] = {0};
    gint adim[GST_VIDEO_MAX_PLANES] = {k->en * 4};
    gst_buffer_add_video_meta_full(b, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRx, en, boy, 1, kayma, adim);
    return b;
}

// The caps that name a reference timestamp as Unix time; made once.
GstCaps* unix_zamani() {
    static GstCaps* c = gst_caps_new_empty_simple("timestamp/x-unix");
    return c;
}

}  // namespace

struct H264Kodlayici::Boru {
    gst::Nesne<GstElement> boru, giris, kodlayici;
    int en = 0, boy = 0;
    // The picture being packetised, on the streaming thread: its first
    // packets are not out yet, and whether it is a keyframe.
    bool resim_basi = false, resim_anahtar = false;

    H264Kodlayici& sahip;

    Boru(H264Kodlayici& sahip_, int bit) : sahip(sahip_) {
        boru = gst::boru_kur(KODLAYICI_TARIFI);
        gst::ortak_zaman(boru.get());
        gst::arka_plan(boru.get());
        giris = gst::oge(boru.get(), "giris");
        kodlayici = gst::oge(boru.get(), "kodlayici");
        g_object_set(kodlayici.get(), "bitrate", bit / 1000, nullptr);
        const std::string tavan = "vbv-maxrate=" + std::to_string(EN_COK_BIT / 1000);
        g_object_set(kodlayici.get(), "option-string", tavan.c_str(), nullptr);
        auto paketci = gst::oge(boru.get(), "paketci");
        auto cikis = gst::oge(boru.get(), "cikis");
        oynatma_gecikmesi::kur(cikis.get(), paketci.get());
        GstPad* giris_ucu = gst_element_get_static_pad(paketci.get(), "sink");
        gst_pad_add_probe(giris_ucu, GST_PAD_PROBE_TYPE_BUFFER, resim_geldi, this, nullptr);
        gst_object_unref(giris_ucu);
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer p) {
            static_cast<Boru*>(p)->paketler(s);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(cikis.get()), &cb, this, nullptr);
        if (gst_element_set_state(boru.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            throw std::runtime_error("kodlayici baslatilamadi");
    }
    ~Boru() { gst_element_set_state(boru.get(), GST_STATE_NULL); }

    // A picture leaves the encoder for the packetiser; its packets come out
    // on this same thread before the next picture comes in.
    static GstPadProbeReturn resim_geldi(GstPad*, GstPadProbeInfo* bilgi, gpointer p) {
        auto* b = static_cast<Boru*>(p);
        GstBuffer* resim = GST_PAD_PROBE_INFO_BUFFER(bilgi);
        b->resim_basi = true;
        b->resim_anahtar = !GST_BUFFER_FLAG_IS_SET(resim, GST_BUFFER_FLAG_DELTA_UNIT);
        ++b->sahip.kodlanan_;
        if (b->sahip.kodlandi_)
            if (auto* m = gst_buffer_get_reference_timestamp_meta(resim, unix_zamani()))
                b->sahip.kodlandi_(static_cast<double>(m->timestamp) / 1e9);
        return GST_PAD_PROBE_OK;
    }

    void paketler(GstAppSink* s) {
        GstSample* ornek = gst_app_sink_pull_sample(s);
        if (!ornek) return;
        sahip.dagit_(ornek, std::exchange(resim_basi, false) && resim_anahtar);
        gst_sample_unref(ornek);
    }

    void it(const platform::KareP& k, double duvar) {
        const int e = k->en & ~1, b = k->boy & ~1;
        if (e <= 0 || b <= 0) return;
        if (e != en || b != boy) {
            GstCaps* c = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, e,
                                             "height", G_TYPE_INT, b, "framerate", GST_TYPE_FRACTION, FPS, 1,
                                             nullptr);
            g_object_set(giris.get(), "caps", c, nullptr);
            gst_caps_unref(c);
            en = e, boy = b;
        }
        GstBuffer* t = tampon(k, e, b);
        // The encoder carries this to its output with the picture.
        if (duvar > 0)
            gst_buffer_add_reference_timestamp_meta(t, unix_zamani(), static_cast<GstClockTime>(duvar * 1e9),
                                                    GST_CLOCK_TIME_NONE);
        gst_app_src_push_buffer(GST_APP_SRC(giris.get()), t);
    }

    void anahtar() {
        gst_element_send_event(kodlayici.get(),
                               gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
};

H264Kodlayici::H264Kodlayici(KareKaynagi kaynak, Gunluk gunluk, double tekrar, Kodlandi kodlandi)
    : kaynak_(std::move(kaynak)), gunluk_(std::move(gunluk)), tekrar_(tekrar), kodlandi_(std::move(kodlandi)) {}

H264Kodlayici::~H264Kodlayici() { durdur(); }

std::shared_ptr<H264Kodlayici::Cikis> H264Kodlayici::bagla(GstElement* appsrc) {
    auto c = std::make_shared<Cikis>(appsrc);
    KilitTut l(kilit_);
    cikislar_.push_back(c);
    anahtar_ = true;
    if (!is_.joinable() && !dur_) is_ = std::thread([this] { dongu_(); });
    kosul_.notify_all();
    return c;
}

void H264Kodlayici::ayir(const std::shared_ptr<Cikis>& cikis) {
    KilitTut l(kilit_);
    std::erase(cikislar_, cikis);
    kosul_.notify_all();
}

void H264Kodlayici::anahtar_iste() {
    KilitTut l(kilit_);
    kayip_ = true;
    kosul_.notify_all();
}

void H264Kodlayici::durdur() {
    {
        KilitTut l(kilit_);
        dur_ = true;
        cikislar_.clear();
        kosul_.notify_all();
    }
    if (is_.joinable()) is_.join();
}

std::size_t H264Kodlayici::cikis_sayisi() {
    KilitTut l(kilit_);
    return cikislar_.size();
}

std::vector<std::shared_ptr<H264Kodlayici::Cikis>> H264Kodlayici::cikislar_kopya_() {
    KilitTut l(kilit_);
    return cikislar_;
}

void H264Kodlayici::dagit_(GstSample* paketler, bool bas) {
    // Caps and segment without packets: appsrc takes them from it and
    // queues them ahead of what comes next.
    GstSample* ust =
        gst_sample_new(nullptr, gst_sample_get_caps(paketler), gst_sample_get_segment(paketler), nullptr);
    for (const auto& c : cikislar_kopya_()) c->ver(paketler, bas, ust);
    gst_sample_unref(ust);
}

void H264Kodlayici::dongu_() {
    pthread_setname_np(pthread_self(), "h264");
    platform::arka_plana_al();
    using Saat = std::chrono::steady_clock;
    const auto aralik = std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(1.0 / FPS));
    std::unique_ptr<Boru> boru;
    long long nesil = -1;
    const auto kayip_araligi =
        std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(KAYIP_ARALIGI));
    auto son = Saat::now() - aralik;
    auto son_anahtar = Saat::now() - kayip_araligi;
    for (;;) {
        bool anahtar = false;
        {
            KosulluKilit l(kilit_);
            // Idle without viewers: the pipeline goes, the thread sleeps.
            while (!dur_ && cikislar_.empty()) {
                if (boru) {
                    l.birak();
                    boru.reset();
                    l.al();
                    continue;
                }
                l.bekle(kosul_);
            }
            // Never faster than the frame rate; a stop or a keyframe
            // request wakes the wait, which then goes on.
            while (!dur_ && Saat::now() < son + aralik) l.bekle(kosul_, son + aralik);
            if (dur_) break;
            anahtar = std::exchange(anahtar_, false);
            if (kayip_ && Saat::now() >= son_anahtar + kayip_araligi) anahtar = true;
            if (anahtar) kayip_ = false;
        }
        if (!boru) {
            try {
                boru = std::make_unique<Boru>(*this, HEDEF_BIT);
            } catch (const std::exception& h) {
                gunluk_(std::string("  ! H.264 kodlayici acilamadi (") + h.what() + ")");
                KosulluKilit l(kilit_);
                l.bekle(kosul_, Saat::now() + std::chrono::seconds(2));
                continue;
            }
        }
        // A keyframe is wanted now: the newest frame serves. Otherwise wait
        // for a newer picture in short slices, so that a keyframe request
        // is not kept waiting, until the still one is due again.
        const double gecen = std::chrono::duration<double>(Saat::now() - son).count();
        Ham h = kaynak_(anahtar ? -1 : nesil, anahtar ? 0.0 : std::clamp(tekrar_ - gecen, 0.0, 0.1));
        if (!h.kare) {
            son = Saat::now();
            continue;
        }
        if (!anahtar && h.nesil == nesil && std::chrono::duration<double>(Saat::now() - son).count() < tekrar_)
            continue;
        // Only a new picture has a capture time worth telling: a still one
        // sent again was taken long ago.
        const double duvar = h.nesil != nesil ? h.duvar : 0;
        nesil = h.nesil;
        son = Saat::now();
        if (anahtar) {
            boru->anahtar();
            son_anahtar = son;
        }
        boru->it(h.kare, duvar);
    }
    boru.reset();
}

}  // namespace morvanta::medya
