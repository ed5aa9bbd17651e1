#pragma once
// A real server on 127.0.0.1 with a clock the test moves, and a raw client
// that shows the exact bytes of each answer.
#include "ag/ag.h"
#include "ag/istekler.h"
#include "ag/kayit.h"
#include "cekirdek/ayarlar.h"
#include "cekirdek/kendi.h"
#include "guvenlik/guvenlik.h"
#include "ortak.h"
#include "test_sunucu.h"
#include "web/istek.h"
#include "web/sunucu.h"
#include "web/yollar.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace morvanta::test {

struct HamYanit {
    int durum = 0;
    std::string basliklar;  // the header block as sent, without the last CRLF CRLF
    std::string govde;
    std::optional<std::string> baslik(std::string_view ad) const {
        std::string aranan = "\r\n" + std::string(ad) + ": ";
        auto yer = basliklar.find(aranan);
        if (yer == std::string::npos) return std::nullopt;
        yer += aranan.size();
        return basliklar.substr(yer, basliklar.find("\r\n", yer) - yer);
    }
    Json json() const { return json::oku(govde).value_or(Json()); }
};

// One TCP connection; requests are written as raw text.
class HamIstemci {
public:
    explicit HamIstemci(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        baglandi_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HamIstemci() { ::close(fd_); }
    bool baglandi() const { return baglandi_; }
    int fd() const { return fd_; }
    bool yaz(std::string_view veri) {
        return ::send(fd_, veri.data(), veri.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(veri.size());
    }
    // Reads one answer; absent when the connection ended first.
    std::optional<HamYanit> oku(int ms = 5000) {
        while (tampon_.find("\r\n\r\n") == std::string::npos)
            if (!doldur_(ms)) return std::nullopt;
        auto son = tampon_.find("\r\n\r\n");
        HamYanit y;
        y.basliklar = tampon_.substr(0, son);
        tampon_.erase(0, son + 4);
        y.durum = std::stoi(y.basliklar.substr(9, 3));
        size_t uzunluk = std::stoul(y.baslik("Content-Length").value_or("0"));
        while (tampon_.size() < uzunluk)
            if (!doldur_(ms)) return std::nullopt;
        y.govde = tampon_.substr(0, uzunluk);
        tampon_.erase(0, uzunluk);
        return y;
    }
    std::optional<HamYanit> gonder(std::string_view istek) {
        if (!yaz(istek)) return std::nullopt;
        return oku();
    }
    // True when the server closed the connection (within ms).
    bool kapandi(int ms = 5000) {
        while (doldur_(ms)) {
        }
        return kapali_;
    }

private:
    bool doldur_(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char t[65536];
        ssize_t n = ::recv(fd_, t, sizeof t, 0);
        if (n <= 0) {
            kapali_ = true;
            return false;
        }
        tampon_.append(t, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool baglandi_ = false;
    bool kapali_ = false;
    std::string tampon_;
};

inline std::string istek_metni(std::string_view yontem, std::string_view hedef,
                               std::vector<std::pair<std::string, std::string>> basliklar = {},
                               std::string_view govde = "") {
    std::string s = std::string(yontem) + " " + std::string(hedef) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [ad, deger] : basliklar) s += ad + ": " + deger + "\r\n";
    if (yontem == "POST" || !govde.empty()) s += "Content-Length: " + std::to_string(govde.size()) + "\r\n";
    s += "\r\n";
    s += govde;
    return s;
}

// Settings in a temporary data directory, a movable clock and a running
// server with its screen registry, approval table and router. Windows the
// router opens are only recorded.
class WebOrtami {
public:
    static constexpr const char* ES_GIZLISI = "es-gizlisi-1234";

    explicit WebOrtami(web::Yollar yollar = web::yollar(), web::Sureler sureler = {},
                       AgOrtaklari ortaklar = {})
        : ayarlar_(Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar),
          deneme_(saat),
          baglam_{*ayarlar_, deneme_, 0, 0, saat},
          yollar_(std::move(yollar)) {
        baglam_.gunluk = [this](const std::string& s) {
            std::lock_guard l(kilit_);
            gunluk_.push_back(s);
        };
        baglam_.es_gizlileri = [] { return std::vector<std::string>{ES_GIZLISI}; };
        baglam_.yerel_ipler = std::make_shared<web::YerelIpOnbellegi>(
            saat, [] { return std::vector<std::string>{"192.168.1.5", "10.0.0.7"}; });
        sunucu_ = std::make_unique<web::Sunucu>(
            0, baglam_, [this](web::Istek& r) { yollar_.isle(r); }, nullptr, sureler);
        baglam_.port = sunucu_->port();
        kendi_ = std::make_unique<Kendi>(ayarlar_->cihaz_id(), "Sinif PC", baglam_.port, "1280x720");
        kayit_ = std::make_unique<Kayit>(saat, baglam_.gunluk);
        istekler_ = std::make_unique<Istekler>(saat, baglam_.gunluk);
        auto pencere = [this](const std::string& adres) {
            std::lock_guard l(kilit_);
            pencereler_.push_back(adres);
            return pencere_acilir.load();
        };
        ag_ = std::make_unique<Ag>(*kayit_, *istekler_, *kendi_, *ayarlar_, baglam_.yerel_ipler,
                                   std::move(ortaklar), pencere, saat, baglam_.gunluk);
        baglam_.kendi = kendi_.get();
        baglam_.kayit = kayit_.get();
        baglam_.istekler = istekler_.get();
        baglam_.ag = ag_.get();
        is_ = std::thread([this] { sunucu_->calistir(); });
    }
    ~WebOrtami() {
        kayit_->kapat();
        istekler_->kapat();
        sunucu_->durdur();
        is_.join();
    }
    int port() const { return sunucu_->port(); }
    Ayarlar& ayarlar() { return *ayarlar_; }
    // Set the context's objects before the first request.
    web::Baglam& baglam() { return baglam_; }
    web::Sunucu& sunucu() { return *sunucu_; }
    std::string anahtar() const { return ayarlar_->ag_anahtari(); }
    std::string cerez() const { return "mv_oturum=" + guvenlik::oturum_uret(anahtar(), saat); }
    std::optional<HamYanit> gonder(std::string_view istek) { return HamIstemci(port()).gonder(istek); }
    std::vector<std::string> gunluk() {
        std::lock_guard l(kilit_);
        return gunluk_;
    }
    std::vector<std::string> pencereler() {
        std::lock_guard l(kilit_);
        return pencereler_;
    }
    Kendi& kendi() { return *kendi_; }
    Kayit& kayit() { return *kayit_; }
    Istekler& istekler() { return *istekler_; }
    Ag& ag() { return *ag_; }
    std::string adres() const { return "127.0.0.1:" + std::to_string(port()); }

    std::atomic<bool> pencere_acilir{true};

    ElleSaat saat{sistem_saati().duvar()};

private:
    VeriDizini veri_;
    std::unique_ptr<Ayarlar> ayarlar_;
    guvenlik::DenemeSayaci deneme_;
    web::Baglam baglam_;
    web::Yollar yollar_;
    std::unique_ptr<web::Sunucu> sunucu_;
    std::unique_ptr<Kendi> kendi_;
    std::unique_ptr<Kayit> kayit_;
    std::unique_ptr<Istekler> istekler_;
    std::unique_ptr<Ag> ag_;
    std::thread is_;
    std::mutex kilit_;
    std::vector<std::string> gunluk_;
    std::vector<std::string> pencereler_;
};

}  // namespace morvanta::test
