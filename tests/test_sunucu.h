/*
 * Runs a small HTTP responder on a background thread that lives as long as its object. The
 * constructor binds a loopback socket, learns its port and starts the thread last, so the port is
 * known before a request can arrive. The thread takes one connection at a time: accept, read the
 * head, record it, reply, close. Recorded text is shared with the test thread under a mutex, while
 * the stop flag and connection count are atomics.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 for client-side tests: answers every
// request with a fixed status and body, or (status 0) accepts and never answers.
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace morvanta::test {

class TestSunucu {
public:
    explicit TestSunucu(int durum, std::string govde = "ok") : durum_(durum), govde_(std::move(govde)) {
        dinle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays zero, so bind lets the kernel pick a free port and getsockname reads it
        // back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(dinle_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(dinle_, 16);
        socklen_t n = sizeof a;
        ::getsockname(dinle_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        is_ = std::thread([this] { dongu_(); });
    }
    ~TestSunucu() {
        // The join comes before the closes: the thread uses dinle_ and fills acik_ without a lock.
        dur_ = true;
        is_.join();
        for (int s : acik_) ::close(s);
        ::close(dinle_);
    }
    int port() const { return port_; }
    int baglanti_sayisi() const { return baglanti_; }
    std::string son_istek_satiri() {
        std::lock_guard l(kilit_);
        return satir_;
    }
    // The head of every request so far, in order.
    std::vector<std::string> istekler() {
        std::lock_guard l(kilit_);
        return istekler_;
    }

private:
    void dongu_() {
        while (!dur_) {
            pollfd p{dinle_, POLLIN, 0};
            // The 50 ms timeout bounds how long an idle loop takes to notice dur_.
            if (::poll(&p, 1, 50) <= 0) continue;
            int s = ::accept(dinle_, nullptr, nullptr);
            if (s < 0) continue;
            ++baglanti_;
            if (durum_ == 0) {
                // Kept open until destruction, so the client meets silence and not a closed
                // connection.
                acik_.push_back(s);
                continue;
            }
            // The request's head, read until its blank line (or a second's silence).
            std::string istek;
            char tampon[4096];
            for (;;) {
                pollfd q{s, POLLIN, 0};
                if (::poll(&q, 1, 1000) <= 0) break;
                const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
                if (n <= 0) break;
                istek.append(tampon, static_cast<size_t>(n));
                if (istek.find("\r\n\r\n") != std::string::npos) break;
            }
            // A connection that sent nothing is still counted and answered, but leaves no record.
            if (!istek.empty()) {
                std::lock_guard l(kilit_);
                satir_ = istek.substr(0, istek.find("\r\n"));
                istekler_.push_back(istek.substr(0, istek.find("\r\n\r\n")));
            }
            std::string yanit = "HTTP/1.1 " + std::to_string(durum_) + " X\r\nContent-Length: " +
                                std::to_string(govde_.size()) + "\r\nConnection: close\r\n\r\n" + govde_;
            ::send(s, yanit.data(), yanit.size(), MSG_NOSIGNAL);
            ::close(s);
        }
    }

    int durum_;
    std::string govde_;
    int dinle_ = -1;
    int port_ = 0;
    std::atomic<bool> dur_{false};
    std::atomic<int> baglanti_{0};
    std::vector<int> acik_;
    std::mutex kilit_;
    std::string satir_;
    std::vector<std::string> istekler_;
    std::thread is_;
};

}  // namespace morvanta::test
