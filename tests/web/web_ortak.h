#pragma once
// The whole program on 127.0.0.1 with a clock the test moves, and a raw
// client that shows the exact bytes of each answer.
#include "ag/ag.h"
#include "ag/istekler.h"
#include "ag/kayit.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "kontrol/sahte_girdi.h"
#include "medya/sahte_pencereler.h"
#include "ortak.h"
#include "test_sunucu.h"
#include "uygulama/uygulama.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/sunucu.h"
#include "web/yollar.h"

#include <arpa/inet.h>
#include <cstdio>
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
    // `kaynak`: the client's own loopback address, to appear as another machine.
    explicit HamIstemci(int port, const char* kaynak = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (kaynak) {
            sockaddr_in k{};
            k.sin_family = AF_INET;
            ::inet_pton(AF_INET, kaynak, &k.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&k), sizeof k);
        }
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

// A request whose body is sent chunked, with no Content-Length, as clients
// that do not know the length send it: each piece one chunk, then the last
// chunk and `sonek` (trailer lines, each ending in CRLF).
inline std::string parcali_istek_metni(std::string_view yontem, std::string_view hedef,
                                       std::vector<std::pair<std::string, std::string>> basliklar,
                                       const std::vector<std::string>& parcalar, std::string_view sonek = "") {
    std::string s = std::string(yontem) + " " + std::string(hedef) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [ad, deger] : basliklar) s += ad + ": " + deger + "\r\n";
    s += "Transfer-Encoding: chunked\r\n\r\n";
    for (const auto& p : parcalar) {
        char boy[32];
        std::snprintf(boy, sizeof boy, "%zx\r\n", p.size());
        s += boy + p + "\r\n";
    }
    s += "0\r\n";
    s += sonek;
    return s + "\r\n";
}

// The program as the builder makes it, with settings in a temporary data
// directory and a clock the test moves, serving on a free port of
// 127.0.0.1. Capture is the test pattern over no windows; windows the router
// opens are only recorded; the log is kept for the test to read.
class WebOrtami {
public:
    static constexpr const char* ES_GIZLISI = "es-gizlisi-1234";
    using YolDegisikligi = std::function<void(web::Yollar&)>;
    // Last say over the parts and the stream settings, after the harness's own.
    using Ayar = std::function<void(Parcalar&, Json& yayin)>;

    explicit WebOrtami(YolDegisikligi yollar = {}, web::Sureler sureler = {}, AgOrtaklari ortaklar = {},
                       const Ayar& ayar = {})
        : ayarlar_(Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar) {
        ayarlar_->ad("Sinif PC");
        ayarlar_->https(false);
        Parcalar p;
        p.saat = &saat;
        p.gunluk = [this](const std::string& s) {
            std::lock_guard l(kilit_);
            gunluk_.push_back(s);
        };
        p.port = 0;
        p.yerel_ipler = [] { return std::vector<std::string>{"192.168.1.5", "10.0.0.7"}; };
        p.es_gizlileri = [] { return std::vector<std::string>{ES_GIZLISI}; };
        p.ortaklar = std::move(ortaklar);
        p.pencere_acici = [this](const std::string& adres) {
            std::lock_guard l(kilit_);
            pencereler_.push_back(adres);
            return pencere_acilir.load();
        };
        p.arka_acici = [](int) { return platform::deneme_deseni_ac("Sinif PC"); };
        p.pencereler = &bos_pencereler_;
        p.ekranlar = std::vector<platform::Alan>{};
        p.imlec = [] { return std::nullopt; };
        p.yol_degisikligi = std::move(yollar);
        p.sureler = sureler;
        p.kesif.reset();  // tests running side by side must not find each other
        p.tarama.reset();  // the scanner would listen to and ask the real network
        p.webrtc = false;  // the broadcaster has tests of its own
        p.indirme_dizini = indirilenler_.yol();
        p.girdi = &girdi;  // the test's desktop is never driven
        p.pano = &pano;
        p.ekran_uyanik = &uyanik;
        Json yayin = varsayilan_yayin();
        yayin["ses"] = false;  // the machine's own sound server stays out of it
        if (ayar) ayar(p, yayin);
        uyg_ = std::make_unique<Uygulama>(*ayarlar_, std::move(yayin), std::move(p));
        uyg_->hazirla();
        uyg_->arkada_calistir();
    }
    ~WebOrtami() { uyg_->durdur(); }
    int port() const { return uyg_->port(); }
    Ayarlar& ayarlar() { return *ayarlar_; }
    const std::filesystem::path& indirilenler() const { return indirilenler_.yol(); }
    Uygulama& uygulama() { return *uyg_; }
    web::Baglam& baglam() { return uyg_->baglam(); }
    web::Sunucu& sunucu() { return uyg_->sunucu(); }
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
    Kendi& kendi() { return uyg_->kendi(); }
    Kayit& kayit() { return uyg_->kayit(); }
    Istekler& istekler() { return uyg_->istekler(); }
    Ag& ag() { return uyg_->ag(); }
    std::string adres() const { return "127.0.0.1:" + std::to_string(port()); }

    std::atomic<bool> pencere_acilir{true};
    ElleSaat saat{sistem_saati().duvar()};
    SahteGirdi girdi;
    SahtePano pano;
    SahteUyanik uyanik;

private:
    VeriDizini veri_;
    std::mutex kilit_;
    std::vector<std::string> gunluk_;
    std::vector<std::string> pencereler_;
    SahtePencereler bos_pencereler_;
    std::unique_ptr<Ayarlar> ayarlar_;
    test::GeciciDizin indirilenler_;  // files handed to the user, never the real downloads folder
    std::unique_ptr<Uygulama> uyg_;
};

}  // namespace morvanta::test
