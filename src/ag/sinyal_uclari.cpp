#include "ag/sinyal_uclari.h"

#include "ag/ekran_uclari.h"
#include "ag/esler.h"
#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/kripto.h"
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
    return id == b.cihaz_kimligi();
}

// Who the caller is to the mailbox (Sinyal::sahiplen): trusted ("") with a
// session or a screen's or machine's ticket; otherwise the holder of its
// guest or meeting ticket, who may use only the boxes of its own ids, so it
// cannot read other viewers' messages or send in their name. A room-code
// viewer (without a ticket) is such a stranger too, named by its cookie.
// Absent for a caller with none of these: it has no name to speak in.
std::optional<std::string> sahip(web::Istek& r) {
    if (web::oturumlu(r) || web::biletli(r, "kayit")) return "";
    const auto bilet = ag_ic::sorgu_degeri(r._sorgu(), "bilet");
    if (bilet && !bilet->empty()) return medya::Sinyal::bilet_sahibi(*bilet);
    if (std::string izleyici = web::izleyici_kimligi(r); !izleyici.empty()) return izleyici;
    return std::nullopt;
}

void yetkisiz(web::Istek& r) { r._json(Json{{"hata", "yetkisiz"}}, 403); }

// Ids a stranger never speaks or reads for: this PC's own and every id
// made from it (its window, the kiosk screen, whose box may not exist
// yet), and every screen that somebody else registered here.
bool baskasinin(AgUclari& u, web::Istek& r, const std::string& id, const std::string& sahip) {
    if (sahip.empty()) return false;
    const auto& b = r.baglam();
    return id.starts_with(b.cihaz_kimligi()) || !u.kayit.sahibi_mi(id, sahip);
}

// A stranger's use of box `id`, refused at once for another's screen.
medya::Sinyal::Kullanim kullan(AgUclari& u, web::Istek& r, const std::string& id, const std::string& sahip) {
    if (baskasinin(u, r, id, sahip)) return medya::Sinyal::Kullanim::yetkisiz;
    return u.sinyal->sahiplen(id, sahip, r.istemci_ip());
}

// Answers a refused use of a box; true when it did.
bool reddedildi(web::Istek& r, medya::Sinyal::Kullanim k) {
    using enum medya::Sinyal::Kullanim;
    if (k == yetkisiz) r._json(Json{{"hata", "yetkisiz"}}, 403);
    if (k == dolu) r._json(Json{{"hata", "sinyal kutusu siniri"}}, 429);
    return k != tamam;
}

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
    const auto ben = sahip(r);
    if (!ben) return yetkisiz(r);
    if (reddedildi(r, kullan(u, r, id, *ben))) return;
    const long long surum = ag_ic::surum_degeri(sorgu);
    if (u.misafirler) u.misafirler->gorundu(id);  // an open poll keeps a guest alive
    const auto y = u.sinyal->bekle(id, surum);
    r._json(Json{{"surum", y.surum}, {"mesajlar", y.mesajlar}});
}

void sinyal_yolla(AgUclari& u, web::Istek& r, const Json& g) {
    const Json govde = g.is_object() ? g : Json::object();
    const std::string hedef = json::metin(govde, "hedef");
    if (!web::kimlik_gecerli(hedef)) return r._json(Json{{"hata", "gecersiz hedef"}}, 400);
    const auto ben = sahip(r);
    if (!ben) return yetkisiz(r);
    const std::string& kimden = *ben;
    // A room-code viewer watches this PC over WebRTC: it may ask the
    // broadcaster, in its own name; a guest may not.
    if (kendi_kutusu(r, hedef) && !kimden.empty() && !web::izleyici_mi(r)) return yetkisiz(r);
    if (uzak_sinyal(u, r, json::metin(govde, "makine"))) return;
    if (!u.sinyal) return r._json(Json{{"hata", "kapali"}}, 503);
    // A stranger sends only in the name of an id of its own; a trusted
    // sender's id is marked as such, so no stranger takes it later.
    const Json gonderen = uye_ya_da_bos(govde, "kimden");
    const bool adli = gonderen.is_string() && web::kimlik_gecerli(gonderen.get<std::string>());
    if (!adli && !kimden.empty()) return yetkisiz(r);
    if (adli && reddedildi(r, kullan(u, r, gonderen.get<std::string>(), kimden))) return;
    Json zarf{{"kimden", gonderen}, {"tur", uye_ya_da_bos(govde, "tur")},
              {"veri", uye_ya_da_bos(govde, "veri")}};
    // The broadcaster learns where each viewer joined from, as this server
    // saw it, and which screen's ticket it showed, for the approval of a
    // control request.
    if (kendi_kutusu(r, hedef)) {
        zarf["ip"] = r.istemci_ip();
        if (auto s = kayit_bileti_sahibi(r); !s.empty()) zarf["bilet_sahibi"] = std::move(s);
    }
    if (!u.sinyal->yolla(hedef, std::move(zarf), kimden.empty() ? std::string() : r.istemci_ip()))
        return void(reddedildi(r, medya::Sinyal::Kullanim::dolu));
    r._json(Json{{"tamam", true}});
}

// A guest's id is its claim on a mailbox box: an id whose box another
// credential holds (another guest, a participant, a screen, this PC or one
// of its viewers) is never handed over; the newcomer gets a fresh id. A
// page that registers again presents the ticket it had and keeps its id.
void misafir_kaydet(AgUclari& u, web::Istek& r, const Json& g) {
    if (!u.misafirler) return r._json(Json{{"hata", "Misafir sunumu kapalı"}}, 503);
    const Json govde = g.is_object() ? g : Json::object();
    const Json id = uye_ya_da_bos(govde, "id");
    std::string kimlik = id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : "";
    if (!web::kimlik_gecerli(kimlik)) return r._json(Json{{"hata", "gecersiz id"}}, 400);
    auto& b = r.baglam();
    const std::string bilet = guvenlik::sahipli_bilet_uret(b.ayarlar.ag_anahtari(), "misafir", b.saat);
    const std::string onceki = json::metin(govde, "bilet");
    if (u.sinyal) {
        const std::string sahibi = medya::Sinyal::bilet_sahibi(bilet);
        const std::string onceki_sahibi = onceki.empty() ? std::string() : medya::Sinyal::bilet_sahibi(onceki);
        auto k = baskasinin(u, r, kimlik, sahibi) ? medya::Sinyal::Kullanim::yetkisiz
                                         : u.sinyal->sahip_ata(kimlik, sahibi, onceki_sahibi, r.istemci_ip());
        if (k == medya::Sinyal::Kullanim::yetkisiz) {
            kimlik = "misafir-" + kripto::hex(kripto::rastgele_bayt(8));
            k = u.sinyal->sahip_ata(kimlik, sahibi, {}, r.istemci_ip());
        }
        if (reddedildi(r, k)) return;
    }
    const auto m = u.misafirler->kaydet(kimlik, json::metin(govde, "ad"), r.istemci_ip());
    if (!m) {
        if (u.sinyal) u.sinyal->temizle(kimlik);
        return r._json(Json{{"hata", "Misafir sınırı doldu"}}, 503);
    }
    Json cevap = m->json();
    cevap["bilet"] = bilet;
    r._json(cevap);
}

void misafir_ayril(AgUclari& u, web::Istek& r, const Json& govde) {
    const std::string id = json::metin(govde, "id");
    // A guest takes only itself away.
    if (u.sinyal && web::kimlik_gecerli(id)) {
        const auto ben = sahip(r);
        if (!ben) return yetkisiz(r);
        if (reddedildi(r, kullan(u, r, id, *ben))) return;
    }
    if (u.sinyal) u.sinyal->temizle(id);
    r._json(Json{{"tamam", u.misafirler && u.misafirler->sil(id)}});
}

}  // namespace morvanta
