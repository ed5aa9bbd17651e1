#pragma once
// The signalling mailbox: one small box of messages per participant id,
// read by long polling. It introduces WebRTC peers (this PC's broadcaster
// and the watch pages, meeting browsers, guest presenters); the picture
// itself never passes through it. Memory only; any thread may call.
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "cekirdek/yoklayan.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::medya {

class Sinyal {
public:
    static constexpr double YOKLAMA_SURESI = 25.0;     // longest single poll
    static constexpr std::size_t EN_FAZLA_MESAJ = 50;  // kept per box, the newest
    static constexpr double KUTU_OMRU = 600.0;         // an untouched box is forgotten after this
    static constexpr std::size_t EN_COK_KUTU = 200;
    // A box touched within this long is in use: the bound never takes it
    // away from a caller that made only a fair share of the boxes.
    static constexpr double ETKIN_SURESI = 60.0;
    static constexpr std::size_t ADIL_PAY = 8;  // boxes one address may make and keep at the bound
    // Bytes of messages a box keeps (the oldest give way): a stranger with a
    // guest ticket must not make the mailbox hold 50 full-size bodies per box.
    static constexpr std::size_t KUTU_BAYT_SINIRI = 256u << 10;

    struct Yoklama {
        long long surum = 0;          // number of the box's last message
        std::vector<Json> mesajlar;   // envelopes numbered above the asked surum, oldest first
    };

    explicit Sinyal(const Saat& saat = sistem_saati());
    Sinyal(const Sinyal&) = delete;
    Sinyal& operator=(const Sinyal&) = delete;

    // What a caller over HTTP may do with a box.
    enum class Kullanim { tamam, yetkisiz, dolu };

    // Puts the envelope (kimden, tur, veri) into box `hedef`, creating it,
    // and returns the message's number. `yapan` is the address of a
    // stranger on whose behalf a new box is made (see yer_ac_); "" (this
    // program, a trusted caller) is never refused. 0 when refused.
    long long yolla(const std::string& hedef, Json mesaj, const std::string& yapan = {}) EXCLUDES(kilit_);
    // Blocks until box `kimlik` has messages numbered above `surum` or `sure`
    // (real time, at most YOKLAMA_SURESI) has passed. A `surum` above the
    // box's own number asks for all of it.
    Yoklama bekle(const std::string& kimlik, long long surum, double sure = YOKLAMA_SURESI) EXCLUDES(kilit_);
    // Empties the box of one who left. Its holder keeps it until it is
    // forgotten: what others still send there is no stranger's to take, and
    // the page that comes back with its ticket gets its id again.
    void temizle(const std::string& kimlik) EXCLUDES(kilit_);

    // Who may use a box over HTTP, for as long as the box lives. A caller
    // named "" is trusted (a session, a screen's or a machine's ticket) and
    // may use any box; any other name is one stranger's ticket (guest and
    // meeting tickets are handed to anybody), which may use only a box it
    // was first to use or was given. `yapan` as for yolla.
    Kullanim sahiplen(const std::string& kimlik, const std::string& sahip, const std::string& yapan = {})
        EXCLUDES(kilit_);
    // Gives box `kimlik` to `sahip`, whose ticket is being issued for it:
    // only a box nobody holds yet (none, or one never used over HTTP and
    // with nothing in it), or one held by `onceki`, the ticket the page had
    // before (a reload keeps its box). Anything else stays with its holder:
    // yetkisiz, and the newcomer must take another id.
    Kullanim sahip_ata(const std::string& kimlik, const std::string& sahip, const std::string& onceki,
                       const std::string& yapan) EXCLUDES(kilit_);
    // True when box `kimlik` is there and held by stranger `sahip`: the id is
    // that ticket's own. Makes no box.
    bool sahibi_mi(const std::string& kimlik, const std::string& sahip) EXCLUDES(kilit_);
    // The name of the holder of ticket `bilet`: a digest, so that the
    // mailbox keeps no credential.
    static std::string bilet_sahibi(std::string_view bilet);
    // Ends every waiting poll at once, and later polls do not wait: the
    // program is stopping.
    void kapat() EXCLUDES(kilit_);

    // For tests: how many polls wait right now; a wait until `n` do.
    bool yoklayan_bekle(std::size_t n, std::chrono::milliseconds sure) { return yoklayanlar_.bekle(n, sure); }
    std::size_t kutu_sayisi() EXCLUDES(kilit_) {
        KilitTut l(kilit_);
        return kutular_.size();
    }

private:
    struct Kutu {
        long long surum = 0;
        std::deque<std::pair<long long, Json>> mesajlar;
        std::deque<std::size_t> boylar;  // serialised size of each message, for the byte bound
        std::size_t bayt = 0;
        double zaman = 0;  // monotonic: last read or write
        std::optional<std::string> sahip;  // see sahiplen; absent until first used over HTTP
        std::string yapan;                 // the stranger's address that made it, "" for trusted
    };
    // The box, made for `yapan` when new; null when the bound refuses it.
    Kutu* kutu_(const std::string& kimlik, const std::string& yapan) REQUIRES(kilit_);
    // Forgets the boxes untouched for KUTU_OMRU.
    void unut_() REQUIRES(kilit_);
    // Room for one more box made for `yapan`. At the bound, an address that
    // itself made the most boxes is refused; otherwise the least recently
    // used box of that address goes when it made more than its fair share,
    // else the least recently used box nobody has touched for ETKIN_SURESI.
    // A trusted caller that finds neither takes the least recently used box.
    bool yer_ac_(const std::string& yapan) REQUIRES(kilit_);

    const Saat& saat_;
    // kilit_ guards the boxes and the stop flag; degisti_ wakes every poll.
    Kilit kilit_;
    std::condition_variable degisti_;
    std::map<std::string, Kutu> kutular_ GUARDED_BY(kilit_);
    bool kapali_ GUARDED_BY(kilit_) = false;
    YoklayanSayaci yoklayanlar_;
};

}  // namespace morvanta::medya
