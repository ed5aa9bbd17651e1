#pragma once
// The screens attached to this machine: what each should show, the mirroring
// request waiting for its approval, and a counter its long poll watches.
// Memory only; everything handed out is a copy. Every operation may be
// called from any thread.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "cekirdek/yoklayan.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvanta {

inline constexpr double ESKIME = 45.0;          // seconds unseen before a screen is dropped
inline constexpr double YOKLAMA_SURESI = 25.0;  // longest wait of one poll
inline constexpr double ISTEK_OMRU = 90.0;      // a pending request older than this is withdrawn
inline constexpr std::size_t EN_COK_EKRAN = 200;
inline constexpr int GECIKME_SINIRI = 60000;  // ms; a screen reporting more measures nonsense
inline constexpr std::size_t AD_SINIRI = 40;        // characters of a screen name

struct Ekran {
    std::string id;
    std::string ad;
    std::string ip;
    long long surum = 1;
    std::optional<std::string> kaynak;
    std::string kaynak_ad;
    std::string kaynak_tur = "mjpeg";
    std::string url_temel;
    std::string dis_ad;
    std::optional<Json> istek;  // the pending mirroring request
    // The holder of the "kayit" ticket of its last registration (a digest,
    // see kayit_bileti_sahibi); empty when it registered with a session.
    std::string bilet_sahibi;
    std::optional<int> gecikme;  // screen-to-picture delay the screen measured, ms
    double gorulme = 0;
    // Who may act for the screen over HTTP: "" for a trusted caller (a
    // session, a screen's ticket), else the room-code viewer that registered
    // it. Not shown.
    std::string sahip;

    // The record as the endpoints show it, members in this order.
    Json json() const;
};

class Kayit {
public:
    explicit Kayit(const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());

    Kayit(const Kayit&) = delete;
    Kayit& operator=(const Kayit&) = delete;

    // Registers a screen or refreshes a known one. Null when the registry is
    // full or the id is not a client id (the endpoint checks that first).
    // A known screen takes the name only with `ad_zorla`. Names are cut to
    // AD_SINIRI characters (here and in adlandir). The address and the
    // ticket holder are those of this registration. `sahip` as in Ekran: a
    // new screen is its; a known one of another viewer is refused (null too:
    // sahibi_mi tells the two apart); a trusted caller takes any screen.
    std::optional<Ekran> kaydet(const std::string& id, const std::string& ad, const std::string& ip,
                                const std::optional<Json>& varsayilan = std::nullopt, bool ad_zorla = false,
                                const std::string& bilet_sahibi = {}, const std::string& sahip = {}) EXCLUDES(kilit_);
    // Whether `sahip` may act for the screen: a trusted caller always, a
    // viewer for its own screens and for ids nobody registered.
    bool sahibi_mi(const std::string& id, const std::string& sahip) const EXCLUDES(kilit_);
    // The screen applies another machine's assignment: a non-empty note drops
    // ours. Wakes nobody; returns a copy of the screen, if registered.
    std::optional<Ekran> dis_yayin(const std::string& id, const std::string& not_) EXCLUDES(kilit_);
    bool adlandir(const std::string& id, const std::string& ad) EXCLUDES(kilit_);
    // What the screen last measured of its delay; nothing when it does not
    // measure. Wakes nobody: the device list reads it when it is built.
    void gecikme_koy(const std::string& id, std::optional<int> ms) EXCLUDES(kilit_);

    // Stores a copy of the packet, with a new `id` and `zaman`, as the one
    // pending request; returns a copy of it.
    std::optional<Json> istek_koy(const std::string& id, const Json& paket) EXCLUDES(kilit_);
    // Removes the pending request, only if `istek_id` (when given) matches.
    std::optional<Json> istek_sil(const std::string& id,
                                  const std::optional<std::string>& istek_id = std::nullopt)
        EXCLUDES(kilit_);

    // Reads `kaynak`, `kaynak_ad`, `url_temel` and `kaynak_tur`; a null
    // `kaynak` is a stop.
    bool ata(const std::string& id, const Json& atama) EXCLUDES(kilit_);
    // Kept for the first registration of the id.
    void on_ata(const std::string& id, const Json& atama) EXCLUDES(kilit_);
    int kaynak_adresi_degisti(const std::string& kaynak_id, const std::string& yeni_adres)
        EXCLUDES(kilit_);

    // Waits up to `sure` seconds (at most YOKLAMA_SURESI) for the screen's
    // counter to differ from `son_surum`. Holds no lock while waiting.
    std::optional<Ekran> bekle(const std::string& id, long long son_surum,
                               double sure = YOKLAMA_SURESI) EXCLUDES(kilit_);
    std::optional<Ekran> al(const std::string& id) const EXCLUDES(kilit_);
    // Drops stale screens, withdraws old requests, returns the rest in
    // registration order.
    std::vector<Ekran> canli() EXCLUDES(kilit_);
    // Ends every waiting poll at once and makes later polls answer at once:
    // the program is stopping.
    void kapat() EXCLUDES(kilit_);

    // For tests: how many callers are blocked in bekle() right now, and a
    // wait (real time, at most `sure`) until at least `n` are; false when
    // they were not in time.
    std::size_t yoklayan_sayisi() const { return yoklayanlar_.sayi(); }
    bool yoklayan_bekle(std::size_t n, std::chrono::milliseconds sure) { return yoklayanlar_.bekle(n, sure); }

private:
    Ekran* bul(const std::string& id) REQUIRES(kilit_);
    void eskiyenleri_at(double simdi, std::vector<std::string>& satirlar) REQUIRES(kilit_);
    void yaz(const std::vector<std::string>& satirlar) const EXCLUDES(kilit_);

    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards every field below but the waiter count, which has its own
    // lock; degisti_ wakes the polls.
    mutable Kilit kilit_;
    std::condition_variable degisti_;
    bool kapali_ GUARDED_BY(kilit_) = false;
    std::vector<Ekran> ekranlar_ GUARDED_BY(kilit_);            // registration order
    std::map<std::string, Json> bekleyen_ GUARDED_BY(kilit_);  // stashed until the first registration
    YoklayanSayaci yoklayanlar_;  // callers blocked in a poll
};

}  // namespace morvanta
