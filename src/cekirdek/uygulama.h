#pragma once
// The one object that builds the components, starts them in a fixed order,
// serves HTTP (and HTTPS) and stops everything in a fixed order.
#include "cekirdek/json.h"
#include "cekirdek/gunluk.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace morvanta {
class Ag;
class Ayarlar;
class Istekler;
class Kayit;
class Kendi;
namespace medya {
class PencereArka;
class Yakalayici;
}  // namespace medya
namespace guvenlik { class DenemeSayaci; }
namespace web {
struct Baglam;
class Sunucu;
class Yollar;
}  // namespace web

// No HTTP port could be bound.
class PortYok : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Uygulama {
public:
    Uygulama(Ayarlar& ayar, Json yayin, Gunluk gunluk = varsayilan_gunluk());
    ~Uygulama();
    Uygulama(const Uygulama&) = delete;
    Uygulama& operator=(const Uygulama&) = delete;

    // Builds and starts everything; the servers are bound but do not serve
    // yet. Throws PortYok when no HTTP port is free.
    Uygulama& hazirla();
    // Console mode: the TLS listener on its thread, HTTP on the calling thread
    // until the server is stopped (sunucuyu_durdur or durdur).
    void calistir();
    // Tray mode: HTTP on a background thread named "http".
    void arkada_calistir();
    // Stops accepting on both listeners; calistir() returns.
    void sunucuyu_durdur();
    // The stop order; every step is tried and failures are ignored.
    void durdur();

    Ayarlar& ayar() { return ayar_; }
    const Json& yayin() const { return yayin_; }
    int port() const { return port_; }
    int guvenli_port() const { return guvenli_port_; }
    web::Baglam& baglam() { return *baglam_; }
    medya::PencereArka* arka() { return arka_.get(); }
    medya::Yakalayici* yakalayici() { return yakalayici_.get(); }
    Kendi& kendi() { return *kendi_; }
    Kayit& kayit() { return *kayit_; }
    Istekler& istekler() { return *istekler_; }
    Ag& ag() { return *ag_; }

    std::string yerel_ip() const;
    std::string panel_adresi() const;
    std::string izle_adresi() const;

    // The first-run PIN parked for the setup page: handed out once.
    void pin_beklet(std::string pin);
    std::optional<std::string> pin_al();

private:
    void https_kur_();
    void bekleyenleri_birak_();

    Ayarlar& ayar_;
    Json yayin_;
    Gunluk gunluk_;
    int port_ = 0;
    int guvenli_port_ = 0;
    std::unique_ptr<medya::PencereArka> arka_;
    std::unique_ptr<medya::Yakalayici> yakalayici_;
    std::unique_ptr<Kendi> kendi_;
    std::unique_ptr<Kayit> kayit_;
    std::unique_ptr<Istekler> istekler_;
    std::unique_ptr<Ag> ag_;
    std::unique_ptr<guvenlik::DenemeSayaci> deneme_;
    std::unique_ptr<web::Baglam> baglam_;
    std::unique_ptr<web::Yollar> yollar_;
    std::unique_ptr<web::Sunucu> sunucu_;
    std::unique_ptr<web::Sunucu> guvenli_sunucu_;
    std::thread http_is_, https_is_;
    std::mutex pin_kilidi_;
    std::optional<std::string> bekleyen_pin_;
};

}  // namespace morvanta
