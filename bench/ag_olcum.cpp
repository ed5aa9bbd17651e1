// The panel's device list across the installation: Ag::cihazlar(true) with
// 1, 8 and 20 paired machines, each a small HTTP server on 127.0.0.1 that
// checks the signature and answers GET /api/yerel with a realistic summary;
// every count once more with one of the machines silent (it takes the
// connection and never answers). Then 20 paired machines beside 200 forged
// announcements of this network key's fingerprint from silent sources, fed
// to real discovery: the strangers are asked for a proof in the background
// and never queried by the list.
#include "ag/ag.h"
#include "ag/istekler.h"
#include "ag/kanit.h"
#include "ag/kayit.h"
#include "ag/kesif.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/json.h"
#include "guvenlik/guvenlik.h"
#include "web/baglam.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace morvanta;

namespace {

// The zeroed address leaves the port at 0, so the kernel picks a free one and several machines can
// listen side by side. The caller owns the returned descriptor.
int dinleyici(int& port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s, 64);
    // Only after the bind is the chosen port known; it is read back here and handed out in host
    // byte order.
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return s;
}

// What a classroom PC reports: itself, two screens, a guest and a phone.
std::string ozet(int no, int port) {
    const std::string n = std::to_string(no);
    Json ekranlar = Json::array();
    // Only the first screen shows a source. Its id is ten fixed characters plus 10 + no % 90,
    // which stays between 10 and 99, so it is twelve characters long for every machine: number 20
    // gives an ending of 30.
    for (int i = 1; i <= 2; ++i)
        ekranlar.push_back({{"id", "ekran-" + n + "-" + std::to_string(i)},
                            {"ad", "Sınıf " + n + " TV " + std::to_string(i)},
                            {"ip", "10.0." + n + "." + std::to_string(20 + i)},
                            {"kaynak", i == 1 ? Json("0a0b0c0d0e" + std::to_string(10 + no % 90)) : Json(nullptr)},
                            {"kaynak_ad", i == 1 ? "Öğretmen PC" : ""},
                            {"dis_ad", ""},
                            {"bekleyen", nullptr}});
    // The number is padded with zeros to ten digits, so 20 becomes pc0000000020. The min keeps the
    // unsigned subtraction from wrapping should the number be longer than ten characters.
    Json pc{{"id", "pc" + std::string(10 - std::min<std::size_t>(10, n.size()), '0') + n},
            {"ad", "Sınıf PC " + n},
            {"port", port},
            {"ekran", "1920x1080"},
            {"kaynak", nullptr},
            {"kaynak_ad", ""},
            {"bekleyen", nullptr},
            {"isletme", nullptr}};
    return json::api(Json{{"pc", pc},
                          {"ekranlar", ekranlar},
                          {"misafirler", Json::array({{{"id", "misafir-" + n}, {"ad", "Ayşe"}, {"ip", "10.0." + n + ".40"}}})},
                          {"kaynaklar", Json::array({{{"id", "tel-" + n},
                                                      {"ad", "Mehmet'in telefonu"},
                                                      {"tur", "telefon"},
                                                      {"url", "http://10.0." + n + ".50:8080/video"},
                                                      {"anlik", ""},
                                                      {"ip", "10.0." + n + ".50"}}})}});
}

// One paired machine: answers each connection once and closes it, as the
// router's client asks with a fresh connection per query. A silent one takes
// connections and holds them without a word.
class EsMakine {
public:
    EsMakine(int no, bool sessiz) : gizli_(guvenlik::anahtar_uret()), id_("pc" + std::to_string(1000 + no)), sessiz_(sessiz) {
        dinle_ = dinleyici(port_);
        govde_ = ozet(no, port_);
        is_ = std::thread([this] { dongu_(); });
    }
    ~EsMakine() {
        dur_ = true;
        is_.join();
        for (int s : tutulan_) ::close(s);
        ::close(dinle_);
    }
    EsKaydi kayit(int no) const {
        return {id_, "Sınıf PC " + std::to_string(no), "127.0.0.1", port_, gizli_,
                "aa:bb:cc:00:00:" + std::to_string(10 + no % 90)};
    }
    std::string adres() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void dongu_() {
        while (!dur_) {
            pollfd p{dinle_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int s = ::accept4(dinle_, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) continue;
            if (sessiz_) {
                tutulan_.push_back(s);
                continue;
            }
            yanitla_(s);
            ::close(s);
        }
    }
    void yanitla_(int s) {
        std::string istek;
        char t[4096];
        while (istek.find("\r\n\r\n") == std::string::npos && istek.size() < 16384) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return;
            ssize_t n = ::recv(s, t, sizeof t, 0);
            if (n <= 0) return;
            istek.append(t, static_cast<std::size_t>(n));
        }
        std::optional<std::string> imza;
        std::size_t yer = 0;
        const std::string ad = "\r\nx-ekran-imza: ";
        std::string kucuk = istek;
        std::transform(kucuk.begin(), kucuk.end(), kucuk.begin(), [](unsigned char c) { return std::tolower(c); });
        if ((yer = kucuk.find(ad)) != std::string::npos) {
            yer += ad.size();
            imza = istek.substr(yer, istek.find("\r\n", yer) - yer);
        }
        const bool gecerli = istek.starts_with("GET /api/yerel ") && guvenlik::istek_dogrula(gizli_, {"GET", "/api/yerel", id_}, "", imza).has_value();
        const std::string govde = gecerli ? govde_ : R"({"hata": "imza gecersiz"})";
        const std::string yanit = std::string("HTTP/1.1 ") + (gecerli ? "200 OK" : "401 Unauthorized") +
                                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(govde.size()) + "\r\nConnection: close\r\n\r\n" + govde;
        ::send(s, yanit.data(), yanit.size(), MSG_NOSIGNAL);
    }

    std::string gizli_;
    std::string id_;
    bool sessiz_;
    int dinle_ = -1;
    int port_ = 0;
    std::string govde_;
    std::atomic<bool> dur_{false};
    std::vector<int> tutulan_;
    std::thread is_;
};

// What every set-up of this machine has: settings in a folder of its own,
// its screens, its approval table and its own record.
struct Temel {
    std::string dizin = [] {
        char sablon[] = "/tmp/morvanta-ag-olcum-XXXXXX";
        std::string d = ::mkdtemp(sablon);
        ::setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        return d;
    }();
    std::unique_ptr<Ayarlar> ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}, false).ayarlar;
    Kayit kayit{sistem_saati(), [](const std::string&) {}};
    Istekler istekler{sistem_saati(), [](const std::string&) {}};
    Kendi kendi{"a1b2c3d4e5f6", "Öğretmen PC", 8420, "1920x1080"};
    std::unique_ptr<Ag> ag;

    // The router, with this machine's one address and no window to open.
    void ag_kur(AgOrtaklari o) {
        ag = std::make_unique<Ag>(kayit, istekler, kendi, *ayarlar,
                                  std::make_shared<web::YerelIpOnbellegi>(
                                      sistem_saati(), [] { return std::vector<std::string>{"192.168.1.5"}; }),
                                  std::move(o), [](const std::string&) { return false; }, sistem_saati(),
                                  [](const std::string&) {});
    }
    ~Temel() {
        ag.reset();
        std::filesystem::remove_all(dizin);
    }
};

// This machine: its own router with a pairing book of `sayi` machines, the
// last of which is silent when asked for.
struct Kurulum : Temel {
    std::vector<std::unique_ptr<EsMakine>> makineler;
    std::vector<EsKaydi> defter;

    Kurulum(int sayi, bool sessiz_var) {
        for (int i = 0; i < sayi; ++i) {
            makineler.push_back(std::make_unique<EsMakine>(i + 1, sessiz_var && i == sayi - 1));
            defter.push_back(makineler.back()->kayit(i + 1));
        }
        kayit.kaydet("salon-tv", "Salon TV", "10.0.0.21");
        kayit.kaydet("projeksiyon", "Projeksiyon", "10.0.0.22");
        AgOrtaklari o;
        o.esler = [this] { return defter; };
        o.es_bul = [this](const std::string& adres) -> std::optional<EsKaydi> {
            for (const auto& e : defter)
                if (e.ip + ":" + std::to_string(e.port) == adres) return e;
            return std::nullopt;
        };
        o.kesif_adresleri = [this] {
            std::vector<std::string> l;
            for (const auto& m : makineler) l.push_back(m->adres());
            return l;
        };
        o.elle_mi = [](const std::string&) { return false; };
        o.eslesmemisler = [] { return std::vector<Json>{}; };
        ag_kur(std::move(o));
    }
    ~Kurulum() { ag.reset(); }  // before the machines it asks
};

// A source that takes connections and never says a word.
class SessizKaynak {
public:
    SessizKaynak() {
        dinle_ = dinleyici(port_);
        is_ = std::thread([this] {
            while (!dur_) {
                pollfd p{dinle_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int s = ::accept4(dinle_, nullptr, nullptr, SOCK_CLOEXEC);
                if (s >= 0) tutulan_.push_back(s);
            }
        });
    }
    ~SessizKaynak() {
        dur_ = true;
        is_.join();
        for (int s : tutulan_) ::close(s);
        ::close(dinle_);
    }
    int port() const { return port_; }

private:
    int dinle_ = -1, port_ = 0;
    std::atomic<bool> dur_{false};
    std::vector<int> tutulan_;
    std::thread is_;
};

// The router wired to discovery and the proofs as the program wires them,
// with `sahte` forged same-key announcements heard.
struct SahteliKurulum : Temel {
    std::vector<std::unique_ptr<EsMakine>> makineler;
    std::vector<std::unique_ptr<SessizKaynak>> sessizler;
    std::vector<EsKaydi> defter;
    std::unique_ptr<Kanitlar> kanitlar;
    std::unique_ptr<Kesif> kesif;

    SahteliKurulum(int es, int sahte, bool sessiz_es) {
        for (int i = 0; i < es; ++i) {
            makineler.push_back(std::make_unique<EsMakine>(i + 1, sessiz_es && i == es - 1));
            defter.push_back(makineler.back()->kayit(i + 1));
        }
        kanitlar = std::make_unique<Kanitlar>(
            kendi.id(), ayarlar->ag_anahtari(), [](const std::string&) { return std::nullopt; }, sistem_saati(),
            [](const std::string&) {});
        KesifDefteri d;
        d.var_mi = [this](const std::string& id) {
            return std::any_of(defter.begin(), defter.end(), [&](const EsKaydi& e) { return e.id == id; });
        };
        d.kanitlar = kanitlar.get();
        kesif = std::make_unique<Kesif>(kendi, ayarlar->ag_anahtari(), d, sistem_saati(), [](const std::string&) {});
        const std::string parmak = guvenlik::ag_parmak(ayarlar->ag_anahtari());
        for (int i = 0; i < sahte; ++i) {
            sessizler.push_back(std::make_unique<SessizKaynak>());
            char id[16];
            std::snprintf(id, sizeof id, "sahte%07d", i);
            kesif->duyuru_isle(Json{{"p", "morvanta"}, {"ag", parmak}, {"id", id}, {"ad", "Sahte"},
                                    {"port", sessizler.back()->port()}},
                               "127.0.0.1");
        }
        AgOrtaklari o;
        o.esler = [this] { return defter; };
        o.es_bul = [this](const std::string& adres) -> std::optional<EsKaydi> {
            for (const auto& e : defter)
                if (e.ip + ":" + std::to_string(e.port) == adres) return e;
            return std::nullopt;
        };
        Kesif* k = kesif.get();
        o.kesif_adresleri = [k] {
            const auto s = k->adresler();
            return std::vector<std::string>(s.begin(), s.end());
        };
        o.elle_mi = [](const std::string&) { return false; };
        o.eslesmemisler = [k] {
            std::vector<Json> kartlar;
            for (const auto& c : k->eslesmemisler()) kartlar.push_back(Ag::eslesmemis_karti(c.ad, c.ip, c.port, false));
            return kartlar;
        };
        o.ayni_anahtarli = [k](const std::string& adres) { return k->ayni_anahtarli(adres); };
        ag_kur(std::move(o));
    }
    ~SahteliKurulum() {
        ag.reset();
        kesif.reset();
        kanitlar.reset();
    }
};

// The expected size is this machine, two own screens, five entries per answering machine and one
// for a silent one. With 8 machines, one silent, that is 1 + 2 + 7 * 5 + 1 = 39.
void AgCihazListesi(benchmark::State& durum) {
    const int sayi = static_cast<int>(durum.range(0));
    const bool sessiz = durum.range(1) != 0;
    Kurulum k(sayi, sessiz);
    // Every machine answered (or the silent one was written off): the list
    // is whole, else the figure would measure something else.
    const std::size_t beklenen = 1 + 2 + (sayi - (sessiz ? 1 : 0)) * 5 + (sessiz ? 1 : 0);
    if (k.ag->cihazlar(true).size() != beklenen) {
        durum.SkipWithError("liste eksik");
        return;
    }
    // Each call is also timed by hand, since the median and the maximum need the single samples.
    std::vector<double> sureler;
    for (auto _ : durum) {
        const auto bas = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(k.ag->cihazlar(true));
        sureler.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bas).count());
    }
    std::sort(sureler.begin(), sureler.end());
    // With three samples this is index 1, the middle one; with an even count it is the upper of
    // the two middle ones.
    durum.counters["p50_ms"] = sureler[sureler.size() / 2];
    durum.counters["en_cok_ms"] = sureler.back();
    // The target is only reported beside the figures; missing it fails nothing.
    durum.counters["hedef_ms"] = sessiz ? 1600 : 50;
    durum.SetLabel(std::to_string(sayi) + " es" + (sessiz ? ", biri sessiz: hedef <= 1.6 s" : ": hedef <= 50 ms"));
}
// Real time, because waiting on sockets uses hardly any CPU time in the calling thread.
BENCHMARK(AgCihazListesi)
    ->ArgNames({"es", "sessiz"})
    ->Args({1, 0})->Args({8, 0})->Args({20, 0})
    ->UseRealTime()->Unit(benchmark::kMillisecond);
// The count is fixed because each call may wait on the silent machine: at the 1.6 s target three
// calls take about 4.8 s.
BENCHMARK(AgCihazListesi)
    ->ArgNames({"es", "sessiz"})
    ->Args({1, 1})->Args({8, 1})->Args({20, 1})
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// 20 paired machines and 200 forged silent announcements; once more with
// one paired machine silent too. Goal: at most 1.6 s, the one time-out.
void AgSahteDuyurular(benchmark::State& durum) {
    const int es = static_cast<int>(durum.range(0)), sahte = static_cast<int>(durum.range(1));
    const bool sessiz = durum.range(2) != 0;
    SahteliKurulum k(es, sahte, sessiz);
    std::vector<double> sureler;
    std::size_t kart = 0;
    for (auto _ : durum) {
        const auto bas = std::chrono::steady_clock::now();
        const Json l = k.ag->cihazlar(true);
        sureler.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bas).count());
        kart = l.size();
    }
    std::sort(sureler.begin(), sureler.end());
    durum.counters["p50_ms"] = sureler[sureler.size() / 2];
    durum.counters["en_cok_ms"] = sureler.back();
    durum.counters["hedef_ms"] = 1600;
    durum.counters["kart"] = static_cast<double>(kart);
    durum.SetLabel(std::to_string(es) + " es, " + std::to_string(sahte) + " sahte sessiz duyuru" +
                   (sessiz ? ", bir es sessiz" : "") + ": hedef <= 1.6 s");
}
BENCHMARK(AgSahteDuyurular)
    ->ArgNames({"es", "sahte", "sessiz"})
    ->Args({20, 200, 0})->Args({20, 200, 1})
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
