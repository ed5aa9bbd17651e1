#pragma once
// Every credential format of the system: the network key, PIN records, the
// room code, signed tokens and tickets, request signatures, the network
// fingerprint and the failed sign-in counter. Nothing here throws on bad
// input: malformed tokens, records, headers and codes simply do not match.
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "guvenlik/deneme_sayaci.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::guvenlik {

inline constexpr std::string_view ABECE = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr int TUR_SAYISI = 200000;

inline constexpr int OTURUM_SURESI = 31536000;
inline constexpr int BILET_SURESI = 86400;
inline constexpr int ONIZLEME_SURESI = 300;
inline constexpr int KAYIT_SURESI = 21600;
inline constexpr int TOPLANTI_SURESI = 43200;
inline constexpr int MISAFIR_SURESI = 21600;
// A room-code viewer's session: a school day or a meeting. The code itself
// changes every hour so that whoever read it once does not keep access;
// a year-long session made from it would undo that.
inline constexpr int IZLEYICI_SURESI = 43200;
inline constexpr int DEVIR_SURESI = 60;   // hand-over ticket: the browser opens within it
inline constexpr int IMZA_PENCERESI = 60;
inline constexpr int ODA_KODU_PENCERE = 3600;

inline constexpr int DIGER_SURESI = 300;

// Lifetime of a ticket of the given purpose (BILET_SURELERI); DIGER_SURESI for others.
int bilet_suresi(std::string_view amac);

std::string anahtar_uret(int oebek = 4, int uzunluk = 4);
std::string anahtar_duzelt(std::string_view metin);
std::string ag_parmak(std::string_view anahtar);

std::string pin_uret(int basamak = 6);
// `tuz` holds raw salt bytes; empty means a fresh 16-byte salt.
std::string pin_ozetle(std::string_view pin, std::string_view tuz = {}, int tur = TUR_SAYISI);
bool pin_dogrula(std::string_view pin, std::string_view kayit);

std::string oda_kodu(std::string_view anahtar, const Saat& saat = sistem_saati(),
                     int pencere = ODA_KODU_PENCERE);
bool oda_kodu_gecerli(std::string_view anahtar, std::string_view kod,
                      const Saat& saat = sistem_saati(), int pencere = ODA_KODU_PENCERE);

std::string jeton_uret(std::string_view anahtar, std::string_view amac, long long sure,
                       const Saat& saat = sistem_saati());
bool jeton_gecerli(std::string_view anahtar, std::string_view amac,
                   std::optional<std::string_view> jeton, const Saat& saat = sistem_saati());
std::string bilet_uret(std::string_view anahtar, std::string_view amac = "akis",
                       const Saat& saat = sistem_saati());
// A ticket of one holder: like bilet_uret, with a random holder part
// between expiry and signature ("{expiry}.{holder}.{signature}", the holder
// signed too). Tickets of the same purpose made in the same second are
// otherwise the same text; these tell their holders apart. jeton_gecerli
// takes both forms.
inline constexpr std::size_t SAHIP_BAYTI = 12;
std::string sahipli_bilet_uret(std::string_view anahtar, std::string_view amac,
                               const Saat& saat = sistem_saati());
// A ticket in the holder form whose holder part is `ad` itself (in
// hexadecimal), lasting `sure` seconds: the signature covers the name, and
// whoever checks the ticket reads it back with bilet_adi.
std::string adli_bilet_uret(std::string_view anahtar, std::string_view amac, std::string_view ad, long long sure,
                            const Saat& saat = sistem_saati());
// The holder part of a ticket in the holder form, decoded; absent for a
// ticket of another form. Says nothing about validity: check that first.
std::optional<std::string> bilet_adi(std::string_view bilet);
std::string oturum_uret(std::string_view anahtar, const Saat& saat = sistem_saati());
// The session of a room-code sign-in: purpose "izleyici", IZLEYICI_SURESI,
// in the holder form, so that every sign-in is a viewer of its own.
std::string izleyici_uret(std::string_view anahtar, const Saat& saat = sistem_saati());

// Request signatures between machines, header X-Ekran-Imza:
// "s=2,t={time},n={24 random hex digits},v={signature}". The version names the form; a header of any
// other form is refused with its own message (imza_surumu_eski), so that
// machines of different versions fail plainly instead of half-working.
inline constexpr std::string_view IMZA_SURUMU = "2";

// What a signature binds besides time and body: the method, the request
// target exactly as sent (path and query) and the device id of the machine
// it is meant for, so that it is good for that one request at that one
// machine.
struct IstekHedefi {
    std::string_view yontem, hedef, alici;
};

// A signature that verified: its time and value, for the seen-signature memory.
struct Imza {
    long long t = 0;
    std::string v;
};

std::string istek_imzala(std::string_view anahtar, const IstekHedefi& istek, std::string_view govde,
                         const Saat& saat = sistem_saati());
std::optional<Imza> istek_dogrula(std::string_view anahtar, const IstekHedefi& istek, std::string_view govde,
                                  std::optional<std::string_view> baslik, const Saat& saat = sistem_saati(),
                                  int pencere = IMZA_PENCERESI);
// The same for a body known only by its SHA-256 (32 raw bytes), as of the
// wall time `simdi`: a streamed body is checked once it has arrived.
std::optional<Imza> istek_ozet_dogrula(std::string_view anahtar, const IstekHedefi& istek,
                                       std::string_view govde_ozeti, std::optional<std::string_view> baslik,
                                       double simdi, int pencere = IMZA_PENCERESI);
// A header that names no version or another one than IMZA_SURUMU: the sender
// runs another version of the program.
bool imza_surumu_eski(std::optional<std::string_view> baslik);

// Hand-over tickets work once: a ticket on a command line, which other local
// users can read, must not open another session after the browser used it.
// Any thread may call.
class DevirBiletleri {
public:
    // True when `jeton` is a valid "oturum" token for `anahtar` that ends
    // within DEVIR_SURESI (a hand-over ticket, not a session) and was not
    // used before; it is used up then.
    bool kullan(std::string_view anahtar, std::string_view jeton, const Saat& saat) EXCLUDES(kilit_);

private:
    // kilit_ guards the used tickets, each kept until it expires.
    Kilit kilit_;
    std::map<std::string, double, std::less<>> kullanilan_ GUARDED_BY(kilit_);  // ticket -> expiry
};

}  // namespace morvanta::guvenlik
