#pragma once
// GStreamer as medya uses it: one initialisation per process, owning
// pointers for its reference-counted objects, and whether the elements that
// WebRTC needs are installed. Only medya's .cpp files include this header.
#define GST_USE_UNSTABLE_API 1
#include <gst/gst.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace morvanta::medya::gst {

struct NesneBirak {
    void operator()(gpointer p) const {
        if (p) gst_object_unref(p);
    }
};
template <class T>
using Nesne = std::unique_ptr<T, NesneBirak>;

inline Nesne<GstElement> ref_al(GstElement* e) {
    return Nesne<GstElement>(e ? GST_ELEMENT(gst_object_ref(e)) : nullptr);
}

// Initialises GStreamer once; false when it cannot start.
bool hazirla();
// The first of the named elements that is not installed, or "" when all are.
std::string eksik(std::initializer_list<const char*> ogeler);

// Builds a pipeline from its textual description; throws std::runtime_error
// with GStreamer's message when it does not parse.
Nesne<GstElement> boru_kur(const std::string& tarif);
// Makes a pipeline, before it plays, background work: each of its streaming
// threads is a thread of its own at background priority (platform/oncelik.h),
// and so are the threads its elements start from them (x264's). GStreamer's
// shared pool would hand such a thread to some other pipeline afterwards.
void arka_plan(GstElement* boru);
// A named element of a pipeline, with its own reference; throws when absent.
Nesne<GstElement> oge(GstElement* boru, const char* ad);
// Puts a pipeline, before it plays, on the system clock with a base time
// shared by the whole process, so that a buffer's time stamp means the same
// in every pipeline that does this: buffers can then pass from one to
// another as they are.
void ortak_zaman(GstElement* boru);

}  // namespace morvanta::medya::gst
