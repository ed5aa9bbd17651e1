#include "medya/yayinci.h"

#include "medya/gst.h"
#include "medya/ses_yakalayici.h"
#include "medya/sinyal.h"
#include "medya/yakalayici.h"
#include "web/yetki.h"

#include <pthread.h>

#include <chrono>

namespace morvanta::medya {
namespace {

// A still screen is sent again twice a second, not at the frame rate. Every
// change is still encoded and sent as soon as it is captured, so this only
// spaces out copies of a picture the viewer already has: it saves the
// encoder's time and the network's bandwidth on every idle screen. Viewers
// do not stall on it: one that joins or loses a packet asks for a keyframe,
// which is served at once. At the full frame rate the encoder would also
// be busy with a copy just when the screen changes, and the change would
// wait for the next slot.
constexpr double TEKRAR = 0.5;

constexpr const char* KONTROL_KAPALI = "Bu makinede uzaktan kontrol kapalı";
constexpr const char* KONTROL_BIRAKILDI = "Kontrol bırakıldı";
constexpr const char* KONTROL_SONLANDIRILDI = "Kontrol sonlandırıldı";
constexpr const char* ENGEL_UYARISI =
    "Karşı bilgisayara girdi gönderilemiyor: makine kilitli olabilir ya da önde yönetici yetkisiyle çalışan bir "
    "pencere var.";

double monoton_simdi() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double duvar_simdi() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The frame loop's newest picture, as soon as there is one newer than the
// last sent; its capture time turned into wall time for the viewers.
H264Kodlayici::KareKaynagi kare_kaynagi(Yakalayici& y) {
    return [&y](long long son, double sure) {
        HamKare h = y.ham_yeni(son, sure);
        const Saat& saat = sistem_saati();
        const double duvar = h.zaman > 0 ? saat.duvar() - (saat.monoton() - h.zaman) : duvar_simdi();
        return H264Kodlayici::Ham{std::move(h.kare), h.nesil, duvar};
    };
}

long long ms(double saniye) { return static_cast<long long>(saniye * 1000.0); }

// A data-channel message that only drives the desktop: no answer, nothing of
// the connection's state.
bool masaustu_girdisi(const std::string& t) {
    return t == "fare" || t == "bas" || t == "birak" || t == "teker" || t == "metin" || t == "tus" || t == "pano";
}

// One viewer's own subscription to the PC's sound.
class AboneAkisi : public SesAkisi {
public:
    explicit AboneAkisi(std::shared_ptr<Abone> a) : a_(std::move(a)) {}
    std::string oku(double sure) override {
        const SesBlogu b = a_->oku(sure);
        return b ? *b : std::string(WebrtcBaglanti::SES_BLOGU, '\0');
    }
    void kapat() override { a_->kapat(); }

private:
    const std::shared_ptr<Abone> a_;
};

// A viewer id as it may appear in a log line: the mailbox only lets ids of
// the id pattern through, but the log must not depend on that.
std::string gorunur(const std::string& v) { return web::kimlik_gecerli(v) ? v : "?"; }

}  // namespace

Yayinci::Yayinci(Yakalayici& yakalayici, Sinyal& sinyal, std::string kendi_id, Gunluk gunluk,
                 Secenekler secenekler)
    : yakalayici_(yakalayici), sinyal_(sinyal), kendi_(std::move(kendi_id)), gunluk_(std::move(gunluk)),
      secenek_(std::move(secenekler)) {}

Yayinci::~Yayinci() { durdur(); }

bool Yayinci::acik() {
    return gst::eksik({"webrtcbin", "appsrc", "appsink", "videoconvert", "x264enc", "rtph264pay", "nicesrc",
                       "dtlssrtpenc"})
        .empty();
}

bool Yayinci::basla() {
    if (!acik()) {
        gunluk_("  ! WebRTC kutuphanesi yok; goruntu MJPEG ile gidecek");
        return false;
    }
    KilitTut l(kilit_);
    if (calisiyor_ || dur_) return calisiyor_;
    calisiyor_ = true;
    kodlayici_ = std::make_unique<H264Kodlayici>(kare_kaynagi(yakalayici_), gunluk_, TEKRAR,
                                                 [this](double d) { kodlandi_(d); });
    // The first DTLS certificate of the process takes about a third of a
    // second to make; made now, the first viewer does not wait for it.
    gorevler_.push_back([] {
        if (GstElement* e = gst_element_factory_make("dtlsdec", nullptr)) gst_object_unref(e);
    });
    dongu_isi_ = std::thread([this] { dongu_(); });
    sinyal_isi_ = std::thread([this] { sinyal_dongu_(); });
    return true;
}

void Yayinci::durdur() {
    {
        KilitTut l(kilit_);
        if (dur_) return;
        dur_ = true;
        // Every connection closes on the loop, which then ends.
        gorevler_.push_back([this] {
            while (!baglantilar_.empty()) kapat_(baglantilar_.begin()->first);
        });
        kosul_.notify_all();
        dur_kosul_.notify_all();
    }
    // An envelope without a sender wakes the mailbox poll; the dispatcher
    // drops it.
    if (sinyal_isi_.joinable()) sinyal_.yolla(kendi_, Json{{"kimden", ""}, {"tur", "dur"}});
    if (sinyal_isi_.joinable()) sinyal_isi_.join();
    if (dongu_isi_.joinable()) dongu_isi_.join();
    if (kodlayici_) kodlayici_->durdur();
}

bool Yayinci::zamanla_(Gorev g) {
    KilitTut l(kilit_);
    if (!calisiyor_ || dur_) return false;
    gorevler_.push_back(std::move(g));
    kosul_.notify_all();
    return true;
}

void Yayinci::dongu_() {
    pthread_setname_np(pthread_self(), "webrtc");
    for (;;) {
        Gorev g;
        {
            KosulluKilit l(kilit_);
            while (gorevler_.empty() && !dur_) l.bekle(kosul_);
            if (gorevler_.empty()) break;  // stopping, and nothing left to do
            g = std::move(gorevler_.front());
            gorevler_.pop_front();
        }
        try {
            g();
        } catch (const std::exception& h) {
            gunluk_(std::string("  ! WebRTC hatasi (") + h.what() + ")");
        }
    }
    KilitTut l(kilit_);
    calisiyor_ = false;
}

void Yayinci::sinyal_dongu_() {
    pthread_setname_np(pthread_self(), "webrtc-sinyal");
    using Saat = std::chrono::steady_clock;
    long long surum = 0;
    for (;;) {
        {
            KilitTut l(kilit_);
            if (dur_) return;
        }
        const auto bas = Saat::now();
        try {
            auto y = sinyal_.bekle(kendi_, surum, YOKLAMA);
            surum = y.surum;
            for (const auto& zarf : y.mesajlar) dagit_(zarf);
            if (!y.mesajlar.empty()) continue;
        } catch (const std::exception& h) {
            gunluk_(std::string("  ! WebRTC sinyal okunamadi (") + h.what() + ")");
            KosulluKilit l(kilit_);
            if (!dur_) l.bekle(dur_kosul_, Saat::now() + std::chrono::seconds(2));
            continue;
        }
        // A mailbox that answers at once with nothing (it is closing) must
        // not turn this into a busy loop.
        if (Saat::now() - bas >= std::chrono::milliseconds(100)) continue;
        const auto son = bas + std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(YOKLAMA));
        KosulluKilit l(kilit_);
        while (!dur_ && Saat::now() < son) l.bekle(dur_kosul_, son);
    }
}

void Yayinci::dagit_(const Json& zarf) {
    if (!zarf.is_object()) return;
    const std::string v = json::metin(zarf, "kimden");
    if (!web::kimlik_gecerli(v)) return;
    const std::string tur = json::metin(zarf, "tur");
    const auto it = zarf.find("veri");
    const Json veri = it != zarf.end() && it->is_object() ? *it : Json::object();
    if (tur == "katil")
        zamanla_([this, v, ip = json::metin(zarf, "ip"), sahip = json::metin(zarf, "bilet_sahibi")] {
            teklif_ver_(v, ip, sahip);
        });
    else if (tur == "yanit") zamanla_([this, v, veri] { yanit_(v, veri); });
    else if (tur == "aday") zamanla_([this, v, veri] { aday_(v, veri); });
    else if (tur == "ayril") zamanla_([this, v] { kapat_(v); });
}

Json Yayinci::buz_() {
    if (!secenek_.buz_veren) return Json::array();
    try {
        Json j = secenek_.buz_veren();
        return j.is_array() ? j : Json::array();
    } catch (const std::exception& h) {
        gunluk_(std::string("  ! ICE sunuculari okunamadi (") + h.what() + ")");
        return Json::array();
    }
}

Yayinci::Izleyici* Yayinci::bul_(const std::string& v, long long no) {
    auto it = baglantilar_.find(v);
    return it != baglantilar_.end() && (no == 0 || it->second.no == no) ? &it->second : nullptr;
}

void Yayinci::teklif_ver_(const std::string& v, const std::string& ip, const std::string& bilet_sahibi) {
    kapat_(v);  // a reloaded page starts clean
    if (baglantilar_.size() >= EN_COK_IZLEYICI) {
        gunluk_("  ! WebRTC izleyici siniri doldu: " + gorunur(v));
        return;
    }
    const long long no = ++sayac_;
    WebrtcBaglanti::Olaylar o;
    o.teklif = [this, v, no](Json teklif) {
        zamanla_([this, v, no, teklif = std::move(teklif)] {
            if (!bul_(v, no)) return;
            gunluk_("  > WebRTC teklifi    : " + gorunur(v));
            sinyal_.yolla(v, Json{{"kimden", kendi_}, {"tur", "teklif"}, {"veri", teklif}});
        });
    };
    o.aday = [this, v, no](Json aday) {
        zamanla_([this, v, no, aday = std::move(aday)] {
            if (bul_(v, no)) sinyal_.yolla(v, Json{{"kimden", kendi_}, {"tur", "aday"}, {"veri", aday}});
        });
    };
    o.koptu = [this, v, no] {
        zamanla_([this, v, no] {
            if (bul_(v, no)) kapat_(v);
        });
    };
    Izleyici iz;
    iz.no = no;
    iz.ip = ip;
    iz.bilet_sahibi = bilet_sahibi;
    o.mesaj = [this, v, no, kuyrukta = iz.kuyrukta](std::string m) {
        if (m.size() > KANAL_MESAJ_SINIRI) return;
        auto j = json::oku(m, 8);
        if (!j || !j->is_object()) return;
        if (masaustu_girdisi(json::metin(*j, "t"))) return girdi_(v, *j);
        if (kuyrukta->fetch_add(1) >= KANAL_KUYRUGU) {
            kuyrukta->fetch_sub(1);
            return;
        }
        if (!zamanla_([this, v, no, kuyrukta, j = std::move(*j)] {
                kuyrukta->fetch_sub(1);
                if (bul_(v, no)) kanal_mesaji_(v, j);
            }))
            kuyrukta->fetch_sub(1);
    };
    H264Kodlayici* kodlayici = kodlayici_.get();
    if (secenek_.ayri_kodlayici) {
        iz.kendi_kodlayicisi = std::make_unique<H264Kodlayici>(kare_kaynagi(yakalayici_), gunluk_, TEKRAR,
                                                               [this](double d) { kodlandi_(d); });
        kodlayici = iz.kendi_kodlayicisi.get();
    }
    std::unique_ptr<SesAkisi> ses;
    if (secenek_.ses && secenek_.ses->calisiyor()) ses = std::make_unique<AboneAkisi>(secenek_.ses->abone());
    try {
        iz.baglanti = std::make_unique<WebrtcBaglanti>(*kodlayici, buz_(), std::move(ses), std::move(o), gunluk_);
    } catch (const std::exception& h) {
        gunluk_(std::string("  ! WebRTC baglantisi kurulamadi (") + h.what() + ")");
        return;
    }
    yakalayici_.izleyici_ekle(1);
    const bool kanal = iz.baglanti->kanal_var();
    baglantilar_.emplace(v, std::move(iz));
    KilitTut l(kilit_);
    if (kanal) kanallar_.insert(v);
    sayi_ = baglantilar_.size();
}

void Yayinci::yanit_(const std::string& v, const Json& veri) {
    Izleyici* iz = bul_(v, 0);
    const auto sdp = veri.find("sdp");
    if (!iz || sdp == veri.end() || !sdp->is_string()) return;
    iz->baglanti->yanit_uygula(sdp->get<std::string>(), json::metin(veri, "type", "answer"));
    gunluk_("  < WebRTC yaniti     : " + gorunur(v));
}

void Yayinci::aday_(const std::string& v, const Json& veri) {
    Izleyici* iz = bul_(v, 0);
    const auto aday = veri.find("candidate");
    if (!iz || aday == veri.end() || !aday->is_string()) return;
    const auto m = veri.find("sdpMLineIndex");
    const int mline = m != veri.end() && m->is_number_integer() ? m->get<int>() : 0;
    if (mline < 0 || mline > 16) {
        gunluk_("  ! WebRTC adayi eklenemedi (gecersiz sdpMLineIndex)");
        return;
    }
    iz->baglanti->aday_ekle(aday->get<std::string>(), mline);
}

void Yayinci::kapat_(std::string v) {
    auto it = baglantilar_.find(v);
    if (it == baglantilar_.end()) return;
    Izleyici iz = std::move(it->second);
    baglantilar_.erase(it);
    {
        KilitTut l(kilit_);
        kanallar_.erase(v);
        sayi_ = baglantilar_.size();
    }
    // Control ends with the connection; whatever it held is let go.
    if (secenek_.kontrol) secenek_.kontrol->sonlandir(v);
    yakalayici_.izleyici_ekle(-1);
    iz.baglanti->kapat();
    iz.baglanti.reset();
    if (iz.kendi_kodlayicisi) iz.kendi_kodlayicisi->durdur();
}

void Yayinci::yolla_(const std::string& v, const Json& mesaj) {
    if (Izleyici* iz = bul_(v, 0)) iz->baglanti->yolla(json::satir(mesaj));
}

void Yayinci::kanal_mesaji_(const std::string& v, const Json& j) {
    const std::string t = json::metin(j, "t");
    if (t == "izin-iste") {
        if (!secenek_.izin_iste) return yolla_(v, Json{{"t", "izin"}, {"acik", false}, {"mesaj", KONTROL_KAPALI}});
        const Izleyici* iz = bul_(v, 0);
        const auto [kabul, aciklama] =
            secenek_.izin_iste(v, iz ? iz->ip : "", iz ? iz->bilet_sahibi : "");
        if (!kabul) return yolla_(v, Json{{"t", "izin"}, {"acik", false}, {"mesaj", aciklama}});
        return yolla_(v, Json{{"t", "izin-bekliyor"}});
    }
    if (t == "izin-birak") {
        if (secenek_.kontrol) secenek_.kontrol->sonlandir(v);
        return yolla_(v, Json{{"t", "izin"}, {"acik", false}, {"mesaj", KONTROL_BIRAKILDI}});
    }
    if (t == "saat") {
        // The viewer's clock against ours, for its screen-to-picture delay;
        // from now on it also hears when each picture was taken.
        const auto n = j.find("n");
        if (Izleyici* iz = bul_(v, 0)) iz->olcum = true;
        return yolla_(v, Json{{"t", "saat"}, {"n", n != j.end() && n->is_number() ? *n : Json(0)},
                              {"s", ms(duvar_simdi())}});
    }
    // The clipboard's text, for whoever holds control and only for them.
    if (t == "pano-iste" && secenek_.kontrol && secenek_.kontrol->izinli_mi(v))
        yolla_(v, Json{{"t", "pano"}, {"m", secenek_.kontrol->pano_oku()}});
}

// Input reaches the desktop on the connection's own thread, in the order it
// was sent (a clipboard text before the paste shortcut that follows it),
// without waiting for the loop to wake up. While the desktop refuses input,
// the viewer hears it once every ENGEL_ARALIGI seconds; the count starts
// afresh after accepted input.
void Yayinci::girdi_(const std::string& v, const Json& mesaj) {
    KontrolBaglantisi* k = secenek_.kontrol;
    if (!k || !k->izinli_mi(v)) return;
    k->uygula(v, mesaj);
    if (!k->engelli()) {
        son_engel_uyarisi_.store(0);
        return;
    }
    const double simdi = monoton_simdi();
    double son = son_engel_uyarisi_.load();
    if (son > 0 && simdi - son < ENGEL_ARALIGI) return;
    if (!son_engel_uyarisi_.compare_exchange_strong(son, simdi)) return;  // another thread tells it
    zamanla_([this, v] {
        yolla_(v, Json{{"t", "uyari"}, {"mesaj", ENGEL_UYARISI}});
        gunluk_("  ! Uzaktan girdi engellendi (kilitli ekran ya da yonetici penceresi)");
    });
}

void Yayinci::kodlandi_(double duvar) {
    zamanla_([this, z = ms(duvar)] {
        const std::string m = json::satir(Json{{"t", "kare"}, {"z", z}});
        for (auto& [v, iz] : baglantilar_)
            if (iz.olcum) iz.baglanti->yolla(m);
    });
}

bool Yayinci::kanala_yolla(const std::string& izleyici, const Json& mesaj) {
    {
        KilitTut l(kilit_);
        if (!kanallar_.count(izleyici)) return false;
    }
    return zamanla_([this, izleyici, mesaj] { yolla_(izleyici, mesaj); });
}

bool Yayinci::kontrol_bitir(const std::optional<std::string>& izleyici) {
    if (!secenek_.kontrol) return false;
    const auto v = secenek_.kontrol->sonlandir(izleyici);
    if (!v) return false;
    kanala_yolla(*v, Json{{"t", "izin"}, {"acik", false}, {"mesaj", KONTROL_SONLANDIRILDI}});
    return true;
}

std::size_t Yayinci::baglanti_sayisi() {
    KilitTut l(kilit_);
    return sayi_;
}

}  // namespace morvanta::medya
