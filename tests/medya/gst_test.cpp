// Background pipelines: their streaming threads run lowered, and none of
// those threads is left over, lowered, for the next pipeline to run on.
#include "medya/gst.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace morvanta::medya;

namespace {

int oncelik(pid_t iplik) { return getpriority(PRIO_PROCESS, static_cast<id_t>(iplik)); }

// The threads of this process whose priority is not `taban`.
std::vector<std::string> farkli_olanlar(int taban) {
    std::vector<std::string> l;
    for (const auto& g : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string ad = g.path().filename();
        if (oncelik(std::stoi(ad)) != taban) l.push_back(ad);
    }
    return l;
}

// Plays a few test frames to the end; the priority of the thread that
// carried them.
int oynat(bool arka_plan) {
    auto boru = gst::boru_kur("videotestsrc num-buffers=3 ! fakesink name=son");
    if (arka_plan) gst::arka_plan(boru.get());
    std::atomic<int> gorulen{INT_MIN};
    auto son = gst::oge(boru.get(), "son");
    GstPad* giris = gst_element_get_static_pad(son.get(), "sink");
    gst_pad_add_probe(
        giris, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer p) {
            static_cast<std::atomic<int>*>(p)->store(oncelik(gettid()));
            return GST_PAD_PROBE_OK;
        },
        &gorulen, nullptr);
    gst_object_unref(giris);
    EXPECT_NE(gst_element_set_state(boru.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(boru.get());
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_TRUE(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS);
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(boru.get(), GST_STATE_NULL);
    return gorulen.load();
}

}  // namespace

TEST(GstArkaPlan, AkisIpligiDusukBitinceKimseyeKalmaz) {
    if (!gst::hazirla()) GTEST_SKIP() << "GStreamer yok";
    const int taban = oncelik(getpid());

    EXPECT_GT(oynat(true), taban) << "arka plan borusu normal oncelikte calisti";
    EXPECT_EQ(farkli_olanlar(taban), std::vector<std::string>{}) << "dusurulmus iplik kaldi";
    EXPECT_EQ(oncelik(gettid()), taban) << "borunun sahibi dusuruldu";
    // The next pipeline's streaming thread is a normal one again.
    EXPECT_EQ(oynat(false), taban);
}
