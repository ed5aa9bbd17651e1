#pragma once
// The access decision every request passes before its handler runs, the
// hand-over login and the path lists they work from.
#include "cekirdek/saat.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta::web {
class Istek;

inline constexpr std::size_t JSON_SINIRI = 1048576;
inline constexpr std::size_t DOSYA_SINIRI = 209715200;
// A signalling message (an offer with its candidates is a few KiB); the
// mailbox keeps up to 50 per box, so each must stay small.
inline constexpr std::size_t SINYAL_SINIRI = 65536;
// A proof request is a nonce, an id and a kind.
inline constexpr std::size_t KANIT_SINIRI = 512;

bool acik_yol(std::string_view yol);       // open paths and the QR code
bool es_yolu(std::string_view yol);        // machine signature only
bool yonetim_yolu(std::string_view yol);   // signature or real session
bool yonetici_yolu(std::string_view yol);  // real session only (method-blind)
bool capraz_yol(std::string_view yol);     // cross-origin, "kayit" ticket
bool toplanti_yolu(std::string_view yol);  // "toplanti" ticket
bool misafir_yolu(std::string_view yol);   // "misafir" ticket
bool izleyici_yolu(std::string_view yol);  // a room-code viewer's session

// Largest body read for a POST to the path.
std::size_t govde_siniri(std::string_view yol);
// Ids chosen by clients: 1 to 64 of ASCII letters, digits, "_", ".", ":", "-".
bool kimlik_gecerli(std::string_view kimlik);

// "/giris?sonra=" and the percent-encoded request target.
std::string giris_adresi(std::string_view hedef);
// The Set-Cookie value of a new 365-day session.
std::string oturum_cerezi(std::string_view ag_anahtari, const Saat& saat);
// The Set-Cookie value of a new room-code viewer's session: the same cookie
// name, a token of purpose "izleyici" that no "oturum" check accepts.
std::string izleyici_cerezi(std::string_view ag_anahtari, const Saat& saat);

// Credentials of the request.
bool oturumlu(const Istek& r);     // a session, or anybody in open mode
bool yonetici_mi(const Istek& r);  // a real session cookie, in every mode
// A room-code viewer: a valid "izleyici" cookie while room-code mode is on.
// Never in open mode, where everybody passes as a session anyway. Neither
// oturumlu nor yonetici_mi holds for a viewer.
bool izleyici_mi(const Istek& r);
// The name a viewer goes by in registries that bind client ids to whoever
// used them first (a digest of its cookie, so they keep no credential);
// empty when the request is no viewer's.
std::string izleyici_kimligi(const Istek& r);
bool biletli(const Istek& r, std::string_view amac);
// A ticket of the purpose made with this machine's own network key (not a
// pair secret).
bool kendi_bileti(const Istek& r, std::string_view amac);
// A screen's ticket for another machine binds the screen and that machine:
// purpose kayit_amaci(the machine's device id), the screen id as the
// ticket's name (guvenlik::adli_bilet_uret). kayit_ekrani gives the screen
// of such a ticket in the request's query when it is valid for this
// machine; the ticket opens only that screen's routes and only for it.
std::string kayit_amaci(std::string_view makine);
std::optional<std::string> kayit_ekrani(const Istek& r);
// The refusal of a signature header of another version of the program.
inline constexpr const char* ESKI_IMZA = "imza surumu eski";

// A machine signature for this request (method, target as sent, body) made
// for this machine's device id, with any accepted secret, and not seen
// before: it is used up then, so a replay is refused. Reads the body
// (bounded by the path's limit): the signature covers it.
bool es_mi(Istek& r);
// For a body its handler streams: the same for a body known by its SHA-256
// (raw bytes), its time checked as of the wall time `an` (when the headers
// came, so that a slow upload does not outlive its signature's window).
bool es_ozeti_mi(const Istek& r, std::string_view govde_ozeti, double an);
// The X-Ekran-Imza header is of another version's form.
bool eski_imzali(const Istek& r);

// GET hand-over: a valid "oturum" ticket on one of the page paths becomes a
// session cookie. True when it has answered.
bool devir(Istek& r);
// The decision itself, taken before the body is read except where a
// signature must cover it. False when it refused; it has answered then.
// A viewer passes only on what watching, mirroring with the screen's
// approval and chat need (izleyici_yolu); elsewhere it gets what no
// credential gets on the admin classes, and 403 {"hata": "yetki yok"} on
// the other API and picture paths (so that its pages stay where they are),
// the sign-in page for the other pages.
bool yetki(Istek& r);
// A redirect target of this server: one "/" and a plain path (letters,
// digits, "/-_.~", no "." or ".." segment), no backslash, control character
// or blank anywhere, so that no browser can resolve it to another site.
bool yerel_yol(std::string_view hedef);

}  // namespace morvanta::web
