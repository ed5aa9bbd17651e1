// Change-to-viewer latency: one loopback MJPEG viewer of a still screen. The
// whole screen is painted a new colour after a still spell, over and over;
// each time the viewer notes how long after the painting (XFillRectangle,
// then XSync: the X server has drawn it) the first frame that shows the new
// colour (at a quarter of its width and height, away from the cursor, which
// starts in the middle) is complete in its socket. With X-Kare-Zamani in the parts
// it also says how much of that the capture itself was late.
//
//   degisim_olcer --port P [--tur N] [--durgun S]     (DISPLAY names the screen)
//
// Prints one line: "orta_ms p90_ms en_cok_ms yakalama_orta_ms yakalama_p90_ms tur kayip"
// ("-" where a figure was not taken). Exits 1 when no change arrived.
#include "cozumleyici.h"

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace yayilim;

namespace {

long long simdi_ns(clockid_t saat = CLOCK_MONOTONIC) {
    timespec t{};
    clock_gettime(saat, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

using Renk = std::array<int, 3>;  // R, G, B

// The pixel at a quarter of a JPEG's width and height, decoded at 1/8 scale.
class RenkOkuyucu {
public:
    RenkOkuyucu() : tj_(tjInitDecompress()) {}
    ~RenkOkuyucu() { tjDestroy(tj_); }
    RenkOkuyucu(const RenkOkuyucu&) = delete;
    RenkOkuyucu& operator=(const RenkOkuyucu&) = delete;

    std::optional<Renk> oku(std::string_view jpeg) {
        const auto* v = reinterpret_cast<const unsigned char*>(jpeg.data());
        int en = 0, boy = 0, ornekleme = 0, renk = 0;
        if (tjDecompressHeader3(tj_, v, jpeg.size(), &en, &boy, &ornekleme, &renk) != 0) return std::nullopt;
        const tjscalingfactor sekizde{1, 8};
        const int ke = TJSCALED(en, sekizde), kb = TJSCALED(boy, sekizde);
        piksel_.resize(static_cast<size_t>(ke) * kb * 3);
        if (tjDecompress2(tj_, v, jpeg.size(), piksel_.data(), ke, 0, kb, TJPF_RGB, TJFLAG_FASTDCT) != 0)
            return std::nullopt;
        const unsigned char* p = &piksel_[(static_cast<size_t>(kb / 4) * ke + ke / 4) * 3];
        return Renk{p[0], p[1], p[2]};
    }

private:
    tjhandle tj_;
    std::vector<unsigned char> piksel_;
};

bool yakin(const Renk& a, const Renk& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 40) return false;
    return true;
}

double sirali_oran(std::vector<double> v, double oran) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(oran * static_cast<double>(v.size() - 1) + 0.5))];
}

struct Ayar {
    int port = 0, tur = 50;
    double durgun = 0.3;
};

std::optional<Ayar> ayar_oku(int argc, char** argv) {
    Ayar a;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string s = argv[i];
        if (s == "--port") a.port = std::atoi(argv[i + 1]);
        else if (s == "--tur") a.tur = std::atoi(argv[i + 1]);
        else if (s == "--durgun") a.durgun = std::atof(argv[i + 1]);
        else return std::nullopt;
    }
    if (argc % 2 == 0 || a.port <= 0 || a.tur < 1 || a.durgun < 0) return std::nullopt;
    return a;
}

// The stream of one viewer: reads what is there until `son_ns`, and hands
// each whole part's colour, capture time and arrival to `kare`.
class Izleyici {
public:
    explicit Izleyici(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("degisim_olcer: connect");
            std::exit(1);
        }
        const std::string istek = "GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: degisim_olcer\r\n\r\n";
        if (send(fd_, istek.data(), istek.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(istek.size())) {
            std::perror("degisim_olcer: send");
            std::exit(1);
        }
        cozumleyici_.govdeyi_sakla = true;
    }
    ~Izleyici() { close(fd_); }

    // Stops early when `kare` says true; false when the stream ended.
    template <typename F>
    bool oku(long long son_ns, F&& kare) {
        bool bitti = false;
        while (!bitti) {
            const long long kalan = son_ns - simdi_ns();
            if (kalan <= 0) return true;
            pollfd p{fd_, POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>((kalan + 999'999) / 1'000'000));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) continue;
            const ssize_t r = recv(fd_, tampon_.data(), tampon_.size(), 0);
            if (r <= 0) return false;
            const long long geldi = simdi_ns();
            const char* v = tampon_.data();
            size_t boy = static_cast<size_t>(r);
            if (!baslik_gecti_) {
                baslik_.append(v, boy);
                const auto son = baslik_.find("\r\n\r\n");
                if (son == std::string::npos) {
                    if (baslik_.size() > 8000) return false;
                    continue;
                }
                if (baslik_.compare(0, 12, "HTTP/1.1 200") != 0) {
                    std::fprintf(stderr, "degisim_olcer: %s\n", baslik_.substr(0, baslik_.find('\r')).c_str());
                    return false;
                }
                baslik_gecti_ = true;
                const std::string govde = baslik_.substr(son + 4);
                cozumleyici_.besle(govde.data(), govde.size(), [&](std::string_view g, size_t) {
                    bitti = bitti || kare(okuyucu_.oku(g), cozumleyici_.kare_zamani(), geldi);
                });
                continue;
            }
            cozumleyici_.besle(v, boy, [&](std::string_view g, size_t) {
                bitti = bitti || kare(okuyucu_.oku(g), cozumleyici_.kare_zamani(), geldi);
            });
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string baslik_;
    bool baslik_gecti_ = false;
    Cozumleyici cozumleyici_{"kare"};
    RenkOkuyucu okuyucu_;
    std::vector<char> tampon_ = std::vector<char>(256 * 1024);
};

}  // namespace

int main(int argc, char** argv) {
    const auto ayar = ayar_oku(argc, argv);
    if (!ayar) {
        std::fprintf(stderr, "kullanim: degisim_olcer --port P [--tur N] [--durgun S]\n");
        return 2;
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "degisim_olcer: X ekrani acilamadi\n");
        return 1;
    }
    const int ekran = DefaultScreen(x);
    const Window kok = RootWindow(x, ekran);
    const unsigned en = DisplayWidth(x, ekran), boy = DisplayHeight(x, ekran);
    GC gc = XCreateGC(x, kok, 0, nullptr);
    auto boya = [&](const Renk& r) {
        XSetForeground(x, gc, static_cast<unsigned long>(r[0]) << 16 | r[1] << 8 | r[2]);
        XFillRectangle(x, kok, gc, 0, 0, en, boy);
        XSync(x, False);
    };
    const Renk renkler[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}, {40, 200, 220}};
    boya({0, 0, 0});

    Izleyici izleyici(ayar->port);
    std::mt19937 rnd(5);
    std::vector<double> gecikme, yakalama;
    int kayip = 0, kayip_arka_arkaya = 0;
    // The first frame shows that the stream runs.
    bool akiyor = false;
    if (!izleyici.oku(simdi_ns() + 10'000'000'000LL, [&](auto, auto, long long) { return akiyor = true; }) ||
        !akiyor) {
        std::fprintf(stderr, "degisim_olcer: akistan kare gelmedi\n");
        return 1;
    }
    for (int i = 0; i < ayar->tur; ++i) {
        // A still spell of durgun to durgun + 0.1 s, the stream drained meanwhile.
        const long long durgun_ns = static_cast<long long>(ayar->durgun * 1e9) + rnd() % 100'000'000;
        if (!izleyici.oku(simdi_ns() + durgun_ns, [](auto, auto, long long) { return false; })) break;

        const Renk& hedef = renkler[i % std::size(renkler)];
        const long long boyandi_duvar_ms = simdi_ns(CLOCK_REALTIME) / 1'000'000;
        const long long boyandi = simdi_ns();
        boya(hedef);
        std::optional<long long> goruldu, kare_zamani;
        const bool acik = izleyici.oku(boyandi + 2'000'000'000LL, [&](std::optional<Renk> r, std::optional<long long> z,
                                                                       long long geldi) {
            if (!r || !yakin(*r, hedef)) return false;
            goruldu = geldi;
            kare_zamani = z;
            return true;
        });
        if (!goruldu) {
            // Three lost in a row: the picture is not what this tool expects.
            if (++kayip_arka_arkaya == 3 || !acik) break;
            ++kayip;
            continue;
        }
        kayip_arka_arkaya = 0;
        gecikme.push_back(static_cast<double>(*goruldu - boyandi) / 1e6);
        if (kare_zamani) yakalama.push_back(static_cast<double>(*kare_zamani - boyandi_duvar_ms));
    }
    XFreeGC(x, gc);
    XCloseDisplay(x);
    if (gecikme.empty()) {
        std::fprintf(stderr, "degisim_olcer: hicbir degisiklik izleyiciye ulasmadi\n");
        return 1;
    }
    char yakalama_orta[32] = "-", yakalama_p90[32] = "-";
    if (!yakalama.empty()) {
        std::snprintf(yakalama_orta, sizeof yakalama_orta, "%.0f", sirali_oran(yakalama, 0.5));
        std::snprintf(yakalama_p90, sizeof yakalama_p90, "%.0f", sirali_oran(yakalama, 0.9));
    }
    if (std::getenv("DEGISIM_AYRINTI"))
        for (size_t i = 0; i < gecikme.size(); ++i)
            std::fprintf(stderr, "%.1f %s\n", gecikme[i], i < yakalama.size() ? std::to_string(yakalama[i]).c_str() : "-");
    std::printf("%.1f %.1f %.1f %s %s %zu %d\n", sirali_oran(gecikme, 0.5), sirali_oran(gecikme, 0.9),
                sirali_oran(gecikme, 1.0), yakalama_orta, yakalama_p90, gecikme.size(), kayip);
    return 0;
}
