#pragma once
// Discovery: every instance announces itself on UDP every 2 seconds and
// listens for the others, so machines of one network see each other without
// any set-up. It also keeps the manual peer addresses, for networks where
// broadcasts do not pass. An announcement proves nothing: a machine counts
// as sharing the network key, and a paired machine's record follows it to a
// new address, only after a round trip of Kanitlar (ag/kanit.h). Any thread
// may call; two threads of its own run between basla() and durdur().
#include "ayarlar/kendi.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morvanta {
class Kanitlar;

// What discovery asks of the pairing book; empty members mean no book.
struct KesifDefteri {
    std::function<bool(const std::string& id)> var_mi;
    // The machine was seen at this name, address and port.
    std::function<void(const std::string& id, const std::string& ad, const std::string& ip, int port)> gorundu;
    // Learn its hardware address in the background, when one is due.
    std::function<void(const std::string& id, const std::string& ip)> mac_ogren_arkada;
    // Proofs of the network key and of pair secrets (it outlives discovery).
    // None: no machine counts as sharing the network key, and discovery
    // never moves a record of the book.
    Kanitlar* kanitlar = nullptr;
};

// Where discovery listens and announces (tests choose their own).
struct KesifAyari {
    int port = 8421;
    // Where announcements go; empty: every broadcast address of this machine.
    std::function<std::set<std::string>()> yayin_adresleri;
    double aralik = 2.0;  // seconds between announcements
};

class Kesif {
public:
    using Ayar = KesifAyari;
    static constexpr int KESIF_PORT = 8421;
    static constexpr double DUYURU_ARALIK = 2.0;  // seconds between announcements
    static constexpr double CEVAP_ARALIGI = 0.5;  // an early announcement for a newcomer waits at least this
    static constexpr double ESKIME = 8.0;         // silent longer: gone from the live list
    static constexpr double SADIK_SURE = 12.0;    // a known address is kept while it announces within this
    static constexpr std::size_t EN_BUYUK_PAKET = 2048;

    // One machine heard.
    struct Canli {
        std::string id, ad, ip;
        int port = 8420;
        std::string ekran;
        std::optional<std::string> ag;  // the key fingerprint it announced
        bool eslesti = false;
        double adres_zaman = 0;  // last announcement taken from ip:port
        double gorulme = 0;      // last announcement of any address
        std::string adres() const { return ip + ":" + std::to_string(port); }
        Json json() const;
    };

    Kesif(Kendi& kendi, std::string_view ag_anahtari, KesifDefteri defter, const Saat& saat = sistem_saati(),
          Gunluk gunluk = varsayilan_gunluk(), Ayar ayar = {});
    ~Kesif();
    Kesif(const Kesif&) = delete;
    Kesif& operator=(const Kesif&) = delete;

    // Binds the UDP port and starts listening and announcing. When the port
    // cannot be had, says so in the log and stays off; manual peers still work.
    void basla() EXCLUDES(kilit_);
    // Both loops end within about a second; joins them.
    void durdur() EXCLUDES(kilit_);
    bool acik() const { return acik_; }

    // This machine's announcement.
    Json duyuru() const;
    // One announcement from `ip`; true when the machine was heard for the first time.
    bool duyuru_isle(const Json& duyuru, const std::string& ip) EXCLUDES(kilit_);
    // One received datagram from `ip`: bounded, UTF-8, one JSON object, then
    // duyuru_isle. Never throws; false for anything else.
    bool paket_isle(std::string_view bayt, const std::string& ip) EXCLUDES(kilit_);
    // Paired: a record in the book, or the same network key announced from
    // `adres` by a machine that proved the key from there (a fingerprint
    // alone proves nothing).
    bool eslesti_mi(const std::string& id, const std::optional<std::string>& ag, const std::string& adres) const;

    // ip:port of every live machine that proved this network key, and of
    // every manual address (a proof is asked of those in the background).
    // Paired machines of the book are queried at the book's address.
    std::set<std::string> adresler() EXCLUDES(kilit_);
    // The machine at `adres` (ip:port) proved this network key a moment ago.
    bool ayni_anahtarli(const std::string& adres) EXCLUDES(kilit_);
    // The device id that proved this network key at `adres` (ip:port), while
    // the proof holds; an announcement alone names nobody.
    std::optional<std::string> kimlik(const std::string& adres) EXCLUDES(kilit_);
    // Live unpaired machines that are not manual addresses.
    std::vector<Canli> eslesmemisler() EXCLUDES(kilit_);
    // The address in host:port form once added, absent when it is not an address.
    std::optional<std::string> elle_ekle(std::string_view metin, int varsayilan_port) EXCLUDES(kilit_);
    bool elle_sil(const std::string& adres) EXCLUDES(kilit_);
    std::vector<std::string> elle() const EXCLUDES(kilit_);

private:
    std::vector<Canli> canlilar_() EXCLUDES(kilit_);
    void dinle_();
    void duyur_() EXCLUDES(kilit_);

    Kendi& kendi_;
    const std::string parmak_;
    const KesifDefteri defter_;
    const Saat& saat_;
    const Gunluk gunluk_;
    const Ayar ayar_;
    int soket_ = -1;
    std::atomic<bool> acik_{false};
    std::atomic<bool> duruyor_{false};
    std::thread dinleyici_, duyurucu_;

    // kilit_ guards the live machines, the manual addresses and the stop
    // wait of the announcing loop; the book and the log are called outside it.
    mutable Kilit kilit_;
    std::condition_variable dur_;
    std::map<std::string, Canli> esler_ GUARDED_BY(kilit_);
    std::vector<std::string> elle_ GUARDED_BY(kilit_);
    bool erken_ GUARDED_BY(kilit_) = false;  // a newcomer was heard: announce without waiting the interval
};

}  // namespace morvanta
