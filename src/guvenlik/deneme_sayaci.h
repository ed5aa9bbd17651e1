#pragma once
// The failed sign-in counter: how often strangers may try a PIN or a room
// code, per client address and for the whole instance.
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::guvenlik {

// Per address: `sinir` failures inside `pencere` seconds block the address
// until the oldest of them has aged out.
//
// For the whole instance: a per-address limit alone lets ten addresses guess
// ten times as fast. Once GENEL_SINIR failures from any addresses fall inside
// GENEL_PENCERE, the instance is under pressure, and an attempt from an
// address that has not proved the PIN here passes only
//   - on the address's own allowance, HAK attempts per HAK_PENCERESI, which
//     no other address can use up (the owner on their own address still
//     gets a few tries), or
//   - through one gate shared by all such addresses, open again after a
//     delay that doubles with each use, up to GECIKME_TAVANI.
// An address that proved the PIN (sifirla) keeps only its own limit.
// Attempts refused here are not recorded anywhere, so a blocked burst costs
// nobody a try. Times are monotonic. Any thread may call.
class DenemeSayaci {
public:
    static constexpr int GENEL_SINIR = 20;
    static constexpr double GENEL_PENCERE = 3600;
    static constexpr int HAK = 3;
    static constexpr double HAK_PENCERESI = 86400;
    static constexpr double ILK_GECIKME = 1;
    static constexpr double GECIKME_TAVANI = 300;
    // Addresses whose allowance use is remembered, and addresses that proved
    // the PIN: a flood of addresses must not grow memory. A new address past
    // the first bound has no allowance (the gate still serves it); past the
    // second the oldest proof is forgotten.
    static constexpr std::size_t EN_COK_HAK_ADRESI = 4096;
    static constexpr std::size_t EN_COK_TANIDIK = 64;

    explicit DenemeSayaci(const Saat& saat = sistem_saati(), int sinir = 8, int pencere = 300);

    // Whether dene would take an attempt now.
    bool izin_var(const std::string& ip) EXCLUDES(kilit_);
    // Takes one attempt before the slow check: false when it is refused,
    // else the attempt already counts as failed, so that a burst of
    // simultaneous guesses cannot pass the limits. A success then calls
    // sifirla (the PIN) or geri_al (anything else).
    bool dene(const std::string& ip) EXCLUDES(kilit_);
    // Records a failure without asking.
    void basarisiz(const std::string& ip) EXCLUDES(kilit_);
    // The address proved the PIN: its failures are forgotten, its last
    // attempt leaves the instance's count, and from now on pressure from
    // other addresses does not hold it back.
    void sifirla(const std::string& ip) EXCLUDES(kilit_);
    // The address's last attempt succeeded with something weaker than the
    // PIN (the room code): that attempt is taken back, its earlier failures
    // stay, so that a room code does not buy more PIN guesses.
    void geri_al(const std::string& ip) EXCLUDES(kilit_);
    // Whole seconds until the address may try again; 0 when it may now.
    int bekleme(const std::string& ip) EXCLUDES(kilit_);

private:
    enum class Yol { adres_engeli, serbest, tanidik, hak, kapi, genel_engel };
    // Which way an attempt from `ip` would pass now, after clean-up.
    Yol yol_(const std::string& ip, double simdi) REQUIRES(kilit_);
    void temizle_(const std::string& ip, double simdi) REQUIRES(kilit_);
    std::size_t adet_(const std::string& ip) REQUIRES(kilit_);  // after temizle_
    void kaydet_(const std::string& ip, double simdi) REQUIRES(kilit_);
    void son_denemeyi_sil_(const std::string& ip) REQUIRES(kilit_);

    const Saat& saat_;
    const int sinir_;
    const int pencere_;
    // kilit_ guards everything below.
    Kilit kilit_;
    // Per address: the times of its failures inside the window.
    std::map<std::string, std::vector<double>> hatalar_ GUARDED_BY(kilit_);
    // The instance's failures inside GENEL_PENCERE, oldest first, with the
    // address each came from.
    std::deque<std::pair<double, std::string>> genel_ GUARDED_BY(kilit_);
    // Per address: when it used its allowance, inside HAK_PENCERESI.
    std::map<std::string, std::vector<double>> haklar_ GUARDED_BY(kilit_);
    // Addresses that proved the PIN, with the time they last did.
    std::map<std::string, double> tanidiklar_ GUARDED_BY(kilit_);
    // The gate under pressure: when it opens next, and the delay its next
    // use sets.
    double kapi_ GUARDED_BY(kilit_) = 0;
    double gecikme_ GUARDED_BY(kilit_) = ILK_GECIKME;
};

}  // namespace morvanta::guvenlik
