#pragma once
// The one object that builds the components, starts them in a fixed order,
// serves HTTP (and HTTPS) and stops everything in a fixed order. The program
// and the test harness build through it alike; a test hands in the parts it
// replaces (Parcalar).
#include "ag/ag.h"
#include "ag/kanit.h"
#include "ag/kesif.h"
#include "ag/uyandir.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "medya/pencere_arka.h"
#include "platform/ses.h"
#include "tarama/tarayici.h"
#include "istasyon/istasyon_uclari.h"
#include "web/baglanti.h"

#include <filesystem>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvanta {
class Ayarlar;
class Istekler;
class ElSikismalar;
class Esler;
class Katilim;
class Kayit;
class Kendi;
struct ProgramUclari;
class Denetim;
class Isletme;
namespace platform { class KilitEkrani; }
namespace medya { class Misafirler; class SesYakalayici; class Sinyal; class Yakalayici; class Yayinci; }
namespace guvenlik { class DenemeSayaci; class DevirBiletleri; }
namespace isbirligi { class Dosyalar; class Sohbet; class Toplantilar; }
namespace kontrol { class Kontrolcu; class Oturum; }
namespace medya { class Uyanik; }
namespace platform { class Girdi; class Pano; class EkranUyanik; }
namespace web {
struct Baglam;
class Sunucu;
class Yollar;
class YerelIpOnbellegi;
}  // namespace web

// No HTTP port could be bound.
class PortYok : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a test replaces. Every default is the running program's own.
struct Parcalar {
    const Saat* saat = &sistem_saati();
    Gunluk gunluk = varsayilan_gunluk();
    // The HTTP port: absent, the settings' port or the first free one of
    // the 20 after it; 0, whatever port the system gives.
    std::optional<int> port;
    // This machine's addresses, best first; empty: read from the interfaces.
    std::function<std::vector<std::string>()> yerel_ipler;
    // Pair secrets of the paired machines, in book order; empty: none.
    std::function<std::vector<std::string>()> es_gizlileri;
    AgOrtaklari ortaklar;             // what later features lend the router
    Ag::PencereAcici pencere_acici;   // empty: the desktop's full-screen browser
    // Capture. Off: no frame loop, and the picture routes say so.
    bool yakalama = true;
    bool webrtc = true;                // false: screens get MJPEG only
    medya::ArkaAcici arka_acici;      // empty: chosen from the stream settings
    platform::Pencereler* pencereler = nullptr;           // null: the desktop's windows
    std::optional<std::vector<platform::Alan>> ekranlar;  // absent: the desktop's monitors
    std::function<std::optional<platform::Nokta>()> imlec;  // empty: the real pointer
    // Sound capture's loopback stream; empty: the default output device.
    std::function<std::unique_ptr<platform::SesGirisi>(std::string& hata)> ses_acici;
    // Changes a test makes to the program's route table before serving.
    std::function<void(web::Yollar&)> yol_degisikligi;
    web::Sureler sureler;
    // Discovery's port and broadcast addresses; absent: no discovery.
    std::optional<KesifAyari> kesif = KesifAyari{};
    MacBulucu mac_bulucu;                       // empty: the kernel's neighbour table
    uyandirma::Gonderici uyandirma_gonderici;   // empty: real Wake-on-LAN broadcasts
    // The network device scan: ports, groups and times; absent: no scanner
    // (the device list is empty and the listener does not run).
    std::optional<tarama::TaramaAyari> tarama = tarama::TaramaAyari{};
    std::filesystem::path indirme_dizini;       // handed-out files; empty: ~/Downloads/Morvanta
    // Station management: the lock screen (empty: the desktop's), the power
    // actions as argument vectors run without a shell (absent: the system's),
    // and the file store of handed-out files (empty: none).
    std::function<std::unique_ptr<platform::KilitEkrani>()> kilit_acici;
    std::optional<std::map<std::string, std::vector<std::string>>> guc_komutlari;
    std::function<std::pair<bool, std::string>(const std::string&, const std::string&)> dosya_sakla;
    // The sizes at which the audit books rotate (main, open); absent: their own.
    std::optional<std::pair<std::uintmax_t, std::uintmax_t>> denetim_boylari;
    // Remote control and keep-awake; null: the desktop's own.
    platform::Girdi* girdi = nullptr;
    platform::Pano* pano = nullptr;
    platform::EkranUyanik* ekran_uyanik = nullptr;
    // Notices to the person at the PC (title, text); empty: the desktop's
    // notification service. True when shown.
    std::function<bool(const std::string&, const std::string&)> bildirici;
    // A station service: whether its desktop session program is there
    // (the station's status says so when not); empty: not a service.
    std::function<bool()> oturum_programi;
};

class Uygulama {
public:
    Uygulama(Ayarlar& ayar, Json yayin, Parcalar parcalar = {});
    ~Uygulama();
    Uygulama(const Uygulama&) = delete;
    Uygulama& operator=(const Uygulama&) = delete;

    // Builds and starts everything; the servers are bound but do not serve
    // yet. Throws PortYok when no HTTP port is free.
    Uygulama& hazirla();
    // Console mode: the TLS listener on its thread, HTTP on the calling thread
    // until the server is stopped (sunucuyu_durdur or durdur).
    void calistir();
    // Tray mode and tests: HTTP on a background thread named "http".
    void arkada_calistir();
    // Stops accepting on both listeners; calistir() returns.
    void sunucuyu_durdur();
    // The stop order; every step is tried and a failure is logged. A step
    // is given ADIM_SURESI seconds; one that takes longer is left running.
    void durdur();
    static constexpr double ADIM_SURESI = 1.5;
    // True once durdur left a step behind: the caller then ends the process
    // without destroying this object, which that step may still be using.
    bool yarim_kaldi() const { return yarim_; }

    Ayarlar& ayar() { return ayar_; }
    const Json& yayin() const { return yayin_; }
    int port() const { return port_; }
    int guvenli_port() const { return guvenli_port_; }
    web::Baglam& baglam() { return *baglam_; }
    web::Sunucu& sunucu() { return *sunucu_; }
    const web::Yollar& yollar() const { return *yollar_; }
    medya::PencereArka* arka() { return arka_.get(); }
    medya::Yakalayici* yakalayici() { return yakalayici_.get(); }
    medya::SesYakalayici& ses() { return *ses_; }
    Kendi& kendi() { return *kendi_; }
    Kayit& kayit() { return *kayit_; }
    Istekler& istekler() { return *istekler_; }
    Ag& ag() { return *ag_; }
    Kesif* kesif() { return kesif_.get(); }  // null when discovery is not wanted
    Kanitlar* kanitlar() { return kanitlar_.get(); }  // null without discovery
    Esler& esler() { return *esler_; }
    ElSikismalar& el_sikismalar() { return *el_sikismalar_; }
    Katilim& katilim() { return *katilim_; }
    medya::Sinyal& sinyal() { return *sinyal_; }
    medya::Misafirler& misafirler() { return *misafirler_; }
    medya::Yayinci* yayinci() { return yayinci_.get(); }
    tarama::Tarayici* tarayici() { return tarayici_.get(); }  // null without a scanner
    isbirligi::Toplantilar& toplantilar() { return *toplantilar_; }
    isbirligi::Sohbet* sohbet() { return sohbet_.get(); }
    isbirligi::Dosyalar* dosyalar() { return dosyalar_.get(); }

    Isletme* isletme() { return isletme_.get(); }
    Denetim* denetim() { return denetim_.get(); }
    platform::KilitEkrani* kilit_ekrani() { return kilit_ekrani_.get(); }

    // An announcement from a station manager to the person at this machine:
    // a notice, or with `kalici` the lock showing it. True when it was shown.
    bool duyuru(const std::string& baslik, const std::string& metin, bool kalici);
    // Runs a power action ("kapat", "yeniden", "oturum_kapat", "iptal").
    std::pair<bool, std::string> guc_islemi(const std::string& islem);
    // The system's power actions: argument vectors run without a shell.
    static std::map<std::string, std::vector<std::string>> guc_islemleri();

    std::string yerel_ip() const;
    std::string panel_adresi() const;
    std::string izle_adresi() const;

    // Remote control. A viewer asks (the broadcaster calls this; `ip` is
    // where it joined from, `bilet_sahibi` the screen's ticket it joined
    // with, see YayinciSecenekleri): (filed, refusal text).
    std::pair<bool, std::string> kontrol_izni_iste(const std::string& izleyici, const std::string& ip,
                                                   const std::string& bilet_sahibi);
    // The decision on a "kontrol" request (its record): starts control and
    // tells the viewer; true when control was granted.
    bool kontrol_karari(const Json& istek, bool onay);
    Json kontrol_durumu();
    bool kontrol_kes();
    kontrol::Oturum* kontrol_oturumu() { return oturum_.get(); }
    medya::Uyanik* uyanik() { return uyanik_.get(); }
    // One pass of the keep-awake loop (every UYANIK_ARALIGI seconds on the
    // thread "uyanik"): keeps the display on while a live screen of this
    // registry shows this PC, and lets expired requests and stale screens
    // go even when no panel asks.
    static constexpr double UYANIK_ARALIGI = 10.0;
    void uyanik_turu();

    // The first-run PIN parked for the setup page: handed out once.
    void pin_beklet(std::string pin) EXCLUDES(pin_kilidi_);
    std::optional<std::string> pin_al() EXCLUDES(pin_kilidi_);

private:
    void port_sec_();
    void yakalama_kur_();
    void https_kur_();
    void bekleyenleri_birak_();
    void esleri_yukle_();
    AgOrtaklari ortaklar_();
    void istasyon_kur_();
    // A file handed out to this machine by a manager: the one given in
    // Parcalar, else a copy into the user's downloads folder.
    std::function<std::pair<bool, std::string>(const std::string&, const std::string&)> dosya_sakla_();

    Ayarlar& ayar_;
    Json yayin_;
    Parcalar parca_;
    const Saat& saat_;
    int port_ = 0;
    int guvenli_port_ = 0;
    std::shared_ptr<web::YerelIpOnbellegi> yerel_ipler_;
    std::unique_ptr<medya::PencereArka> arka_;
    std::unique_ptr<medya::Yakalayici> yakalayici_;
    std::unique_ptr<medya::SesYakalayici> ses_;
    std::unique_ptr<Kendi> kendi_;
    std::unique_ptr<Kayit> kayit_;
    std::unique_ptr<Istekler> istekler_;
    std::unique_ptr<medya::Sinyal> sinyal_;
    std::unique_ptr<medya::Misafirler> misafirler_;
    // Remote control and keep-awake; declared before the broadcaster, which uses them.
    std::unique_ptr<platform::Girdi> kendi_girdi_;
    std::unique_ptr<platform::Pano> kendi_pano_;
    std::unique_ptr<platform::EkranUyanik> kendi_uyanik_;
    std::unique_ptr<kontrol::Kontrolcu> kontrolcu_;
    std::unique_ptr<kontrol::Oturum> oturum_;
    std::unique_ptr<medya::Uyanik> uyanik_;
    std::thread uyanik_is_;
    Kilit uyanik_kilidi_;
    std::condition_variable uyanik_dur_;
    bool uyanik_bitti_ GUARDED_BY(uyanik_kilidi_) = false;
    void kontrol_kur_();
    std::unique_ptr<medya::Yayinci> yayinci_;  // null without capture or WebRTC
    std::unique_ptr<isbirligi::Toplantilar> toplantilar_;
    std::unique_ptr<isbirligi::Sohbet> sohbet_;
    std::unique_ptr<isbirligi::Dosyalar> dosyalar_;
    std::unique_ptr<Esler> esler_;
    std::unique_ptr<ElSikismalar> el_sikismalar_;
    std::unique_ptr<Katilim> katilim_;
    // Before discovery, which asks it, and after the book, which its round trips update.
    std::unique_ptr<Kanitlar> kanitlar_;
    std::unique_ptr<Kesif> kesif_;
    std::unique_ptr<tarama::Tarayici> tarayici_;
    std::unique_ptr<Ag> ag_;
    std::unique_ptr<Denetim> denetim_;
    std::unique_ptr<platform::KilitEkrani> kilit_ekrani_;
    std::unique_ptr<Isletme> isletme_;
    std::unique_ptr<guvenlik::DenemeSayaci> deneme_;
    std::unique_ptr<guvenlik::DevirBiletleri> devirler_;
    std::unique_ptr<web::Baglam> baglam_;
    std::unique_ptr<ProgramUclari> uclar_;
    std::unique_ptr<web::Yollar> yollar_;
    std::unique_ptr<web::Sunucu> sunucu_;
    std::unique_ptr<web::Sunucu> guvenli_sunucu_;
    std::thread http_is_, https_is_;
    // pin_kilidi_ guards the first-run PIN parked for the setup page; the
    // rest is set by hazirla and durdur on the owner's thread.
    Kilit pin_kilidi_;
    std::optional<std::string> bekleyen_pin_ GUARDED_BY(pin_kilidi_);
    bool yarim_ = false;
};

}  // namespace morvanta
