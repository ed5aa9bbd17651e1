/*
 * Turns the port recorded by a running instance into a panel address with a ticket.
 */
#include "uygulama/calisan.h"

#include "ayarlar/ayarlar.h"
#include "guvenlik/guvenlik.h"
#include "platform/tekil.h"
#include "web/istemci.h"

namespace morvanta::tekil {

std::optional<std::string> calisan_panel_adresi(const Ayarlar& ayarlar,
                                                std::optional<std::filesystem::path> dizin) {
    auto port = durum_oku(dizin);
    if (!port) return std::nullopt;
    const std::string kok = "http://127.0.0.1:" + std::to_string(*port);
    web::GidenIstek istek;
    istek.adres = kok + "/saglik";
    istek.sure = 3.0;
    // A recorded port alone proves nothing; any status but 200 ends here, before a ticket is made.
    if (web::gonder(istek).durum != 200) return std::nullopt;
    // The ticket is made from this installation's ag_anahtari.
    auto bilet = guvenlik::jeton_uret(ayarlar.ag_anahtari(), "oturum", guvenlik::DEVIR_SURESI);
    return kok + "/panel?bilet=" + bilet;
}

}  // namespace morvanta::tekil
