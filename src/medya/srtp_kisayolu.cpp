#include "medya/srtp_kisayolu.h"

#include "cekirdek/kilit.h"
#include "guvenlik/srtp.h"
#include "guvenlik/srtp_defteri.h"

#include <memory>
#include <string>
#include <string_view>

namespace morvanta::medya {

namespace {

// One SRTP session per encoder, as libsrtp keeps: every stream through it
// (video, sound) is protected with the same key by the same sender, which
// keeps each SSRC's index; the book keeps those indices across a rebuild of
// the sender and keeps each key on one side, so no key stream is ever used
// twice.
struct Oturum {
    Kilit kilit;
    std::string ana GUARDED_BY(kilit);  // the key taken from srtpenc; empty: srtpenc protects everything
    std::size_t etiket GUARDED_BY(kilit) = 0;
    std::unique_ptr<srtp::Gonderici> gonderici GUARDED_BY(kilit);
    srtp::Defter defter GUARDED_BY(kilit);
    std::string srtpenc_anahtari GUARDED_BY(kilit);  // srtpenc's key as it stands, any cipher
    bool libsrtp_kaydedildi GUARDED_BY(kilit) = false;  // the book knows libsrtp protects with it
    // srtpenc's key is one a sender here protected packets with, under
    // settings this sender cannot follow: its RTP is dropped, since libsrtp
    // would start that key's streams again at index zero.
    bool durdur GUARDED_BY(kilit) = false;
};
using OturumP = std::shared_ptr<Oturum>;

// One RTP stream through the encoder, to the source pad it leaves by.
struct Yol {
    OturumP oturum;
    gst::Nesne<GstPad> cikis;
};

// The values of srtpenc's enums (GstSrtpCipherType, GstSrtpAuthType).
constexpr int AES_128_ICM = 1, HMAC_SHA1_32 = 1, HMAC_SHA1_80 = 2;

void ayar_degisti(GObject* enc, GParamSpec*, gpointer p) {
    GstBuffer* key = nullptr;
    GstBuffer* mki = nullptr;
    gint sifre = 0, dogrulama = 0;
    gboolean rastgele = TRUE;
    g_object_get(enc, "key", &key, "mki", &mki, "rtp-cipher", &sifre, "rtp-auth", &dogrulama, "random-key", &rastgele,
                 nullptr);
    std::string ana, anahtar;
    if (key) {
        anahtar.resize(gst_buffer_get_size(key));
        gst_buffer_extract(key, 0, anahtar.data(), anahtar.size());
    }
    const std::size_t etiket = dogrulama == HMAC_SHA1_80 ? 10 : dogrulama == HMAC_SHA1_32 ? 4 : 0;
    if (key && !mki && !rastgele && sifre == AES_128_ICM && etiket && anahtar.size() == srtp::ANA_ANAHTAR + srtp::ANA_TUZ)
        ana = anahtar;
    if (key) gst_buffer_unref(key);
    if (mki) gst_buffer_unref(mki);
    Oturum& o = **static_cast<OturumP*>(p);
    KilitTut l(o.kilit);
    if (o.ana != ana || o.etiket != etiket) {
        if (o.gonderici) o.defter.kapat(o.ana, *o.gonderici);
        o.gonderici.reset();
        if (!ana.empty()) {
            try {
                o.gonderici = o.defter.ac(ana, etiket);
            } catch (const std::exception&) {
                // srtpenc goes on doing it all, or nothing (below)
            }
        }
        o.ana = std::move(ana);
        o.etiket = etiket;
    }
    if (o.srtpenc_anahtari != anahtar) o.libsrtp_kaydedildi = false;
    o.srtpenc_anahtari = std::move(anahtar);
    o.durdur = !o.gonderici && !o.srtpenc_anahtari.empty() && !o.defter.libsrtpye_verilir(o.srtpenc_anahtari);
}

GstBuffer* koru(srtp::Gonderici& g, GstBuffer* girdi) {
    GstMapInfo oku, yaz;
    if (!gst_buffer_map(girdi, &oku, GST_MAP_READ)) return nullptr;
    GstBuffer* cikti = gst_buffer_new_allocate(nullptr, oku.size + g.etiket(), nullptr);
    std::size_t boy = 0;
    if (cikti && gst_buffer_map(cikti, &yaz, GST_MAP_WRITE)) {
        boy = g.koru(oku.data, oku.size, yaz.data);
        gst_buffer_unmap(cikti, &yaz);
    }
    gst_buffer_unmap(girdi, &oku);
    if (boy == 0) {
        if (cikti) gst_buffer_unref(cikti);
        return nullptr;  // as srtpenc does with what it cannot protect
    }
    gst_buffer_set_size(cikti, static_cast<gssize>(boy));
    gst_buffer_copy_into(cikti, girdi, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    return cikti;
}

GstPadProbeReturn rtp_geldi(GstPad*, GstPadProbeInfo* bilgi, gpointer p) {
    auto& y = *static_cast<Yol*>(p);
    GstBufferList* cikti_listesi = nullptr;
    GstBuffer* cikti = nullptr;
    {
        Oturum& o = *y.oturum;
        KilitTut l(o.kilit);
        srtp::Gonderici* g = o.gonderici.get();
        if (!g && o.durdur) return GST_PAD_PROBE_DROP;
        if (!g) {
            if (!o.srtpenc_anahtari.empty() && !o.libsrtp_kaydedildi) {
                o.defter.libsrtp_korudu(o.srtpenc_anahtari);
                o.libsrtp_kaydedildi = true;
            }
            return GST_PAD_PROBE_OK;
        }
        if (GST_PAD_PROBE_INFO_TYPE(bilgi) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            GstBufferList* girdi = GST_PAD_PROBE_INFO_BUFFER_LIST(bilgi);
            const guint n = gst_buffer_list_length(girdi);
            cikti_listesi = gst_buffer_list_new_sized(n);
            for (guint i = 0; i < n; ++i)
                if (GstBuffer* b = koru(*g, gst_buffer_list_get(girdi, i))) gst_buffer_list_add(cikti_listesi, b);
            gst_buffer_list_unref(girdi);
        } else {
            GstBuffer* girdi = GST_PAD_PROBE_INFO_BUFFER(bilgi);
            cikti = koru(*g, girdi);
            gst_buffer_unref(girdi);
        }
    }
    GstFlowReturn sonuc = GST_FLOW_OK;
    if (cikti_listesi && gst_buffer_list_length(cikti_listesi) > 0) sonuc = gst_pad_push_list(y.cikis.get(), cikti_listesi);
    else if (cikti_listesi) gst_buffer_list_unref(cikti_listesi);
    else if (cikti) sonuc = gst_pad_push(y.cikis.get(), cikti);
    GST_PAD_PROBE_INFO_DATA(bilgi) = nullptr;
    GST_PAD_PROBE_INFO_FLOW_RETURN(bilgi) = sonuc;
    return GST_PAD_PROBE_HANDLED;
}

// A stream's source pad: srtpenc links it to the sink pad it came with.
void ucu_eklendi(GstElement*, GstPad* cikis, gpointer p) {
    GstPadTemplate* kalip = GST_PAD_PAD_TEMPLATE(cikis);
    if (!kalip || std::string_view(GST_PAD_TEMPLATE_NAME_TEMPLATE(kalip)) != "rtp_src_%u") return;
    GstIterator* it = gst_pad_iterate_internal_links(cikis);
    GValue v = G_VALUE_INIT;
    const bool bulundu = it && gst_iterator_next(it, &v) == GST_ITERATOR_OK;
    if (bulundu) {
        auto* y = new Yol{*static_cast<OturumP*>(p), gst::Nesne<GstPad>(GST_PAD(gst_object_ref(cikis)))};
        gst_pad_add_probe(GST_PAD(g_value_get_object(&v)),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), rtp_geldi, y,
                          [](gpointer q) { delete static_cast<Yol*>(q); });
        g_value_unset(&v);
    }
    if (it) gst_iterator_free(it);
}

void birak(gpointer p, GClosure*) { delete static_cast<OturumP*>(p); }

}  // namespace

void srtp_kisayolu(GstElement* srtpenc) {
    auto* oturum = new OturumP(std::make_shared<Oturum>());
    g_signal_connect_data(srtpenc, "notify", G_CALLBACK(ayar_degisti), new OturumP(*oturum), birak, GConnectFlags(0));
    // webrtcbin asks for the pads before the encoder reaches the pipeline.
    GstIterator* it = gst_element_iterate_src_pads(srtpenc);
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        ucu_eklendi(srtpenc, GST_PAD(g_value_get_object(&v)), oturum);
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    g_signal_connect_data(srtpenc, "pad-added", G_CALLBACK(ucu_eklendi), oturum, birak, GConnectFlags(0));
}

}  // namespace morvanta::medya
