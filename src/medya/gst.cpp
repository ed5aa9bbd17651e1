/*
 * Turns GStreamer start-up, pipeline building and element lookup into calls that report failure as
 * false, a name or a std::runtime_error, and adds two pipeline settings: one time line and private
 * background threads. The thread pool reaches a pipeline through its bus, where a synchronous
 * handler swaps it into each streaming task as the task is announced. boru_kur does not initialise
 * GStreamer itself, so hazirla or eksik has to come first.
 */
#include "medya/gst.h"

#include "platform/oncelik.h"

#include <memory>
#include <mutex>
#include <stdexcept>

// A task pool that starts a thread of its own for every task, lowered to
// background priority before the task runs, and joins it when the task ends.
struct MorvantaArkaHavuz {
    GstTaskPool ust;
};
struct MorvantaArkaHavuzClass {
    GstTaskPoolClass ust;
};
G_DEFINE_TYPE(MorvantaArkaHavuz, morvanta_arka_havuz, GST_TYPE_TASK_POOL)

namespace {

struct Is {
    GstTaskPoolFunction islev;
    gpointer veri;
};

gpointer is_calistir(gpointer p) {
    std::unique_ptr<Is> is(static_cast<Is*>(p));
    morvanta::platform::arka_plana_al();
    is->islev(is->veri);
    return nullptr;
}

gpointer havuz_baslat(GstTaskPool*, GstTaskPoolFunction islev, gpointer veri, GError** hata) {
    auto* is = new Is{islev, veri};
    // On failure is_calistir never runs, so the Is it would have freed is deleted here; null with
    // hata set tells GStreamer that no thread started.
    GThread* t = g_thread_try_new("arka", is_calistir, is, hata);
    if (!t) delete is;
    return t;
}

}  // namespace

static void morvanta_arka_havuz_class_init(MorvantaArkaHavuzClass* sinif) {
    GstTaskPoolClass* h = GST_TASK_POOL_CLASS(sinif);
    h->prepare = [](GstTaskPool*, GError**) {};
    h->cleanup = [](GstTaskPool*) {};
    h->push = havuz_baslat;
    // Joining consumes the GThread reference that push returned; dispose_handle gives it up
    // without waiting. A handle must go through just one of the two.
    h->join = [](GstTaskPool*, gpointer id) {
        if (id) g_thread_join(static_cast<GThread*>(id));
    };
    h->dispose_handle = [](GstTaskPool*, gpointer id) {
        if (id) g_thread_unref(static_cast<GThread*>(id));
    };
}

static void morvanta_arka_havuz_init(MorvantaArkaHavuz*) {}

namespace morvanta::medya::gst {

bool hazirla() {
    static std::once_flag bir;
    static bool hazir = false;
    // A failed start is remembered and not tried again.
    std::call_once(bir, [] { hazir = gst_init_check(nullptr, nullptr, nullptr); });
    return hazir;
}

std::string eksik(std::initializer_list<const char*> ogeler) {
    if (!hazirla()) return "gstreamer";
    for (const char* ad : ogeler) {
        GstElementFactory* f = gst_element_factory_find(ad);
        if (!f) return ad;
        gst_object_unref(f);
    }
    return "";
}

Nesne<GstElement> boru_kur(const std::string& tarif) {
    GError* hata = nullptr;
    GstElement* b = gst_parse_launch(tarif.c_str(), &hata);
    // GStreamer can return a partial pipeline along with an error, so both are released, after the
    // message is copied.
    if (hata) {
        std::string m = hata->message;
        g_error_free(hata);
        if (b) gst_object_unref(b);
        throw std::runtime_error(m);
    }
    if (!b) throw std::runtime_error("boru kurulamadi");
    if (g_object_is_floating(b)) gst_object_ref_sink(b);  // a floating reference becomes ours
    return Nesne<GstElement>(b);
}

void ortak_zaman(GstElement* boru) {
    if (!GST_IS_PIPELINE(boru)) return;
    static GstClock* const saat = gst_system_clock_obtain();  // kept for the process
    // Read once, by the first call. Running time is clock minus base time, so a pipeline started
    // 10 s later begins near 10 s, not at 0.
    static const GstClockTime taban = gst_clock_get_time(saat);
    gst_pipeline_use_clock(GST_PIPELINE(boru), saat);
    gst_element_set_start_time(boru, GST_CLOCK_TIME_NONE);  // the base time stays as set
    gst_element_set_base_time(boru, taban);
}

void arka_plan(GstElement* boru) {
    static GstTaskPool* const havuz = [] {
        auto* h = GST_TASK_POOL(g_object_new(morvanta_arka_havuz_get_type(), nullptr));
        gst_object_ref_sink(h);
        return h;  // kept for the process
    }();
    GstBus* bus = gst_element_get_bus(boru);
    if (!bus) return;
    // Runs in the posting thread, before the new task takes a thread from its pool; a handler on
    // the queued message could come too late.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer h) {
            GstStreamStatusType tur{};
            GstElement* sahip = nullptr;
            if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_STREAM_STATUS) return GST_BUS_PASS;
            gst_message_parse_stream_status(m, &tur, &sahip);
            const GValue* d = gst_message_get_stream_status_object(m);
            if (tur == GST_STREAM_STATUS_TYPE_CREATE && d && G_VALUE_HOLDS(d, GST_TYPE_TASK))
                gst_task_set_pool(GST_TASK(g_value_get_object(d)), static_cast<GstTaskPool*>(h));
            return GST_BUS_DROP;
        },
        havuz, nullptr);
    gst_object_unref(bus);
}

Nesne<GstElement> oge(GstElement* boru, const char* ad) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(boru), ad);
    if (!e) throw std::runtime_error(std::string("oge yok: ") + ad);
    return Nesne<GstElement>(e);
}

}  // namespace morvanta::medya::gst
