#pragma once
// The active half of the network scan and the device list of the panel.
// A scan asks by SSDP and mDNS, touches every address of the local /24 by
// TCP so that the kernel's neighbour table fills, reads that table, fetches
// the UPnP descriptions of the devices that offered one, and merges it all;
// the list adds what the listener heard. Nothing here sends a command to a
// device: the touches send no byte, the questions are plain searches, and a
// description is fetched only from an address that answered a unicast
// search itself, without the LOCATION's query.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "tarama/adlar.h"
#include "tarama/dinleyici.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morvanta::tarama {

inline constexpr double TARAMA_OMRU = 120.0;  // a scan result older than this is stale
inline constexpr std::size_t CIHAZ_SINIRI = 512;       // senders taken from one search
inline constexpr std::size_t TANIM_ONBELLEK_SINIRI = 256;
inline constexpr std::size_t DOGRULAMA_GRUBU = 128;     // unicast searches open at once

extern const std::vector<std::string> MDNS_HIZMETLERI;

// One device as the scan found it.
struct Cihaz {
    std::string ip;
    std::string mac;                     // lower case, colons; empty: not in the neighbour table
    std::string ad;
    std::string model;
    std::string uretici;
    std::vector<std::string> hizmetler;  // sorted service keys
    std::vector<std::string> st;         // SSDP search targets (at most 6) and the description's device type
    Json json() const;
};

// What mDNS answers said about one sender.
struct MdnsCevabi {
    std::string ad;
    std::string model;
    std::set<std::string> hizmetler;
};

struct TaramaAyari {
    std::vector<int> dokunma_portlari = {80, 8008, 443, 7000, 62078};
    double dokunma_zaman_asimi = 0.25;
    int dokunma_iscisi = 64;
    double ssdp_sure = 3.0;
    double ssdp_dogrulama_suresi = 1.0;  // wait for the unicast answers of one batch
    double mdns_sure = 3.0;
    Kanal ssdp{"239.255.255.250", 1900, true};
    Kanal mdns{"224.0.0.251", 5353};
    std::string komsu_tablosu = "/proc/net/arp";
    double tanim_suresi = 5.0;            // one description fetch, whole
    std::size_t tanim_siniri = 20000;     // bytes of a description read
    DinlemeAyari dinleme;
    // Replaces one whole scan, for tests of the list's life; empty: the real scan.
    std::function<std::vector<Cihaz>()> tarama;
};

// The neighbour table in the form of /proc/net/arp: complete, non-permanent
// entries of interface `arayuz` (any when empty), not ending in ".255".
std::map<std::string, std::string> komsu_tablosu_oku(std::string_view metin, std::string_view arayuz);
// The interface that holds IPv4 address `ip`, or empty text.
std::string ip_arayuzu(const std::string& ip);

class Tarayici {
public:
    using YerelIp = std::function<std::string()>;
    Tarayici(YerelIp yerel_ip, const Saat& saat, Gunluk gunluk, TaramaAyari ayar = {});
    ~Tarayici();
    Tarayici(const Tarayici&) = delete;
    Tarayici& operator=(const Tarayici&) = delete;

    Dinleyici& dinleyici() { return dinleyici_; }
    void basla_dinlemeye() { dinleyici_.basla(); }
    // Stops the listener and a running scan (which ends early), and joins.
    void durdur() EXCLUDES(kilit_);

    // The device list: {"cihazlar", "zaman", "suruyor", "bayat"}. Never waits.
    Json durum() const EXCLUDES(kilit_);
    // Starts a background scan when the result is missing or stale and
    // none runs; true when it did.
    bool tara_gerekirse() EXCLUDES(kilit_);
    // Starts a background scan ("ag-tarama") unless one runs.
    bool basla() EXCLUDES(kilit_);
    // One whole scan on the calling thread.
    std::vector<Cihaz> tara() EXCLUDES(onbellek_kilidi_);

    // The steps of a scan, each blocking for its collection time.
    void komsulari_uyandir(const std::string& yerel, int en_yuksek = 254);
    std::map<std::string, std::string> arp_tablosu(const std::string& yerel);
    std::map<std::string, SsdpYaniti> ssdp_tara(const std::string& yerel);
    // Asks each of `adaylar` again by a unicast search to its SSDP port,
    // each from a fresh socket on a random port that only that address is
    // told, and keeps what came back to it from that very address. Any
    // multicast answer can carry a forged source (whoever hears the
    // multicast search learns its port); only these answers name the
    // descriptions a scan fetches. Blocks up to ssdp_dogrulama_suresi per
    // DOGRULAMA_GRUBU addresses.
    std::map<std::string, SsdpYaniti> ssdp_dogrula(const std::vector<std::string>& adaylar);
    std::map<std::string, MdnsCevabi> mdns_sor(const std::string& yerel);
    // `ad`, `uretici`, `model`, `tur` of the description at `adres` of the
    // device at `ip`; empty when it may not be fetched or nothing was read.
    std::map<std::string, std::string> cihaz_tanimi(const std::string& adres, const std::string& ip, int deneme = 2);

private:
    void bitti_(std::vector<Cihaz> yeni) EXCLUDES(kilit_);
    bool basla_() REQUIRES(kilit_);

    YerelIp yerel_ip_;
    const Saat& saat_;
    Gunluk gunluk_;
    TaramaAyari ayar_;
    Dinleyici dinleyici_;
    std::atomic<bool> dur_{false};
    mutable Kilit kilit_;
    std::vector<Cihaz> sonuc_ GUARDED_BY(kilit_);
    double zaman_ GUARDED_BY(kilit_) = 0;          // wall clock of the last finish, 0: none
    double bitis_ GUARDED_BY(kilit_) = 0;          // monotonic clock of the same
    bool suruyor_ GUARDED_BY(kilit_) = false;
    std::thread is_ GUARDED_BY(kilit_);
    Kilit onbellek_kilidi_ ACQUIRED_AFTER(kilit_);
    std::map<std::string, std::map<std::string, std::string>> tanimlar_ GUARDED_BY(onbellek_kilidi_);
};

}  // namespace morvanta::tarama
