#pragma once
// One connection between the station service and the program in the
// desktop session, over a Unix stream socket. Either side asks and answers.
// A message is a JSON header and an optional binary part (a frame): a
// 4-byte big-endian header length, a 4-byte big-endian part length, the
// header, the part. A request carries "c" (the call) and "n" (its number),
// an answer "y" (the number it answers), a notice only "c". Everything the
// other side sends is bounded and checked; a broken message ends the
// connection.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace morvanta::platform::oturum {

struct Mesaj {
    Json baslik = Json::object();
    std::string ek;
};

class Kanal {
public:
    static constexpr std::uint32_t EN_COK_BASLIK = 256 * 1024;
    static constexpr std::uint32_t EN_COK_EK = 64u * 1024 * 1024;  // a 5K frame
    static constexpr std::size_t EN_COK_BEKLEYEN = 64;              // requests not yet answered
    static constexpr double YAZMA_SURESI = 5.0;                     // seconds for one message

    // Answers one request of the other side; runs on the channel's worker
    // thread, one request at a time, in the order they came.
    using Isleyici = std::function<Mesaj(const Mesaj& istek)>;

    // Takes the connected socket `fd` and closes it on destruction.
    Kanal(int fd, Isleyici isleyici, Gunluk gunluk);
    ~Kanal();
    Kanal(const Kanal&) = delete;
    Kanal& operator=(const Kanal&) = delete;

    // Sends a request (`istek` names the call in "c") and waits at most
    // `sure` seconds for its answer: nothing when the connection is gone or
    // the time ran out. Any thread.
    std::optional<Mesaj> cagir(Json istek, std::string ek = {}, double sure = 5.0) EXCLUDES(kilit_);
    // A message that needs no answer; false when it could not be sent.
    bool bildir(Json istek, std::string ek = {});
    bool acik() const EXCLUDES(kilit_);
    // `f` runs once when the connection ends: on the reader thread, or at
    // once on the caller's when it has ended already.
    void kapaninca_ata(std::function<void()> f) EXCLUDES(kilit_);
    // Ends the connection; waiting calls return nothing. Any thread.
    void kapat() EXCLUDES(kilit_);

private:
    bool yaz_(const Json& baslik, const std::string& ek) EXCLUDES(yazma_);
    bool oku_tam_(void* hedef, std::size_t n);
    void okuyucu_();
    void isci_();
    void bitti_() EXCLUDES(kilit_);

    const int fd_;
    Isleyici isleyici_;
    Gunluk gunluk_;
    Kilit yazma_;  // one message at a time on the socket
    mutable Kilit kilit_;  // guards everything below
    std::condition_variable kosul_;
    bool kapali_ GUARDED_BY(kilit_) = false;
    bool okuma_bitti_ GUARDED_BY(kilit_) = false;
    std::function<void()> kapaninca_ GUARDED_BY(kilit_);
    std::uint64_t sonraki_ GUARDED_BY(kilit_) = 1;
    // Requests of ours waiting for an answer: filled in by the reader.
    std::map<std::uint64_t, std::optional<Mesaj>> yanitlar_ GUARDED_BY(kilit_);
    // Requests of the other side waiting for the worker.
    std::deque<Mesaj> istekler_ GUARDED_BY(kilit_);
    std::thread okuyucu_is_, isci_is_;
};

}  // namespace morvanta::platform::oturum
