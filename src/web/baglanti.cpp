#include "web/baglanti.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <array>
#include <poll.h>

namespace morvanta::web {
namespace asio = boost::asio;

// Takes over fd, which kapat() later closes. Only a reference to sureler is kept, so it must
// outlive the connection.
Baglanti::Baglanti(int fd, std::shared_ptr<asio::ssl::context> tls, const Sureler& sureler)
    : sureler_(sureler), tls_baglami_(std::move(tls)) {
    asio::ip::tcp::socket soket(ioc_);
    soket.assign(asio::ip::tcp::v4(), fd);
    beast::error_code ec;
    soket.set_option(asio::ip::tcp::no_delay(true), ec);  // not on every kind of socket
    // Tests the member, because the parameter has been moved from.
    if (tls_baglami_)
        tls_ = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(
            beast::tcp_stream(std::move(soket)), *tls_baglami_);
    else
        tcp_akisi_ = std::make_unique<beast::tcp_stream>(std::move(soket));
}

Baglanti::~Baglanti() { kapat(); }

std::string Baglanti::yerel_adres() {
    beast::error_code ec;
    const auto uc = tcp_().socket().local_endpoint(ec);
    if (ec) return {};
    return uc.address().to_string() + ":" + std::to_string(uc.port());
}

beast::tcp_stream& Baglanti::tcp_() {
    return tls_ ? beast::get_lowest_layer(*tls_) : *tcp_akisi_;
}

template <class Islem>
beast::error_code Baglanti::bekle_(Islem islem, std::chrono::milliseconds sure) {
    beast::error_code sonuc = asio::error::would_block;
    // The deadline covers the whole operation, so a client trickling single header bytes does not
    // extend it.
    tcp_().expires_after(sure);
    islem([&sonuc](beast::error_code ec, std::size_t = 0) { sonuc = ec; });
    // run() leaves the context stopped once it has no work; without restart() the next operation
    // would never run.
    ioc_.restart();
    ioc_.run();
    // A request we cannot parse can still be answered; any other failure
    // leaves the stream unusable.
    if (sonuc && sonuc.category() != http::make_error_code(http::error::bad_target).category())
        saglam_ = false;
    return sonuc;
}

beast::error_code Baglanti::el_sik() {
    if (!tls_) return {};
    return bekle_([this](auto son) { tls_->async_handshake(asio::ssl::stream_base::server, son); },
                  sureler_.el_sikisma);
}

beast::error_code Baglanti::baslik_oku(Ayristirici& a, std::chrono::milliseconds sure) {
    return bekle_(
        [&](auto son) {
            if (tls_) http::async_read_header(*tls_, tampon_, a, son);
            else http::async_read_header(*tcp_akisi_, tampon_, a, son);
        },
        sure);
}

beast::error_code Baglanti::govde_oku(Ayristirici& a) {
    while (!a.is_done()) {
        auto ec = bekle_(
            [&](auto son) {
                if (tls_) http::async_read_some(*tls_, tampon_, a, son);
                else http::async_read_some(*tcp_akisi_, tampon_, a, son);
            },
            sureler_.okuma);
        if (ec) return ec;
    }
    return {};
}

beast::error_code Baglanti::parca_oku(AkisAyristirici& a) {
    return bekle_(
        [&](auto son) {
            if (tls_) http::async_read_some(*tls_, tampon_, a, son);
            else http::async_read_some(*tcp_akisi_, tampon_, a, son);
        },
        sureler_.okuma);
}

// Gathers the pieces into writes of at most 1 MiB, each with its own deadline, without copying
// them. Pieces of 300 and 2,621,440 bytes go out as 1,048,576, 1,048,576 and 524,588 bytes. A full
// block is sent at once, so there is always room for the next slice and the loop advances.
bool Baglanti::yaz(std::vector<std::string_view> parcalar) {
    constexpr std::size_t PARCA = 1 << 20;
    std::vector<asio::const_buffer> tamponlar;
    std::size_t toplam = 0;
    auto gonder = [&] {
        auto ec = bekle_(
            [&](auto son) {
                if (tls_) asio::async_write(*tls_, tamponlar, son);
                else asio::async_write(*tcp_akisi_, tamponlar, son);
            },
            sureler_.yazma);
        tamponlar.clear();
        toplam = 0;
        return !ec;
    };
    for (auto p : parcalar) {
        while (!p.empty()) {
            auto n = std::min(p.size(), PARCA - toplam);
            tamponlar.emplace_back(p.data(), n);
            toplam += n;
            p.remove_prefix(n);
            if (toplam == PARCA && (!saglam_ || !gonder())) return false;
        }
    }
    return saglam_ && (tamponlar.empty() || gonder());
}

// Even a half-close by the client counts as gone. saglam_ must be tested first: after kapat() the
// descriptor is negative, and poll ignores such entries and reports no event.
bool Baglanti::karsi_taraf_var() {
    pollfd p{tcp_().socket().native_handle(), POLLRDHUP, 0};
    if (!saglam_ || ::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Stops at the client's end of stream, an error, en_fazla bytes or the time limit. The time left
// is recomputed before each read, so many small reads together still fit in sure.
void Baglanti::yavas_kapat(std::chrono::milliseconds sure, std::size_t en_fazla) {
    if (tls_ || !saglam_) return kapat();
    beast::error_code ec;
    tcp_akisi_->socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    const auto son = std::chrono::steady_clock::now() + sure;
    std::array<char, 16384> cop;
    for (std::size_t okunan = 0; !ec && okunan < en_fazla;) {
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
        if (kalan.count() <= 0) break;
        std::size_t n = 0;
        ec = bekle_([&](auto bitti) {
            tcp_akisi_->async_read_some(asio::buffer(cop), [&n, bitti](beast::error_code e, std::size_t k) {
                n = k;
                bitti(e);
            });
        }, kalan);
        okunan += n;
    }
    kapat();
}

// Can be called repeatedly; the destructor calls it again after an explicit close.
void Baglanti::kapat() {
    beast::error_code ec;
    auto& soket = tcp_().socket();
    if (soket.is_open()) {
        soket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        soket.close(ec);
    }
    saglam_ = false;
}

// Truncated TLS streams are listed separately because their error is not in the OpenSSL category
// tested last.
bool sessiz_hata(const beast::error_code& ec) {
    return ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
           ec == asio::error::broken_pipe || ec == asio::error::eof ||
           ec == asio::error::operation_aborted || ec == asio::error::not_connected ||
           ec == asio::error::bad_descriptor || ec == beast::error::timeout ||
           ec == http::error::end_of_stream || ec == asio::ssl::error::stream_truncated ||
           ec.category() == asio::error::get_ssl_category();
}

}  // namespace morvanta::web
