#pragma once
// Machine pairing over the network: the requester's table of handshakes in
// flight, the unsigned handshake steps, the approver's table of commitments
// waiting for their reveal, and the approval hook that stores a pairing on
// the approver's side and seals its secret for the requester.
// Any thread may call; network calls run outside the lock.
#include "ag/acilislar.h"
#include "ag/istekler.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <functional>
#include <map>
#include <string>

namespace morvanta {
class Esler;
class Kendi;

// Posts one handshake step (unsigned: the machines share no secret yet) and
// returns the peer's JSON answer; EsHatasi on every failure, with the
// peer's "mesaj" (cut short, invisible characters dropped) when a refusal
// carries one.
using EsGonderici = std::function<Json(const std::string& adres, const std::string& yol, const Json& govde,
                                       double sure)>;
Json gonder(const std::string& adres, const std::string& yol, const Json& govde, double sure = 4.0);

// On an approved machine request: a fresh pair secret is stored in the book
// and sealed for the requester into `istek.sifreli`. A repeat pairing never
// hands out the secret the book already holds (whoever names a paired
// machine's id must not receive that machine's secret); the old secret stops
// working. Does nothing without a book or for other kinds.
void onay_hazirla(Esler* esler, const Kendi& kendi, Istekler::Istek& istek);

class ElSikismalar {
public:
    static constexpr double ISTEK_ZAMAN_ASIMI = 4.0;
    static constexpr double BEKLEME_ZAMAN_ASIMI = 30.0;
    static constexpr double EL_SIKISMA_OMRU = 300.0;
    static constexpr std::size_t EN_FAZLA = 32;  // handshakes in flight; the oldest goes first

    static constexpr const char* HATA_KABUL_YOK = "İstek kabul edilmedi";
    static constexpr const char* HATA_GECERSIZ = "Bu eşleştirme isteği artık geçerli değil";
    static constexpr const char* HATA_EKSIK = "Onay yanıtı eksik geldi";
    static constexpr const char* HATA_KATILIM = "Karşı bilgisayar katılım kodunu kanıtlayamadı";

    struct Baslangic {
        std::string id;   // the approver's request id
        std::string kod;  // the comparison code to show
    };
    struct Karar {
        std::string durum;  // bekliyor, onaylandi, reddedildi or dustu
        std::string ad;     // the other machine's name once approved
    };

    ElSikismalar(Esler& esler, const Kendi& kendi, const Saat& saat = sistem_saati(),
                 Gunluk gunluk = varsayilan_gunluk(), EsGonderici gonderici = gonder);
    ElSikismalar(const ElSikismalar&) = delete;
    ElSikismalar& operator=(const ElSikismalar&) = delete;

    // The first steps towards the approver at `adres` (host:port): the
    // commitment, then the reveal once the approver's key is in. `katilim`
    // is an enrolment code or empty; it never leaves this machine, only
    // proofs made with it do, and the approver must prove it in turn.
    Baslangic basla(const std::string& adres, const std::string& katilim = "") EXCLUDES(kilit_);
    // One wait for the approver's decision; "bekliyor" keeps the handshake
    // for the next call, any other state ends it.
    Karar bekle(const std::string& id, double sure = BEKLEME_ZAMAN_ASIMI) EXCLUDES(kilit_);

    // The approval table's hook for this machine's book and identity.
    Istekler::Kanca onay_kancasi() const;
    // The approver's side: commitments waiting for their reveal.
    Acilislar& acilislar() { return acilislar_; }

private:
    struct Kayit {
        std::string adres, sir, kod;
        double zaman = 0;  // monotonic
    };
    void temizle_() REQUIRES(kilit_);

    Esler& esler_;
    const Kendi& kendi_;
    const Saat& saat_;
    Gunluk gunluk_;
    EsGonderici gonderici_;
    Acilislar acilislar_{saat_};
    Kilit kilit_;
    std::map<std::string, Kayit> kayitlar_ GUARDED_BY(kilit_);
};

}  // namespace morvanta
