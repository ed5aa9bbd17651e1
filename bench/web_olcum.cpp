// The access decision that every request passes, when the ticket or the
// signature was made with the last of fifty pair secrets.
#include "ayarlar/ayarlar.h"
#include "guvenlik/guvenlik.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/yetki.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace morvanta;

namespace {

// A connected loopback socket for the request to live on; nothing is sent.
int bagli_soket() {
    // Listener, client and accepted end are all made in this one thread.
    int dinle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(dinle, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(dinle, 1);
    socklen_t n = sizeof a;
    ::getsockname(dinle, reinterpret_cast<sockaddr*>(&a), &n);
    int istemci = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(istemci, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // This does not deadlock: the kernel completes the connection into the listener's queue, so
    // connect returns before accept is called.
    int sunucu = ::accept(dinle, nullptr, nullptr);
    ::close(dinle);
    return sunucu;
}

struct Ortam {
    // Runs before the settings member, so the variable already points at the fresh directory when
    // they load.
    std::string dizin = [] {
        char sablon[] = "/tmp/morvanta-olcum-XXXXXX";
        std::string d = ::mkdtemp(sablon);
        ::setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        return d;
    }();
    std::unique_ptr<Ayarlar> ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    guvenlik::DenemeSayaci deneme;
    std::vector<std::string> gizliler;
    web::Baglam baglam{*ayarlar, deneme};
    web::Sureler sureler;
    web::Baglanti baglanti{bagli_soket(), nullptr, sureler};

    // The list is returned by value, so each call of the callback copies all the secrets. With
    // zero the list stays empty, and a caller must not take its last element.
    explicit Ortam(int es_sayisi) {
        for (int i = 0; i < es_sayisi; ++i) gizliler.push_back(guvenlik::anahtar_uret());
        baglam.es_gizlileri = [this] { return gizliler; };
    }
    ~Ortam() { std::filesystem::remove_all(dizin); }

    // The whole request, body included, is parsed up front: the decision
    // reads a signed request's body from the parser. A signature passes
    // once (`bir_kez`): it is checked first, and the figures are those of
    // its replays, which cost the same search through the secrets.
    void olc(benchmark::State& durum, const std::string& istek, bool bir_kez = false) {
        web::Ayristirici a;
        boost::beast::error_code ec;
        for (std::size_t n = 0; n < istek.size() && !a.is_done() && !ec;)
            n += a.put(boost::asio::buffer(istek.data() + n, istek.size() - n), ec);
        web::Istek r(baglam, baglanti, a, "192.168.1.20");
        if (bir_kez && !web::yetki(r)) durum.SkipWithError("reddedildi");
        for (auto _ : durum) benchmark::DoNotOptimize(web::yetki(r));
        if (!bir_kez && !web::yetki(r)) durum.SkipWithError("reddedildi");
    }
};

void YetkiBiletli(benchmark::State& durum) {
    Ortam o(static_cast<int>(durum.range(0)));
    // The last secret signs, so a search in list order has to pass the other 49 first.
    const std::string bilet = guvenlik::bilet_uret(o.gizliler.back(), "akis");
    o.olc(durum, "GET /stream.mjpg?bilet=" + bilet + " HTTP/1.1\r\nHost: pc\r\n\r\n");
}
BENCHMARK(YetkiBiletli)->Arg(50)->Unit(benchmark::kMicrosecond);

void YetkiImzali(benchmark::State& durum) {
    Ortam o(static_cast<int>(durum.range(0)));
    const std::string govde = R"({"kaynak": "abc", "hedef": "ekran-1"})";
    const std::string alici = o.ayarlar->cihaz_id();
    const std::string imza = guvenlik::istek_imzala(o.gizliler.back(), {"POST", "/api/istek", alici}, govde);
    o.olc(durum,
          "POST /api/istek HTTP/1.1\r\nHost: pc\r\nX-Ekran-Imza: " + imza +
              "\r\nContent-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + govde,
          true);
}
BENCHMARK(YetkiImzali)->Arg(50)->Unit(benchmark::kMicrosecond);

void YetkiOturumCerezi(benchmark::State& durum) {
    // No pair secrets are needed here: the cookie is made with this machine's own key from the
    // settings.
    Ortam o(0);
    const std::string cerez = guvenlik::oturum_uret(o.ayarlar->ag_anahtari());
    o.olc(durum, "GET /panel HTTP/1.1\r\nHost: pc\r\nCookie: mv_oturum=" + cerez + "\r\n\r\n");
}
BENCHMARK(YetkiOturumCerezi)->Unit(benchmark::kMicrosecond);

}  // namespace
