/*
 * Answers HTTP requests about the enrolment code and sends wake packets to paired machines. The
 * handlers reach their services through AgUclari, where they may be absent: without u.katilim the
 * status reads as closed and a change gets 503, and without u.esler waking gets 503. Request
 * bodies are loosely typed, so ya_da and hedef_kimlikleri first turn them into usable values.
 */
#include "ag/katilim_uclari.h"

#include "ag/esler.h"
#include "ag/katilim.h"
#include "ag/uyandir.h"
#include "cekirdek/utf8.h"
#include "web/baglam.h"
#include "web/istek.h"

namespace morvanta {
namespace {

constexpr std::size_t EN_COK_HEDEF = 64;
constexpr std::size_t HEDEF_UZUNLUGU = 64;  // an id echoed in an answer is cut to this

// Absent, null, false, zero and empty values take the default.
Json ya_da(const Json& govde, const char* ad, const Json& varsayilan) {
    if (!govde.is_object()) return varsayilan;
    const auto it = govde.find(ad);
    // JSON false and 0 are different types, so both are compared. The number 0 thus gives the
    // default of 3600 s for sure, while the text "0" passes and is clamped by uret to 60 s.
    if (it == govde.end() || it->is_null() || *it == false || *it == 0 || *it == "" ||
        ((it->is_array() || it->is_object()) && it->empty()))
        return varsayilan;
    return *it;
}

// `hedefler` when it is a list, else `hedef` alone when given; the first
// EN_COK_HEDEF, each as text.
std::vector<std::string> hedef_kimlikleri(const Json& govde) {
    std::vector<std::string> kimlikler;
    if (!govde.is_object()) return kimlikler;
    Json liste = Json::array();
    // A list wins even when empty; hedef is then ignored. Duplicates are kept, and each gets its
    // own attempt.
    if (const auto h = govde.find("hedefler"); h != govde.end() && h->is_array()) liste = *h;
    else if (const auto t = govde.find("hedef"); t != govde.end() && !t->is_null()) liste.push_back(*t);
    for (const auto& k : liste) {
        if (kimlikler.size() == EN_COK_HEDEF) break;
        kimlikler.push_back(k.is_string() ? k.get<std::string>() : json::satir(k));
    }
    return kimlikler;
}

}  // namespace

void katilim_durumu(AgUclari& u, web::Istek& r, const Json&) {
    r._json(u.katilim ? u.katilim->durum() : Json{{"acik", false}});
}

void katilim_ayarla(AgUclari& u, web::Istek& r, const Json& govde) {
    if (!u.katilim) return r._json(Json{{"tamam", false}, {"mesaj", "kapali"}}, 503);
    // Only a JSON true cancels; 1 or "true" falls through and issues a new code, replacing the
    // current one.
    if (govde.is_object() && govde.value("iptal", Json(false)) == true) {
        u.katilim->iptal();
    } else {
        u.katilim->uret(ya_da(govde, "sure", Katilim::VARSAYILAN_SURE), ya_da(govde, "adet", Katilim::VARSAYILAN_ADET));
    }
    r._json(Json{{"tamam", true}, {"durum", u.katilim->durum()}});
}

void istasyon_uyandir(AgUclari& u, web::Istek& r, const Json& govde) {
    if (!u.esler) return r._json(Json{{"tamam", false}, {"mesaj", "Eşleşmiş makine yok"}}, 503);
    auto& b = r.baglam();
    const uyandirma::Gonderici gonder =
        u.uyandirma_gonderici ? u.uyandirma_gonderici : uyandirma::Gonderici(uyandirma::udp_gonder);
    Json sonuclar = Json::array();
    int olan = 0;
    for (const auto& kimlik : hedef_kimlikleri(govde)) {
        const auto es = u.esler->al(kimlik);
        Json giris{{"hedef", utf8_kes(kimlik, HEDEF_UZUNLUGU)}, {"ad", es ? es->ad : ""}};
        if (!es) {
            giris["tamam"] = false;
            giris["mesaj"] = "Makine listede yok";
        } else {
            const auto s = uyandirma::uyandir(es->mac.value_or(""), es->ip, b.gunluk, gonder);
            giris["tamam"] = s.gonderildi;
            giris["mesaj"] = s.mesaj;
            if (s.gonderildi) {
                ++olan;
                b.gunluk("  * Uyandirma istegi  : " + es->ad + " <- " + r.istemci_ip());
                if (u.uyandirildi) u.uyandirildi(es->ad, r.istemci_ip());
            }
        }
        sonuclar.push_back(std::move(giris));
    }
    // Each target leaves one entry, unknown ones too, so an empty list means that none was named.
    // Past this point sonuclar[0] exists.
    if (sonuclar.empty()) return r._json(Json{{"tamam", false}, {"mesaj", "Makine seçilmedi"}}, 400);
    const auto olmayan = static_cast<int>(sonuclar.size()) - olan;
    // Of three targets with two sent, the text counts 2 and 1, and tamam is true because one
    // success is enough. When none was sent, the first target's reason stands for all.
    std::string mesaj;
    if (olmayan == 0) mesaj = "Uyandırma paketi gönderildi; açılması birkaç saniye sürebilir";
    else if (olan > 0) mesaj = std::to_string(olan) + " makineye gönderildi, " + std::to_string(olmayan) + " tanesinde olmadı";
    else mesaj = sonuclar[0]["mesaj"].get<std::string>();
    r._json(Json{{"tamam", olan > 0}, {"mesaj", mesaj}, {"sonuclar", sonuclar}});
}

}  // namespace morvanta
