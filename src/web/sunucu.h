#pragma once
// The HTTP/1.1 server: one listening socket on 0.0.0.0, one thread per
// connection, persistent connections. The same class serves the TLS
// listener when given a TLS context; the handshake then runs on the
// connection's own thread under its own deadline.
#include "cekirdek/kilit.h"
#include "web/baglam.h"
#include "web/baglanti.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <string>

namespace morvanta::web {
class Istek;

class Sunucu {
public:
    using Isleyici = std::function<void(Istek&)>;
    // Simultaneous connections. One address may hold enough for a hundred
    // stream viewers and a panel with its long polls, but not the threads
    // every other client needs; a connection over a bound is closed at once.
    static constexpr std::size_t ADRES_BASINA = 128;
    static constexpr std::size_t TOPLAM = 1024;

    // Binds the port at once; throws std::system_error when it is taken.
    Sunucu(int port, Baglam& baglam, Isleyici isleyici,
           std::shared_ptr<boost::asio::ssl::context> tls = nullptr, Sureler sureler = {});
    ~Sunucu();
    Sunucu(const Sunucu&) = delete;
    Sunucu& operator=(const Sunucu&) = delete;

    int port() const { return port_; }
    // Accepts connections on the calling thread until durdur().
    void calistir() EXCLUDES(kilit_);
    // Stops accepting, closes open connections and waits for their threads.
    // Any thread.
    void durdur() EXCLUDES(kilit_);
    std::size_t baglanti_sayisi() const EXCLUDES(kilit_);
    // Serves one accepted connection on the calling thread until it closes,
    // then closes the socket. The fuzz target feeds it a socketpair.
    void isle(int fd, const std::string& ip) EXCLUDES(kilit_);

private:
    struct Is;
    static void* is_baslat_(void* is);
    // A place for one more connection thread of the address; false over a bound.
    bool yer_ayir_(const std::string& ip) EXCLUDES(kilit_);
    void yer_birak_(const std::string& ip) EXCLUDES(kilit_);

    Baglam& baglam_;
    Isleyici isleyici_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    const Sureler sureler_;
    int dinleyici_ = -1;
    int uyandirici_ = -1;
    int port_ = 0;
    std::atomic<bool> duruyor_{false};  // set under kilit_, read anywhere

    // kilit_ guards the open sockets, the thread count and the accept flag; bitti_ wakes durdur().
    mutable Kilit kilit_;
    std::condition_variable bitti_;
    std::set<int> acik_ GUARDED_BY(kilit_);       // connection sockets, for durdur()
    std::size_t calisan_ GUARDED_BY(kilit_) = 0;  // connection threads still running
    std::map<std::string, std::size_t> adresler_ GUARDED_BY(kilit_);  // running threads per client address
    bool kabul_ediyor_ GUARDED_BY(kilit_) = false;
};

}  // namespace morvanta::web
