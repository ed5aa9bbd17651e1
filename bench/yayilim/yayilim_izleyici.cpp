// The fan-out benchmark's viewers: N loopback connections to one MJPEG
// stream on one thread (epoll, non-blocking sockets), opened a few at a time
// during the warm-up. Each connection parses
// the multipart framing and counts its parts over a fixed window after a
// warm-up. Meanwhile the server's CPU time (/proc/<pid>/stat) is taken over
// the same window and its peak memory (VmHWM) at its end.
//
// With --donusler the first viewer also decodes every frame at 1/8 scale,
// reads the marker bar's counter (isaret.h) and notes when each new value
// first shows; matched with the screen's flip log (both CLOCK_MONOTONIC on
// this machine), that is the screen-to-viewer latency.
//
//   yayilim_izleyici --port P [--ham] [--izleyici N] [--isinma S] [--sure S]
//                    [--pid PID] [--donusler FILE]
//
// --ham reads a bare multipart stream (no HTTP request or answer), as
// GStreamer's tcpserversink sends it. Prints one line:
//   fps_min fps_median cpu_yuzde bellek_mib kare_bayt gecikme_ms_orta gecikme_ms_p90 donus_sayisi
// ("-" where a figure was not taken). Exits 1 when nothing could be watched.
#include "cozumleyici.h"
#include "isaret.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace yayilim;

namespace {

long long simdi_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The marker counter of a frame, or nothing when the bar is not readable.
class IsaretOkuyucu {
public:
    IsaretOkuyucu() : tj_(tjInitDecompress()) {}
    ~IsaretOkuyucu() { tjDestroy(tj_); }
    IsaretOkuyucu(const IsaretOkuyucu&) = delete;
    IsaretOkuyucu& operator=(const IsaretOkuyucu&) = delete;

    std::optional<unsigned> oku(std::string_view jpeg) {
        const auto* v = reinterpret_cast<const unsigned char*>(jpeg.data());
        int en = 0, boy = 0, ornekleme = 0, renk = 0;
        if (tjDecompressHeader3(tj_, v, jpeg.size(), &en, &boy, &ornekleme, &renk) != 0) return std::nullopt;
        const tjscalingfactor sekizde{1, 8};
        const int ke = TJSCALED(en, sekizde), kb = TJSCALED(boy, sekizde);
        piksel_.resize(static_cast<size_t>(ke) * kb * 3);
        if (tjDecompress2(tj_, v, jpeg.size(), piksel_.data(), ke, 0, kb, TJPF_RGB, TJFLAG_FASTDCT) != 0)
            return std::nullopt;
        const int y = kb * SERIT_BOY / 2 / EKRAN_BOY;
        auto parlaklik = [&](int hucre) {
            const int x = (2 * hucre + 1) * HUCRE_EN * ke / (2 * EKRAN_EN);
            const unsigned char* p = &piksel_[(static_cast<size_t>(y) * ke + x) * 3];
            return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
        };
        if (parlaklik(BEYAZ_HUCRE) < 192 || parlaklik(SIYAH_HUCRE) > 64) return std::nullopt;
        unsigned sayac = 0;
        for (int i = 0; i < SAYAC_BITI; ++i) {
            const int l = parlaklik(i);
            if (l > 64 && l < 192) return std::nullopt;  // neither black nor white: not the bar
            if (l >= 192) sayac |= 1u << i;
        }
        return sayac;
    }

private:
    tjhandle tj_;
    std::vector<unsigned char> piksel_;
};

struct Izleyici {
    int fd = -1;
    bool bagli = false, acik = true;
    bool veri_geldi = false;  // its first bytes arrived
    bool yanit_okundu = false;  // the HTTP answer's head is behind us
    std::string yanit;
    Cozumleyici cozumleyici{"kare"};
    long long parca = 0, bayt = 0;  // inside the window
};

struct Ayar {
    int port = 0;
    bool ham = false;
    int izleyici = 1;
    double isinma = 2, sure = 10;
    int pid = 0;
    std::string donusler, sinir = "kare";
};

// utime + stime of a process, in clock ticks.
std::optional<long long> cpu_tiki(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto kapa = s.rfind(')');
    if (kapa == std::string::npos) return std::nullopt;
    std::istringstream alanlar(s.substr(kapa + 2));
    std::string alan;
    long long utime = 0, stime = 0;
    for (int i = 3; alanlar >> alan; ++i) {  // field 3 is the state
        if (i == 14) utime = std::atoll(alan.c_str());
        if (i == 15) {
            stime = std::atoll(alan.c_str());
            return utime + stime;
        }
    }
    return std::nullopt;
}

std::optional<long long> tepe_bellek_kb(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string satir;
    while (std::getline(f, satir))
        if (satir.rfind("VmHWM:", 0) == 0) return std::atoll(satir.c_str() + 6);
    return std::nullopt;
}

double sirali_oran(std::vector<double> v, double oran) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(oran * static_cast<double>(v.size() - 1) + 0.5))];
}

std::optional<Ayar> ayar_oku(int argc, char** argv) {
    Ayar a;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        auto deger = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> d;
        if (s == "--ham") a.ham = true;
        else if (s == "--port" && (d = deger())) a.port = std::atoi(d->c_str());
        else if (s == "--izleyici" && (d = deger())) a.izleyici = std::atoi(d->c_str());
        else if (s == "--isinma" && (d = deger())) a.isinma = std::atof(d->c_str());
        else if (s == "--sure" && (d = deger())) a.sure = std::atof(d->c_str());
        else if (s == "--pid" && (d = deger())) a.pid = std::atoi(d->c_str());
        else if (s == "--donusler" && (d = deger())) a.donusler = *d;
        else if (s == "--sinir" && (d = deger())) a.sinir = *d;
        else return std::nullopt;
    }
    if (a.port <= 0 || a.izleyici < 1 || a.sure <= 0) return std::nullopt;
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const auto ayar = ayar_oku(argc, argv);
    if (!ayar) {
        std::fprintf(stderr,
                     "kullanim: yayilim_izleyici --port P [--ham] [--izleyici N] [--isinma S] [--sure S] "
                     "[--pid PID] [--donusler DOSYA] [--sinir kare]\n");
        return 2;
    }
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Izleyici> izleyiciler(ayar->izleyici);
    const std::string istek = "GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: yayilim_izleyici\r\n\r\n";
    sockaddr_in adres{};
    adres.sin_family = AF_INET;
    adres.sin_port = htons(static_cast<uint16_t>(ayar->port));
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connections open a few at a time: a new one once an earlier one has
    // had its first bytes. A listener with a short accept queue (GStreamer's
    // holds 5) would otherwise leave viewers hanging in it for seconds.
    constexpr int AYNI_ANDA_ACILAN = 8;
    size_t sonraki = 0;
    int bekleyen = 0;
    auto ac = [&](size_t i) {
        auto& z = izleyiciler[i];
        z.cozumleyici = Cozumleyici(ayar->sinir);
        z.cozumleyici.govdeyi_sakla = i == 0 && !ayar->donusler.empty();
        z.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connect(z.fd, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0 && errno != EINPROGRESS) {
            std::perror("yayilim_izleyici: connect");
            std::exit(1);
        }
        epoll_event o{};
        o.events = EPOLLOUT;
        o.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, z.fd, &o);
        ++bekleyen;
    };

    const long long bas = simdi_ns();
    const long long pencere_bas = bas + static_cast<long long>(ayar->isinma * 1e9);
    const long long pencere_son = pencere_bas + static_cast<long long>(ayar->sure * 1e9);
    std::optional<long long> cpu_bas, cpu_son, bellek;
    long long cpu_bas_ns = 0, cpu_son_ns = 0;
    IsaretOkuyucu okuyucu;
    std::optional<unsigned> son_sayac;
    std::vector<std::pair<unsigned, long long>> gorulenler;  // counter value, first seen
    std::vector<char> tampon(256 * 1024);
    std::vector<epoll_event> olaylar(256);

    for (;;) {
        while (sonraki < izleyiciler.size() && bekleyen < AYNI_ANDA_ACILAN) ac(sonraki++);
        long long an = simdi_ns();
        if (!cpu_bas_ns && an >= pencere_bas) {
            cpu_bas_ns = an;
            if (ayar->pid) cpu_bas = cpu_tiki(ayar->pid);
        }
        if (an >= pencere_son) {
            cpu_son_ns = an;
            if (ayar->pid) {
                cpu_son = cpu_tiki(ayar->pid);
                bellek = tepe_bellek_kb(ayar->pid);
            }
            break;
        }
        const long long hedef = cpu_bas_ns ? pencere_son : pencere_bas;
        const int bekle = static_cast<int>(std::max(1LL, (hedef - an + 999'999) / 1'000'000));
        const int n = epoll_wait(ep, olaylar.data(), static_cast<int>(olaylar.size()), bekle);
        if (n < 0 && errno != EINTR) {
            std::perror("yayilim_izleyici: epoll_wait");
            return 1;
        }
        for (int k = 0; k < n; ++k) {
            const size_t i = olaylar[k].data.u64;
            auto& z = izleyiciler[i];
            if (!z.acik) continue;
            auto kapat = [&](const char* neden) {
                std::fprintf(stderr, "yayilim_izleyici: izleyici %zu kapandi (%s)\n", i, neden);
                epoll_ctl(ep, EPOLL_CTL_DEL, z.fd, nullptr);
                close(z.fd);
                z.acik = false;
                if (!z.veri_geldi) --bekleyen;
            };
            if (!z.bagli) {
                int hata = 0;
                socklen_t boy = sizeof hata;
                getsockopt(z.fd, SOL_SOCKET, SO_ERROR, &hata, &boy);
                if (hata) {
                    kapat(std::strerror(hata));
                    continue;
                }
                z.bagli = true;
                // The request is far smaller than an empty socket buffer.
                if (!ayar->ham && send(z.fd, istek.data(), istek.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(istek.size())) {
                    kapat("istek gonderilemedi");
                    continue;
                }
                epoll_event o{};
                o.events = EPOLLIN;
                o.data.u64 = i;
                epoll_ctl(ep, EPOLL_CTL_MOD, z.fd, &o);
                continue;
            }
            const ssize_t r = recv(z.fd, tampon.data(), tampon.size(), 0);
            if (r == 0) {
                kapat("sunucu kapatti");
                continue;
            }
            if (r < 0) {
                if (errno != EAGAIN && errno != EINTR) kapat(std::strerror(errno));
                continue;
            }
            if (!z.veri_geldi) {
                z.veri_geldi = true;
                --bekleyen;
            }
            const char* p = tampon.data();
            size_t kalan = static_cast<size_t>(r);
            if (!ayar->ham && !z.yanit_okundu) {
                const size_t eski = z.yanit.size();
                z.yanit.append(p, std::min<size_t>(kalan, 8192));
                const auto son = z.yanit.find("\r\n\r\n");
                if (son == std::string::npos) {
                    if (z.yanit.size() > 8000) kapat("yanit basligi bitmedi");
                    continue;
                }
                if (z.yanit.compare(0, 12, "HTTP/1.1 200") != 0 && z.yanit.compare(0, 12, "HTTP/1.0 200") != 0) {
                    std::fprintf(stderr, "yayilim_izleyici: %s\n", z.yanit.substr(0, z.yanit.find('\r')).c_str());
                    kapat("akis reddedildi");
                    continue;
                }
                z.yanit_okundu = true;
                const size_t tuketilen = son + 4 - eski;
                p += tuketilen;
                kalan -= tuketilen;
            }
            an = simdi_ns();
            const bool pencerede = an >= pencere_bas && an < pencere_son;
            z.cozumleyici.besle(p, kalan, [&](std::string_view govde, size_t uzunluk) {
                if (pencerede) {
                    ++z.parca;
                    z.bayt += static_cast<long long>(uzunluk);
                }
                if (govde.empty()) return;
                const auto sayac = okuyucu.oku(govde);
                if (!sayac || sayac == son_sayac) return;
                // The first value a connection sees is no flip.
                if (son_sayac && pencerede) gorulenler.emplace_back(*sayac, simdi_ns());
                son_sayac = sayac;
            });
        }
    }

    std::vector<double> fps;
    long long parca = 0, bayt = 0;
    int baglanmayan = 0, karesiz = 0;
    for (auto& z : izleyiciler) {
        fps.push_back(static_cast<double>(z.parca) / ayar->sure);
        parca += z.parca;
        bayt += z.bayt;
        baglanmayan += !z.bagli;
        karesiz += z.bagli && z.parca == 0;
        if (z.fd >= 0 && z.acik) close(z.fd);
    }
    if (baglanmayan) std::fprintf(stderr, "yayilim_izleyici: %d izleyici hic baglanamadi\n", baglanmayan);
    if (karesiz) std::fprintf(stderr, "yayilim_izleyici: %d izleyici baglandi ama pencerede kare almadi\n", karesiz);
    if (parca == 0) {
        std::fprintf(stderr, "yayilim_izleyici: pencerede hic kare gelmedi\n");
        return 1;
    }

    std::string cpu = "-", mib = "-", gecikme_orta = "-", gecikme_p90 = "-", donus = "-";
    char b[64];
    if (cpu_bas && cpu_son) {
        const double sn = static_cast<double>(*cpu_son - *cpu_bas) / static_cast<double>(sysconf(_SC_CLK_TCK));
        std::snprintf(b, sizeof b, "%.0f", 100.0 * sn / (static_cast<double>(cpu_son_ns - cpu_bas_ns) / 1e9));
        cpu = b;
    }
    if (bellek) {
        std::snprintf(b, sizeof b, "%.1f", static_cast<double>(*bellek) / 1024.0);
        mib = b;
    }
    if (!ayar->donusler.empty()) {
        // Each value seen is matched with the latest flip to it before the
        // moment it was seen; the counter wraps only after a minute.
        std::multimap<unsigned, long long> donusler;
        std::ifstream f(ayar->donusler);
        unsigned s = 0;
        long long t = 0;
        while (f >> s >> t) donusler.emplace(s, t);
        std::vector<double> gecikme;
        for (auto [sayac, gorulen] : gorulenler) {
            std::optional<long long> en_yakin;
            auto [ilk, son] = donusler.equal_range(sayac);
            for (auto it = ilk; it != son; ++it)
                if (it->second <= gorulen && (!en_yakin || it->second > *en_yakin)) en_yakin = it->second;
            if (en_yakin && gorulen - *en_yakin < 5'000'000'000LL)
                gecikme.push_back(static_cast<double>(gorulen - *en_yakin) / 1e6);
        }
        donus = std::to_string(gecikme.size());
        if (!gecikme.empty()) {
            std::snprintf(b, sizeof b, "%.0f", sirali_oran(gecikme, 0.5));
            gecikme_orta = b;
            std::snprintf(b, sizeof b, "%.0f", sirali_oran(gecikme, 0.9));
            gecikme_p90 = b;
        }
    }
    std::printf("%.1f %.1f %s %s %lld %s %s %s\n", sirali_oran(fps, 0.0), sirali_oran(fps, 0.5), cpu.c_str(),
                mib.c_str(), bayt / parca, gecikme_orta.c_str(), gecikme_p90.c_str(), donus.c_str());
    return 0;
}
