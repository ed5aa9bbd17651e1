/*
 * Writes a three-byte RTP header extension into the video packets as they leave the payloader, and
 * announces it in the caps. kur sets both sides up once: the caps on the filter, and a probe on
 * the payloader's source pad. After that paket runs for each buffer or buffer list and hands every
 * packet to isaretle. Caps and packets take the id from the same UZANTI_NO, which is how a
 * receiver matches them.
 */
#include "medya/oynatma_gecikmesi.h"

#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include <string>

namespace morvanta::medya::oynatma_gecikmesi {

namespace {

// Minimum and maximum delay, 12 bits each in units of 10 ms: both zero.
constexpr guint8 SIFIR[3] = {0, 0, 0};

void isaretle(GstBuffer* b) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    // A packet that cannot be mapped goes out without the extension.
    if (!gst_rtp_buffer_map(b, GST_MAP_READWRITE, &rtp)) return;
    gst_rtp_buffer_add_extension_onebyte_header(&rtp, UZANTI_NO, SIFIR, sizeof SIFIR);
    gst_rtp_buffer_unmap(&rtp);
}

GstPadProbeReturn paket(GstPad*, GstPadProbeInfo* bilgi, gpointer) {
    if (bilgi->type & GST_PAD_PROBE_TYPE_BUFFER) {
        // Making a buffer writable consumes the probe's reference and may return a copy, so the
        // result has to be put back into the probe info.
        GstBuffer* b = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(bilgi));
        isaretle(b);
        GST_PAD_PROBE_INFO_DATA(bilgi) = b;
    } else if (bilgi->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* l = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(bilgi));
        for (guint i = 0, n = gst_buffer_list_length(l); i < n; ++i) isaretle(gst_buffer_list_get_writable(l, i));
        GST_PAD_PROBE_INFO_DATA(bilgi) = l;
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

void kur(GstElement* suzgec, GstElement* odeyici) {
    const std::string alan = "extmap-" + std::to_string(UZANTI_NO);
    GstCaps* c = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                     G_TYPE_STRING, "H264", "payload", G_TYPE_INT, 96, alan.c_str(), G_TYPE_STRING,
                                     ADRES, nullptr);
    g_object_set(suzgec, "caps", c, nullptr);
    gst_caps_unref(c);
    GstPad* cikis = gst_element_get_static_pad(odeyici, "src");
    gst_pad_add_probe(cikis, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), paket,
                      nullptr, nullptr);
    gst_object_unref(cikis);
}

}  // namespace morvanta::medya::oynatma_gecikmesi
