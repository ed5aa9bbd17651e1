/*
 * Helpers over GStreamer that initialise it once, name the first missing element, build a pipeline
 * from its text description and put pipelines on a common clock. Failing to build a pipeline or
 * find a named element throws std::runtime_error; returned elements are owned by Nesne.
 */
#include "medya/gst.h"

#include <mutex>
#include <stdexcept>

namespace morvanta::medya::gst {

bool hazirla() {
    static std::once_flag bir;
    static bool hazir = false;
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
    // The parser can report an error and still return a partly built pipeline, so both have to be
    // freed before throwing.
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
    // Clock and base time are fixed on the first call, so pipelines set up here measure running
    // time from the same instant.
    static GstClock* const saat = gst_system_clock_obtain();  // kept for the process
    static const GstClockTime taban = gst_clock_get_time(saat);
    gst_pipeline_use_clock(GST_PIPELINE(boru), saat);
    gst_element_set_start_time(boru, GST_CLOCK_TIME_NONE);  // the base time stays as set
    gst_element_set_base_time(boru, taban);
}

Nesne<GstElement> oge(GstElement* boru, const char* ad) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(boru), ad);
    if (!e) throw std::runtime_error(std::string("oge yok: ") + ad);
    return Nesne<GstElement>(e);
}

}  // namespace morvanta::medya::gst
