/*
 * Edits the manual peer list and answers proof requests over HTTP. The list lives in two places,
 * the running discovery and the saved settings, and the handlers for adding and removing change
 * both, writing the settings file when its own list changed. The proof handler checks the request,
 * picks the secret by `tur` and replies with a MAC, leaving both lists alone.
 */
#include "ag/kesif_uclari.h"

#include "ag/esler.h"
#include "ag/kanit.h"
#include "ag/kesif.h"
#include "ayarlar/kendi.h"
#include "ayarlar/ayarlar.h"
#include "cekirdek/adres.h"
#include "cekirdek/utf8.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/yetki.h"

namespace morvanta {

void es_ekle(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const std::string yazilan = json::metin(govde, "adres");
    // Without discovery the text is still parsed, so the address can be saved.
    const auto adres = u.kesif ? u.kesif->elle_ekle(yazilan, b.port) : adres::adres_ayikla(yazilan, b.port);
    if (!adres) return r._json(Json{{"tamam", false}, {"mesaj", "Geçerli bir IP adresi yazın"}}, 400);
    if (b.ayarlar.es_ekle(*adres)) b.ayarlar.kaydet();
    r._json(Json{{"tamam", true}, {"adres", *adres}, {"mesaj", *adres + " eklendi"}});
}

void es_sil(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    // Not normalised: the stored host:port form is expected.
    const std::string adres(kirp(json::metin(govde, "adres")));
    // An address may stand in just one of the two lists, so the settings are tried whatever
    // discovery answered.
    bool vardi = u.kesif && u.kesif->elle_sil(adres);
    if (b.ayarlar.es_sil(adres)) {
        b.ayarlar.kaydet();
        vardi = true;
    }
    if (!vardi) return r._json(Json{{"tamam", false}, {"mesaj", "Bu adres listede yok"}});
    r._json(Json{{"tamam", true}, {"mesaj", "Listeden çıkarıldı"}});
}

void kanit_ver(AgUclari& u, web::Istek& r, const Json& govde) {
    auto& b = r.baglam();
    const std::string nonce = json::metin(govde, "nonce");
    const std::string soran = json::metin(govde, "id");
    const std::string tur = json::metin(govde, "tur");
    const std::string ben = b.kendi->id();
    if (!kanit::nonce_gecerli(nonce) || !web::kimlik_gecerli(soran) || soran == ben ||
        (tur != kanit::AG && tur != kanit::ES))
        return r._json(Json{{"hata", "Gecersiz kanit istegi"}}, 400);
    // Stays empty for an unknown asker or without a pairing book; both end in the 404 below.
    std::string gizli;
    if (tur == kanit::AG) {
        gizli = b.ayarlar.ag_anahtari();
    } else if (auto es = u.esler ? u.esler->al(soran) : std::nullopt) {
        gizli = es->gizli;
    }
    if (gizli.empty()) return r._json(Json{{"hata", "Eslesme yok"}}, 404);
    // Taken from the connection, not from the body, so the asker cannot choose the address the MAC
    // covers.
    const std::string adres = r.yerel_adres();
    if (adres.empty()) return r._json(Json{{"hata", "Baglanti adresi yok"}}, 400);
    r._json(Json{{"id", ben}, {"ad", b.kendi->ad()}, {"mac", kanit::mac(gizli, tur, nonce, ben, soran, adres)}});
}

}  // namespace morvanta
