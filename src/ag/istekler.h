#pragma once
// The approval table: everything that waits for a yes or no from the person
// at this computer (device sign-ins, machine pairing, mirroring, control).
// Memory only; one lock, copies handed out; any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "cekirdek/yoklayan.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvanta {

class Istekler {
public:
    // Kinds.
    static constexpr const char* CIHAZ = "cihaz";
    static constexpr const char* MAKINE = "makine";
    static constexpr const char* YAYIN = "yayin";
    static constexpr const char* KONTROL = "kontrol";

    // States. DUSTU is never stored: it is what a poll reports for a request
    // that is not (or no longer) in the table.
    static constexpr const char* BEKLIYOR = "bekliyor";
    static constexpr const char* ONAYLANDI = "onaylandi";
    static constexpr const char* REDDEDILDI = "reddedildi";
    static constexpr const char* DUSTU = "dustu";

    static constexpr double BEKLEME_SURESI = 180.0;  // life of any request
    static constexpr double YOKLAMA_SURESI = 25.0;   // longest single poll
    // Shares: every kind has its own, so that strangers asking for devices
    // and pairings leave room for mirroring and control, and the reverse;
    // within a kind one address holds at most IP_BASINA. The whole table
    // stays within EN_FAZLA (all kinds and states together).
    static constexpr std::size_t EN_FAZLA = 32;
    static constexpr std::size_t TUR_BASINA = 8;   // one kind, all states
    static constexpr std::size_t IP_BASINA = 2;    // one kind from one address
    static constexpr std::size_t AD_UZUNLUGU = 40;   // characters

    static constexpr const char* HATA_DOLU = "Çok fazla bekleyen istek var, biraz sonra deneyin";
    static constexpr const char* HATA_IP = "Bu cihazın bekleyen isteği zaten var";

    struct Istek {
        std::string id;   // secret: whoever holds an approved device id signs in
        std::string ad;
        std::string ip;
        std::string kod;  // shown on both sides, never typed
        std::string tur = CIHAZ;
        Json veri = Json::object();
        double zaman = 0;  // creation, wall clock
        std::string durum = BEKLIYOR;
        std::optional<std::string> sifreli;  // approved machine requests only

        Json json() const;  // fields in order; sifreli only when present
    };

    // What the pending list shows: never veri or sifreli.
    struct Bekleyen {
        std::string id, ad, ip, kod, tur, hedef, kaynak_ad;
        long long bekleme = 0;  // whole seconds since creation

        Json json() const;
    };

    struct EkleSonuc {
        std::optional<Istek> istek;
        std::string hata;  // the refusal when istek is absent
    };

    // Runs under the table's lock, before an approval takes effect. Machine
    // pairing stores the pair there and sets sifreli; it may take the pairing
    // book's lock inside (never the reverse).
    using Kanca = std::function<void(Istek&)>;

    explicit Istekler(const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());

    Istekler(const Istekler&) = delete;
    Istekler& operator=(const Istekler&) = delete;

    // `kod` absent: draw four digits. `veri` null: empty map. An address at
    // its share of the kind is refused (HATA_IP). When the kind's share (or
    // the table) is full, the request takes the place of the oldest
    // undecided request of that kind from the address that holds the most of
    // it, as long as that address holds more than the asker: a burst from
    // many addresses leaves room for the next one instead of refusing
    // everybody for BEKLEME_SURESI. Approved requests are never displaced
    // (their askers have yet to read the answer); with nothing to displace
    // the request is refused (HATA_DOLU).
    EkleSonuc ekle(const std::string& ad, const std::string& ip, const std::string& tur = CIHAZ,
                   std::optional<std::string> kod = std::nullopt, Json veri = Json::object())
        EXCLUDES(kilit_);

    // The asker's long poll: {"durum"} for an unknown id or another kind,
    // else {"durum", "kod"} plus "sifreli" when set. A decision is answered
    // once and the request deleted. Waits are real time, capped at
    // YOKLAMA_SURESI; the injected clock only ages the requests.
    Json durum(const std::string& id, double bekleme = YOKLAMA_SURESI, const std::string& tur = CIHAZ)
        EXCLUDES(kilit_);

    // Deletes every request (any state) the predicate holds for.
    std::size_t ayikla(const std::function<bool(const Istek&)>& kosul) EXCLUDES(kilit_);

    // Waiting requests, oldest first.
    std::vector<Bekleyen> bekleyenler() EXCLUDES(kilit_);

    // Absent when the request is missing or already decided.
    std::optional<Istek> karar(const std::string& id, bool onay, const Kanca& kanca = {}) EXCLUDES(kilit_);

    // The tray's poll: the first waiting request, or absent when none came
    // within `bekleme` seconds.
    std::optional<Istek> yeni_bekle(double bekleme = YOKLAMA_SURESI) EXCLUDES(kilit_);

    // Ends every waiting poll at once, and later polls do not wait: the
    // program is stopping.
    void kapat() EXCLUDES(kilit_);

    // For tests: how many callers are blocked in a poll (durum or
    // yeni_bekle) right now, and a wait (real time, at most `sure`) until at
    // least `n` are; false when they were not in time.
    std::size_t yoklayan_sayisi() const { return yoklayanlar_.sayi(); }
    bool yoklayan_bekle(std::size_t n, std::chrono::milliseconds sure) { return yoklayanlar_.bekle(n, sure); }

private:
    struct Kayit {
        Istek istek;
        double olusma;  // monotonic; expiry and age are measured on it
    };

    // Returns the log lines to write after releasing the lock.
    std::vector<std::string> temizle_() REQUIRES(kilit_);
    std::vector<Kayit>::iterator bul_(const std::string& id) REQUIRES(kilit_);
    // Requests of `tur` (from `ip` when given), in any state.
    std::size_t sayi_(const std::string& tur, const std::string* ip) const REQUIRES(kilit_);
    // The request a new one of `tur` from `ip` may displace; end() when none.
    std::vector<Kayit>::iterator yer_ac_(const std::string& tur, const std::string& ip) REQUIRES(kilit_);
    // Waits on degisti_ until `son`, at least 0.1 s at a time, counted as a waiter.
    void bekle_(KosulluKilit& kilit, std::chrono::steady_clock::time_point son) REQUIRES(kilit_);
    void yaz_(const std::vector<std::string>& satirlar) const EXCLUDES(kilit_);

    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards every field below but the waiter count, which has its own
    // lock; degisti_ wakes the polls.
    mutable Kilit kilit_;
    std::condition_variable degisti_;
    bool kapali_ GUARDED_BY(kilit_) = false;
    std::vector<Kayit> kayitlar_ GUARDED_BY(kilit_);  // insertion order; at most EN_FAZLA
    YoklayanSayaci yoklayanlar_;  // callers blocked in a poll
};

}  // namespace morvanta
