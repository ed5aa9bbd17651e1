#pragma once
// Who is in which meeting room, with each participant's microphone, camera,
// hand, sharing and recording flags. Picture and sound never pass through
// here: the browsers connect to each other directly and find each other
// through the signalling mailbox under the ids handed out here. Membership
// lives on heartbeats; memory only. Any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "cekirdek/yoklayan.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::isbirligi {

// Any JSON value as text: a string as it is, null (what stands for absent)
// as empty text,
// anything else in its JSON form.
std::string metin_olarak(const Json& deger);
// Trimmed, control characters left out, repaired UTF-8, at most `en_fazla`
// characters; `yoksa` when nothing is left.
std::string metin_temizle(std::string_view ad, std::size_t en_fazla, std::string_view yoksa);

class Toplantilar {
public:
    static constexpr std::size_t EN_COK_KATILIMCI = 8;
    static constexpr double NABIZ_OMRU = 12.0;
    static constexpr double YASAK_SURESI = 60.0;
    static constexpr const char* VARSAYILAN_ODA = "genel";
    static constexpr double YOKLAMA_SURESI = 20.0;
    // Rooms open at once: every stranger may join, so the map has a bound.
    static constexpr std::size_t EN_COK_ODA = 256;

    struct Katilimci {
        std::string id, ad, ip;
        double girdi = 0;
        bool mikrofon = true, kamera = true, el = false, paylasim = false, sessiz_istendi = false,
             kaydediyor = false;
        double gorulme = 0;
        Json tam() const;    // every field, with ip and gorulme
        Json genel() const;  // what the others see
    };
    struct Oda {
        std::string ad;
        std::vector<Katilimci> kisiler;  // in order of arrival
    };
    struct Yoklama {
        long long surum = 0;
        std::vector<Json> katilimcilar;
    };

    explicit Toplantilar(const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());
    Toplantilar(const Toplantilar&) = delete;
    Toplantilar& operator=(const Toplantilar&) = delete;

    // "genel" unless the trimmed value is 1 to 32 of letters, digits, "_", "-".
    static std::string oda_temizle(const Json& ad);

    // The participant's whole record, or absent and the refusal.
    std::pair<std::optional<Katilimci>, std::string> katil(const Json& oda, const Json& ad, const Json& id,
                                                           const std::string& ip) EXCLUDES(kilit_);
    // False when the participant is not in the room.
    bool nabiz(const Json& oda, const Json& id, const Json& durum) EXCLUDES(kilit_);
    std::string sahip(const Json& oda) EXCLUDES(kilit_);
    std::pair<bool, std::string> yonet(const Json& oda, const Json& isteyen, const Json& islem,
                                       const Json& hedef) EXCLUDES(kilit_);
    bool ayril(const Json& oda, const Json& id) EXCLUDES(kilit_);
    std::vector<Json> liste(const Json& oda) EXCLUDES(kilit_);
    // Blocks (real time, at most YOKLAMA_SURESI) until the counter differs
    // from `surum`; always answers the room's list.
    Yoklama bekle(const Json& oda, long long surum = 0, double sure = YOKLAMA_SURESI) EXCLUDES(kilit_);
    std::vector<Json> odalar() EXCLUDES(kilit_);
    // Ends every waiting poll at once, and later polls do not wait.
    void kapat() EXCLUDES(kilit_);

    bool yoklayan_bekle(std::size_t n, std::chrono::milliseconds sure) { return yoklayanlar_.bekle(n, sure); }

private:
    void temizle_() REQUIRES(kilit_);
    void degisti_bildir_() REQUIRES(kilit_);
    Oda* oda_bul_(const std::string& ad) REQUIRES(kilit_);
    std::vector<Json> genel_liste_(const std::string& oda) REQUIRES(kilit_);
    std::string sahip_(const std::string& oda) REQUIRES(kilit_);

    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards rooms, bans, the counter and the stop flag; degisti_
    // wakes the long polls.
    Kilit kilit_;
    std::condition_variable degisti_;
    std::vector<Oda> odalar_ GUARDED_BY(kilit_);
    // room, participant id, end of the ban (wall-clock seconds)
    std::vector<std::tuple<std::string, std::string, double>> yasaklar_ GUARDED_BY(kilit_);
    long long surum_ GUARDED_BY(kilit_) = 0;
    bool kapali_ GUARDED_BY(kilit_) = false;
    YoklayanSayaci yoklayanlar_;
};

}  // namespace morvanta::isbirligi
