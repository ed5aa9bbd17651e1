/*
 * Accepts TCP connections and serves each on a detached thread of its own. calistir() polls the
 * listener together with an eventfd, reserves a place for the client's address and starts a thread
 * that runs isle(): read a header, build an Istek, pass it to the handler, repeat while the
 * connection can be kept. durdur() sets duruyor_, shuts down the sockets in acik_ and waits until
 * calisan_ is 0 and kabul_ediyor_ is false; that wait stands in for joining the threads.
 */
#include "web/sunucu.h"

#include "web/istek.h"

#include <boost/beast/core/string.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <limits>

namespace morvanta::web {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer pads stack frames, so its builds need a larger stack per thread.
constexpr std::size_t YIGIN = 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t YIGIN = 4u << 20;
#else
constexpr std::size_t YIGIN = 512u << 10;
#endif
#else
// With TOPLAM threads running, this reserves 1024 * 512 KiB = 512 MiB of address space.
constexpr std::size_t YIGIN = 512u << 10;
#endif

// One way only to tell where a body ends: a single Content-Length of one
// value, or Transfer-Encoding that is exactly "chunked". Anything else is
// read differently by different parsers (the way requests are smuggled past
// a proxy), so it is refused and the connection closed.
bool cerceve_acik(const http::request<http::string_body>& m) {
    const auto te = m.count(http::field::transfer_encoding);
    if (te > 1 || (te == 1 && !beast::iequals(m[http::field::transfer_encoding], "chunked"))) return false;
    const auto cl = m.count(http::field::content_length);
    // One field holding "5, 5" has a comma and is refused, as are two separate fields; no length
    // at all passes.
    return cl == 0 || (cl == 1 && m[http::field::content_length].find(',') == beast::string_view::npos);
}

[[noreturn]] void sistem_hatasi(const char* ne) {
    throw std::system_error(errno, std::generic_category(), ne);
}

}  // namespace

// Allocated by calistir() and owned by the new thread once pthread_create() succeeds. ip is a
// copy, because the accept loop's buffer ends with each pass.
struct Sunucu::Is {
    Sunucu* sunucu;
    int fd;
    std::string ip;
};

Sunucu::Sunucu(int port, Baglam& baglam, Isleyici isleyici,
               std::shared_ptr<boost::asio::ssl::context> tls, Sureler sureler)
    : baglam_(baglam), isleyici_(std::move(isleyici)), tls_(std::move(tls)), sureler_(sureler) {
    dinleyici_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (dinleyici_ < 0) sistem_hatasi("socket");
    int bir = 1;
    ::setsockopt(dinleyici_, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(dinleyici_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(dinleyici_, 128) != 0) {
        // close() may overwrite errno, so it is kept first. The destructor does not run when a
        // constructor throws, hence the close by hand.
        int hata = errno;
        ::close(dinleyici_);
        throw std::system_error(hata, std::generic_category(), "bind");
    }
    // For port 0 the kernel picks a free port; reading the address back gives port() the real
    // number.
    socklen_t n = sizeof a;
    ::getsockname(dinleyici_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    uyandirici_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (uyandirici_ < 0) {
        ::close(dinleyici_);
        sistem_hatasi("eventfd");
    }
}

Sunucu::~Sunucu() {
    // Connection threads and the accept loop use the descriptors until this returns, so they are
    // closed after it.
    durdur();
    ::close(dinleyici_);
    ::close(uyandirici_);
}

std::size_t Sunucu::baglanti_sayisi() const {
    KilitTut l(kilit_);
    return calisan_;
}

void Sunucu::calistir() {
    {
        // Test and set under one lock: either durdur() came first and the loop never starts, or it
        // sees the flag and waits for the loop.
        KilitTut l(kilit_);
        if (duruyor_) return;
        kabul_ediyor_ = true;
    }
    pthread_attr_t ozellik;
    pthread_attr_init(&ozellik);
    pthread_attr_setstacksize(&ozellik, YIGIN);
    pthread_attr_setdetachstate(&ozellik, PTHREAD_CREATE_DETACHED);

    while (!duruyor_) {
        pollfd p[2] = {{dinleyici_, POLLIN, 0}, {uyandirici_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The eventfd is never read, so it stays readable and a stop written before the poll is
        // not lost.
        if (p[1].revents) break;
        sockaddr_in istemci{};
        socklen_t n = sizeof istemci;
        int fd = ::accept4(dinleyici_, reinterpret_cast<sockaddr*>(&istemci), &n, SOCK_CLOEXEC);
        if (fd < 0) continue;  // EMFILE and friends: try again on the next round
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &istemci.sin_addr, ip, sizeof ip);
        if (!yer_ayir_(ip)) {
            ::close(fd);
            continue;
        }
        auto* is = new Is{this, fd, ip};
        pthread_t t;
        if (::pthread_create(&t, &ozellik, &Sunucu::is_baslat_, is) != 0) {
            delete is;
            ::close(fd);
            yer_birak_(ip);
        }
    }
    pthread_attr_destroy(&ozellik);
    // Notified with the lock held, so durdur() cannot return, and the object cannot be destroyed,
    // while notify_all() still runs.
    KilitTut l(kilit_);
    kabul_ediyor_ = false;
    bitti_.notify_all();
}

void Sunucu::durdur() {
    KosulluKilit l(kilit_);
    // isle() adds its socket under this same lock and then tests the flag, so each socket is shut
    // down either by the loop below or by its own thread.
    duruyor_ = true;
    uint64_t bir = 1;
    [[maybe_unused]] auto n = ::write(uyandirici_, &bir, sizeof bir);
    for (int fd : acik_) ::shutdown(fd, SHUT_RDWR);
    while (calisan_ != 0 || kabul_ediyor_) l.bekle(bitti_);
}

void* Sunucu::is_baslat_(void* veri) {
    std::unique_ptr<Is> is(static_cast<Is*>(veri));
    ::pthread_setname_np(::pthread_self(), "istek");
    Sunucu& s = *is->sunucu;
    s.isle(is->fd, is->ip);
    // From here the Sunucu may already be destroyed, so nothing after this line may use s.
    s.yer_birak_(is->ip);
    return nullptr;
}

bool Sunucu::yer_ayir_(const std::string& ip) {
    KilitTut l(kilit_);
    auto& adres = adresler_[ip];
    if (calisan_ >= TOPLAM || adres >= ADRES_BASINA) {
        // The lookup above made an entry of 0 for a new address; without the erase, addresses
        // refused at the total bound would pile up in the map.
        if (adres == 0) adresler_.erase(ip);
        return false;
    }
    ++adres;
    ++calisan_;
    return true;
}

void Sunucu::yer_birak_(const std::string& ip) {
    KilitTut l(kilit_);
    if (auto it = adresler_.find(ip); it != adresler_.end() && --it->second == 0) adresler_.erase(it);
    --calisan_;
    bitti_.notify_all();
}

void Sunucu::isle(int fd, const std::string& ip) {
    {
        {
            KilitTut l(kilit_);
            acik_.insert(fd);
            if (duruyor_) ::shutdown(fd, SHUT_RDWR);  // durdur() already swept the set
        }
        Baglanti b(fd, tls_, sureler_);
        bool govde_kaldi = false;
        try {
            bool ilk = true;
            if (b.el_sik()) b.kapat();  // TLS: a client that never finishes its handshake
            while (!duruyor_ && b.saglam()) {
                Ayristirici a;
                a.header_limit(64 * 1024);
                a.body_limit(std::numeric_limits<std::uint64_t>::max());  // _govde sets the real one
                auto ec = b.baslik_oku(a, ilk ? sureler_.ilk_baslik : sureler_.bos_bekleme);
                ilk = false;
                if (ec) {
                    // Only parse errors get a 400. Timeouts and socket errors belong to other
                    // categories, and a client that closed or broke off midway gets no answer.
                    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                        ec != http::error::end_of_stream && ec != http::error::partial_message) {
                        // Not HTTP we can read: answer once and close.
                        Ayristirici bos;
                        bos.get().method(http::verb::get);
                        Istek r(baglam_, b, bos, ip);
                        r._hata(400);
                    }
                    break;
                }
                Istek r(baglam_, b, a, ip);
                if (!cerceve_acik(a.get())) {
                    r._hata(400);
                    break;
                }
                try {
                    isleyici_(r);
                } catch (const std::exception& e) {
                    baglam_.gunluk("  ! " + r.yontem() + " " + r.yol() + ": " + e.what());
                    break;
                }
                // Unread body bytes would be taken for the start of the next request, so the
                // connection cannot be kept.
                govde_kaldi = !r.govde_bitti();
                if (r.kapanacak() || govde_kaldi) break;
            }
        } catch (const std::exception& e) {
            baglam_.gunluk(std::string("  ! Baglanti hatasi: ") + e.what());
        }
        // Closing with unread input can make TCP reset the connection and lose the answer before
        // the client has read it. The wait is bounded by time and by 1 MiB.
        if (govde_kaldi && !duruyor_) b.yavas_kapat(sureler_.yavas_kapanis, 1u << 20);
        KilitTut l(kilit_);
        // Removed before the descriptor is closed: afterwards the kernel may give the same number
        // to a new connection.
        acik_.erase(fd);
    }  // the socket closes here, after it left the set durdur() shuts down
}

}  // namespace morvanta::web
