/*
 * Builds the program's components, connects them through raw pointers and callbacks, and runs and
 * stops the result. hazirla() settles the port, starts capture, creates the stores, binds the HTTP
 * listener without serving, and then adds control, broadcasting, discovery and station parts
 * before building the route table from them. Requests reach that table through the shared Baglam
 * once calistir() or arkada_calistir() runs, while a keep-awake thread makes its own periodic
 * pass. durdur() takes it all down in steps with a time limit each. Components hold plain pointers
 * to one another, so build order and member order both matter.
 */
#include "uygulama/uygulama.h"

#include "ag/ag.h"
#include "ag/el_sikismalar.h"
#include "ag/esler.h"
#include "ag/istekler.h"
#include "ag/katilim.h"
#include "ag/kayit.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/adres.h"
#include "cekirdek/dosya.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/tls.h"
#include "isbirligi/dosyalar.h"
#include "isbirligi/sohbet.h"
#include "isbirligi/toplantilar.h"
#include "istasyon/denetim.h"
#include "istasyon/isletme.h"
#include "platform/kilit_ekrani.h"
#include "platform/komut.h"
#include "kontrol/kontrolcu.h"
#include "kontrol/oturum.h"
#include "medya/misafirler.h"
#include "medya/ses_yakalayici.h"
#include "medya/sinyal.h"
#include "medya/uyanik.h"
#include "medya/yakalayici.h"
#include "medya/yayinci.h"
#include "platform/girdi.h"
#include "platform/tekil.h"
#include "uygulama/yol_tablosu.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/sunucu.h"
#include "web/yollar.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstdlib>
#include <pthread.h>

namespace morvanta {

// saat_ refers to the clock named in parca_, which works because parca_ is declared, and so
// initialised, before saat_. An empty log callback stays empty instead of being wrapped.
Uygulama::Uygulama(Ayarlar& ayar, Json yayin, Parcalar parcalar)
    : ayar_(ayar), yayin_(std::move(yayin)), parca_(std::move(parcalar)), saat_(*parca_.saat) {
    // Every component logs through this one callback: no line it writes can
    // carry a control character that came from the network.
    if (parca_.gunluk)
        parca_.gunluk = [g = std::move(parca_.gunluk)](const std::string& s) { g(gunluk::temiz(s)); };
}

// The threads must be joined or detached before the members go: destroying a std::thread that is
// still joinable calls std::terminate. Running durdur() a second time is expected here, after an
// explicit call.
Uygulama::~Uygulama() { durdur(); }

// Settles port_ before anything is bound. A port given in Parcalar is taken as it is, without a
// search, so that 0 can reach the listener and let the system choose.
void Uygulama::port_sec_() {
    if (parca_.port) {
        port_ = *parca_.port;
        return;
    }
    // The settings' port is preferred, with the following ones as a fallback. With 9000 configured
    // and busy but 9001 free, port_ becomes 9001 and the log names both; the settings themselves
    // are not changed.
    const int istenen = ayar_.port();
    auto bos = adres::bos_port_bul(istenen, 20);
    if (!bos)
        throw PortYok(std::to_string(istenen) + " ve sonraki 20 port dolu. --port ile baska bir port verin.");
    port_ = *bos;
    if (port_ != istenen)
        parca_.gunluk("  ! Port " + std::to_string(istenen) + " kullanimda (dokunulmadi), " +
                      std::to_string(port_) + " portuna gecildi.");
}

// The back end for the stream's monitor, wrapped so that one window can be
// shared, and the frame loop over it.
void Uygulama::yakalama_kur_() {
    const int monitor = yayin_.value("monitor", 1);
    medya::ArkaAcici ac = parca_.arka_acici;
    if (!ac) {
        // Any value other than "oto" sets uyumlu, and a missing key counts as "oto".
        const bool uyumlu = yayin_.value("arka_uc", std::string("oto")) != "oto";
        // Everything is captured by value because PencereArka keeps this opener beyond the end of
        // this method.
        ac = [uyumlu, makine = ayar_.ad(), g = parca_.gunluk](int m) {
            return medya::arka_uc_sec(m, uyumlu, makine, g);
        };
    }
    auto& pencereler = parca_.pencereler ? *parca_.pencereler : platform::sistem_pencereleri();
    auto ekranlar = parca_.ekranlar ? *parca_.ekranlar : platform::ekran_alanlari();
    // The opener is used twice: called here for the first back end, and handed over for later use.
    // It is copied, not moved, since the order in which arguments are evaluated is unspecified and
    // a move could empty it before the call.
    arka_ = std::make_unique<medya::PencereArka>(ac(monitor), monitor, ac, pencereler, std::move(ekranlar),
                                                 parca_.gunluk, saat_);
    // The frame loop works on *arka_ by reference, so arka_ has to be built first and closed after
    // the loop has stopped, which is the order durdur() keeps.
    yakalayici_ = std::make_unique<medya::Yakalayici>(
        *arka_, yayin_.value("fps", 20), yayin_.value("width", 1280), yayin_.value("quality", 70),
        yayin_.value("imlec", true), 1920,
        parca_.imlec ? parca_.imlec : medya::Yakalayici::ImlecKaynagi(platform::imlec_konumu), parca_.gunluk);
    yakalayici_->basla();
}

// The order of the steps below is part of the contract: many components take a pointer or a copied
// value from one built earlier. Calling this again while uyanik_is_ runs would assign over a
// joinable thread, which calls std::terminate.
Uygulama& Uygulama::hazirla() {
    port_sec_();
    if (parca_.yakalama) yakalama_kur_();
    // The picture size that goes into this machine's own record. It stays "0x0" without capture; a
    // back end of 1920 by 1080 gives "1920x1080".
    std::string ekran = "0x0";
    if (arka_) {
        const auto [en, boy] = arka_->boyut();
        ekran = std::to_string(en) + "x" + std::to_string(boy);
    }
    // Shared ownership, because the request context, the scanner's address callback and the router
    // hold this cache as well.
    yerel_ipler_ = std::make_shared<web::YerelIpOnbellegi>(saat_, parca_.yerel_ipler);
    kayit_ = std::make_unique<Kayit>(saat_, parca_.gunluk);
    istekler_ = std::make_unique<Istekler>(saat_, parca_.gunluk);
    sinyal_ = std::make_unique<medya::Sinyal>(saat_);
    misafirler_ = std::make_unique<medya::Misafirler>(saat_, parca_.gunluk);
    toplantilar_ = std::make_unique<isbirligi::Toplantilar>(saat_, parca_.gunluk);
    sohbet_ = std::make_unique<isbirligi::Sohbet>(saat_, parca_.gunluk);
    dosyalar_ = std::make_unique<isbirligi::Dosyalar>(dosya::veri_dizini() / "dosyalar", saat_, parca_.gunluk,
                                                      parca_.indirme_dizini);
    deneme_ = std::make_unique<guvenlik::DenemeSayaci>(saat_);
    devirler_ = std::make_unique<guvenlik::DevirBiletleri>();

    // Port 0 is only known once the listener is bound; the device record
    // and the router follow it.
    baglam_ = std::unique_ptr<web::Baglam>(new web::Baglam{ayar_, *deneme_, port_, 0, saat_});
    // A plain pointer is enough: devirler_ is declared before baglam_ and is therefore destroyed
    // after it.
    baglam_->devirler = devirler_.get();
    baglam_->gunluk = parca_.gunluk;
    baglam_->yerel_ipler = yerel_ipler_;
    esler_ = std::make_unique<Esler>(ayar_, saat_, parca_.gunluk,
                                     parca_.mac_bulucu ? parca_.mac_bulucu : MacBulucu(komsu_tablosundan_mac));
    katilim_ = std::make_unique<Katilim>(ayar_, saat_, parca_.gunluk);
    // The sound object exists even when the stream settings turn sound off; only basla() is
    // skipped. The broadcaster and ses() can thus rely on a non-null pointer.
    ses_ = std::make_unique<medya::SesYakalayici>(parca_.gunluk, parca_.ses_acici);
    if (yayin_.value("ses", true)) ses_->basla();
    // The secrets are fetched through a callback at the time of use, so pairings made later are
    // seen without touching the context.
    if (parca_.es_gizlileri) baglam_->es_gizlileri = parca_.es_gizlileri;
    else baglam_->es_gizlileri = [e = esler_.get()] { return e->gizliler(); };
    baglam_->ilk_pin_al = [this] { return pin_al(); };
    // The handler dereferences yollar_, which is still null here. That holds only because the
    // listener is merely bound: nothing is served until calistir(), and by then the route table
    // exists.
    sunucu_ = std::make_unique<web::Sunucu>(port_, *baglam_, [this](web::Istek& r) { yollar_->isle(r); },
                                            nullptr, parca_.sureler);
    // Reads back the port really bound. If port_ was 0 it now becomes the system's choice, in this
    // object and in the context alike; everything below that uses port_ must stay after this line.
    port_ = baglam_->port = sunucu_->port();

    kendi_ = std::make_unique<Kendi>(ayar_.cihaz_id(), ayar_.ad(), port_, ekran);
    baglam_->kendi = kendi_.get();
    el_sikismalar_ = std::make_unique<ElSikismalar>(*esler_, *kendi_, saat_, parca_.gunluk);
    if (parca_.tarama) {
        // Browser tests open the panel on the machine's own network: the
        // list then shows what was heard, and nothing is asked or touched.
        const char* taramasiz = std::getenv("MORVANTA_TARAMASIZ");
        // The empty scan is installed only when Parcalar brought no scan function, so a test's own
        // replacement wins over the environment variable.
        if (taramasiz && std::string_view(taramasiz) == "1" && !parca_.tarama->tarama)
            parca_.tarama->tarama = [] { return std::vector<tarama::Cihaz>{}; };
        tarayici_ = std::make_unique<tarama::Tarayici>([c = yerel_ipler_] { return c->ilk(); }, saat_,
                                                       parca_.gunluk, *parca_.tarama);
        tarayici_->basla_dinlemeye();
    }
    // Has to precede the broadcaster, whose options take the session pointer that this call
    // creates.
    kontrol_kur_();
    if (yakalayici_ && parca_.webrtc) {
        medya::YayinciSecenekleri s;
        s.kontrol = oturum_.get();
        // Asking only files a request. The answer reaches the viewer later, when the decision
        // comes in through kontrol_karari().
        s.izin_iste = [this](const std::string& v, const std::string& ip, const std::string& sahip) {
            return kontrol_izni_iste(v, ip, sahip);
        };
        s.buz_veren = [this] { return ayar_.buz_sunuculari(saat_); };
        s.ses = ses_.get();
        // For the benchmark that shows what the shared encoder saves.
        const char* ayri = std::getenv("MORVANTA_OLCUM_AYRI_KODLAYICI");
        s.ayri_kodlayici = ayri && std::string_view(ayri) == "1";
        yayinci_ = std::make_unique<medya::Yayinci>(*yakalayici_, *sinyal_, kendi_->id(), parca_.gunluk, std::move(s));
        // A broadcaster that fails to start is dropped, not kept idle. The null pointer is what
        // the others go by: ortaklar_() reports WebRTC as off, and kontrol_kes() turns to the
        // session directly.
        if (!yayinci_->basla()) yayinci_.reset();
    }
    if (parca_.kesif) {
        Esler* e = esler_.get();
        // Discovery reaches the peer book only through these callbacks. They hold the raw Esler
        // pointer, which stays valid because esler_ is declared before kesif_ and is destroyed
        // after it.
        KesifDefteri defter{
            [e](const std::string& id) { return e->var_mi(id); },
            [e](const std::string& id, const std::string& ad, const std::string& ip, int port) {
                e->gorundu(id, ad, ip, port);
            },
            [e](const std::string& id, const std::string& ip) { e->mac_ogren_arkada(id, ip); }};
        kanitlar_ = std::make_unique<Kanitlar>(
            kendi_->id(), ayar_.ag_anahtari(),
            [e](const std::string& id) -> std::optional<std::string> {
                // An id that is not in the book yields no secret at all, which is distinct from an
                // empty one.
                auto es = e->al(id);
                return es ? std::optional(es->gizli) : std::nullopt;
            },
            saat_, parca_.gunluk);
        defter.kanitlar = kanitlar_.get();
        kesif_ = std::make_unique<Kesif>(*kendi_, ayar_.ag_anahtari(), std::move(defter), saat_, parca_.gunluk,
                                         *parca_.kesif);
        // Needs kesif_ and the final port_, and runs before kesif_->basla() so that discovery
        // starts out knowing the manual peers.
        esleri_yukle_();
    }
    // Must come before the router and the endpoints. The lambdas below copy denetim_.get() and
    // isletme_.get() when they are created, so a later build would leave them holding null.
    istasyon_kur_();
    ag_ = std::make_unique<Ag>(*kayit_, *istekler_, *kendi_, ayar_, yerel_ipler_, ortaklar_(),
                               parca_.pencere_acici, saat_, parca_.gunluk);
    // These are copies of the pointers as they stand now, not live views. The optional ones may be
    // null for good: discovery, the scanner, and the capture back end with its frame loop.
    uclar_ = std::unique_ptr<ProgramUclari>(
        new ProgramUclari{AgUclari{*kayit_, *istekler_, *ag_, kesif_.get(), esler_.get(), el_sikismalar_.get(), katilim_.get(),
                                    parca_.uyandirma_gonderici, sinyal_.get(), misafirler_.get(),
                                    [d = denetim_.get()](const std::string& ad, const std::string& ip) {
                                        d->ekle("uyandirma", Json{{"hedef", ad}, {"ip", ip}});
                                    },
                                    [d = denetim_.get()](const std::string& ad, const std::string& ip) {
                                        d->ekle("eslesme", Json{{"ad", ad}, {"kim", ip}, {"sebep", "katilim_kodu"}});
                                    },
                                    {}, {}}, medya::MedyaUclari{arka_.get(), yakalayici_.get()},
                                    tarama::TaramaUclari{tarayici_.get()},
                         IstasyonUclari{*ag_, ayar_, *kendi_, isletme_.get(), denetim_.get(),
                                        [this](const std::string& b, const std::string& m, bool k) { return duyuru(b, m, k); },
                                        [this](const std::string& i) { return guc_islemi(i); }, dosya_sakla_()}});
    uclar_->isbirligi = isbirligi::IsbirligiUclari{
        toplantilar_.get(), sohbet_.get(), dosyalar_.get(), sinyal_.get(),
        // Only a session or a paired machine hands a file out with a notice;
        // a plain upload takes meeting tickets, which anybody gets, and is
        // recorded in the open book, at its bounded rate.
        [this](const std::string& baslik, const std::string& metin) { duyuru(baslik, metin, false); },
        [d = denetim_.get()](const std::string& tur, const Json& alanlar, bool acik) {
            acik ? d->acik_ekle(tur, alanlar) : d->ekle(tur, alanlar);
        }};
    uclar_->kontrol = kontrol::KontrolUclari{oturum_.get(), yayinci_.get()};
    // The two control hooks are filled in after construction, and the verdict that
    // kontrol_karari() returns is not passed on.
    uclar_->ag.kontrol_karari = [this](const Json& istek, bool onay) { kontrol_karari(istek, onay); };
    uclar_->ag.kontrol_durumu = [this] { return kontrol_durumu(); };
    yollar_ = std::make_unique<web::Yollar>(yol_tablosu(*uclar_));
    // Changes are made to the finished table and before any request can be served, so no request
    // sees it half changed.
    if (parca_.yol_degisikligi) parca_.yol_degisikligi(*yollar_);
    // Written only now that the port is final; durdur() removes the record again as its first
    // step.
    tekil::durum_yaz(port_);
    https_kur_();
    if (kesif_) kesif_->basla();
    if (isletme_) isletme_->basla();
    uyanik_is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "uyanik");
        for (;;) {
            {
                KosulluKilit l(uyanik_kilidi_);
                // The deadline is fixed once per round, so a spurious wake-up resumes the wait for
                // the remaining time instead of starting another 10 seconds. The first pass
                // therefore comes about 10 seconds after the start.
                const auto son = std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(UYANIK_ARALIGI));
                while (!uyanik_bitti_)
                    if (!l.bekle(uyanik_dur_, son)) break;
                if (uyanik_bitti_) return;
            }
            // Runs outside the lock, so durdur() can set the stop flag while a pass is in
            // progress. The flag is then seen at the top of the next round, without waiting.
            uyanik_turu();
        }
    });
    return *this;
}

// ---- Remote control and keep-awake

void Uygulama::kontrol_kur_() {
    // In each pair below a part from Parcalar is borrowed, while a system one is owned by the
    // matching kendi_ member. The raw pointer hides that difference from Kontrolcu.
    platform::Girdi* girdi = parca_.girdi;
    if (!girdi) girdi = (kendi_girdi_ = platform::sistem_girdisi()).get();
    platform::Pano* pano = parca_.pano;
    // The real clipboard is opened only along with the real, working input device. A test that
    // replaces the input but gives no clipboard gets null here, so it cannot touch the desktop's
    // clipboard.
    if (!pano && girdi->acik() && !parca_.girdi) pano = (kendi_pano_ = platform::sistem_panosu()).get();
    platform::EkranUyanik* ekran = parca_.ekran_uyanik;
    if (!ekran) ekran = (kendi_uyanik_ = platform::sistem_uyanik()).get();
    kontrol::Kontrolcu::AlanVeren alan;
    // Without capture the area callback stays empty, which is how Kontrolcu is told that there is
    // no shared picture to map onto.
    if (yakalayici_) alan = [y = yakalayici_.get()] { return y->paylasilan_alan(); };
    kontrolcu_ = std::make_unique<kontrol::Kontrolcu>(*girdi, pano, std::move(alan), parca_.gunluk);
    oturum_ = std::make_unique<kontrol::Oturum>(*kontrolcu_, saat_, parca_.gunluk);
    uyanik_ = std::make_unique<medya::Uyanik>(ekran, parca_.gunluk);
}

// A true result means that the request was filed, not that control was granted. The viewer's id
// travels in the request's data, where kontrol_karari() finds it again.
std::pair<bool, std::string> Uygulama::kontrol_izni_iste(const std::string& izleyici, const std::string& ip,
                                                         const std::string& bilet_sahibi) {
    if (!oturum_ || !kontrolcu_->acik()) return {false, "Bu makinede uzaktan kontrol desteklenmiyor"};
    // The card shows what this server knows, never what the viewer claims:
    // the address it joined from, and a screen's name only when the viewer
    // joined with the ticket that screen registered with (its id alone is a
    // claim, and a name it sends is whatever it likes).
    const auto ekran = kayit_->al(izleyici);
    // An empty ticket proves nothing, even against a record whose own ticket is empty. A viewer
    // with ticket "A" gets the screen's name only if the record also holds "A"; otherwise the card
    // shows the generic name.
    const bool kanitli = ekran && !bilet_sahibi.empty() && ekran->bilet_sahibi == bilet_sahibi;
    const std::string isim = kanitli && !ekran->ad.empty() ? ekran->ad : "Uzak kullanıcı";
    // A viewer asking again replaces its earlier request, so it never
    // counts twice against the limit of its address.
    istekler_->ayikla([&](const Istekler::Istek& i) {
        return i.tur == Istekler::KONTROL && json::metin(i.veri, "izleyici") == izleyici;
    });
    const auto s = istekler_->ekle(isim, ip, Istekler::KONTROL, std::string(), Json{{"izleyici", izleyici}});
    // The refusal text comes from the request store, for instance when it does not accept another
    // entry.
    if (!s.istek) return {false, s.hata};
    return {true, ""};
}

bool Uygulama::kontrol_karari(const Json& istek, bool onay) {
    const Json veri = istek.is_object() ? istek.value("veri", Json::object()) : Json::object();
    const std::string v = json::metin(veri, "izleyici");
    // Nobody polls a control request for its answer: once decided it goes,
    // and stops counting against its address's limit.
    const std::string id = json::metin(istek, "id");
    // A request still marked as waiting is left in place. The removal comes before the early
    // return below, so a decided request is cleared even when it names no viewer.
    istekler_->ayikla([&](const Istekler::Istek& i) { return i.id == id && i.durum != Istekler::BEKLIYOR; });
    if (v.empty() || !oturum_) return false;
    if (!onay) {
        if (yayinci_)
            yayinci_->kanala_yolla(v, Json{{"t", "izin"}, {"acik", false}, {"mesaj", "İstek reddedildi"}});
        return false;
    }
    // The session is started before the viewer is told, so that permission is never announced
    // ahead of the session it refers to.
    oturum_->baslat(v, json::metin(istek, "ad"));
    if (yayinci_) yayinci_->kanala_yolla(v, Json{{"t", "izin"}, {"acik", true}});
    return true;
}

Json Uygulama::kontrol_durumu() { return oturum_ ? oturum_->durum() : Json{{"acik", false}}; }

// With a broadcaster the end of control goes through it; without one the session is ended
// directly. With neither, the result is false.
bool Uygulama::kontrol_kes() {
    if (yayinci_) return yayinci_->kontrol_bitir();
    return oturum_ && oturum_->bitir();
}

// One failed pass must not leave this function: an exception escaping the keep-awake thread would
// end the whole program. It is logged, and the next round tries again.
void Uygulama::uyanik_turu() {
    try {
        const std::string id = kendi_ ? kendi_->id() : ayar_.cihaz_id();
        bool izleniyor = false;
        // Only a live screen whose source is this machine's id counts. Screens without a source,
        // or showing another machine, do not keep the display on.
        for (const auto& e : kayit_->canli())
            if (e.kaynak && *e.kaynak == id) izleniyor = true;
        if (uyanik_) uyanik_->ayarla(izleniyor);
        istekler_->bekleyenler();  // expires old requests
    } catch (const std::exception& e) {
        parca_.gunluk(std::string("  ! Uyanik tutma turu basarisiz (") + e.what() + ")");
    }
}

namespace {
// A peer without a known MAC address gets an empty string, since EsKaydi has no separate state for
// "unknown".
EsKaydi es_kaydi(const Es& e) { return EsKaydi{e.id, e.ad, e.ip, e.port, e.gizli, e.mac.value_or("")}; }
}  // namespace

// What the book and discovery lend the router, where the test gave nothing
// of its own.
AgOrtaklari Uygulama::ortaklar_() {
    // Starts from a copy of what Parcalar lends and fills only the empty slots. The lambdas copy
    // pointers at this moment, so the book, the broadcaster, discovery and the station must
    // already be in their final state.
    AgOrtaklari o = parca_.ortaklar;
    if (!o.isletme && isletme_) o.isletme = [i = isletme_.get()] { return i->durum(); };
    Esler* e = esler_.get();
    if (!o.esler)
        o.esler = [e] {
            std::vector<EsKaydi> l;
            // The list supplies the ids and al() the full record. A peer removed between the two
            // calls is simply left out.
            for (const auto& satir : e->liste())
                if (auto es = e->al(json::metin(satir, "id"))) l.push_back(es_kaydi(*es));
            return l;
        };
    if (!o.es_bul)
        o.es_bul = [e](const std::string& adres) -> std::optional<EsKaydi> {
            auto es = e->adres_kayit(adres);
            return es ? std::optional(es_kaydi(*es)) : std::nullopt;
        };
    if (!o.webrtc_acik) o.webrtc_acik = [y = yayinci_.get()] { return y != nullptr; };
    if (!o.misafirler)
        o.misafirler = [m = misafirler_.get()] {
            std::vector<Json> l;
            for (const auto& g : m->canli()) l.push_back(Json{{"id", g.id}, {"ad", g.ad}, {"ip", g.ip}});
            return l;
        };
    Kesif* k = kesif_.get();
    // Without discovery the remaining slots stay as Parcalar gave them, possibly empty, so whoever
    // calls them has to allow for that.
    if (!k) return o;
    if (!o.kesif_adresleri)
        o.kesif_adresleri = [k] {
            const auto s = k->adresler();
            return std::vector<std::string>(s.begin(), s.end());
        };
    if (!o.elle_mi)
        o.elle_mi = [k](const std::string& adres) {
            const auto e = k->elle();
            return std::find(e.begin(), e.end(), adres) != e.end();
        };
    if (!o.eslesmemisler)
        o.eslesmemisler = [k] {
            std::vector<Json> kartlar;
            for (const auto& c : k->eslesmemisler()) kartlar.push_back(Ag::eslesmemis_karti(c.ad, c.ip, c.port, false));
            return kartlar;
        };
    // Only a machine that proved the network key from its address.
    if (!o.ayni_anahtarli) o.ayni_anahtarli = [k](const std::string& adres) { return k->ayni_anahtarli(adres); };
    if (!o.cihaz_kimligi) o.cihaz_kimligi = [k](const std::string& adres) { return k->kimlik(adres); };
    return o;
}

// The stored manual peers go to discovery in their canonical form; the
// settings are rewritten once when one was mended or dropped.
void Uygulama::esleri_yukle_() {
    bool degisti = false;
    for (const auto& kayitli : ayar_.esler()) {
        const std::string eski = kayitli.is_string() ? kayitli.get<std::string>() : kayitli.dump();
        // The result decides between three cases: equal to the stored text, nothing happens; a
        // different text replaces it; no value means the entry was refused and is only logged. An
        // empty optional never equals a string, so a refusal cannot pass for "unchanged".
        const auto yeni = kesif_->elle_ekle(eski, port_);
        if (yeni == eski) continue;
        if (kayitli.is_string()) ayar_.es_sil(eski);
        degisti = true;
        if (yeni) {
            ayar_.es_ekle(*yeni);
            parca_.gunluk("  ! Es kaydi duzeltildi : " + eski + " -> " + *yeni);
        } else {
            parca_.gunluk("  ! Gecersiz es atildi  : " + eski);
        }
    }
    if (!degisti) return;
    try {
        // One save covers all the changes of the loop. If it fails, the corrected peers are still
        // in use for this run, because discovery has already taken them.
        ayar_.kaydet();
    } catch (const std::exception& e) {
        parca_.gunluk(std::string("  ! Ayarlar kaydedilemedi (") + e.what() + ")");
    }
}

// HTTPS is optional: each failure here leaves guvenli_sunucu_ null and guvenli_port_ at 0, and the
// program goes on with HTTP alone.
void Uygulama::https_kur_() {
    if (!ayar_.https()) return;
    auto tls = tls::baglam(dosya::veri_dizini(), ayar_.ad(), parca_.gunluk);
    if (!tls) return;
    // Counted from the port really bound, so this has to run after hazirla() has read it back from
    // the listener.
    auto bos = adres::bos_port_bul(port_ + tls::PORT_FARKI, 20);
    if (!bos) {
        parca_.gunluk("  ! HTTPS icin bos port bulunamadi");
        return;
    }
    try {
        guvenli_sunucu_ = std::make_unique<web::Sunucu>(
            *bos, *baglam_, [this](web::Istek& r) { yollar_->isle(r); }, tls, parca_.sureler);
        // The port is published only after the listener was constructed; a failed bind leaves the
        // context without it.
        guvenli_port_ = *bos;
        baglam_->guvenli_port = *bos;
    } catch (const std::exception& e) {
        parca_.gunluk(std::string("  ! HTTPS dinleyicisi acilamadi (") + e.what() + ")");
    }
}

// Blocks the calling thread until the HTTP listener is stopped, and returns at once if hazirla()
// has not built it.
void Uygulama::calistir() {
    if (!sunucu_) return;
    // The joinable() test keeps a repeated call from assigning over a running thread, which would
    // call std::terminate.
    if (guvenli_sunucu_ && !https_is_.joinable())
        https_is_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "https");
            guvenli_sunucu_->calistir();
        });
    sunucu_->calistir();
}

void Uygulama::arkada_calistir() {
    if (!sunucu_ || http_is_.joinable()) return;
    http_is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "http");
        calistir();
    });
}

// The null checks let this run after a hazirla() that stopped partway, for example when no port
// was free.
void Uygulama::bekleyenleri_birak_() {
    // Long polls hold their connection's thread; let them answer now.
    if (kayit_) kayit_->kapat();
    if (istekler_) istekler_->kapat();
    if (sinyal_) sinyal_->kapat();
    if (toplantilar_) toplantilar_->kapat();
    if (sohbet_) sohbet_->kapat();
}

// The long polls are let go first, so the listeners are not stopped with threads still parked in
// them. Threads are not joined here; durdur() does that.
void Uygulama::sunucuyu_durdur() {
    bekleyenleri_birak_();
    if (guvenli_sunucu_) guvenli_sunucu_->durdur();
    if (sunucu_) sunucu_->durdur();
}

void Uygulama::durdur() {
    // Every step runs even when one before it failed; a failure is only
    // worth a log line, the process is ending anyway. A step that has not
    // finished within ADIM_SURESI (a display or a device gone mid-call) is
    // left behind on its thread and named; the later steps still run, and
    // yarim_kaldi() tells the caller not to tear down what it may still use.
    auto dene = [this](const char* ad, auto adim) {
        struct Bitis {
            Kilit kilit;
            std::condition_variable kosul;
            bool bitti GUARDED_BY(kilit) = false;
        };
        // Shared between this frame and the step's thread. An abandoned step still locks and
        // notifies it after dene has returned, so it cannot live on the stack; for the same reason
        // the lambda below copies adim and bitis.
        auto bitis = std::make_shared<Bitis>();
        auto calis = [this, adim, bitis] {
            try {
                adim();
            } catch (const std::exception& e) {
                parca_.gunluk(std::string("  ! Kapatirken hata: ") + e.what());
            } catch (...) {
                parca_.gunluk("  ! Kapatirken bilinmeyen hata");
            }
            // Reached after a failure too, so a step that throws counts as finished and is joined,
            // not waited for until the deadline.
            KilitTut l(bitis->kilit);
            bitis->bitti = true;
            bitis->kosul.notify_all();
        };
        std::thread is(calis);
        bool bitti;
        {
            KosulluKilit l(bitis->kilit);
            // With 14 steps of 1.5 seconds each, the waits add up to 21 seconds at worst.
            const auto son = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(ADIM_SURESI));
            while (!bitis->bitti)
                if (!l.bekle(bitis->kosul, son)) break;
            bitti = bitis->bitti;
        }
        if (bitti) {
            is.join();
            return;
        }
        // Detaching is required, since a joinable std::thread leaving scope would call
        // std::terminate. yarim_ then records that this object may still be in use.
        is.detach();
        yarim_ = true;
        parca_.gunluk(std::string("  ! Kapatma adimi bitmedi, birakildi: ") + ad);
    };
    dene("calisan dosyasi", [] { tekil::durum_sil(); });
    dene("tarayici", [this] {
        if (tarayici_) tarayici_->durdur();
    });
    dene("isletme", [this] {
        if (isletme_) isletme_->durdur();
    });
    dene("uyanik", [this] {
        {
            // The flag changes under the lock, so the loop cannot miss it between its check and
            // its wait. The thread is joined before uyanik_->kapat(), so no later pass can switch
            // keep-awake on again.
            KilitTut l(uyanik_kilidi_);
            uyanik_bitti_ = true;
        }
        uyanik_dur_.notify_all();
        if (uyanik_is_.joinable()) uyanik_is_.join();
        if (uyanik_) uyanik_->kapat();
    });
    dene("uzaktan kontrol", [this] {
        if (oturum_) oturum_->bitir();
    });
    dene("kesif", [this] {
        if (kesif_) kesif_->durdur();
    });
    dene("yayinci", [this] {
        if (yayinci_) yayinci_->durdur();
    });
    dene("ses", [this] {
        if (ses_) ses_->durdur();
    });
    // Stopped after the broadcaster, which was built on this frame loop, and before the back end
    // that the loop reads from.
    dene("yakalayici", [this] {
        if (yakalayici_) yakalayici_->durdur();
    });
    // Comes before the two listener steps, which would otherwise wait on connection threads held
    // by long polls.
    dene("bekleyen istekler", [this] { bekleyenleri_birak_(); });
    dene("https", [this] {
        if (guvenli_sunucu_) guvenli_sunucu_->durdur();
        if (https_is_.joinable()) https_is_.join();
    });
    dene("http", [this] {
        if (sunucu_) sunucu_->durdur();
        // Not joinable in console mode, where calistir() runs on the caller's own thread and
        // returns there by itself.
        if (http_is_.joinable()) http_is_.join();
    });
    // The back end goes after the frame loop and both listeners, because the loop and the picture
    // routes hold pointers to it.
    dene("yakalama", [this] {
        if (arka_) arka_->kapat();
    });
    // No temporary file outlives the program.
    dene("gecici dosyalar", [this] {
        if (dosyalar_) dosyalar_->hepsini_sil();
    });
}

// The audit log beside the settings, the lock screen, and the station that
// takes up the session stored in the settings.
void Uygulama::istasyon_kur_() {
    const auto [boy, acik_boy] =
        parca_.denetim_boylari.value_or(std::pair{Denetim::EN_BUYUK, Denetim::ACIK_EN_BUYUK});
    // The audit book lies in the directory of the settings file, so a different settings path
    // moves the book along with it.
    denetim_ = std::make_unique<Denetim>(ayar_.yol().parent_path() / Denetim::DOSYA_ADI, saat_, parca_.gunluk, boy,
                                         acik_boy);
    kilit_ekrani_ = parca_.kilit_acici ? parca_.kilit_acici() : platform::kilit_ekrani(saat_, parca_.gunluk);
    IsletmeParcalari p;
    // The station borrows these two; both are declared before isletme_ and so outlive it.
    p.denetim = denetim_.get();
    p.kilit = kilit_ekrani_.get();
    // Passing false matters: a lasting announcement would go back into isletme_->kilitle(),
    // whereas this one remains a plain notice.
    p.bildir = [this](const std::string& b, const std::string& m) { duyuru(b, m, false); };
    p.makine_ad = ayar_.ad();
    // Each session handed over is written to disk at once, which is what lets the restore below
    // pick it up after a restart.
    p.sakla = [this](const Json& oturum) {
        ayar_.acik_oturum_yaz(oturum);
        ayar_.kaydet();
    };
    p.deneme = deneme_.get();
    p.pin_ozet = [this] { return ayar_.pin_ozet(); };
    p.oturum_programi = parca_.oturum_programi;
    p.saat = &saat_;
    p.gunluk = parca_.gunluk;
    const Json bolum = ayar_.isletme();
    isletme_ = std::make_unique<Isletme>(bolum, std::move(p));
    // Restored last, when the station already has its lock screen, audit log and save callback.
    if (bolum.contains("acik_oturum")) isletme_->oturumu_geri_yukle(bolum["acik_oturum"]);
}

std::function<std::pair<bool, std::string>(const std::string&, const std::string&)> Uygulama::dosya_sakla_() {
    if (parca_.dosya_sakla) return parca_.dosya_sakla;
    return [this](const std::string& ad, const std::string& veri) -> std::pair<bool, std::string> {
        if (!dosyalar_) return {false, "Dosya deposu yok"};
        auto [yol, hata] = dosyalar_->kullaniciya_indir(Json(ad), veri);
        if (!yol) return {false, hata};
        // Shows the name under which the file was stored, taken from the resulting path and not
        // from the request. The notice's result is ignored: the file counts as delivered even if
        // nobody could be told.
        duyuru("Dosya geldi", yol->filename().string(), false);
        return {true, ""};
    };
}

bool Uygulama::duyuru(const std::string& baslik, const std::string& metin, bool kalici) {
    parca_.gunluk("  * Duyuru            : " + baslik + " -- " + metin);
    // The announcement is logged and audited before it is shown, so the record does not depend on
    // whether showing it works.
    if (denetim_) denetim_->ekle("mesaj", Json{{"baslik", baslik}, {"metin", metin}, {"makine", ayar_.ad()}});
    // A lasting announcement needs the station. Without one it falls through and is shown as an
    // ordinary notice.
    if (kalici && isletme_) return isletme_->kilitle(baslik, metin, "duyuru");
    if (parca_.bildirici) return parca_.bildirici(baslik, metin);
    // No tray here: the desktop's notification service, where there is one.
    // The texts come after "--": a title or a file name such as "--help" or
    // "-u critical" is shown, never taken as an option.
    return !platform::komut_calistir({"notify-send", "-a", "Morvanta", "--", baslik, metin}, 3.0);
}

std::map<std::string, std::vector<std::string>> Uygulama::guc_islemleri() {
    // An unset and an empty session id are treated alike: both fall back to "self".
    const char* oturum = std::getenv("XDG_SESSION_ID");
    // Shutdown and restart are set as a systemd user timer that fires after 30 seconds. "iptal"
    // stops the timer of that same unit name, so the name has to agree in all three entries.
    return {{"kapat", {"systemd-run", "--user", "--unit=morvanta-guc", "--on-active=30", "systemctl", "poweroff"}},
            {"yeniden", {"systemd-run", "--user", "--unit=morvanta-guc", "--on-active=30", "systemctl", "reboot"}},
            {"oturum_kapat", {"loginctl", "terminate-session", oturum && *oturum ? oturum : "self"}},
            {"iptal", {"systemctl", "--user", "stop", "morvanta-guc.timer"}}};
}

std::pair<bool, std::string> Uygulama::guc_islemi(const std::string& islem) {
    const auto tablo = parca_.guc_komutlari ? *parca_.guc_komutlari : guc_islemleri();
    // The name is only a key into the table and never becomes part of a command; an unknown one
    // runs nothing. A table from Parcalar replaces the system's completely.
    const auto it = tablo.find(islem);
    if (it == tablo.end()) return {false, "Bilinmeyen işlem"};
    // komut_calistir() returns an error text or nothing, so only a successful start is audited and
    // logged. For "kapat" success means that the timer was set, not that the machine is off.
    if (auto hata = platform::komut_calistir(it->second)) return {false, "İşlem yapılamadı (" + *hata + ")"};
    if (denetim_) denetim_->ekle("guc", Json{{"islem", islem}, {"makine", ayar_.ad()}});
    parca_.gunluk("  * Guc islemi        : " + islem);
    return {true, ""};
}

// Before hazirla() has built the address cache, the loopback address stands in.
std::string Uygulama::yerel_ip() const { return yerel_ipler_ ? yerel_ipler_->ilk() : "127.0.0.1"; }
std::string Uygulama::izle_adresi() const { return "http://" + yerel_ip() + ":" + std::to_string(port_); }
std::string Uygulama::panel_adresi() const { return izle_adresi() + "/panel"; }

void Uygulama::pin_beklet(std::string pin) {
    // The lock is needed because the PIN is parked by one thread and may be fetched while a
    // request is served. A second PIN replaces one not yet collected.
    KilitTut l(pin_kilidi_);
    bekleyen_pin_ = std::move(pin);
}

std::optional<std::string> Uygulama::pin_al() {
    KilitTut l(pin_kilidi_);
    // Reading and clearing happen in one step under the lock, so of two simultaneous callers only
    // one gets the PIN and the other gets no value.
    return std::exchange(bekleyen_pin_, std::nullopt);
}

}  // namespace morvanta
