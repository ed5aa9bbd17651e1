/*
 * Each fake device binds its socket in its constructor, then serves it on one background thread
 * until the destructor sets a stop flag and joins. The thread notes what it receives under a mutex
 * before it answers, and the test reads copies of those notes, so it can look while the device is
 * still running. Ports left to the kernel are read back after binding, which lets a test put them
 * into URLs and settings. What another thread brings about later is awaited with a polling helper
 * rather than a fixed sleep.
 */
#pragma once
// Devices on loopback addresses of their own (127.0.0.0/8 is all loopback):
// an HTTP server for description documents and a UDP responder that answers
// whatever it is asked with fixed datagrams.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvanta::test {

inline sockaddr_in adres_of(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// The caller owns the returned descriptor. With port 0 the kernel picks a free port, which
// soket_portu reads back.
inline int bagli_soket(int tur, const std::string& ip, int port = 0) {
    const int s = ::socket(AF_INET, tur | SOCK_CLOEXEC, 0);
    const int bir = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir);
    auto a = adres_of(ip, port);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return s;
}

inline int soket_portu(int s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Answers each path with a function that writes to the connection.
class SahteHttp {
public:
    using Yanit = std::function<void(int fd)>;
    SahteHttp(const std::string& ip, std::map<std::string, Yanit> yollar) : yollar_(std::move(yollar)) {
        s_ = bagli_soket(SOCK_STREAM, ip);
        ::listen(s_, 16);
        port_ = soket_portu(s_);
        // The socket already listens here, so a client may connect as soon as the constructor
        // returns. Starting the thread in the body also means that members declared after is_,
        // such as the mutex, are already constructed.
        is_ = std::thread([this] {
            while (!dur_) {
                pollfd p{s_, POLLIN, 0};
                // The 50 ms limit lets an idle thread notice dur_; a blocking accept would hang
                // the join in the destructor.
                if (::poll(&p, 1, 50) <= 0) continue;
                const int c = ::accept(s_, nullptr, nullptr);
                if (c < 0) continue;
                std::string istek;
                char t[2048];
                // The blank line may be split between two reads, so the search covers all the text
                // gathered. After 2 s of silence or a closed connection, whatever came is still
                // parsed.
                while (istek.find("\r\n\r\n") == std::string::npos) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 2000) <= 0) break;
                    const ssize_t n = ::recv(c, t, sizeof t, 0);
                    if (n <= 0) break;
                    istek.append(t, static_cast<std::size_t>(n));
                }
                // For "GET /tanim.xml HTTP/1.1" the spaces are at 3 and 14, so the path is the 10
                // characters from 4. Without any space the path is empty, and is noted all the
                // same.
                const auto bas = istek.find(' '), son = istek.find(' ', bas + 1);
                const std::string yol = bas == std::string::npos ? "" : istek.substr(bas + 1, son - bas - 1);
                {
                    // The lock ends before the answer is written, so a slow answer does not hold
                    // up istenen().
                    std::lock_guard l(kilit_);
                    istenen_.push_back(yol);
                }
                // An unknown path gets no bytes, only a closed connection.
                if (auto it = yollar_.find(yol); it != yollar_.end()) it->second(c);
                ::close(c);
            }
        });
    }
    ~SahteHttp() {
        dur_ = true;
        is_.join();
        ::close(s_);
    }
    int port() const { return port_; }
    std::vector<std::string> istenen() {
        std::lock_guard l(kilit_);
        return istenen_;
    }
    // `ek` goes between two headers, so it must be whole header lines, each ending in \r\n. The
    // lambda holds copies of its texts, and MSG_NOSIGNAL keeps a client that hangs up early from
    // killing the test process with SIGPIPE.
    static Yanit metin(std::string govde, std::string durum = "200 OK", std::string ek = "") {
        return [=](int fd) {
            const std::string y = "HTTP/1.1 " + durum + "\r\nContent-Length: " + std::to_string(govde.size()) +
                                  "\r\n" + ek + "Connection: close\r\n\r\n" + govde;
            ::send(fd, y.data(), y.size(), MSG_NOSIGNAL);
        };
    }

private:
    std::map<std::string, Yanit> yollar_;
    int s_ = -1, port_ = 0;
    std::atomic<bool> dur_{false};
    std::thread is_;
    std::mutex kilit_;
    std::vector<std::string> istenen_;
};

// Answers every datagram it receives with `yanitlar`, from its own address
// (at `port`, any when 0), or with `sahte_ip` as the answers' source: a
// device forging another's address, as anybody who hears a multicast
// search can.
class SahteYanitlayici {
public:
    SahteYanitlayici(const std::string& ip, std::vector<std::string> yanitlar, int port = 0,
                     const std::string& sahte_ip = "")
        : yanitlar_(std::move(yanitlar)) {
        s_ = bagli_soket(SOCK_DGRAM, ip, port);
        port_ = soket_portu(s_);
        // Requests still arrive on s_; only the answers leave through this second socket, whose
        // port the kernel picks.
        yanit_ = sahte_ip.empty() ? s_ : bagli_soket(SOCK_DGRAM, sahte_ip);
        is_ = std::thread([this] {
            char t[9000];
            while (!dur_) {
                pollfd p{s_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                sockaddr_in kimden{};
                socklen_t n = sizeof kimden;
                const ssize_t boy = ::recvfrom(s_, t, sizeof t, 0, reinterpret_cast<sockaddr*>(&kimden), &n);
                if (boy < 0) continue;
                {
                    // Both lists grow under one lock, so the same index in each means the same
                    // datagram. An empty datagram counts too.
                    std::lock_guard l(kilit_);
                    alinan_.emplace_back(t, static_cast<std::size_t>(boy));
                    portlar_.push_back(ntohs(kimden.sin_port));
                }
                for (const auto& y : yanitlar_)
                    ::sendto(yanit_, y.data(), y.size(), 0, reinterpret_cast<sockaddr*>(&kimden), n);
            }
        });
    }
    ~SahteYanitlayici() {
        dur_ = true;
        is_.join();
        // Without a forged address both names hold the same descriptor, which must be closed once.
        if (yanit_ != s_) ::close(yanit_);
        ::close(s_);
    }
    int port() const { return port_; }
    std::vector<std::string> alinan() {
        std::lock_guard l(kilit_);
        return alinan_;
    }
    // The source port of each datagram received, in order.
    std::vector<int> portlar() {
        std::lock_guard l(kilit_);
        return portlar_;
    }

private:
    std::vector<std::string> yanitlar_;
    std::vector<int> portlar_;
    int s_ = -1, port_ = 0, yanit_ = -1;
    std::atomic<bool> dur_{false};
    std::thread is_;
    std::mutex kilit_;
    std::vector<std::string> alinan_;
};

inline void udp_yolla(const std::string& kaynak, const std::string& hedef, int port, const std::string& veri) {
    const int s = bagli_soket(SOCK_DGRAM, kaynak);
    auto a = adres_of(hedef, port);
    ::sendto(s, veri.data(), veri.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
}

// Polls `kosul` for up to `sn` seconds of real time.
template <class F>
bool bekle_ki(F kosul, double sn = 5.0) {
    const auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(sn * 1000));
    while (std::chrono::steady_clock::now() < son) {
        if (kosul()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look counts a condition that came true during the final sleep.
    return kosul();
}

}  // namespace morvanta::test
