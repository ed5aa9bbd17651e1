#pragma once
// One client connection, plain or TLS, used from its own thread only. Every
// read and write runs with a deadline on the connection's own io_context, so
// a client that stops sending or reading cannot hold the thread forever.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

namespace morvanta::web {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using Ayristirici = http::request_parser<http::string_body>;
// For a body passed on piece by piece (an upload), never kept whole.
using AkisAyristirici = http::request_parser<http::buffer_body>;

struct Sureler {
    std::chrono::milliseconds el_sikisma{10000};  // TLS handshake
    std::chrono::milliseconds ilk_baslik{30000};  // headers of the first request
    std::chrono::milliseconds bos_bekleme{60000}; // idle keep-alive between requests
    std::chrono::milliseconds okuma{30000};       // each piece of a body
    std::chrono::milliseconds yazma{30000};       // each piece of an answer
    std::chrono::milliseconds yavas_kapanis{2000}; // reading a refused body away before the close
};

class Baglanti {
public:
    // Unparsed bytes held at most: the 64 KiB header limit and one 64 KiB read, with room.
    static constexpr std::size_t TAMPON_SINIRI = 256 * 1024;

    Baglanti(int fd, std::shared_ptr<boost::asio::ssl::context> tls, const Sureler& sureler);
    ~Baglanti();
    Baglanti(const Baglanti&) = delete;
    Baglanti& operator=(const Baglanti&) = delete;

    bool guvenli() const { return tls_ != nullptr; }
    // ip:port this machine was reached at on this connection; empty when unknown.
    std::string yerel_adres();
    const Sureler& sureler() const { return sureler_; }
    beast::error_code el_sik();
    beast::error_code baslik_oku(Ayristirici& a, std::chrono::milliseconds sure);
    // Reads the rest of the body into the parser, each piece under its own deadline.
    beast::error_code govde_oku(Ayristirici& a);
    // Reads the next piece of the body into the parser's buffer, under the
    // per-piece deadline; need_buffer when the buffer is full.
    beast::error_code parca_oku(AkisAyristirici& a);
    // Writes all buffers; false once the client is gone or too slow.
    bool yaz(std::vector<std::string_view> parcalar);
    bool saglam() const { return saglam_; }
    // False once the client hung up or the server shut the socket down;
    // does not wait. For a long answer that writes nothing for a while.
    bool karsi_taraf_var();
    // Ends the answer side and reads what the client still sends (a refused
    // body) for a moment before closing, so that the close does not reset
    // the connection before the client has read the answer. Plain TCP only.
    void yavas_kapat(std::chrono::milliseconds sure, std::size_t en_fazla);
    void kapat();

private:
    template <class Islem>
    beast::error_code bekle_(Islem islem, std::chrono::milliseconds sure);
    beast::tcp_stream& tcp_();

    const Sureler& sureler_;
    boost::asio::io_context ioc_{1};
    std::shared_ptr<boost::asio::ssl::context> tls_baglami_;
    std::unique_ptr<beast::tcp_stream> tcp_akisi_;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> tls_;
    // What was received and not yet parsed. Bodies pass through it, but a
    // header block, a chunk-size line with its extensions or a chunked
    // body's trailer must sit in it whole: the bound keeps an endless one
    // from growing memory (the read then fails with buffer_overflow).
    beast::flat_buffer tampon_{TAMPON_SINIRI};
    bool saglam_ = true;
};

// Errors that only mean the client went away or was too slow: not reported.
bool sessiz_hata(const beast::error_code& ec);

}  // namespace morvanta::web
