/*
 * Runs the requester's half of pairing and the approver's storing step. basla sends the
 * commitment, checks the answer, reveals the key and files the pair key under the approver's
 * request id; bekle takes that id, asks for the decision and, once approved, opens the sealed
 * secret and writes the pairing to the book. onay_hazirla is the counterpart on the approver,
 * reached through the hook from onay_kancasi. The table of handshakes is touched only under
 * kilit_, which is never held during a network call.
 */
#include "ag/el_sikismalar.h"

#include "ag/el_sikisma.h"
#include "ag/esler.h"
#include "ag/uye.h"
#include "ayarlar/kendi.h"
#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "web/istemci.h"
#include "web/yetki.h"

#include <algorithm>

namespace morvanta {
namespace {

constexpr std::size_t YANIT_SINIRI = 64u << 10;  // a handshake answer is a few hundred bytes
constexpr std::size_t MESAJ_SINIRI = 200;         // a refusal text shown to the person
constexpr std::size_t ES_ADI_SINIRI = 40;
constexpr std::size_t GIZLI_SINIRI = 128;

// A refusal text from the peer, fit to show and to log.
std::string mesaj_metni(const Json& j) {
    // Cutting comes last, so characters dropped before it do not use up the limit.
    return utf8_kes(gorunmezleri_at(utf8_onar(json::metin(j, "mesaj"))), MESAJ_SINIRI);
}

// The state comes from the other machine, so bekle accepts only these four and treats anything
// else as DUSTU.
bool bilinen_durum(const std::string& d) {
    return d == Istekler::BEKLIYOR || d == Istekler::ONAYLANDI || d == Istekler::REDDEDILDI ||
           d == Istekler::DUSTU;
}

}  // namespace

Json gonder(const std::string& adres, const std::string& yol, const Json& govde, double sure) {
    web::GidenIstek istek;
    istek.yontem = "POST";
    istek.adres = "http://" + adres + yol;
    istek.basliklar = {{"Content-Type", "application/json"}};
    istek.govde = json::api(govde);
    istek.sure = sure;
    istek.en_fazla = YANIT_SINIRI;
    const web::GelenYanit y = web::gonder(istek);
    if (y.durum == 404) throw EsHatasi("Karşı bilgisayarda eski bir sürüm var; önce onu güncelleyin");
    // Status 0 is left to the `hata` check below. A refusal is handled first because its body may
    // explain it; if that body is not JSON, only the status number is shown.
    if (y.durum != 0 && (y.durum < 200 || y.durum > 299)) {
        const auto j = json::oku(y.govde);
        const std::string mesaj = j ? mesaj_metni(*j) : "";
        throw EsHatasi("Karşı bilgisayar isteği reddetti (" + std::to_string(y.durum) + ")" +
                       (mesaj.empty() ? "" : ": " + mesaj));
    }
    if (!y.hata.empty()) throw EsHatasi("Karşı bilgisayara ulaşılamadı (" + y.hata + ")");
    auto j = json::oku(y.govde);
    if (!j || !j->is_object()) throw EsHatasi("Karşı bilgisayara ulaşılamadı (yanıt JSON değil)");
    return std::move(*j);
}

void onay_hazirla(Esler* esler, const Kendi& kendi, Istekler::Istek& istek) {
    if (!esler || istek.tur != Istekler::MAKINE) return;
    const std::string kimlik = json::metin(istek.veri, "id");
    // es_acikla put the pair key into the request data as base64 text; here it becomes the raw 32
    // bytes sirla demands.
    const auto sir = b64_coz(json::metin(istek.veri, "sir"));
    if (!web::kimlik_gecerli(kimlik) || !sir || sir->size() != ANAHTAR_UZUNLUGU)
        throw EsHatasi("Eşleştirme isteği bozuk");
    const int port = ag_ic::port_degeri(istek.veri.value("port", Json()));
    const std::string gizli = gizli_uret();
    // Everything that can fail comes before the book is written.
    std::string sifreli = sirla(*sir, json::api(Json{
                                          {"id", kendi.id()}, {"ad", kendi.ad()}, {"port", kendi.port()}, {"gizli", gizli}}));
    // The port is stored only if usable; 0 from port_degeri becomes an absent value.
    esler->ekle(kimlik, istek.ad, istek.ip, port ? std::optional<int>(port) : std::nullopt, gizli);
    istek.sifreli = std::move(sifreli);
}

ElSikismalar::ElSikismalar(Esler& esler, const Kendi& kendi, const Saat& saat, Gunluk gunluk, EsGonderici gonderici)
    : esler_(esler), kendi_(kendi), saat_(saat), gunluk_(std::move(gunluk)), gonderici_(std::move(gonderici)) {}

Istekler::Kanca ElSikismalar::onay_kancasi() const {
    // The hook keeps a pointer to this object, which must therefore outlive every use of the hook.
    return [this](Istekler::Istek& istek) { onay_hazirla(&esler_, kendi_, istek); };
}

void ElSikismalar::temizle_() {
    const double simdi = saat_.monoton();
    // An entry exactly 300 seconds old still stays. The monotonic clock keeps a change of the
    // system time from expiring handshakes.
    std::erase_if(kayitlar_, [&](const auto& k) { return simdi - k.second.zaman > EL_SIKISMA_OMRU; });
}

ElSikismalar::Baslangic ElSikismalar::basla(const std::string& adres, const std::string& katilim) {
    AnahtarCifti cift = cift_uret();
    // The approver's three fields stay empty until its answer arrives. The commitment covers only
    // the requester's fields, so it can already be made.
    Tutanak t{kendi_.id(), "", cift.ac, nonce_uret(), "", ""};
    Json c;
    // The catch compares just the end of the message, because gonder puts its own words and the
    // status in front of the peer's text.
    try {
        c = gonderici_(adres, "/api/es/iste",
                       Json{{"surum", ES_SURUMU}, {"id", t.isteyen}, {"ad", kendi_.ad()}, {"port", kendi_.port()},
                            {"taahhut", taahhut(t.isteyen, t.isteyen_ac, t.isteyen_nonce)}},
                       ISTEK_ZAMAN_ASIMI);
    } catch (const EsHatasi& e) {
        // An approver of the old form looks for a key in the first step and
        // finds none.
        if (std::string_view(e.what()).ends_with(HATA_GECERSIZ_ANAHTAR)) throw EsHatasi(HATA_ESKI_SURUM);
        throw;
    }
    // Applied to both answers: a peer can refuse with a successful HTTP status, so "tamam" must be
    // true and an id present.
    const auto kabul = [](const Json& c) {
        if (c.value("tamam", Json(false)) == true && !json::metin(c, "id").empty()) return;
        const std::string mesaj = mesaj_metni(c);
        throw EsHatasi(mesaj.empty() ? HATA_KABUL_YOK : mesaj);
    };
    kabul(c);
    // Reached only by a peer that accepted; one that refuses the version has already left through
    // `kabul` with its own text.
    if (c.value("surum", Json()) != ES_SURUMU) throw EsHatasi(HATA_ESKI_SURUM);
    const std::string acilis = json::metin(c, "id");
    t.onaylayan = json::metin(c, "kimlik");
    t.onaylayan_ac = json::metin(c, "ac");
    t.onaylayan_nonce = json::metin(c, "nonce");
    if (!web::kimlik_gecerli(acilis) || !web::kimlik_gecerli(t.onaylayan)) throw EsHatasi(HATA_KABUL_YOK);
    if (!b64_uzunlukta(t.onaylayan_nonce, 16)) throw EsHatasi(HATA_KABUL_YOK);
    // Merely a cap of 64 characters before decoding; ortak_sir does the exact check.
    if (t.onaylayan_ac.size() > 2 * ANAHTAR_UZUNLUGU) throw EsHatasi(HATA_GECERSIZ_ANAHTAR);
    Kayit k{adres, ortak_sir(cift.ozel, t.onaylayan_ac), "", saat_.monoton()};
    // The transcript is complete from here on. Changing a field later would make the code and the
    // proofs disagree with the approver's.
    k.kod = dogrulama_kodu(k.sir, t);

    Json acikla{{"surum", ES_SURUMU}, {"id", acilis}, {"ac", t.isteyen_ac}, {"nonce", t.isteyen_nonce}};
    if (!katilim.empty()) acikla["katilim"] = katilim_kaniti(katilim, t, true);
    // Pairing again: the approver's book still holds a secret for this
    // machine, and only the holder of that secret may take the id over.
    if (const auto es = esler_.al(t.onaylayan)) acikla["es_kaniti"] = es_kaniti(es->gizli, t);
    // The key and nonce are revealed only now, after the approver's key has been received, checked
    // and used.
    const Json c2 = gonderici_(adres, "/api/es/acikla", acikla, ISTEK_ZAMAN_ASIMI);
    kabul(c2);
    // A different id from `acilis`: the first named the opening, this one names the request
    // awaiting a decision, and bekle asks with it.
    const std::string id = json::metin(c2, "id");
    if (!web::kimlik_gecerli(id)) throw EsHatasi(HATA_KABUL_YOK);
    if (!katilim.empty() && !kripto::esit(json::metin(c2, "katilim"), katilim_kaniti(katilim, t, false)))
        throw EsHatasi(HATA_KATILIM);
    // Copied out because `k` is moved into the table before the code is logged and returned.
    const std::string kod = k.kod;
    {
        KilitTut l(kilit_);
        temizle_();
        // Expired entries went first, so a live one is dropped only when 32 remain and the id is
        // new.
        if (kayitlar_.size() >= EN_FAZLA && !kayitlar_.contains(id)) {
            auto en_eski = std::min_element(kayitlar_.begin(), kayitlar_.end(), [](const auto& a, const auto& b) {
                return a.second.zaman < b.second.zaman;
            });
            kayitlar_.erase(en_eski);
        }
        kayitlar_[id] = std::move(k);
    }
    gunluk_("  ? Eslestirme istendi: " + adres + " kod " + kod);
    return {id, kod};
}

ElSikismalar::Karar ElSikismalar::bekle(const std::string& id, double sure) {
    Kayit k;
    {
        KilitTut l(kilit_);
        temizle_();
        auto it = kayitlar_.find(id);
        if (it == kayitlar_.end()) throw EsHatasi(HATA_GECERSIZ);
        // A copy, so the lock is free during a network wait that may last 30 seconds.
        k = it->second;
    }
    // The peer is asked to wait 5 seconds less than our own timeout, so its answer arrives in
    // time: 30 gives 25, while 4 gives the minimum of 1.
    const Json c =
        gonderici_(k.adres, "/api/es/durum", Json{{"id", id}, {"sure", std::max(1.0, sure - 5.0)}}, sure);
    std::string durum = json::metin(c, "durum", Istekler::DUSTU);
    if (!bilinen_durum(durum)) durum = Istekler::DUSTU;
    if (durum == Istekler::BEKLIYOR) return {durum, ""};
    {
        KilitTut l(kilit_);
        // Dropped before the answer is opened, so a final state is used once, even if opening it
        // fails. A network error throws earlier and leaves the entry for another try.
        kayitlar_.erase(id);
    }
    if (durum != Istekler::ONAYLANDI) return {durum, ""};

    const auto yuk = json::oku(coz(k.sir, json::metin(c, "sifreli")));
    if (!yuk || !yuk->is_object()) throw EsHatasi(HATA_EKSIK);
    const std::string kimlik = json::metin(*yuk, "id");
    const std::string gizli = json::metin(*yuk, "gizli");
    if (!web::kimlik_gecerli(kimlik) || gizli.empty() || gizli.size() > GIZLI_SINIRI) throw EsHatasi(HATA_EKSIK);
    const std::string ad = utf8_kes(json::metin(*yuk, "ad"), ES_ADI_SINIRI);
    // Splits at the last colon: "host:8420" gives "host" and "8420".
    const auto bolme = k.adres.rfind(':');
    const std::string ip = k.adres.substr(0, bolme);
    int port = ag_ic::port_degeri(yuk->value("port", Json()));
    // The port inside the sealed answer wins; the one we dialled is the fallback.
    if (!port) port = ag_ic::port_degeri(Json(k.adres.substr(bolme + 1)));
    // The book gets the address when the name is empty, but the returned name stays empty.
    esler_.ekle(kimlik, ad.empty() ? k.adres : ad, ip, port ? std::optional<int>(port) : std::nullopt, gizli);
    return {Istekler::ONAYLANDI, ad};
}

}  // namespace morvanta
