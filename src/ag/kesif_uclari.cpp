/*
 * Adds and removes manual peers in two places: the running discovery object, when there is one,
 * and the saved settings. Without discovery, adding still parses the address and stores it.
 */
#include "ag/kesif_uclari.h"

#include "ag/kesif.h"
#include "ayarlar/ayarlar.h"
#include "cekirdek/adres.h"
#include "cekirdek/utf8.h"
#include "web/baglam.h"
#include "web/istek.h"

namespace morvanta {

void es_ekle(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const std::string yazilan = json::metin(govde, "adres");
    const auto adres = u.kesif ? u.kesif->elle_ekle(yazilan, b.port) : adres::adres_ayikla(yazilan, b.port);
    if (!adres) return r._json(Json{{"tamam", false}, {"mesaj", "Geçerli bir IP adresi yazın"}}, 400);
    // The settings are written out only when es_ekle() reports true; a repeated address still gets
    // a success answer.
    if (b.ayarlar.es_ekle(*adres)) b.ayarlar.kaydet();
    r._json(Json{{"tamam", true}, {"adres", *adres}, {"mesaj", *adres + " eklendi"}});
}

void es_sil(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    // Not normalised: the stored host:port form is expected.
    const std::string adres(kirp(json::metin(govde, "adres")));
    // Both lists are tried, and removal from either one counts as success.
    bool vardi = u.kesif && u.kesif->elle_sil(adres);
    if (b.ayarlar.es_sil(adres)) {
        b.ayarlar.kaydet();
        vardi = true;
    }
    if (!vardi) return r._json(Json{{"tamam", false}, {"mesaj", "Bu adres listede yok"}});
    r._json(Json{{"tamam", true}, {"mesaj", "Listeden çıkarıldı"}});
}

}  // namespace morvanta
