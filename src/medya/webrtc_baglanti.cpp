#include "medya/webrtc_baglanti.h"

#include "medya/gst.h"
#include "medya/srtp_kisayolu.h"

#include <gst/app/gstappsrc.h>
#include <gst/sctp/sctpreceivemeta.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace morvanta::medya {

// What outlives the connection in GStreamer's hands: every callback holds
// it, and does nothing once the connection is closed. `webrtc` and `kanal`
// are only used under `kilit` while `acik`.
struct WebrtcBaglanti::Ortak {
    std::mutex kilit;
    bool acik = true;
    GstElement* webrtc = nullptr;
    GObject* kanal = nullptr;
    // The constructor fills in the handlers and the encoder before it connects a signal, and they
    // stay unchanged afterwards, so callbacks read them without `kilit`. The encoder is borrowed
    // and has to outlive the connection.
    WebrtcBaglanti::Olaylar olaylar;
    H264Kodlayici* kodlayici = nullptr;

    bool acik_mi() {
        std::lock_guard l(kilit);
        return acik;
    }
};

namespace {

using OrtakP = std::shared_ptr<WebrtcBaglanti::Ortak>;

// Connects a signal with its own share of the common part.
template <class F>
void bagla(gpointer nesne, const char* sinyal, F cb, const OrtakP& o) {
    // The handler owns a heap-allocated shared_ptr, which the destroy function frees once the
    // handler is disconnected or the object dies. Ortak thus stays valid for as long as a callback
    // could still use it.
    g_signal_connect_data(nesne, sinyal, G_CALLBACK(cb), new OrtakP(o),
                          [](gpointer p, GClosure*) { delete static_cast<OrtakP*>(p); }, GConnectFlags(0));
}

OrtakP& ortak(gpointer p) { return *static_cast<OrtakP*>(p); }

// libnice leaves the loopback address out; a browser on this very PC (the
// kiosk window, a test) needs it. Naming any address replaces libnice's own
// discovery, so every IPv4 address of an interface that is up is named.
void yerel_adresler(GstElement* webrtc) {
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    // Without an agent no address is named, and libnice's own discovery stays in effect.
    if (!ice) return;
    ifaddrs* liste = nullptr;
    if (getifaddrs(&liste) == 0) {
        for (ifaddrs* a = liste; a; a = a->ifa_next) {
            // An interface can be listed without an address, so the pointer is tested before its
            // family is read.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
            char metin[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, metin, sizeof metin);
            gboolean tamam = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", metin, &tamam);
        }
        freeifaddrs(liste);
    }
    g_object_unref(ice);
}

void teklif_geldi(GstPromise* soz, gpointer p) {
    OrtakP& o = ortak(p);
    const GstStructure* cevap = gst_promise_get_reply(soz);
    GstWebRTCSessionDescription* teklif = nullptr;
    if (cevap) gst_structure_get(cevap, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &teklif, nullptr);
    // The reply structure belongs to the promise, but gst_structure_get copied the offer out of
    // it. The promise can therefore go now, while teklif has to be freed below.
    gst_promise_unref(soz);
    if (!teklif) return;
    Json j;
    {
        // The lock is held across the use of webrtc: kapat() needs the same lock to clear `acik`,
        // and it does so before giving up the element.
        std::lock_guard l(o->kilit);
        if (o->acik) {
            g_signal_emit_by_name(o->webrtc, "set-local-description", teklif, nullptr);
            gchar* sdp = gst_sdp_message_as_text(teklif->sdp);
            j = Json{{"sdp", sdp}, {"type", "offer"}};
            g_free(sdp);
        }
    }
    gst_webrtc_session_description_free(teklif);
    // Called with the lock released. `kilit` is not recursive, so a handler that led to kapat()
    // would otherwise block on it.
    if (!j.is_null() && o->olaylar.teklif) o->olaylar.teklif(std::move(j));
}

void muzakere_gerek(GstElement* webrtc, gpointer p) {
    if (!ortak(p)->acik_mi()) return;
    // The promise carries its own share of Ortak, freed by the last argument. The promise
    // reference made here is the one teklif_geldi() drops.
    GstPromise* soz = gst_promise_new_with_change_func(
        teklif_geldi, new OrtakP(ortak(p)), [](gpointer q) { delete static_cast<OrtakP*>(q); });
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, soz);
}

void aday_cikti(GstElement* webrtc, guint mline, gchar* aday, gpointer p) {
    OrtakP& o = ortak(p);
    if (!o->acik_mi() || !aday || !o->olaylar.aday) return;
    // sdpMid stays null when no transceiver is found for the index or it has no mid yet; the
    // receiver then has sdpMLineIndex alone to place the candidate.
    Json mid = nullptr;
    GstWebRTCRTPTransceiver* t = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceiver", static_cast<gint>(mline), &t);
    if (t) {
        gchar* m = nullptr;
        g_object_get(t, "mid", &m, nullptr);
        if (m) mid = std::string(m);
        g_free(m);
        gst_object_unref(t);
    }
    o->olaylar.aday(Json{{"candidate", aday}, {"sdpMid", mid}, {"sdpMLineIndex", mline}});
}

void durum_degisti(GstElement* webrtc, GParamSpec*, gpointer p) {
    GstWebRTCPeerConnectionState d = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &d, nullptr);
    // DISCONNECTED counts as the end too, although WebRTC lets a connection recover from it. koptu
    // can come more than once, for example on DISCONNECTED and again on FAILED, so its handler
    // must bear repeats.
    const bool bitti = d == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                       d == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED ||
                       d == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED;
    OrtakP& o = ortak(p);
    if (bitti && o->acik_mi() && o->olaylar.koptu) o->olaylar.koptu();
}

void kanal_mesaji(GstWebRTCDataChannel*, gchar* metin, gpointer p) {
    OrtakP& o = ortak(p);
    if (metin && o->acik_mi() && o->olaylar.mesaj) o->olaylar.mesaj(metin);
}

// The control channel's text messages are read where the SCTP decoder hands
// them out, instead of after webrtcbin has passed each one on to its own
// thread: one thread hand-off less between a viewer's hand and the desktop.
// A text message taken here never reaches webrtcbin; everything else (the
// channel's own open and acknowledge messages, binary data) goes on as
// before. Where the decoder is not found, webrtcbin's signal delivers them.
constexpr guint32 METIN_PPID = 51;  // WebRTC string, RFC 8831

GstPadProbeReturn kanal_tamponu(GstPad*, GstPadProbeInfo* bilgi, gpointer p) {
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(bilgi);
    // Looked up by name: the type is registered by the SCTP plugin, which
    // is what made this buffer.
    const GType tur = g_type_from_name("GstSctpReceiveMetaAPI");
    const auto* m = tur ? reinterpret_cast<const GstSctpReceiveMeta*>(gst_buffer_get_meta(b, tur)) : nullptr;
    if (!m || m->ppid != METIN_PPID) return GST_PAD_PROBE_OK;
    OrtakP& o = ortak(p);
    if (!o->acik_mi() || !o->olaylar.mesaj) return GST_PAD_PROBE_DROP;
    GstMapInfo harita;
    if (!gst_buffer_map(b, &harita, GST_MAP_READ)) return GST_PAD_PROBE_DROP;
    std::string metin(reinterpret_cast<const char*>(harita.data), harita.size);
    gst_buffer_unmap(b, &harita);
    o->olaylar.mesaj(std::move(metin));
    return GST_PAD_PROBE_DROP;
}

// A stream of the SCTP association got its pad ("src_<stream id>"); the
// control channel's own stream gets the probe above.
void sctp_akisi(GstElement*, GstPad* pad, gpointer p) {
    OrtakP& o = ortak(p);
    gchar* ad = gst_pad_get_name(pad);
    unsigned akis = 0;
    char fazla = 0;
    const bool okundu = ad && std::sscanf(ad, "src_%u%c", &akis, &fazla) == 1;
    g_free(ad);
    if (!okundu) return;
    GObject* kanal = nullptr;
    {
        std::lock_guard l(o->kilit);
        if (o->acik && o->kanal) kanal = static_cast<GObject*>(g_object_ref(o->kanal));
    }
    if (!kanal) return;
    gint id = -1;
    g_object_get(kanal, "id", &id, nullptr);
    g_object_unref(kanal);
    if (id < 0 || static_cast<unsigned>(id) != akis) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, kanal_tamponu, new OrtakP(o),
                      [](gpointer q) { delete static_cast<OrtakP*>(q); });
}

// webrtcbin puts a FEC and a RED encoder in a bin of their own in front of
// every sending stream, agreed with the viewer or not. Neither takes a
// buffer list, so they would split each picture's packets, and every
// element after them (all of which take lists) would then handle one packet
// at a time, for every viewer. While neither has a payload type (nothing
// was agreed), both pass packets on untouched: a picture's packets then go
// past the bin as one list.
bool koruma_yok(GstElement* kap) {
    bool fec_yok = false, red_yok = false, baska = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(kap));
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&v));
        GstElementFactory* f = gst_element_get_factory(e);
        const std::string_view ad = f ? GST_OBJECT_NAME(f) : "";
        if (ad == "rtpulpfecenc") {
            guint pt = 0;
            g_object_get(e, "pt", &pt, nullptr);
            fec_yok = pt > 127;  // no payload type given
        } else if (ad == "rtpredenc") {
            gint pt = -1;
            g_object_get(e, "pt", &pt, nullptr);
            red_yok = pt == 0;  // what webrtcbin gives when RED was not agreed
        } else {
            baska = true;
        }
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return fec_yok && red_yok && !baska;
}

GstPadProbeReturn koruma_atla(GstPad* giris, GstPadProbeInfo* bilgi, gpointer) {
    GstElement* kap = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(giris)));
    GstPad* cikis = kap ? gst_element_get_static_pad(kap, "src") : nullptr;
    const bool atla = cikis && koruma_yok(kap);
    if (atla) {
        GST_PAD_PROBE_INFO_FLOW_RETURN(bilgi) = gst_pad_push_list(cikis, GST_PAD_PROBE_INFO_BUFFER_LIST(bilgi));
        GST_PAD_PROBE_INFO_DATA(bilgi) = nullptr;
    }
    if (cikis) gst_object_unref(cikis);
    if (kap) gst_object_unref(kap);
    return atla ? GST_PAD_PROBE_HANDLED : GST_PAD_PROBE_OK;
}

void oge_eklendi(GstBin*, GstBin* alt, GstElement* oge, gpointer p) {
    GstElementFactory* f = gst_element_get_factory(oge);
    const std::string_view ad = f ? GST_OBJECT_NAME(f) : "";
    if (ad == "sctpdec") {
        bagla(oge, "pad-added", sctp_akisi, ortak(p));
    } else if (ad == "srtpenc") {
        srtp_kisayolu(oge);
    } else if (ad == "rtpulpfecenc") {
        GstPad* giris = gst_element_get_static_pad(GST_ELEMENT(alt), "sink");
        if (!giris) return;
        gst_pad_add_probe(giris, GST_PAD_PROBE_TYPE_BUFFER_LIST, koruma_atla, nullptr, nullptr);
        gst_object_unref(giris);
    }
}

// A picture-loss report travels up to our appsrc as a request for a
// keyframe: the shared encoder must make it.
GstPadProbeReturn anahtar_istegi(GstPad*, GstPadProbeInfo* bilgi, gpointer p) {
    GstEvent* olay = GST_PAD_PROBE_INFO_EVENT(bilgi);
    if (olay && gst_video_event_is_force_key_unit(olay)) {
        OrtakP& o = ortak(p);
        if (o->acik_mi()) o->kodlayici->anahtar_iste();
    }
    // The probe only listens; the event goes on its way whether or not it was a keyframe request.
    return GST_PAD_PROBE_OK;
}

std::string tarif(bool ses) {
    std::string t =
        "webrtcbin name=w bundle-policy=max-bundle latency=0"
        // The packets come from the shared encoder, time-stamped on the
        // shared time line; the encoder bounds what waits here.
        " appsrc name=v is-live=true format=time handle-segment-change=true max-bytes=0 ! w.";
    if (ses)
        t += " appsrc name=a is-live=true format=time do-timestamp=true max-buffers=25 leaky-type=downstream"
             " caps=\"audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved\""
             " ! opusenc ! rtpopuspay pt=111 ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111 ! w.";
    return t;
}

}  // namespace

WebrtcBaglanti::WebrtcBaglanti(H264Kodlayici& kodlayici, const Json& buz, std::unique_ptr<SesAkisi> ses,
                               Olaylar olaylar, Gunluk gunluk)
    : kodlayici_(kodlayici), gunluk_(std::move(gunluk)), ortak_(std::make_shared<Ortak>()), ses_(std::move(ses)) {
    ortak_->olaylar = std::move(olaylar);
    ortak_->kodlayici = &kodlayici_;
    boru_ = gst::boru_kur(tarif(ses_ != nullptr)).release();
    gst::ortak_zaman(boru_);
    webrtc_ = gst::oge(boru_, "w").release();
    ortak_->webrtc = webrtc_;
    yerel_adresler(webrtc_);
    if (buz.is_array())
        for (const auto& k : buz) {
            const std::string a = buz_adresi(k);
            gboolean tamam = FALSE;
            if (a.rfind("stun://", 0) == 0) g_object_set(webrtc_, "stun-server", a.c_str(), nullptr);
            else if (!a.empty()) g_signal_emit_by_name(webrtc_, "add-turn-server", a.c_str(), &tamam);
        }

    // This PC only sends.
    GArray* alicilar = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &alicilar);
    if (alicilar) {
        for (guint i = 0; i < alicilar->len; ++i)
            g_object_set(g_array_index(alicilar, GstWebRTCRTPTransceiver*, i), "direction",
                         GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        g_array_unref(alicilar);
    }
    bagla(webrtc_, "on-negotiation-needed", muzakere_gerek, ortak_);
    bagla(webrtc_, "on-ice-candidate", aday_cikti, ortak_);
    bagla(webrtc_, "notify::connection-state", durum_degisti, ortak_);
    bagla(boru_, "deep-element-added", oge_eklendi, ortak_);

    auto video = gst::oge(boru_, "v");
    GstPad* cikis = gst_element_get_static_pad(video.get(), "src");
    gst_pad_add_probe(cikis, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, anahtar_istegi, new OrtakP(ortak_),
                      [](gpointer q) { delete static_cast<OrtakP*>(q); });
    gst_object_unref(cikis);

    // The channel is made in READY, before the media flows, so that the
    // first offer already has it.
    if (gst_element_set_state(boru_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        kapat();
        throw std::runtime_error("webrtcbin hazirlanamadi");
    }
    GstStructure* secenek = gst_structure_new("secenek", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
    GstWebRTCDataChannel* kanal = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", "kontrol", secenek, &kanal);
    gst_structure_free(secenek);
    if (kanal) {
        kanal_ = G_OBJECT(kanal);
        {
            std::lock_guard l(ortak_->kilit);
            ortak_->kanal = kanal_;
        }
        bagla(kanal, "on-message-string", kanal_mesaji, ortak_);
    } else {
        gunluk_("  ! Kontrol kanali acilamadi (webrtcbin kanali vermedi)");
    }
    if (ses_) {
        ses_girisi_ = gst::oge(boru_, "a").release();
        ses_isi_ = std::thread([this] { ses_dongu_(); });
    }
    if (gst_element_set_state(boru_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        kapat();
        throw std::runtime_error("webrtcbin baslatilamadi");
    }
    cikis_ = kodlayici_.bagla(video.get());
}

WebrtcBaglanti::~WebrtcBaglanti() { kapat(); }

void WebrtcBaglanti::ses_dongu_() {
    pthread_setname_np(pthread_self(), "ses-iz");
    while (!ses_dur_.load()) {
        std::string blok = ses_->oku(0.5);
        // kapat() sets the flag and then closes ses_ to end a waiting read; what that read returns
        // is not pushed.
        if (ses_dur_.load()) break;
        blok.resize(SES_BLOGU, '\0');  // a short block is padded with silence, a long one cut
        GstBuffer* b = gst_buffer_new_memdup(blok.data(), blok.size());
        // The push takes ownership of the buffer, whether it is accepted or not, so it is not
        // unreferenced here.
        gst_app_src_push_buffer(GST_APP_SRC(ses_girisi_), b);
    }
}

void WebrtcBaglanti::yanit_uygula(const std::string& sdp, const std::string& tur) {
    if (kapali_) return;
    GstSDPMessage* mesaj = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &mesaj) != GST_SDP_OK || !mesaj) {
        if (mesaj) gst_sdp_message_free(mesaj);
        gunluk_("  ! WebRTC yaniti okunamadi");
        return;
    }
    // Any type other than "pranswer" is applied as the final answer.
    const auto t = tur == "pranswer" ? GST_WEBRTC_SDP_TYPE_PRANSWER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription* d = gst_webrtc_session_description_new(t, mesaj);  // takes the message
    g_signal_emit_by_name(webrtc_, "set-remote-description", d, nullptr);
    gst_webrtc_session_description_free(d);
}

void WebrtcBaglanti::aday_ekle(const std::string& satir, int mline) {
    // A negative index is refused before the cast below, which would turn -1 into 4294967295.
    if (kapali_ || mline < 0) return;
    const std::string a = aday_satiri(satir);
    // Browsers mark the end of their candidates with an empty one; it adds nothing and is skipped.
    if (a.empty()) return;
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline), a.c_str());
}

// True means the text was handed to an open channel, not that the peer received it. Text sent
// before the channel opens is not kept for later.
bool WebrtcBaglanti::yolla(const std::string& metin) {
    if (kapali_ || !kanal_) return false;
    GstWebRTCDataChannelState d = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(kanal_, "ready-state", &d, nullptr);
    if (d != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
    g_signal_emit_by_name(kanal_, "send-string", metin.c_str());
    return true;
}

void WebrtcBaglanti::kapat() {
    if (kapali_) return;
    kapali_ = true;
    {
        std::lock_guard l(ortak_->kilit);
        ortak_->acik = false;
        ortak_->kanal = nullptr;
    }
    if (cikis_) kodlayici_.ayir(cikis_);
    cikis_.reset();
    ses_dur_.store(true);
    if (ses_) ses_->kapat();
    if (ses_isi_.joinable()) ses_isi_.join();
    if (kanal_) {
        g_signal_handlers_disconnect_matched(kanal_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(kanal_mesaji), nullptr);
        g_object_unref(kanal_);
        kanal_ = nullptr;
    }
    if (boru_) gst_element_set_state(boru_, GST_STATE_NULL);
    if (webrtc_) {
        g_signal_handlers_disconnect_matched(webrtc_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(muzakere_gerek), nullptr);
        g_signal_handlers_disconnect_matched(webrtc_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(aday_cikti), nullptr);
        g_signal_handlers_disconnect_matched(webrtc_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(durum_degisti), nullptr);
        gst_object_unref(webrtc_);
        webrtc_ = nullptr;
    }
    if (ses_girisi_) gst_object_unref(ses_girisi_), ses_girisi_ = nullptr;
    if (boru_) gst_object_unref(boru_), boru_ = nullptr;
}

std::string buz_adresi(const Json& kayit) {
    if (!kayit.is_object()) return "";
    const std::string url = json::metin(kayit, "urls");
    const auto iki = url.find(':');
    if (iki == std::string::npos) return "";
    const std::string sema = url.substr(0, iki), konak = url.substr(iki + 1);
    if (konak.empty() || konak.find_first_of("/@ ") != std::string::npos) return "";
    if (sema == "stun") return "stun://" + konak;
    if (sema != "turn" && sema != "turns") return "";
    auto kacir = [](const std::string& s) {
        gchar* k = g_uri_escape_string(s.c_str(), nullptr, FALSE);
        std::string r = k ? k : "";
        g_free(k);
        return r;
    };
    const std::string kullanici = json::metin(kayit, "username"), parola = json::metin(kayit, "credential");
    // Escaping keeps a colon or an at sign in the name or password from being read as a separator.
    // Without a username the credential is left out as well.
    const std::string kimlik = kullanici.empty() ? "" : kacir(kullanici) + ":" + kacir(parola) + "@";
    const auto soru = konak.find('?');
    return sema + "://" + kimlik + konak.substr(0, soru) + (soru == std::string::npos ? "" : konak.substr(soru));
}

std::string aday_satiri(const std::string& metin) {
    std::string_view g = metin;
    auto kirp = [&g] {
        while (!g.empty() && (g.front() == ' ' || g.front() == '\t')) g.remove_prefix(1);
        while (!g.empty() && (g.back() == ' ' || g.back() == '\t' || g.back() == '\r' || g.back() == '\n'))
            g.remove_suffix(1);
    };
    kirp();
    // Only the known prefixes go: an IPv6 address has colons of its own.
    if (g.starts_with("a=")) g.remove_prefix(2);
    // Tested after "a=" is gone, so "a=candidate:1 1 udp", "candidate:1 1 udp" and "1 1 udp" all
    // end up as "candidate:1 1 udp".
    if (g.starts_with("candidate:")) g.remove_prefix(10);
    kirp();
    // A bare "candidate:" or nothing but blanks comes out empty, which aday_ekle() ignores.
    if (g.empty()) return "";
    return "candidate:" + std::string(g);
}

}  // namespace morvanta::medya
