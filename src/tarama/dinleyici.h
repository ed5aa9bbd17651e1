#pragma once
// The passive half of the network scan: it listens to mDNS, LLMNR and SSDP
// multicast and remembers who spoke and under which name. It never sends a
// packet. Phones answer no questions but announce themselves now and then,
// so this is how they get into the list.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morvanta::tarama {

inline constexpr double DUYMA_OMRU = 900.0;         // a device silent this long is not reported
inline constexpr double UNUTMA_SURESI = 3600.0;     // ... and one silent this long is forgotten
inline constexpr std::size_t DUYULAN_SINIRI = 512;  // devices remembered at most
inline constexpr std::size_t DINLEME_PAKETI = 9000;

struct Kanal {
    std::string grup;
    int port;
    bool ssdp = false;  // HTTP-like text rather than DNS messages
};

struct DinlemeAyari {
    std::vector<Kanal> kanallar = {{"224.0.0.251", 5353}, {"224.0.0.252", 5355}, {"239.255.255.250", 1900, true}};
    double alma_suresi = 2.0;  // receive timeout: how late a stop or a new address is noticed
};

// What was heard from one device.
struct Duyulan {
    std::string ad;
    std::vector<std::string> hizmetler;  // sorted
    int sessizlik = 0;                   // whole seconds since last heard
};

class Dinleyici {
public:
    using YerelIp = std::function<std::string()>;
    Dinleyici(YerelIp yerel_ip, const Saat& saat, Gunluk gunluk, DinlemeAyari ayar = {});
    ~Dinleyici();
    Dinleyici(const Dinleyici&) = delete;
    Dinleyici& operator=(const Dinleyici&) = delete;

    // Starts one thread per channel ("dinle-{port}"); a port that cannot be
    // bound costs only its channel and a log line.
    void basla() EXCLUDES(kilit_);
    // Stops and joins the threads; safe to call twice.
    void durdur() EXCLUDES(kilit_);
    // Devices heard within DUYMA_OMRU, by address.
    std::map<std::string, Duyulan> duyulanlar() const EXCLUDES(kilit_);
    // One datagram from `ip`, SSDP text or a DNS message (what the threads
    // call; tests and the fuzz target call it directly).
    void isle(std::string_view bayt, const std::string& ip, bool ssdp) EXCLUDES(kilit_);

private:
    struct Kayit {
        std::string ad;
        std::set<std::string> hizmetler;
        double zaman = 0;
    };
    void dinle_(Kanal kanal, int soket);
    void yer_ac_() REQUIRES(kilit_);

    YerelIp yerel_ip_;
    const Saat& saat_;
    Gunluk gunluk_;
    DinlemeAyari ayar_;
    std::atomic<bool> dur_{false};
    mutable Kilit kilit_;
    std::map<std::string, Kayit> kayitlar_ GUARDED_BY(kilit_);
    std::vector<int> soketler_ GUARDED_BY(kilit_);
    std::vector<std::thread> isler_ GUARDED_BY(kilit_);
};

}  // namespace morvanta::tarama
