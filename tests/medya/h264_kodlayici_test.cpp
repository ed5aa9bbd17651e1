// The shared encoder's keyframes: a joining viewer gets one at once, and
// picture-loss reports get one a second at most.
#include "medya/gst.h"
#include "medya/h264_kodlayici.h"
#include "medya/yayinci.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace morvanta;
using namespace morvanta::medya;
using Saat = std::chrono::steady_clock;

namespace {

// A viewer's end of the encoder: an appsrc whose packets are put back
// together into pictures, and the keyframes among them counted.
class Alici {
public:
    Alici() {
        GError* h = nullptr;
        boru_ = gst_parse_launch(
            "appsrc name=v is-live=true format=time handle-segment-change=true ! rtph264depay"
            " ! appsink name=s sync=false emit-signals=false",
            &h);
        if (h) g_error_free(h);
        gst::ortak_zaman(boru_);
        GstElement* s = gst_bin_get_by_name(GST_BIN(boru_), "s");
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* a, gpointer p) {
            GstSample* o = gst_app_sink_pull_sample(a);
            const bool anahtar = !GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(o), GST_BUFFER_FLAG_DELTA_UNIT);
            gst_sample_unref(o);
            auto* b = static_cast<Alici*>(p);
            std::lock_guard l(b->kilit_);
            ++b->resimler_;
            if (anahtar) b->anahtarlar_.push_back(Saat::now());
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(s), &cb, this, nullptr);
        gst_object_unref(s);
        gst_element_set_state(boru_, GST_STATE_PLAYING);
    }
    ~Alici() {
        gst_element_set_state(boru_, GST_STATE_NULL);
        gst_object_unref(boru_);
    }
    // Holds back everything the appsrc would send on (a connection that is
    // not up yet) until tikaci_kaldir().
    void tika() {
        GstPad* p = gst_element_get_static_pad(giris(), "src");
        tikac_ = gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, nullptr, nullptr, nullptr);
        gst_object_unref(p);
    }
    void tikaci_kaldir() {
        GstPad* p = gst_element_get_static_pad(giris(), "src");
        gst_pad_remove_probe(p, tikac_);
        gst_object_unref(p);
    }
    GstElement* giris() {
        GstElement* v = gst_bin_get_by_name(GST_BIN(boru_), "v");
        gst_object_unref(v);  // the pipeline keeps it
        return v;
    }
    int resimler() {
        std::lock_guard l(kilit_);
        return resimler_;
    }
    std::vector<Saat::time_point> anahtarlar() {
        std::lock_guard l(kilit_);
        return anahtarlar_;
    }

private:
    GstElement* boru_ = nullptr;
    gulong tikac_ = 0;
    std::mutex kilit_;
    int resimler_ = 0;
    std::vector<Saat::time_point> anahtarlar_;
};

// A picture that changes every time it is asked for.
H264Kodlayici::Ham degisen(long long son, double sure) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(sure, 0.05)));
    auto k = std::make_shared<platform::Kare>(64, 48);
    std::fill(k->piksel.begin(), k->piksel.end(), static_cast<std::uint8_t>(son * 37));
    return {k, son + 1, 0};
}

// Noise, so that every picture is cut into many packets; every other one
// is a little wider.
H264Kodlayici::Ham gurultu(long long son, double sure) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(sure, 0.05)));
    auto k = std::make_shared<platform::Kare>(320 + 8 * (son % 2), 240);
    std::uint32_t x = static_cast<std::uint32_t>(son) * 2654435761u + 1;
    for (auto& p : k->piksel) p = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return {k, son + 1, 0};
}

// Waits up to `sure` seconds for `kosul` to hold.
template <class F>
void bekle(F kosul, double sure) {
    const auto son = Saat::now() + std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(sure));
    while (!kosul() && Saat::now() < son) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<Saat::time_point> bekle_anahtar(Alici& a, std::size_t n, double sure) {
    bekle([&] { return a.anahtarlar().size() >= n; }, sure);
    return a.anahtarlar();
}

TEST(H264Kodlayici, YeniIzleyiciHemenAnahtarAlirKayipRaporlariSeyreltilir) {
    if (!Yayinci::acik()) GTEST_SKIP() << "GStreamer WebRTC ogeleri kurulu degil";
    H264Kodlayici kodlayici(degisen, [](const std::string&) {});
    Alici a;
    auto cikis = kodlayici.bagla(a.giris());
    auto ilk = bekle_anahtar(a, 1, 10);
    ASSERT_EQ(ilk.size(), 1u) << "the first unit a viewer gets is a keyframe";

    // Viewers keep reporting lost pictures, twenty times a second for 1.5 s:
    // one keyframe each second at most, however slow the machine (a slow one
    // only makes fewer), and the reports are answered.
    const auto bas = Saat::now();
    while (Saat::now() - bas < std::chrono::milliseconds(1500)) {
        kodlayici.anahtar_iste();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto sonra = bekle_anahtar(a, 2, 10);
    ASSERT_GE(sonra.size(), 2u) << "picture-loss reports are answered";
    // Served one by one they would be about thirty.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(a.anahtarlar().size(), 5u) << "the joining keyframe, one a second for the reports, one periodic";
    kodlayici.ayir(cikis);
}

// Viewers waiting for their next packets take each picture at once, also
// while its size keeps changing (a shared window resized): each must own
// what its queue hands on, or it reads the packets after the others have
// let them go (GStreamer then complains, or the program crashes).
TEST(H264Kodlayici, BekleyenIzleyicilerBoyuDegisenResmiGuvenleAlir) {
    if (!Yayinci::acik()) GTEST_SKIP() << "GStreamer WebRTC ogeleri kurulu degil";
    static std::atomic<int> sikayet{0};
    sikayet = 0;
    const guint isleyici = g_log_set_handler(
        "GStreamer", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* m, gpointer) {
            ++sikayet;
            std::fprintf(stderr, "%s\n", m);
        },
        nullptr);
    {
        H264Kodlayici kodlayici(gurultu, [](const std::string&) {});
        std::vector<std::unique_ptr<Alici>> alicilar;
        std::vector<std::shared_ptr<H264Kodlayici::Cikis>> cikislar;
        for (int i = 0; i < 4; ++i) {
            alicilar.push_back(std::make_unique<Alici>());
            cikislar.push_back(kodlayici.bagla(alicilar.back()->giris()));
        }
        auto en_az = [&] {
            int n = 1 << 30;
            for (auto& a : alicilar) n = std::min(n, a->resimler());
            return n;
        };
        bekle([&] { return en_az() >= 3 * H264Kodlayici::FPS; }, 20);
        EXPECT_GE(en_az(), 3 * H264Kodlayici::FPS);
        for (auto& c : cikislar) kodlayici.ayir(c);
    }
    g_log_remove_handler("GStreamer", isleyici);
    EXPECT_EQ(sikayet.load(), 0);
}

// A connection that does not come up holds a quarter of a second of
// pictures, not everything since it joined; once it takes packets again it
// goes on from a keyframe.
TEST(H264Kodlayici, TikananIzleyicininKuyruguSinirliKalirAnahtarlaSurer) {
    if (!Yayinci::acik()) GTEST_SKIP() << "GStreamer WebRTC ogeleri kurulu degil";
    H264Kodlayici kodlayici(degisen, [](const std::string&) {});
    Alici a;
    a.tika();
    auto cikis = kodlayici.bagla(a.giris());
    GstAppSrc* src = GST_APP_SRC(a.giris());
    // Well over the bound at 20 pictures a second, unless the machine is
    // too slow to reach it at all.
    bekle([&] { return kodlayici.kodlanan() >= 3 * H264Kodlayici::FPS; }, 10);
    const auto bekleyen = gst_app_src_get_current_level_time(src);
    EXPECT_GT(bekleyen, 0u);
    EXPECT_LE(bekleyen, H264Kodlayici::KUYRUK_SURESI + GST_SECOND / H264Kodlayici::FPS)
        << "waiting: " << bekleyen / GST_MSECOND << " ms";

    a.tikaci_kaldir();
    ASSERT_EQ(bekle_anahtar(a, 1, 10).size(), 1u) << "the keyframe it joined with was kept";
    kodlayici.anahtar_iste();
    EXPECT_GE(bekle_anahtar(a, 2, 10).size(), 2u) << "the next keyframe reaches it";
    kodlayici.ayir(cikis);
}

}  // namespace
