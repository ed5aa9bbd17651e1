#pragma once
// The router: this machine's summary for the other machines, the device list
// of the panel, and mirroring a source onto screens here or elsewhere. Picture
// and sound never pass through it; between machines it speaks signed HTTP.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "web/istemci.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace morvanta {
class Ayarlar;
class Istekler;
class Kayit;
class Kendi;
namespace web { class YerelIpOnbellegi; }

// A paired machine as the router needs it.
struct EsKaydi {
    std::string id, ad, ip;
    int port = 0;
    std::string gizli;  // the pair secret
    std::string mac;
};

// The answer of another machine (or the failure to get one).
struct EsYaniti {
    bool tamam = false;
    long durum = 0;     // HTTP status when one came, else 0
    std::string hata;   // why it failed
    Json govde;         // the parsed answer when tamam
};

// Collaborators that join with their own features; each may be missing, and
// the router then behaves as on a machine without that feature.
struct AgOrtaklari {
    std::function<std::vector<std::string>()> kesif_adresleri;  // live paired and manual addresses
    std::function<std::vector<Json>()> eslesmemisler;           // live unpaired machines, as cards
    std::function<bool(const std::string&)> elle_mi;            // a manually added address
    std::function<std::vector<EsKaydi>()> esler;                // the pairing book, by name
    std::function<std::optional<EsKaydi>(const std::string&)> es_bul;  // book record of an address
    // The machine at an address proved this network key a moment ago.
    std::function<bool(const std::string&)> ayni_anahtarli;
    // The device id proven at an address (ip:port), while the proof holds.
    std::function<std::optional<std::string>(const std::string&)> cihaz_kimligi;
    std::function<bool()> webrtc_acik;
    std::function<bool()> tunel_acik;
    std::function<std::vector<std::string>()> tuneldekiler;  // device ids the relay lists
    // Sends a request through the relay: device id, path, body (empty: none),
    // signature header, time-out.
    std::function<web::GelenYanit(const std::string&, const std::string&, const std::string&,
                                  const std::string&, double)>
        tunel_istek;
    std::function<std::vector<Json>()> misafirler;  // id, ad, ip
    std::function<std::vector<Json>()> kaynaklar;   // id, ad, tur, url, anlik, ip
    std::function<Json()> isletme;                  // station state, null when none
};

class Ag {
public:
    static constexpr double ES_ZAMAN_ASIMI = 1.5;
    static constexpr double KOMUT_ZAMAN_ASIMI = 3.0;
    static constexpr double DOSYA_ZAMAN_ASIMI = 120.0;
    static constexpr double ONBELLEK_SURESI = 1.0;
    static constexpr int EN_COK_SORGU = 64;  // summary queries of one list in flight at once
    static constexpr const char* UZAK = "uzak:";

    using PencereAcici = std::function<bool(const std::string&)>;

    // What one packet did at one target, in words for the person.
    struct Sonuc {
        bool tamam = false;
        std::string mesaj;
    };

    Ag(Kayit& kayit, Istekler& istekler, Kendi& kendi, Ayarlar& ayarlar,
       std::shared_ptr<web::YerelIpOnbellegi> yerel_ipler, AgOrtaklari ortaklar = {},
       PencereAcici pencere_ac = {}, const Saat& saat = sistem_saati(),
       Gunluk gunluk = varsayilan_gunluk());
    ~Ag();
    Ag(const Ag&) = delete;
    Ag& operator=(const Ag&) = delete;

    std::string yerel_kimlik() const;   // the own watch window's screen id
    std::string yerel_adres() const;    // owner address of this machine's cards
    static std::string akis_adresi(const std::string& ip, int port);
    std::string devirli_adres(const std::string& yol) const;
    std::string yerel_pencere_adresi() const { return devirli_adres("/?yerel=1"); }

    bool webrtc_acik() const { return ortak_.webrtc_acik && ortak_.webrtc_acik(); }
    // The secret requests to `adres` are signed with: the pair secret of its
    // record in the book, else the network key when the machine there proved
    // it; none for anybody else, who then gets no request at all.
    std::optional<std::string> anahtar_icin(const std::string& adres) const;
    static constexpr const char* KANITSIZ = "kanitlanmadi";
    // The address with a ticket for its host: this machine, the machines of
    // the book and those that proved this network key get one; any other
    // host is returned as it is, so no ticket of ours leaves for a stranger.
    std::string biletli(const std::string& adres, const std::string& amac = "akis") const;
    // For screen `ekran`: one entry per paired machine with a "kayit"
    // ticket under that pair's secret that opens that screen only, at that
    // machine only (web::kayit_ekrani).
    Json es_biletleri(const std::string& ekran) const;

    // The card of a machine that is not paired (dusen false: only heard by
    // discovery) or whose pairing lapsed on its side (dusen true).
    static Json eslesmemis_karti(const std::string& ad, const std::string& ip, int port, bool dusen);

    Json yerel_paket();
    // The device list. Queries only the machines of the book and those that
    // proved the network key, all at once, without holding any lock while
    // they answer: a silent machine costs the list its one time-out.
    Json cihazlar(bool taze = false) EXCLUDES(onbellek_kilidi_);

    Sonuc uygula(const Json& paket);
    Sonuc istek_al(const Json& paket, const std::string& isteyen_ip = {});
    // Who asks for a mirroring when it is not somebody trusted at a panel: a
    // guest or a room-code viewer. Its name as the server knows it goes on
    // the request, its address as the server saw it.
    struct Isteyen {
        std::string ad, ip;
    };
    // One result per target, in the given order: hedef, tamam, mesaj. With an
    // `isteyen`, every target asks its screen (this machine's own window
    // included) instead of showing the source at once.
    Json yansit_coklu(const std::vector<std::string>& hedefler, const std::string& kaynak_id,
                      const std::optional<Isteyen>& isteyen = std::nullopt);

    // Station commands: a signed POST of `govde` to `yol` at a machine's
    // address (KOMUT_ZAMAN_ASIMI); success is the answer's `tamam` (true when
    // it has none), the map the answer or one with `mesaj`.
    std::pair<bool, Json> makine_komutu(const std::string& adres, const std::string& yol,
                                        const Json& govde = Json::object()) const;
    // Hands a file to a machine's upload route with a ticket of its pair
    // secret, asking for the copy into its downloads. Direct HTTP only.
    std::pair<bool, std::string> dosya_yolla(const std::string& adres, const std::string& ad,
                                             const std::string& veri, double zaman_asimi = DOSYA_ZAMAN_ASIMI) const;

private:
    EsYaniti istek_(const std::string& adres, const std::string& yol, const std::optional<Json>& govde,
                    double zaman_asimi) const;
    Sonuc komut_(const Json& hedef, const std::string& yol, const Json& paket) const;
    Json yayin_paketi_(const Json& hedef, const Json& kaynak) const;
    Json cevir_(const Json& paket, const std::string& ip, const std::string& sahip, bool kendi) const;
    std::vector<std::string> sorgu_adresleri_() const;
    // The secret a ticket for `konak` (ip:port) is signed with; none for a stranger.
    std::optional<std::string> bilet_anahtari_(const std::string& konak) const;
    // The pairing book's record for an address; a relay address by its id.
    std::optional<EsKaydi> es_kaydi_(const std::string& adres) const;
    // The device id of the machine at an address, which a signature for it
    // must name: the book's, the relay address's, this machine's own, or the
    // one proven at that address (an error text when there is none).
    std::pair<std::optional<std::string>, std::string> alici_kimligi_(const std::string& adres) const;
    // A machine refused this machine's signature as of another version: logged.
    bool surum_reddi_(const std::string& adres, long durum, const std::string& govde) const;
    // Logs a version mismatch with a machine once per address, not at every
    // refresh of the device list.
    void surum_gunlugu_(const std::string& adres, const std::string& satir) const EXCLUDES(surum_kilidi_);
    Json adres_kartlari_(const std::string& adres, const EsYaniti& yanit) const;
    bool tunel_acik_() const { return ortak_.tunel_acik && ortak_.tunel_acik(); }

    Kayit& kayit_;
    Istekler& istekler_;
    Kendi& kendi_;
    Ayarlar& ayarlar_;
    std::shared_ptr<web::YerelIpOnbellegi> yerel_ipler_;
    AgOrtaklari ortak_;
    PencereAcici pencere_ac_;
    const Saat& saat_;
    Gunluk gunluk_;

    // onbellek_kilidi_ guards the cache; it is held only to read or store it.
    Kilit onbellek_kilidi_;
    std::optional<Json> onbellek_ GUARDED_BY(onbellek_kilidi_);
    // surum_kilidi_ guards the addresses whose version mismatch was logged.
    mutable Kilit surum_kilidi_;
    mutable std::set<std::string> surum_bildirilen_ GUARDED_BY(surum_kilidi_);
    double onbellek_zamani_ GUARDED_BY(onbellek_kilidi_) = 0;
};

}  // namespace morvanta
