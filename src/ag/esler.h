#pragma once
// The book of paired machines: one record per machine this one has paired
// with, keyed by the machine's device id, mirrored into the settings section
// "makineler" and saved after every change. It also learns each machine's
// hardware address (for Wake-on-LAN) while the machine is on. Any thread may
// call; copies are handed out.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morvanta {
class Ayarlar;

// One paired machine; the settings hold it with these members in this order.
struct Es {
    std::string id;
    std::string ad;
    std::string ip;
    int port = 8420;
    std::string gizli;  // the pair secret
    long long zaman = 0;  // latest pairing, whole wall-clock seconds
    std::optional<std::string> mac;  // AA:BB:CC:DD:EE:FF once learnt
    std::optional<double> mac_zaman;  // latest lookup, wall clock

    Json json() const;
    // The record stored under `id`; absent when it is no object or has no
    // pair secret (an empty secret would accept anybody's signature).
    static std::optional<Es> jsondan(const std::string& id, const Json& deger);
};

// The hardware address of an IP address as the system knows it, in the
// form AA:BB:CC:DD:EE:FF, or absent. May block for a moment; never throws.
using MacBulucu = std::function<std::optional<std::string>(const std::string& ip)>;

// The address of `ip` in a listing of the kernel's neighbour table in the
// form of /proc/net/arp; incomplete entries do not count.
std::optional<std::string> arp_tablosunda(std::string_view tablo, std::string_view ip);
// The default MacBulucu: /proc/net/arp; when the address is not there yet,
// one datagram to the discard port makes the kernel resolve it, and the
// table is read again for about a second.
std::optional<std::string> komsu_tablosundan_mac(const std::string& ip);

// Short-lived background threads that their owner waits for: a job that is
// still running when the owner stops is joined, never left behind.
class ArkaIsler {
public:
    ArkaIsler() = default;
    ~ArkaIsler() { durdur(); }
    ArkaIsler(const ArkaIsler&) = delete;
    ArkaIsler& operator=(const ArkaIsler&) = delete;

    // Starts `is` on a thread named `ad` (at most 15 characters); false
    // after durdur. Threads that have finished are joined on the way.
    bool baslat(const char* ad, std::function<void()> is) EXCLUDES(kilit_);
    // Waits for every job started so far; later jobs may still start.
    void bekle() EXCLUDES(kilit_);
    // Refuses new jobs and waits for the running ones.
    void durdur() EXCLUDES(kilit_);

private:
    struct Is {
        std::thread is;
        std::shared_ptr<std::atomic<bool>> bitti;
    };
    std::vector<Is> al_(bool hepsi) EXCLUDES(kilit_);

    // kilit_ guards the threads and the stop flag; joins happen outside it.
    Kilit kilit_;
    bool kapali_ GUARDED_BY(kilit_) = false;
    std::vector<Is> isler_ GUARDED_BY(kilit_);
};

class Esler {
public:
    static constexpr double MAC_TAZELEME = 600.0;  // seconds between two lookups of one machine
    static constexpr int VARSAYILAN_PORT = 8420;

    // Loads the records of the settings section "makineler"; records that
    // cannot be used are logged and left in the file untouched. `ayarlar`
    // must outlive the book.
    explicit Esler(Ayarlar& ayarlar, const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk(),
                   MacBulucu mac_bul = komsu_tablosundan_mac);
    // Waits for hardware-address lookups still running.
    ~Esler();
    Esler(const Esler&) = delete;
    Esler& operator=(const Esler&) = delete;

    // The operations that change the book write the settings section under
    // the book's lock (the settings' lock is taken inside the book's, never
    // the reverse) and save the file after letting the book's lock go.
    // A failed save throws what Ayarlar::kaydet throws; the change stays in
    // memory and in the settings and reaches the file with the next save.

    // Adds or replaces the record (zaman now, no hardware address).
    // `port` absent: VARSAYILAN_PORT. std::invalid_argument for an empty id
    // or secret or a port outside 1..65535.
    void ekle(const std::string& kimlik, const std::string& ad, const std::string& ip, std::optional<int> port,
              const std::string& gizli) EXCLUDES(kilit_);
    // True if a record was removed.
    bool sil(const std::string& kimlik) EXCLUDES(kilit_);
    // Discovery settled on this name and address: true if the record
    // changed (and was saved); false for an unknown id, no change, an empty
    // ip or a port outside 1..65535.
    bool gorundu(const std::string& kimlik, const std::string& ad, const std::string& ip, int port)
        EXCLUDES(kilit_);

    bool var_mi(const std::string& kimlik) const EXCLUDES(kilit_);
    std::optional<Es> al(const std::string& kimlik) const EXCLUDES(kilit_);
    // Every pair secret: signatures and tickets are accepted under any.
    std::vector<std::string> gizliler() const EXCLUDES(kilit_);
    // The record at exactly "ip:port" (the ip and port a record holds);
    // absent for anything else, a bare ip or another port included.
    std::optional<Es> adres_kayit(std::string_view adres) const EXCLUDES(kilit_);
    std::optional<std::string> adres_gizli(std::string_view adres) const EXCLUDES(kilit_);
    // id, ad, ip, port, zaman, mac ("" when not learnt) per record, never a
    // secret; ordered by name without regard to letter case.
    Json liste() const EXCLUDES(kilit_);
    // "ip:port" of every record.
    std::set<std::string> adresler() const EXCLUDES(kilit_);

    // The machine's hardware address. Looks it up (blocking, outside the
    // lock) at most every MAC_TAZELEME seconds per machine and stores a
    // changed one; between lookups answers the stored one. A failed lookup
    // waits as long as a successful one. `adres`: the ip, or ip:port.
    std::optional<std::string> mac_ogren(const std::string& kimlik, const std::string& adres) EXCLUDES(kilit_);
    // Returns at once; when a lookup is due, runs mac_ogren on a thread
    // "mac-ogren" that the book waits for when it is destroyed. Failures are
    // logged.
    void mac_ogren_arkada(const std::string& kimlik, const std::string& adres) EXCLUDES(kilit_);
    // Waits for the lookups started so far (tests).
    void arkadakileri_bekle() { arka_.bekle(); }

private:
    Es* bul_(const std::string& kimlik) REQUIRES(kilit_);
    const Es* bul_(const std::string& kimlik) const REQUIRES(kilit_);
    const Es* adreste_(std::string_view adres) const REQUIRES(kilit_);
    bool mac_vakti_(const Es& es, double simdi) const;

    Ayarlar& ayarlar_;
    const Saat& saat_;
    Gunluk gunluk_;
    MacBulucu mac_bul_;
    // kilit_ guards the records (in the order loaded or added). The
    // settings' own lock is taken inside it to mirror a change.
    mutable Kilit kilit_;
    std::vector<Es> kayitlar_ GUARDED_BY(kilit_);
    ArkaIsler arka_;  // last: its threads use everything above
};

}  // namespace morvanta
