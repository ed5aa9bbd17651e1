/*
 * Serves the HTTP side of machine pairing. es_iste and es_acikla answer the two handshake steps of
 * another machine and es_durum its wait for a decision, while es_baslat and es_bekle let this
 * machine act as the requester through ElSikismalar. An incoming pairing lives in the table of
 * openings between the first two steps, then in u.istekler until it is decided. es_kaldir and
 * es_listesi work on the book of paired machines.
 */
#include "ag/es_uclari.h"

#include "ag/el_sikisma.h"
#include "ag/el_sikismalar.h"
#include "ag/esler.h"
#include "ag/istekler.h"
#include "ag/katilim.h"
#include "ag/uye.h"
#include "ayarlar/kendi.h"
#include "cekirdek/adres.h"
#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/yetki.h"

namespace morvanta {
namespace {

constexpr std::size_t ANAHTAR_METNI_SINIRI = 128;  // a public key text is 43 characters
constexpr std::size_t ES_AD_SINIRI = 40;
constexpr const char* HATA_KAYITLI = "Bu kimlikle eşleşmiş bir makine zaten var; önce o eşleşmeyi kaldırın";

void kapali(web::Istek& r) { r._json(Json{{"tamam", false}, {"mesaj", "kapali"}}, 503); }

void hata(web::Istek& r, int durum, const std::string& mesaj) {
    r._json(Json{{"tamam", false}, {"mesaj", mesaj}}, durum);
}

// The port of a pairing request: absent or 0 is the default, otherwise an
// integer (or decimal text) of 1..65535; absent for anything else.
std::optional<int> istek_portu(const Json& govde) {
    const Json& p = ag_ic::uye(govde, "port");
    // Absent, 0, or text of blanks and zeros: the default port.
    const bool varsayilan =
        p.is_null() || (p.is_number_integer() && p == 0) ||
        (p.is_string() && kirp(p.get_ref<const std::string&>()).find_first_not_of('0') == std::string_view::npos);
    // Blank text is empty after kirp, so the search finds nothing, just as for "00".
    if (varsayilan) return 8420;
    const int n = ag_ic::port_degeri(p);
    // 0 from port_degeri means unusable and becomes absent, so es_iste can refuse it instead of
    // falling back to the default.
    return n ? std::optional(n) : std::nullopt;
}

// The handshake's form: a peer of another form gets a refusal it shows as
// it is (an old requester shows "mesaj" only from a successful answer).
bool surum_tutar(web::Istek& r, const Json& govde) {
    if (govde.value("surum", Json()) == ES_SURUMU) return true;
    r.baglam().gunluk("  ! Eski surum eslestirme istegi: " + r.istemci_ip());
    // The same text goes out under both keys; basla on the other machine shows "mesaj" when
    // "tamam" is false.
    r._json(Json{{"tamam", false}, {"mesaj", HATA_ESKI_SURUM}, {"hata", HATA_ESKI_SURUM}});
    return false;
}

}  // namespace

void es_iste(AgUclari& u, web::Istek& r, const Json& g) {
    // A body that is not an object is treated as an empty one, so it ends in the version refusal
    // instead of failing on a field lookup.
    const Json govde = g.is_object() ? g : Json::object();
    if (!u.esler || !u.el_sikismalar) return kapali(r);
    if (!surum_tutar(r, govde)) return;
    const std::string kimlik(kirp(json::metin(govde, "id")));
    if (!web::kimlik_gecerli(kimlik)) return hata(r, 400, "gecersiz kimlik");
    const auto port = istek_portu(govde);
    if (!port) return hata(r, 400, "gecersiz port");
    const std::string taahhut = json::metin(govde, "taahhut");
    // A commitment is a SHA-256 value, which happens to have the same 32 bytes as a key.
    if (!b64_uzunlukta(taahhut, ANAHTAR_UZUNLUGU)) return hata(r, 400, "gecersiz taahhut");
    std::string ad = utf8_kes(kirp(json::metin(govde, "ad")), ES_AD_SINIRI);
    // The caller's address stands in for a missing name, so the person deciding has something to
    // go by.
    if (ad.empty()) ad = r.istemci_ip();
    const auto a = u.el_sikismalar->acilislar().ac(r.istemci_ip(), kimlik, ad, *port, taahhut);
    if (!a) return hata(r, 429, Istekler::HATA_DOLU);
    // "id" names this opening and must come back in es_acikla; "kimlik", "ac" and "nonce" are the
    // approver's part of the requester's transcript.
    r._json(Json{{"tamam", true}, {"surum", ES_SURUMU}, {"id", a->id}, {"kimlik", r.baglam().kendi->id()},
                 {"ac", a->ac}, {"nonce", a->nonce}});
}

void es_acikla(AgUclari& u, web::Istek& r, const Json& g) {
    const Json govde = g.is_object() ? g : Json::object();
    if (!u.esler || !u.el_sikismalar) return kapali(r);
    if (!surum_tutar(r, govde)) return;
    // Taken out first: whatever follows, a reveal is heard once.
    auto a = u.el_sikismalar->acilislar().al(json::metin(govde, "id"), r.istemci_ip());
    if (!a) return hata(r, 400, ElSikismalar::HATA_GECERSIZ);
    // The requester's id comes from the stored opening and our own key and nonce from memory. Only
    // the revealed key and nonce are read from this body, and the commitment check below covers
    // them.
    Tutanak t{a->kimlik, r.baglam().kendi->id(), json::metin(govde, "ac"), json::metin(govde, "nonce"),
              a->cift.ac, a->nonce};
    // The key length is capped before hashing, which keeps an oversized text out of taahhut_tutar.
    if (t.isteyen_ac.size() > ANAHTAR_METNI_SINIRI || !b64_uzunlukta(t.isteyen_nonce, 16) ||
        !taahhut_tutar(a->taahhut, t.isteyen, t.isteyen_ac, t.isteyen_nonce)) {
        r.baglam().gunluk("  ! Eslestirme anahtari taahhude uymadi: " + r.istemci_ip());
        return hata(r, 400, HATA_TAAHHUT);
    }
    std::string sir;
    try {
        // A key can match its commitment and still be unusable, because the commitment covers only
        // its text; ortak_sir is the step that decodes it.
        sir = ortak_sir(a->cift.ozel, t.isteyen_ac);
    } catch (const EsHatasi& e) {
        return hata(r, 400, e.what());
    }
    // An id the book already holds is that machine's: only the holder of its
    // current pair secret may pair under it again.
    if (const auto es = u.esler->al(t.isteyen);
        es && !kripto::esit(json::metin(govde, "es_kaniti"), es_kaniti(es->gizli, t))) {
        // A missing proof reads as empty text and ends up here too. The proof covers this
        // transcript, so one from an earlier handshake does not fit.
        r.baglam().gunluk("  ! Eslesmis bir kimlik kanitsiz istendi: " + t.isteyen + " (" + r.istemci_ip() + ")");
        return hata(r, 409, HATA_KAYITLI);
    }
    // The request is filed before any enrolment proof is looked at, because an approval by code
    // runs through the same table and hook as one by a person. The pair key travels as base64,
    // since raw bytes are not valid JSON text; onay_hazirla decodes it.
    auto s = u.istekler.ekle(a->ad, r.istemci_ip(), Istekler::MAKINE, dogrulama_kodu(sir, t),
                             Json{{"id", t.isteyen}, {"port", a->port}, {"sir", b64(sir)}});
    if (!s.istek) return hata(r, 429, s.hata);
    Json cevap{{"tamam", true}, {"surum", ES_SURUMU}, {"id", s.istek->id}};
    const std::string kanit = json::metin(govde, "katilim");
    // Without a proof the request simply waits for a person, and the answer carries only its id.
    if (!kanit.empty() && u.katilim) {
        // The code itself is not in the message, so the function passed in tests a candidate by
        // recomputing the proof. The code handed back is needed again for our own proof.
        const auto kod = u.katilim->kanitla(
            [&](const std::string& k) { return kripto::esit(kanit, katilim_kaniti(k, t, true)); });
        if (!kod) {
            // Nobody polls a refused enrolment: it must not hold a place in the table.
            u.istekler.karar(s.istek->id, false);
            u.istekler.ayikla([&](const Istekler::Istek& i) { return i.id == s.istek->id; });
            return hata(r, 403, "Katılım kodu geçersiz ya da süresi dolmuş");
        }
        // Displaced meanwhile by a burst of others: nothing was paired.
        if (!u.istekler.karar(s.istek->id, true, u.el_sikismalar->onay_kancasi()))
            return hata(r, 429, Istekler::HATA_DOLU);
        r.baglam().gunluk("  + Katilim kodu ile eslesildi: " + a->ad + " (" + r.istemci_ip() + ")");
        // Called only after the approval has gone through, so the receiver never hears of a
        // pairing that was refused or displaced.
        if (u.katilimla_eslesti) u.katilimla_eslesti(a->ad, r.istemci_ip());
        // The proof for the opposite direction; basla refuses the pairing if it is missing or
        // wrong.
        cevap["katilim"] = katilim_kaniti(*kod, t, false);
    }
    r._json(cevap);
}

void es_durum(AgUclari& u, web::Istek& r, const Json& govde) {
    // The caller is bekle on the requesting machine, which reads "durum" from this answer and,
    // once approved, the sealed secret from "sifreli".
    r._json(u.istekler.durum(json::metin(govde, "id"), ag_ic::yoklama_suresi(govde, Istekler::YOKLAMA_SURESI),
                             Istekler::MAKINE));
}

void es_baslat(AgUclari& u, web::Istek& r, const Json& govde) {
    if (!u.el_sikismalar) return kapali(r);
    const auto adres = adres::adres_ayikla(json::metin(govde, "adres"), r.baglam().kendi->port());
    if (!adres) return hata(r, 400, "Geçerli bir adres yazın");
    try {
        // No enrolment code is passed, so this path relies on people comparing the code on both
        // screens.
        const auto b = u.el_sikismalar->basla(*adres);
        r._json(Json{{"tamam", true}, {"id", b.id}, {"kod", b.kod}, {"adres", *adres}});
    } catch (const EsHatasi& e) {
        // 502 because EsHatasi mostly reports a fault on the other machine's side; other
        // exceptions are not caught here.
        hata(r, 502, e.what());
    }
}

void es_bekle(AgUclari& u, web::Istek& r, const Json& govde) {
    if (!u.el_sikismalar) return kapali(r);
    try {
        // May hold the request for up to 30 seconds, the default wait of bekle. "bekliyor" is an
        // ordinary success and the caller asks again with the same id; an unknown or expired id
        // ends in the catch.
        const auto k = u.el_sikismalar->bekle(json::metin(govde, "id"));
        r._json(Json{{"tamam", true}, {"durum", k.durum}, {"ad", k.ad}});
    } catch (const EsHatasi& e) {
        hata(r, 502, e.what());
    }
}

void es_kaldir(AgUclari& u, web::Istek& r, const Json& govde) {
    if (!u.esler) return kapali(r);
    // This handler does not notify the other machine. Removing an entry is also the way past
    // HATA_KAYITLI, since es_acikla asks for a proof only while the book holds the id.
    if (u.esler->sil(json::metin(govde, "id"))) return r._json(Json{{"tamam", true}, {"mesaj", "Eşleşme kaldırıldı"}});
    r._json(Json{{"tamam", false}, {"mesaj", "Bu makine listede yok"}});
}

void es_listesi(AgUclari& u, web::Istek& r, const Json&) {
    // Having no book is answered with an empty list, not with the 503 of the other handlers, so a
    // page showing the list needs no special case.
    if (!u.esler) return r._json(Json{{"makineler", Json::array()}});
    r._json(Json{{"makineler", u.esler->liste()}});
}

}  // namespace morvanta
