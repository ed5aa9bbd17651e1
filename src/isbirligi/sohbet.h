#pragma once
// Chat messages per room, in memory, read by long polling: the text chat of
// a meeting, a note between a café's attendant and a customer, the notice
// of a file handed out. Nothing survives a restart. Rooms are bounded by
// messages and by bytes, all rooms together by bytes, and a poll answers
// one bounded page at a time. Any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "cekirdek/yoklayan.h"
#include "isbirligi/toplantilar.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace morvanta::isbirligi {

class Sohbet {
public:
    static constexpr std::size_t EN_COK_MESAJ = 500;
    static constexpr std::size_t MESAJ_UZUNLUK = 2000;
    // Rooms kept (the least recently written give way). Meeting tickets,
    // which anybody gets, write only in their own meeting's room, and
    // meetings are bounded: room for all of them and for 64 rooms besides,
    // so strangers' meetings never push the staff's and stations' rooms out.
    static constexpr std::size_t EN_COK_ODA = Toplantilar::EN_COK_ODA + 64;
    static constexpr double ODA_YAS_SINIRI = 86400.0;
    static constexpr const char* GENEL = "genel";
    static constexpr double SOHBET_YOKLAMA = 25.0;
    // Bytes of messages (counted in the form an answer sends them) kept per
    // room and in all rooms together; the oldest give way. A lively class
    // writes a few hundred short lines, some tens of KiB; a room holds 500
    // messages of full length in plain text.
    static constexpr std::size_t ODA_BAYT_SINIRI = 2u << 20;
    static constexpr std::size_t TOPLAM_BAYT_SINIRI = 16u << 20;
    // One answer of a poll: at most this many messages and (past the first
    // message) this many bytes.
    static constexpr std::size_t SAYFA_MESAJ = 100;
    static constexpr std::size_t SAYFA_BAYT = 64u << 10;

    struct Yoklama {
        long long surum = 0;
        std::vector<Json> mesajlar;
        // More messages follow `surum` than one page held: asking again
        // with this `surum` gets them at once.
        bool daha = false;
    };

    explicit Sohbet(const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());
    Sohbet(const Sohbet&) = delete;
    Sohbet& operator=(const Sohbet&) = delete;

    // "genel" unless the name (untrimmed) is 1 to 64 of letters, digits, "_", ".", ":", "-".
    static std::string oda_temizle(const Json& ad);

    // Stores the message and returns a copy (with its id, time and counter).
    // `ek`: the attachment of a file message, left out when null or empty.
    Json ekle(const Json& kim, const Json& metin, const Json& oda = GENEL, const std::string& tur = "metin",
              const Json& ek = nullptr, const Json& kimlik = nullptr) EXCLUDES(kilit_);
    // The room's last `adet` messages, oldest first.
    std::vector<Json> liste(const std::string& oda = GENEL, std::size_t adet = 100) EXCLUDES(kilit_);
    // Blocks (real time, at most SOHBET_YOKLAMA) until the room, looked up
    // by the name as given, has messages above `surum`. One page of them:
    // for a first poll (`surum` 0) the newest, with the current counter;
    // otherwise the oldest after `surum`, and when they do not all fit, the
    // counter of the last one given and `daha`.
    Yoklama bekle(const std::string& oda = GENEL, long long surum = 0, double sure = SOHBET_YOKLAMA) EXCLUDES(kilit_);
    // Empties one room, or every room when `oda` is empty.
    void temizle(const std::string& oda = {}) EXCLUDES(kilit_);
    // Ends every waiting poll at once, and later polls do not wait.
    void kapat() EXCLUDES(kilit_);

    std::size_t oda_sayisi() EXCLUDES(kilit_) {
        KilitTut l(kilit_);
        return odalar_.size();
    }
    // Bytes of all messages kept, as counted against the limits.
    std::size_t bayt() EXCLUDES(kilit_) {
        KilitTut l(kilit_);
        return toplam_bayt_;
    }
    bool yoklayan_bekle(std::size_t n, std::chrono::milliseconds sure) { return yoklayanlar_.bekle(n, sure); }

private:
    struct Mesaj {
        long long surum;
        double z;
        std::size_t boy;  // bytes of its answer form
        Json kayit;
    };
    struct Oda {
        std::string ad;
        std::deque<Mesaj> mesajlar;
        std::size_t bayt = 0;
    };
    Oda* oda_bul_(const std::string& ad) REQUIRES(kilit_);
    void en_eskiyi_at_(Oda& o) REQUIRES(kilit_);
    // Drops the rooms that match, with their bytes.
    void odalari_at_(const std::function<bool(const Oda&)>& at) REQUIRES(kilit_);
    // Returns the log line to write once the lock is let go, if any.
    std::string buda_(const std::string& esirgenen) REQUIRES(kilit_);
    void sayfa_(const Oda& o, long long surum, Yoklama& y) REQUIRES(kilit_);

    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards the rooms, the counter, the bytes kept and the stop flag;
    // degisti_ wakes the long polls.
    Kilit kilit_;
    std::condition_variable degisti_;
    std::vector<Oda> odalar_ GUARDED_BY(kilit_);  // in order of their first message
    long long surum_ GUARDED_BY(kilit_) = 0;
    std::size_t toplam_bayt_ GUARDED_BY(kilit_) = 0;
    bool kapali_ GUARDED_BY(kilit_) = false;
    YoklayanSayaci yoklayanlar_;
};

}  // namespace morvanta::isbirligi
