/*
 * Builds the program's components in dependency order, runs the HTTP and optional HTTPS listeners,
 * and shuts them down. hazirla() picks a port, starts capture, then fills one shared web::Baglam
 * with pointers to the parts; both listeners pass requests to the same Yollar. calistir() blocks
 * on the HTTP listener, and arkada_calistir() runs that same call on a thread. Without a prior
 * hazirla() both return at once, since sunucu_ is still null.
 */
#include "cekirdek/uygulama.h"

#include "ag/ag.h"
#include "ag/istekler.h"
#include "ag/kayit.h"
#include "cekirdek/adres.h"
#include "cekirdek/ayarlar.h"
#include "cekirdek/kendi.h"
#include "cekirdek/tekil.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/tls.h"
#include "medya/pencere_arka.h"
#include "medya/yakalayici.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/sunucu.h"
#include "web/yollar.h"

#include <pthread.h>

namespace morvanta {

// ayar is kept by reference and must outlive this object; nothing starts before hazirla().
Uygulama::Uygulama(Ayarlar& ayar, Json yayin, Gunluk gunluk)
    : ayar_(ayar), yayin_(std::move(yayin)), gunluk_(std::move(gunluk)) {}

// Needed even without an explicit stop: destroying a std::thread that is still joinable ends the
// process.
Uygulama::~Uygulama() { durdur(); }

Uygulama& Uygulama::hazirla() {
    const int istenen = ayar_.port();
    auto bos = adres::bos_port_bul(istenen, 20);
    if (!bos)
        throw PortYok(std::to_string(istenen) + " ve sonraki 20 port dolu. --port ile baska bir port verin.");
    port_ = *bos;
    if (port_ != istenen)
        gunluk_("  ! Port " + std::to_string(istenen) + " kullanimda (dokunulmadi), " +
                std::to_string(port_) + " portuna gecildi.");

    // Capture: the back end for the stream's monitor, wrapped so that one
    // window can be shared, and the frame loop over it.
    const bool uyumlu = yayin_.value("arka_uc", std::string("oto")) != "oto";
    const int monitor = yayin_.value("monitor", 1);
    const std::string makine = ayar_.ad();
    // Everything is captured by value, so the opener handed to PencereArka stays usable after
    // these locals are gone.
    auto ac = [uyumlu, makine, g = gunluk_](int m) { return medya::arka_uc_sec(m, uyumlu, makine, g); };
    arka_ = std::make_unique<medya::PencereArka>(ac(monitor), monitor, ac, platform::sistem_pencereleri(),
                                                 platform::ekran_alanlari(), gunluk_);
    yakalayici_ = std::make_unique<medya::Yakalayici>(*arka_, yayin_.value("fps", 20), yayin_.value("width", 1280),
                                                      yayin_.value("quality", 70), yayin_.value("imlec", true),
                                                      1920, platform::imlec_konumu, gunluk_);
    yakalayici_->basla();
    const auto [en, boy] = arka_->boyut();
    kendi_ = std::make_unique<Kendi>(ayar_.cihaz_id(), makine, port_,
                                     std::to_string(en) + "x" + std::to_string(boy));

    kayit_ = std::make_unique<Kayit>(sistem_saati(), gunluk_);
    istekler_ = std::make_unique<Istekler>(sistem_saati(), gunluk_);

    deneme_ = std::make_unique<guvenlik::DenemeSayaci>();
    baglam_ = std::unique_ptr<web::Baglam>(new web::Baglam{ayar_, *deneme_});
    // Ag is built with Baglam's yerel_ipler, yet Baglam must also point at Ag. So Baglam comes
    // first and its pointers are filled in below, before a listener can use them.
    ag_ = std::make_unique<Ag>(*kayit_, *istekler_, *kendi_, ayar_, baglam_->yerel_ipler, AgOrtaklari{},
                               Ag::PencereAcici{}, sistem_saati(), gunluk_);
    baglam_->port = port_;
    baglam_->gunluk = gunluk_;
    baglam_->arka = arka_.get();
    baglam_->yakalayici = yakalayici_.get();
    baglam_->kendi = kendi_.get();
    baglam_->uygulama = this;
    baglam_->kayit = kayit_.get();
    baglam_->istekler = istekler_.get();
    baglam_->ag = ag_.get();
    yollar_ = std::make_unique<web::Yollar>(web::yollar());
    // The raw pointer stays valid because yollar_ is declared before both servers and is therefore
    // destroyed after them.
    auto isle = [y = yollar_.get()](web::Istek& r) { y->isle(r); };
    sunucu_ = std::make_unique<web::Sunucu>(port_, *baglam_, isle);
    tekil::durum_yaz(port_);
    https_kur_();
    return *this;
}

// HTTPS is optional: if it is switched off, has no TLS context, finds no free port or its listener
// throws, both guvenli_port values stay unset and HTTP carries on alone. The search starts from
// port_, the port really taken, not the one asked for.
void Uygulama::https_kur_() {
    if (!ayar_.https()) return;
    auto tls = tls::baglam(Ayarlar::veri_dizini(), ayar_.ad(), gunluk_);
    if (!tls) return;
    auto bos = adres::bos_port_bul(port_ + tls::PORT_FARKI, 20);
    if (!bos) {
        gunluk_("  ! HTTPS icin bos port bulunamadi");
        return;
    }
    try {
        auto isle = [y = yollar_.get()](web::Istek& r) { y->isle(r); };
        guvenli_sunucu_ = std::make_unique<web::Sunucu>(*bos, *baglam_, isle, tls);
        guvenli_port_ = *bos;
        baglam_->guvenli_port = *bos;
    } catch (const std::exception& e) {
        gunluk_(std::string("  ! HTTPS dinleyicisi acilamadi (") + e.what() + ")");
    }
}

void Uygulama::calistir() {
    if (!sunucu_) return;
    // Comes before the HTTP loop because that call blocks. Assigning to a joinable std::thread
    // would terminate the process, hence the test.
    if (guvenli_sunucu_ && !https_is_.joinable())
        https_is_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "https");
            guvenli_sunucu_->calistir();
        });
    sunucu_->calistir();
}

void Uygulama::arkada_calistir() {
    // A finished but unjoined thread is still joinable, so after sunucuyu_durdur() this does
    // nothing until durdur() has joined it.
    if (!sunucu_ || http_is_.joinable()) return;
    http_is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "http");
        calistir();
    });
}

void Uygulama::bekleyenleri_birak_() {
    // Long polls hold their connection's thread; let them answer now.
    if (kayit_) kayit_->kapat();
    if (istekler_) istekler_->kapat();
}

void Uygulama::sunucuyu_durdur() {
    bekleyenleri_birak_();
    if (guvenli_sunucu_) guvenli_sunucu_->durdur();
    if (sunucu_) sunucu_->durdur();
}

// The null and joinable() tests let this run after a partial hazirla(), or again from the
// destructor. It must not run on the http or https thread, because it joins both. Long polls are
// released before the joins, which could otherwise wait on them.
void Uygulama::durdur() {
    auto dene = [](auto adim) {
        try {
            adim();
        } catch (...) {
        }
    };
    dene([] { tekil::durum_sil(); });
    dene([this] {
        if (yakalayici_) yakalayici_->durdur();
    });
    dene([this] { bekleyenleri_birak_(); });
    dene([this] {
        if (guvenli_sunucu_) guvenli_sunucu_->durdur();
        if (https_is_.joinable()) https_is_.join();
    });
    dene([this] {
        if (sunucu_) sunucu_->durdur();
        if (http_is_.joinable()) http_is_.join();
    });
    // Last, because the capture loop and the request handlers reach arka_ through plain references
    // and pointers.
    dene([this] {
        if (arka_) arka_->kapat();
    });
}

// The address list must hold at least one entry for front().
std::string Uygulama::yerel_ip() const { return adres::yerel_ipler().front(); }
std::string Uygulama::izle_adresi() const { return "http://" + yerel_ip() + ":" + std::to_string(port_); }
std::string Uygulama::panel_adresi() const { return izle_adresi() + "/panel"; }

void Uygulama::pin_beklet(std::string pin) {
    std::lock_guard l(pin_kilidi_);
    bekleyen_pin_ = std::move(pin);
}

// Reading and clearing happen under one lock, so of two simultaneous callers one gets the PIN and
// the other nullopt.
std::optional<std::string> Uygulama::pin_al() {
    std::lock_guard l(pin_kilidi_);
    return std::exchange(bekleyen_pin_, std::nullopt);
}

}  // namespace morvanta
