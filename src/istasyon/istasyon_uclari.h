#pragma once
// The station routes (acting on this machine) and the manager routes (the
// same command carried to many stations: here by a direct call, elsewhere
// as a signed request through the router).
#include "cekirdek/json.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace morvanta {
class Ag;
class Ayarlar;
class Denetim;
class Isletme;
class Kendi;
namespace web { class Istek; }

struct IstasyonUclari {
    Ag& ag;
    Ayarlar& ayar;
    Kendi& kendi;
    Isletme* isletme = nullptr;  // none: station management is off here
    Denetim* denetim = nullptr;  // none: no audit log
    // The application's announcement and power action; empty: no application.
    std::function<bool(const std::string& baslik, const std::string& metin, bool kalici)> duyuru;
    std::function<std::pair<bool, std::string>(const std::string& islem)> guc;
    // Stores a file handed out to this machine (sender "Yönetici"); empty: no file store.
    std::function<std::pair<bool, std::string>(const std::string& ad, const std::string& veri)> dosya_sakla;
};

// A station route's command carried out on this machine: (HTTP status, answer).
// `yol` is one of the station routes that change something.
std::pair<int, Json> yerel_komut(IstasyonUclari& u, const std::string& yol, const Json& govde);

void isletme_durumu(IstasyonUclari& u, web::Istek& r, const Json& govde);    // GET /api/isletme
void isletme_ayarla(IstasyonUclari& u, web::Istek& r, const Json& govde);    // POST /api/isletme/ayar
void istasyon_komutu(IstasyonUclari& u, web::Istek& r, const Json& govde);   // POST /api/oturum/*, /api/kilit, /api/mesaj, /api/guc
void denetim_oku(IstasyonUclari& u, web::Istek& r, const Json& govde);       // GET /api/denetim
void rapor(IstasyonUclari& u, web::Istek& r, const Json& govde);             // GET /api/rapor

void istasyon_kilit(IstasyonUclari& u, web::Istek& r, const Json& govde);    // POST /api/istasyon/kilit
void istasyon_mesaj(IstasyonUclari& u, web::Istek& r, const Json& govde);    // POST /api/istasyon/mesaj
void istasyon_guc(IstasyonUclari& u, web::Istek& r, const Json& govde);      // POST /api/istasyon/guc
void istasyon_oturum(IstasyonUclari& u, web::Istek& r, const Json& govde);   // POST /api/istasyon/oturum
void istasyon_dosya(IstasyonUclari& u, web::Istek& r, const Json& govde);    // POST /api/istasyon/dosya

// The report of the sessions that ended in [bas, bit] (bas absent: today's
// local midnight; bit absent: now).
Json rapor_olustur(const Denetim& denetim, std::optional<double> bas, std::optional<double> bit, double simdi,
                   const std::string& para);

}  // namespace morvanta
