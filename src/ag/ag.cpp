// Addresses, tickets, requests to other machines, and mirroring.
#include "ag/ag.h"

#include "ag/istekler.h"
#include "ag/kayit.h"
#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "platform/masaustu.h"
#include "web/baglam.h"
#include "web/yetki.h"

#include <algorithm>
#include <map>

namespace morvanta {
namespace {

using ag_ic::uye;

// Only the packet's own fields travel on; whatever else a sender adds stays out.
Json paket_alanlari(const Json& paket) {
    const auto alan = [&](const char* ad) { return json::metin(paket, ad); };
    const std::string kaynak = alan("kaynak");
    // An empty kaynak becomes null here, and uygula takes that null as the order to stop. Any
    // kaynak_tur other than "webrtc" falls back to "mjpeg".
    return Json{{"sinyal_makine", alan("sinyal_makine")},
                {"hedef", alan("hedef")},
                {"kaynak", kaynak.empty() ? Json(nullptr) : Json(kaynak)},
                {"kaynak_ad", alan("kaynak_ad")},
                {"kaynak_tur", alan("kaynak_tur") == "webrtc" ? "webrtc" : "mjpeg"},
                {"isteyen", alan("isteyen")},
                {"url_temel", alan("url_temel")}};
}

Json sonuc(const std::string& hedef, const Ag::Sonuc& s) {
    return Json{{"hedef", hedef}, {"tamam", s.tamam}, {"mesaj", s.mesaj}};
}

}  // namespace

Ag::Ag(Kayit& kayit, Istekler& istekler, Kendi& kendi, Ayarlar& ayarlar,
       std::shared_ptr<web::YerelIpOnbellegi> yerel_ipler, AgOrtaklari ortaklar, PencereAcici pencere_ac,
       const Saat& saat, Gunluk gunluk)
    : kayit_(kayit),
      istekler_(istekler),
      kendi_(kendi),
      ayarlar_(ayarlar),
      yerel_ipler_(std::move(yerel_ipler)),
      ortak_(std::move(ortaklar)),
      pencere_ac_(pencere_ac ? std::move(pencere_ac) : PencereAcici(platform::pencere_ac)),
      saat_(saat),
      gunluk_(std::move(gunluk)) {}

Ag::~Ag() = default;

std::string Ag::yerel_kimlik() const { return kendi_.id() + "-ekran"; }
std::string Ag::yerel_adres() const { return "127.0.0.1:" + std::to_string(kendi_.port()); }

std::string Ag::akis_adresi(const std::string& ip, int port) {
    return "http://" + ip + ":" + std::to_string(port) + "/stream.mjpg";
}

// The ticket is signed with the network key and lasts DEVIR_SURESI. The separator depends on the
// path: "/?yerel=1" already has a query, so it gets "&bilet=...", while "/" would get
// "?bilet=...".
std::string Ag::devirli_adres(const std::string& yol) const {
    const std::string jeton =
        guvenlik::jeton_uret(ayarlar_.ag_anahtari(), "oturum", guvenlik::DEVIR_SURESI, saat_);
    return "http://127.0.0.1:" + std::to_string(kendi_.port()) + yol +
           (yol.find('?') == std::string::npos ? "?" : "&") + "bilet=" + jeton;
}

// A relay address carries the device id after its prefix, so "uzak:abc" is searched in the book by
// id "abc". Any other address goes to es_bul; without that collaborator there is no record.
std::optional<EsKaydi> Ag::es_kaydi_(const std::string& adres) const {
    if (adres.starts_with(UZAK)) {
        const std::string id = adres.substr(std::string_view(UZAK).size());
        if (ortak_.esler)
            for (auto& e : ortak_.esler())
                if (e.id == id) return e;
        return std::nullopt;
    }
    return ortak_.es_bul ? ortak_.es_bul(adres) : std::nullopt;
}

std::optional<std::string> Ag::anahtar_icin(const std::string& adres) const {
    if (auto e = es_kaydi_(adres); e && !e->gizli.empty()) return e->gizli;
    // A record with an empty secret falls through to here. The network key is only for direct
    // addresses: a relay address without a pair secret gets no key, and istek_ then sends nothing.
    if (!adres.starts_with(UZAK) && ortak_.ayni_anahtarli && ortak_.ayni_anahtarli(adres)) return ayarlar_.ag_anahtari();
    return std::nullopt;
}

std::optional<std::string> Ag::bilet_anahtari_(const std::string& konak) const {
    if (auto e = es_kaydi_(konak); e && !e->gizli.empty()) return e->gizli;
    const auto ayrac = konak.rfind(':');
    const std::string ip = konak.substr(0, ayrac);
    const bool bu_makine = ayrac != std::string::npos && konak.substr(ayrac + 1) == std::to_string(kendi_.port()) &&
                           (ip == "127.0.0.1" || ip == "localhost" || yerel_ipler_->kume()->count(ip));
    if (bu_makine || (ortak_.ayni_anahtarli && ortak_.ayni_anahtarli(konak))) return ayarlar_.ag_anahtari();
    return std::nullopt;
}

std::string Ag::biletli(const std::string& adres, const std::string& amac) const {
    // Only a plain "http://host:port" followed by a path, a query or
    // nothing: a user part ("http://ip:x@elsewhere/") or any other oddity
    // sends the address on without a ticket, so a ticket never rides to a
    // host other than the one it was made for.
    constexpr std::string_view SEMA = "http://";
    if (!adres.starts_with(SEMA)) return adres;
    const auto son = adres.find_first_of("/?#", SEMA.size());
    const std::string konak = adres.substr(SEMA.size(), son == std::string::npos ? std::string::npos : son - SEMA.size());
    const bool duz = !konak.empty() && std::all_of(konak.begin(), konak.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == ':';
    });
    if (!duz || son == std::string::npos || adres[son] != '/') return adres;
    const auto anahtar = bilet_anahtari_(konak);
    if (!anahtar) return adres;
    const std::string bilet = guvenlik::bilet_uret(*anahtar, amac, saat_);
    return adres + (adres.find('?') == std::string::npos ? "?" : "&") + "bilet=" + bilet;
}

Json Ag::es_biletleri(const std::string& ekran) const {
    Json l = Json::array();
    if (!ortak_.esler) return l;
    for (const auto& e : ortak_.esler()) {
        // Without a pair secret there is nothing to sign with, so such a machine is left out and
        // the result can be shorter than the book.
        if (e.gizli.empty()) continue;
        const std::string bilet = guvenlik::adli_bilet_uret(e.gizli, web::kayit_amaci(e.id), ekran,
                                                            guvenlik::bilet_suresi("kayit"), saat_);
        l.push_back({{"id", e.id}, {"ad", e.ad}, {"adres", e.ip + ":" + std::to_string(e.port)}, {"bilet", bilet}});
    }
    return l;
}

// The first member is the id, the second the reason when there is none. The order matters: a relay
// address names its id itself, the book outranks an id proven at the address, and the proof is
// asked for last.
std::pair<std::optional<std::string>, std::string> Ag::alici_kimligi_(const std::string& adres) const {
    if (adres.starts_with(UZAK)) return {adres.substr(std::string_view(UZAK).size()), ""};
    if (auto e = es_kaydi_(adres); e && !e->id.empty()) return {e->id, ""};
    if (adres == yerel_adres()) return {kendi_.id(), ""};
    if (ortak_.cihaz_kimligi)
        if (auto id = ortak_.cihaz_kimligi(adres); id && !id->empty()) return {*id, ""};
    // Nothing signed goes out to a machine whose id nobody proved.
    return {std::nullopt, KANITSIZ};
}

// Both the 401 and the ESKI_IMZA text in the body are needed, so an ordinary refusal is not taken
// for a version mismatch. A body that does not parse is looked at as null JSON.
bool Ag::surum_reddi_(const std::string& adres, long durum, const std::string& govde) const {
    if (durum != 401 || json::metin(json::oku(govde).value_or(Json()), "hata") != web::ESKI_IMZA) return false;
    surum_gunlugu_(adres, "  ! " + adres + " imzamizi tanimadi (imza surumu eski): iki makine ayni surumu calistirmali");
    return true;
}

void Ag::surum_gunlugu_(const std::string& adres, const std::string& satir) const {
    // Addresses are this machine's own list; a few hundred at most are kept.
    constexpr std::size_t EN_COK = 256;
    {
        KilitTut l(surum_kilidi_);
        // The insert both tests and records: it yields false for an address already logged. Once
        // 256 addresses are held, a mismatch with a new one goes unlogged. The lock ends with this
        // block, so the logger runs without it.
        if (surum_bildirilen_.size() >= EN_COK || !surum_bildirilen_.insert(adres).second) return;
    }
    if (gunluk_) gunluk_(satir);
}

// Finds the key, then the recipient's id, signs, sends by relay or direct HTTP, and brings both
// kinds of answer to one EsYaniti. A missing key or id ends the call before anything is sent, with
// status 0 and the reason in hata.
EsYaniti Ag::istek_(const std::string& adres, const std::string& yol, const std::optional<Json>& govde,
                    double zaman_asimi) const {
    const auto anahtar = anahtar_icin(adres);
    if (!anahtar) return {false, 0, KANITSIZ, nullptr};
    const std::string metin = govde ? json::api(*govde) : "";
    const auto [alici, neden] = alici_kimligi_(adres);
    if (!alici) return {false, 0, neden, nullptr};
    // Sent as a POST with a body, a GET without, on both ways; the signature
    // covers the target with its query exactly as it goes out.
    const std::string yontem = govde ? "POST" : "GET";
    // The signature is made over the very string that is sent as the body. Serialising govde a
    // second time for sending would risk bytes that differ from the signed ones.
    const std::string imza = guvenlik::istek_imzala(*anahtar, {yontem, yol, *alici}, metin, saat_);
    web::GelenYanit y;
    if (adres.starts_with(UZAK)) {
        if (!tunel_acik_() || !ortak_.tunel_istek) return {false, 0, "Aktarici kapali", nullptr};
        y = ortak_.tunel_istek(adres.substr(std::string_view(UZAK).size()), yol, metin, imza, zaman_asimi);
        if (y.hata.empty() && y.durum >= 400) y.hata = "HTTP " + std::to_string(y.durum);
        // A relay answer that succeeded without a body is read as an empty object; otherwise the
        // parse below would have to make sense of empty text.
        if (y.govde.empty() && y.hata.empty()) y.govde = "{}";
    } else {
        web::GidenIstek g;
        g.yontem = yontem;
        g.adres = "http://" + adres + yol;
        g.basliklar.emplace_back("X-Ekran-Imza", imza);
        if (govde) g.basliklar.emplace_back("Content-Type", "application/json");
        g.govde = metin;
        g.sure = zaman_asimi;
        y = web::gonder(g);
        if (!y.tamam() && y.hata.empty()) y.hata = "HTTP " + std::to_string(y.durum);
    }
    // This runs after both routes have set their own error, so the specific ESKI_IMZA replaces a
    // general "HTTP 401" in what the caller shows.
    if (surum_reddi_(adres, y.durum, y.govde)) y.hata = web::ESKI_IMZA;
    if (!y.hata.empty()) return {false, y.durum, y.hata, nullptr};
    auto j = json::oku(y.govde);
    if (!j) return {false, 0, "yanit okunamadi", nullptr};
    return {true, y.durum, "", std::move(*j)};
}

// The target card's sahip is the address the command goes to. Success needs a boolean true in the
// answer's tamam; a missing field or one of another type counts as failure, even when the HTTP
// exchange went well.
Ag::Sonuc Ag::komut_(const Json& hedef, const std::string& yol, const Json& paket) const {
    const auto y = istek_(json::metin(hedef, "sahip"), yol, paket, KOMUT_ZAMAN_ASIMI);
    if (!y.tamam) return {false, json::metin(hedef, "ad") + " yanıt vermedi (" + y.hata + ")"};
    const Json& tamam = uye(y.govde, "tamam");
    return {tamam.is_boolean() && tamam.get<bool>(), json::metin(y.govde, "mesaj")};
}

// The machine's own device id stands for its watch window, so "abc" becomes "abc-ekran" before the
// lookup. A screen that kayit_ accepts is done at once; past that, only the own window can go on,
// because it is the one screen this machine can open itself.
Ag::Sonuc Ag::uygula(const Json& gelen) {
    Json paket = paket_alanlari(gelen);
    std::string hedef = paket["hedef"];
    if (hedef == kendi_.id()) hedef = yerel_kimlik();
    const bool dur = paket["kaynak"].is_null();
    if (kayit_.ata(hedef, paket)) return {true, dur ? "Durduruldu" : "Yansitildi"};
    if (hedef != yerel_kimlik()) return {false, "Bu ekran artik bagli degil"};
    // Stopping a window that is not there already has its result, so it succeeds without opening a
    // browser.
    if (dur) return {true, "Zaten bos"};
    // The packet is handed over before the browser starts; the other way round, a quick window
    // could arrive ahead of its packet.
    kayit_.on_ata(hedef, paket);
    if (!pencere_ac_(yerel_pencere_adresi())) return {false, "Tarayici acilamadi"};
    return {true, "Pencere aciliyor"};
}

Ag::Sonuc Ag::istek_al(const Json& gelen, const std::string& isteyen_ip) {
    Json paket = paket_alanlari(gelen);
    std::string hedef = paket["hedef"];
    if (hedef == kendi_.id()) hedef = yerel_kimlik();
    // Unlike in uygula, the translated id is written back into the packet. The filter below
    // compares the stored packet's hedef with this id, so a request kept under the raw device id
    // would not be recognised as the older one.
    paket["hedef"] = hedef;
    const std::string isteyen = paket["isteyen"];
    // A screen that kayit_ can reach is asked directly; the request list of this computer serves
    // only its own window.
    if (kayit_.istek_koy(hedef, paket)) {
        if (gunluk_) gunluk_("  ? Yayin istegi      : " + isteyen + " -> " + hedef);
        return {true, "Onay bekleniyor"};
    }
    if (hedef != yerel_kimlik()) return {false, "Bu ekran artık bağlı değil"};
    // The person at this computer decides; a repeated request replaces the older one.
    istekler_.ayikla([&](const Istekler::Istek& i) {
        return i.tur == Istekler::YAYIN && i.ip == isteyen_ip && json::metin(i.veri, "hedef") == hedef;
    });
    auto eklenen = istekler_.ekle(isteyen.empty() ? "Bilgisayar" : isteyen, isteyen_ip, Istekler::YAYIN,
                                  std::string(), paket);
    if (!eklenen.istek) return {false, eklenen.hata};
    return {true, "Onay bekleniyor"};
}

// Picks how the picture travels by the source's tip: a guest is always webrtc without a URL, a
// "kaynak" is mjpeg from its own URL, and a "pc" gets its stream address plus webrtc where that
// can work. A null source gives a packet with a null kaynak, which means stop.
Json Ag::yayin_paketi_(const Json& hedef, const Json& kaynak) const {
    const std::string sahip = json::metin(hedef, "sahip");
    const bool uzak_tunel = sahip.starts_with(UZAK) && tunel_acik_();
    std::string tur = "mjpeg", url, sinyal;
    const std::string tip = json::metin(kaynak, "tip");
    if (tip == "misafir") {
        tur = "webrtc";
    } else if (tip == "kaynak") {
        url = json::metin(kaynak, "url");
    } else if (tip == "pc") {
        const Json& port = uye(kaynak, "port");
        url = akis_adresi(json::metin(kaynak, "ip"), port.is_number_integer() ? port.get<int>() : 8420);
        // A pc source switches to webrtc only for a screen of this machine or one behind an open
        // relay. A paired machine reached directly keeps mjpeg and fetches url_temel itself.
        if (webrtc_acik() && (sahip == yerel_adres() || uzak_tunel)) tur = "webrtc";
    }
    // Signalling needs a named machine only when a pc source crosses the relay; in every other
    // case sinyal_makine stays empty.
    if (tur == "webrtc" && tip != "misafir" && uzak_tunel) sinyal = kendi_.id();
    return Json{{"sinyal_makine", sinyal},
                {"hedef", json::metin(hedef, "id")},
                {"kaynak", kaynak.is_null() ? Json(nullptr) : Json(json::metin(kaynak, "id"))},
                {"kaynak_ad", kaynak.is_null() ? "" : json::metin(kaynak, "ad")},
                {"kaynak_tur", tur},
                {"isteyen", kendi_.ad()},
                {"url_temel", url}};
}

// Takes one fresh device list, checks the source once, then judges each target on its own, so one
// bad target does not stop the rest. The cards are used through pointers into liste, which must
// therefore outlive dizin and stay unchanged; comparing two cards is comparing two pointers.
Json Ag::yansit_coklu(const std::vector<std::string>& hedefler, const std::string& kaynak_id,
                      const std::optional<Isteyen>& isteyen) {
    const Json liste = cihazlar(true);
    std::map<std::string, const Json*> dizin;
    const Json* kendi_kart = nullptr;
    for (const auto& k : liste) {
        dizin.emplace(json::metin(k, "id"), &k);
        if (uye(k, "kendi") == true) kendi_kart = &k;
    }
    auto bul = [&](const std::string& id) -> const Json* {
        if (id == yerel_kimlik()) return kendi_kart;  // the own window is shown by the machine's card
        auto it = dizin.find(id);
        return it == dizin.end() ? nullptr : it->second;
    };
    auto ad = [](const Json* k) { return json::metin(*k, "ad"); };
    auto cevrimdisi = [](const Json* k) { return uye(*k, "cevrimdisi") == true; };

    Json sonuclar = Json::array();
    const Json* kaynak = nullptr;
    if (!kaynak_id.empty()) {
        kaynak = bul(kaynak_id);
        std::string hata;
        if (!kaynak) hata = "Kaynak listede yok";
        else if (json::metin(*kaynak, "tip") == "eslesmemis") hata = ad(kaynak) + " ile önce eşleşin";
        else if (auto tip = json::metin(*kaynak, "tip"); tip != "pc" && tip != "misafir" && tip != "kaynak")
            hata = "Ekranlar kaynak olamaz";
        else if (tip == "pc" && kaynak != kendi_kart)
            hata = ad(kaynak) + " kendi panelinden yayınlamalı; her cihaz kendi ekranını yansıtır";
        else if (cevrimdisi(kaynak)) hata = ad(kaynak) + " şu an ulaşılabilir değil";
        // A source that cannot be used fails for everyone: with three targets the answer holds
        // three results with the same text, and nothing is sent.
        if (!hata.empty()) {
            for (const auto& h : hedefler) sonuclar.push_back(sonuc(h, {false, hata}));
            return sonuclar;
        }
    }
    for (const auto& h : hedefler) {
        const Json* hedef = bul(h);
        std::string hata;
        if (!hedef) hata = "Hedef cihaz listede yok";
        else if (cevrimdisi(hedef)) hata = ad(hedef) + " şu an ulaşılabilir değil";
        else if (json::metin(*hedef, "tip") == "eslesmemis") hata = ad(hedef) + " ile önce eşleşin";
        else if (hedef == kaynak) hata = "Bir cihaz kendini gösteremez";
        else if (kaynak && json::metin(*kaynak, "sahip") != json::metin(*hedef, "sahip")) {
            if (json::metin(*kaynak, "tip") == "misafir")
                hata = "Misafir sunumu yalnızca aynı makineye bağlı ekranlara yapılabilir";
            else if (json::metin(*kaynak, "tip") == "kaynak")
                hata = ad(kaynak) + " yalnızca aynı ağdaki ekranlara yansıtılabilir";
        }
        if (!hata.empty()) {
            sonuclar.push_back(sonuc(h, {false, hata}));
            continue;
        }
        Json paket = yayin_paketi_(*hedef, kaynak ? *kaynak : Json(nullptr));
        // The packet carries this machine's name by default; a guest or room viewer must appear
        // under its own name to whoever is asked.
        if (isteyen) paket["isteyen"] = isteyen->ad;
        const bool burada = json::metin(*hedef, "sahip") == yerel_adres();
        Sonuc s;
        // The order of these cases decides who is asked. A guest may not stop anything. The own
        // card shows a panel's choice at once, and a stop on a local screen is applied directly. A
        // stop elsewhere goes to /api/uygula. What remains is a source for a screen that must
        // consent: istek_al here, /api/istek on another machine.
        if (isteyen && !kaynak) s = {false, "yetkisiz"};
        else if ((hedef == kendi_kart && !isteyen) || (!kaynak && burada)) s = uygula(paket);
        else if (!kaynak) s = komut_(*hedef, "/api/uygula", paket);
        else if (burada) s = istek_al(paket, isteyen ? isteyen->ip : std::string());
        else s = komut_(*hedef, "/api/istek", paket);
        sonuclar.push_back(sonuc(h, s));
    }
    return sonuclar;
}

}  // namespace morvanta
