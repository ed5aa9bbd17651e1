#pragma once
// Proofs of a shared secret: an announcement, a fingerprint or an address
// proves nothing, so before this machine signs with its network key for an
// address, or moves a paired machine's record to a new address, it sends a
// fresh random nonce there (POST /api/kanit) and the machine answers with a
// MAC of it under the secret (and its name). The MAC binds a context that
// no other signature of the program uses, the kind of secret, the nonce,
// the answerer's id, the asker's id and the address the answerer was
// reached at (its own end of the connection), so the answering route signs
// nothing that counts anywhere else, and a stranger who hands a challenge
// on to the real machine gets an answer for the real machine's address,
// never for its own.
//
// Kanitlar remembers what passed for GECERLILIK seconds (then it is asked
// again) and what failed for BEKLEME seconds; round trips run in the
// background, at most EN_COK_SORU at once. Any thread may call.
#include "ag/esler.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace morvanta {

namespace kanit {
inline constexpr const char* BAGLAM = "morvanta-kanit-1";
inline constexpr const char* AG = "ag";  // the network key
inline constexpr const char* ES = "es";  // the pair secret between the two
inline constexpr std::size_t NONCE_UZUNLUGU = 32;  // lower-case hex characters (16 random bytes)
// Lower-case hex HMAC-SHA256(anahtar, BAGLAM \n tur \n nonce \n cevaplayan \n soran \n adres).
std::string mac(std::string_view anahtar, std::string_view tur, std::string_view nonce, std::string_view cevaplayan,
                std::string_view soran, std::string_view adres);
bool nonce_gecerli(std::string_view nonce);
}  // namespace kanit

class Kanitlar {
public:
    static constexpr double GECERLILIK = 600.0;     // a proof holds this long
    static constexpr double YENILEME = 60.0;        // a proof this close to its end is asked again
    static constexpr double BEKLEME = 30.0;         // a failed address is asked again after this
    static constexpr double ZAMAN_ASIMI = 1.5;      // one round trip
    static constexpr std::size_t EN_COK_SORU = 16;  // round trips in flight at once
    static constexpr std::size_t EN_COK_KAYIT = 1024;

    // POST of `govde` to /api/kanit at `adres` (ip:port); the answer's JSON
    // when it came with status 200, else absent. The default speaks HTTP.
    using Sorucu = std::function<std::optional<Json>(const std::string& adres, const Json& govde, double sure)>;
    // The pair secret for a machine id, absent when it is not in the book.
    using GizliBulucu = std::function<std::optional<std::string>(const std::string& id)>;

    Kanitlar(std::string kendi_id, std::string ag_anahtari, GizliBulucu es_gizli, const Saat& saat = sistem_saati(),
             Gunluk gunluk = varsayilan_gunluk(), Sorucu sorucu = {});
    ~Kanitlar();
    Kanitlar(const Kanitlar&) = delete;
    Kanitlar& operator=(const Kanitlar&) = delete;

    // The id that proved the network key from `adres`, while the proof holds.
    std::optional<std::string> ag_kanitli(const std::string& adres) const EXCLUDES(kilit_);
    bool es_kanitli(const std::string& adres, const std::string& id) const EXCLUDES(kilit_);

    // Returns at once. Starts a round trip under the network key to
    // `adres` unless one holds, runs or failed a moment ago; `beklenen_id`
    // empty: any id may answer (a manual address).
    void ag_sor(const std::string& adres, const std::string& beklenen_id = {}) EXCLUDES(kilit_);
    // Returns at once. `sonra` runs when the paired machine `id` proved its
    // pair secret from `adres`: with the name it gave, on the round trip's
    // thread, after a fresh round trip passed; without one, at once on this
    // thread, while an earlier proof holds; never when it fails.
    using EsSonrasi = std::function<void(const std::optional<std::string>& ad)>;
    void es_sor(const std::string& adres, const std::string& id, EsSonrasi sonra) EXCLUDES(kilit_);

    // One round trip now, blocking; true when it passed (and is remembered).
    bool ag_dogrula(const std::string& adres, const std::string& beklenen_id = {}) EXCLUDES(kilit_);
    bool es_dogrula(const std::string& adres, const std::string& id) EXCLUDES(kilit_);

    // Waits for the round trips started so far (tests).
    void bekle() { arka_.bekle(); }

private:
    struct Durum {
        std::string id, ad;
        double zaman = 0;
        bool gecti = false;
        bool suruyor = false;
    };
    static std::string anahtar_(std::string_view tur, const std::string& adres) {
        return std::string(tur) + "|" + adres;
    }
    // Marks the round trip as running; false when it need not or may not start.
    bool baslat_(const std::string& anahtar) EXCLUDES(kilit_);
    // The name the machine gave when it passed.
    std::optional<std::string> dogrula_(std::string_view tur, const std::string& adres, const std::string& beklenen_id,
                                        const std::string& gizli) EXCLUDES(kilit_);
    // A machine of an earlier version answered that it has no proof route:
    // said once per address (at most EN_COK_ESKI_BILDIRIM of them).
    void eski_surum_(const std::string& adres) EXCLUDES(kilit_);
    static constexpr std::size_t EN_COK_ESKI_BILDIRIM = 64;
    bool gecerli_(const Durum& d, double simdi) const { return d.gecti && simdi - d.zaman < GECERLILIK && simdi >= d.zaman; }

    const std::string kendi_id_;
    const std::string ag_anahtari_;
    const GizliBulucu es_gizli_;
    const Saat& saat_;
    const Gunluk gunluk_;
    const Sorucu sorucu_;
    // kilit_ guards the remembered results and the count of round trips in
    // flight; round trips, the log and the book are called outside it.
    mutable Kilit kilit_;
    std::map<std::string, Durum> durumlar_ GUARDED_BY(kilit_);
    std::size_t suren_ GUARDED_BY(kilit_) = 0;
    std::set<std::string> eski_bildirilen_ GUARDED_BY(kilit_);
    ArkaIsler arka_;  // last: its threads use everything above
};

}  // namespace morvanta
