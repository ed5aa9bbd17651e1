#include "platform/oturum/kanal.h"

#include <cerrno>
#include <chrono>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace morvanta::platform::oturum {

namespace {

void koy32(char* p, std::uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

std::uint32_t al32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A positive whole number that fits a request number, else 0.
std::uint64_t numara(const Json& j, const char* ad) {
    const auto it = j.find(ad);
    if (it == j.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

}  // namespace

Kanal::Kanal(int fd, Isleyici isleyici, Gunluk gunluk)
    : fd_(fd), isleyici_(std::move(isleyici)), gunluk_(std::move(gunluk)) {
    // A side that stops reading cannot hold a writer forever.
    timeval tv{static_cast<time_t>(YAZMA_SURESI), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    okuyucu_is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "oturum-okuma");
        okuyucu_();
    });
    isci_is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "oturum-is");
        isci_();
    });
}

Kanal::~Kanal() {
    kapat();
    if (okuyucu_is_.joinable()) okuyucu_is_.join();
    if (isci_is_.joinable()) isci_is_.join();
    ::close(fd_);
}

bool Kanal::acik() const {
    KilitTut l(kilit_);
    return !kapali_;
}

void Kanal::kapat() {
    {
        KilitTut l(kilit_);
        if (kapali_) return;
        kapali_ = true;
        kosul_.notify_all();
    }
    // Wakes the reader out of its recv; the descriptor stays valid until
    // the destructor.
    ::shutdown(fd_, SHUT_RDWR);
}

bool Kanal::yaz_(const Json& baslik, const std::string& ek) {
    const std::string b = baslik.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (b.size() > EN_COK_BASLIK || ek.size() > EN_COK_EK) return false;
    char on[8];
    koy32(on, static_cast<std::uint32_t>(b.size()));
    koy32(on + 4, static_cast<std::uint32_t>(ek.size()));
    KilitTut l(yazma_);
    for (const std::string_view parca : {std::string_view(on, 8), std::string_view(b), std::string_view(ek)}) {
        std::size_t gonderilen = 0;
        while (gonderilen < parca.size()) {
            const ssize_t n = ::send(fd_, parca.data() + gonderilen, parca.size() - gonderilen, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            gonderilen += static_cast<std::size_t>(n);
        }
    }
    return true;
}

bool Kanal::oku_tam_(void* hedef, std::size_t n) {
    auto* p = static_cast<char*>(hedef);
    while (n > 0) {
        const ssize_t r = ::recv(fd_, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void Kanal::okuyucu_() {
    for (;;) {
        unsigned char on[8];
        if (!oku_tam_(on, sizeof on)) break;
        const std::uint32_t bn = al32(on), en = al32(on + 4);
        if (bn == 0 || bn > EN_COK_BASLIK || en > EN_COK_EK) {
            gunluk_("  ! Oturum baglantisi: asiri buyuk ileti, kapatiliyor");
            break;
        }
        std::string b(bn, '\0');
        Mesaj m;
        m.ek.resize(en);
        if (!oku_tam_(b.data(), bn) || (en && !oku_tam_(m.ek.data(), en))) break;
        m.baslik = Json::parse(b, nullptr, false);
        if (!m.baslik.is_object()) {
            gunluk_("  ! Oturum baglantisi: bozuk ileti, kapatiliyor");
            break;
        }
        KilitTut l(kilit_);
        if (const std::uint64_t y = numara(m.baslik, "y")) {
            // An answer nobody waits for any more (its time ran out) is dropped.
            const auto it = yanitlar_.find(y);
            if (it != yanitlar_.end()) {
                it->second = std::move(m);
                kosul_.notify_all();
            }
            continue;
        }
        if (!m.baslik.contains("c") || !m.baslik["c"].is_string()) continue;
        if (istekler_.size() >= EN_COK_BEKLEYEN) {
            gunluk_("  ! Oturum baglantisi: cok fazla bekleyen istek, kapatiliyor");
            break;
        }
        istekler_.push_back(std::move(m));
        kosul_.notify_all();
    }
    bitti_();
}

void Kanal::bitti_() {
    kapat();
    std::function<void()> f;
    {
        KilitTut l(kilit_);
        okuma_bitti_ = true;
        f = std::move(kapaninca_);
    }
    if (f) f();
}

void Kanal::kapaninca_ata(std::function<void()> f) {
    {
        KilitTut l(kilit_);
        if (!okuma_bitti_) {
            kapaninca_ = std::move(f);
            return;
        }
    }
    if (f) f();
}

void Kanal::isci_() {
    for (;;) {
        Mesaj istek;
        {
            KosulluKilit l(kilit_);
            while (!kapali_ && istekler_.empty()) l.bekle(kosul_);
            if (kapali_) return;
            istek = std::move(istekler_.front());
            istekler_.pop_front();
        }
        Mesaj yanit;
        try {
            yanit = isleyici_ ? isleyici_(istek) : Mesaj{Json{{"hata", "bilinmeyen cagri"}}, {}};
        } catch (const std::exception& e) {
            yanit = Mesaj{Json{{"hata", std::string(e.what())}}, {}};
        }
        const std::uint64_t n = numara(istek.baslik, "n");
        if (n == 0) continue;  // a notice
        if (!yanit.baslik.is_object()) yanit.baslik = Json::object();
        yanit.baslik["y"] = n;
        if (!yaz_(yanit.baslik, yanit.ek)) kapat();
    }
}

std::optional<Mesaj> Kanal::cagir(Json istek, std::string ek, double sure) {
    std::uint64_t n;
    {
        KilitTut l(kilit_);
        if (kapali_) return std::nullopt;
        n = sonraki_++;
        yanitlar_[n];
    }
    istek["n"] = n;
    std::optional<Mesaj> sonuc;
    const bool gitti = yaz_(istek, ek);
    KosulluKilit l(kilit_);
    if (gitti) {
        const auto son = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(sure > 0 ? sure : 0));
        while (!kapali_ && !yanitlar_[n])
            if (!l.bekle(kosul_, son)) break;
        sonuc = std::move(yanitlar_[n]);
    }
    yanitlar_.erase(n);
    if (!gitti) {
        l.birak();
        kapat();
        l.al();
    }
    return sonuc;
}

bool Kanal::bildir(Json istek, std::string ek) {
    if (!acik()) return false;
    istek.erase("n");
    if (yaz_(istek, ek)) return true;
    kapat();
    return false;
}

}  // namespace morvanta::platform::oturum
