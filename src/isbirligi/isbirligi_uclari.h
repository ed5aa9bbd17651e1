#pragma once
// The HTTP side of meetings, chat and files: the meeting page, joining,
// heartbeats, owner actions, leaving, the participant and chat long polls,
// uploads (streamed to disk) and downloads. Handlers take these objects
// first; the route table binds them.
#include "cekirdek/json.h"

#include <functional>
#include <string>

namespace morvanta {
namespace web { class Istek; }
namespace medya { class Sinyal; }

namespace isbirligi {
class Dosyalar;
class Sohbet;
class Toplantilar;

struct IsbirligiUclari {
    Toplantilar* toplantilar = nullptr;  // none: the meeting routes answer 503
    Sohbet* sohbet = nullptr;            // none: chat is off
    Dosyalar* dosyalar = nullptr;        // none: files are off
    medya::Sinyal* sinyal = nullptr;     // the mailbox a leaving participant's box is dropped from
    // The application's notice to the person at this PC (title, text); empty: none.
    std::function<void(const std::string&, const std::string&)> duyuru;
    // Records an event of the audit log (kind, fields, and whether a
    // stranger caused it: those go to the open book at its bounded rate);
    // empty: no audit log.
    std::function<void(const std::string&, const Json&, bool acik)> denetim;
};

// "https://{host}:{TLS port}/toplanti" when the TLS listener runs, else
// "http://{host}:{port}/toplanti"; an empty host is the first local address.
std::string toplanti_adresi(web::Istek& r, const std::string& konak);

void toplanti_sayfasi(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void toplanti_katil(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void toplanti_bekle(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void toplanti_nabiz(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void toplanti_yonet(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void toplanti_ayril(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void toplanti_odalari(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void sohbet_bekle(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void sohbet_yaz(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void dosya_yukle(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void dosya_indir(IsbirligiUclari& u, web::Istek& r, const Json& govde);
void dosya_listesi(IsbirligiUclari& u, web::Istek& r, const Json& govde);

}  // namespace isbirligi
}  // namespace morvanta
