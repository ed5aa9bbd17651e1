#include "ag/sinyal_uclari.h"

#include "ag/esler.h"
#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "medya/misafirler.h"
#include "medya/sinyal.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/yetki.h"

namespace morvanta {
namespace {

// Signalling for a machine on another network goes through the relay. The
// machine must be paired with this one; without an open relay nothing can
// carry it. True when the request was answered here.
bool uzak_sinyal(AgUclari& u, web::Istek& r, const std::string& makine) {
    if (makine.empty()) return false;
    if (!web::kimlik_gecerli(makine) || !u.esler || !u.esler->var_mi(makine)) {
        r._json(Json{{"hata", "gecersiz makine"}}, 400);
        return true;
    }
    r._json(Json{{"hata", "aktarici kapali"}}, 503);
    return true;
}

// This PC's own box belongs to its broadcaster, which reads it in-process;
// what goes into it asks for this PC's screen. Guest and meeting tickets
// are handed to anybody, so only those who may watch the screen anyway (a
// session, a screen's registration ticket, a room-code viewer) may write
// there, and nobody reads it over HTTP: otherwise a guest could answer an
// offer meant for a screen in the screen's name and receive the picture.
bool kendi_kutusu(web::Istek& r, const std::string& id) {
    const auto& b = r.baglam();
    return id == (b.kendi ? b.kendi->id() : b.ayarlar.cihaz_id());
}

// Who the caller is to the mailbox (Sinyal::sahiplen): trusted with a
// session or a screen's or machine's ticket; otherwise the holder of its
// guest or meeting ticket, who may use only the boxes of its own ids, so it
// cannot read other viewers' messages or send in their name. A room-code
// viewer (without a ticket) is such a stranger too, named by its cookie.
std::string sahip(web::Istek& r) {
    if (web::oturumlu(r) || web::biletli(r, "kayit")) return "";
    const auto bilet = ag_ic::sorgu_degeri(r._sorgu(), "bilet");
    if (!bilet)
        if (std::string izleyici = web::izleyici_kimligi(r); !izleyici.empty()) return izleyici;
    return medya::Sinyal::bilet_sahibi(bilet.value_or(""));
}

void yetkisiz(web::Istek& r) { r._json(Json{{"hata", "yetkisiz"}}, 403); }

Json uye_ya_da_bos(const Json& govde, const char* ad) {
    auto it = govde.find(ad);
    return it == govde.end() ? Json(nullptr) : *it;
}

}  // namespace

void sinyal_oku(AgUclari& u, web::Istek& r, const Json&) {
    const auto sorgu = r._sorgu();
    const std::string id = ag_ic::sorgu_degeri(sorgu, "id").value_or("");
    if (!web::kimlik_gecerli(id)) return r._json(Json{{"hata", "gecersiz id"}}, 400);
    if (kendi_kutusu(r, id)) return yetkisiz(r);
    if (uzak_sinyal(u, r, ag_ic::sorgu_degeri(sorgu, "makine").value_or(""))) return;
    if (!u.sinyal) return r._json(Json{{"hata", "kapali"}}, 503);
    if (!u.sinyal->sahiplen(id, sahip(r))) return yetkisiz(r);
    const long long surum = ag_ic::surum_degeri(sorgu);
    if (u.misafirler) u.misafirler->gorundu(id);  // an open poll keeps a guest alive
    const auto y = u.sinyal->bekle(id, surum);
    r._json(Json{{"surum", y.surum}, {"mesajlar", y.mesajlar}});
}

void sinyal_yolla(AgUclari& u, web::Istek& r, const Json& g) {
    const Json govde = g.is_object() ? g : Json::object();
    const std::string hedef = json::metin(govde, "hedef");
    if (!web::kimlik_gecerli(hedef)) return r._json(Json{{"hata", "gecersiz hedef"}}, 400);
    const std::string kimden = sahip(r);
    if (kendi_kutusu(r, hedef) && !kimden.empty() && !web::izleyici_mi(r)) return yetkisiz(r);
    if (uzak_sinyal(u, r, json::metin(govde, "makine"))) return;
    if (!u.sinyal) return r._json(Json{{"hata", "kapali"}}, 503);
    // A stranger sends only in the name of an id of its own; a trusted
    // sender's id is marked as such, so no stranger takes it later.
    const Json gonderen = uye_ya_da_bos(govde, "kimden");
    const bool adli = gonderen.is_string() && web::kimlik_gecerli(gonderen.get<std::string>());
    if (adli ? !u.sinyal->sahiplen(gonderen.get<std::string>(), kimden) : !kimden.empty()) return yetkisiz(r);
    Json zarf{{"kimden", gonderen}, {"tur", uye_ya_da_bos(govde, "tur")},
              {"veri", uye_ya_da_bos(govde, "veri")}};
    // The broadcaster learns where each viewer joined from, as this server
    // saw it, for the approval of a control request.
    if (kendi_kutusu(r, hedef)) zarf["ip"] = r.istemci_ip();
    u.sinyal->yolla(hedef, std::move(zarf));
    r._json(Json{{"tamam", true}});
}

void misafir_kaydet(AgUclari& u, web::Istek& r, const Json& g) {
    if (!u.misafirler) return r._json(Json{{"hata", "Misafir sunumu kapalı"}}, 503);
    const Json govde = g.is_object() ? g : Json::object();
    const Json id = uye_ya_da_bos(govde, "id");
    const std::string kimlik = id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : "";
    if (!web::kimlik_gecerli(kimlik)) return r._json(Json{{"hata", "gecersiz id"}}, 400);
    const auto m = u.misafirler->kaydet(kimlik, json::metin(govde, "ad"), r.istemci_ip());
    if (!m) return r._json(Json{{"hata", "Misafir sınırı doldu"}}, 503);
    auto& b = r.baglam();
    Json cevap = m->json();
    const std::string bilet = guvenlik::sahipli_bilet_uret(b.ayarlar.ag_anahtari(), "misafir", b.saat);
    // The guest's box goes with its ticket, also to a page that comes back
    // with its old id.
    if (u.sinyal) u.sinyal->sahip_ata(kimlik, medya::Sinyal::bilet_sahibi(bilet));
    cevap["bilet"] = bilet;
    r._json(cevap);
}

void misafir_ayril(AgUclari& u, web::Istek& r, const Json& govde) {
    const std::string id = json::metin(govde, "id");
    // A guest takes only itself away.
    if (u.sinyal && web::kimlik_gecerli(id) && !u.sinyal->sahiplen(id, sahip(r))) return yetkisiz(r);
    if (u.sinyal) u.sinyal->temizle(id);
    r._json(Json{{"tamam", u.misafirler && u.misafirler->sil(id)}});
}

}  // namespace morvanta
