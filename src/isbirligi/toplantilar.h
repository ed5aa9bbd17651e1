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
        // The name of the ticket issued with this record (a digest, never
        // the ticket): only its holder acts as this participant. Never
        // given out.
        std::string sahip;
        Json tam() const;    // every field, with ip and gorulme
        Json genel() const;  // what the others see
    };
    // What became of an action for a participant: done, nobody of that id
    // in the room, or the participant is another ticket's.
    enum class Erisim { tamam, yok, yetkisiz };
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

    // Callers name who acts (`yapan`): GUVENILIR for a caller that may act
    // for anybody (a real session), else the name of the caller's meeting
    // ticket, which acts only for the participant it was issued with.
    static constexpr const char* GUVENILIR = "";

    // The participant's whole record, or absent and the refusal. `sahip`
    // names the ticket issued with this join; `onceki` the ticket the page
    // presents from before ("" none). An id already in the room stays with
    // its participant unless `onceki` is that participant's ticket (a page
    // that reloads); anybody else gets a fresh id. A removal's ban refuses
    // the removed id, its ticket and, unless the page is in the room, its
    // address.
    std::pair<std::optional<Katilimci>, std::string> katil(const Json& oda, const Json& ad, const Json& id,
                                                           const std::string& ip, const std::string& sahip = {},
                                                           const std::string& onceki = {}) EXCLUDES(kilit_);
    Erisim nabiz(const Json& oda, const Json& id, const Json& durum, const std::string& yapan)
        EXCLUDES(kilit_);
    std::string sahip(const Json& oda) EXCLUDES(kilit_);
    // Absent when the requester is not `yapan`'s participant in the room.
    std::optional<std::pair<bool, std::string>> yonet(const Json& oda, const Json& isteyen, const Json& islem,
                                                      const Json& hedef, const std::string& yapan)
        EXCLUDES(kilit_);
    Erisim ayril(const Json& oda, const Json& id, const std::string& yapan) EXCLUDES(kilit_);
    // The participant of the room whose ticket is named `sahip`, if any.
    std::optional<Katilimci> bilet_katilimcisi(const Json& oda, const std::string& sahip) EXCLUDES(kilit_);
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
    // The participant `id` of the room; null when absent.
    Katilimci* kisi_(Oda* o, const std::string& id) REQUIRES(kilit_);

    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards rooms, bans, the counter and the stop flag; degisti_
    // wakes the long polls.
    Kilit kilit_;
    std::condition_variable degisti_;
    std::vector<Oda> odalar_ GUARDED_BY(kilit_);
    // A removal keeps its participant out of the room until `son`
    // (wall-clock seconds): its id, its ticket and its address.
    struct Yasak {
        std::string oda, id, sahip, ip;
        double son = 0;
    };
    std::vector<Yasak> yasaklar_ GUARDED_BY(kilit_);
    long long surum_ GUARDED_BY(kilit_) = 0;
    bool kapali_ GUARDED_BY(kilit_) = false;
    YoklayanSayaci yoklayanlar_;
};

}  // namespace morvanta::isbirligi
