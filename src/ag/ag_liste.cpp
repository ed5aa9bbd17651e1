// The local summary and the device list: this machine's cards, then the
// cards of every machine it knows, queried in parallel.
#include "ag/ag.h"

#include "ag/istekler.h"
#include "ag/kayit.h"
#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "guvenlik/guvenlik.h"
#include "web/baglam.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace morvanta {
namespace {

using ag_ic::uye;

// An empty text counts as missing, so a blank name also gets the fallback.
std::string metin_ya_da(const Json& j, const char* ad, const std::string& yoksa) {
    std::string s = json::metin(j, ad);
    return s.empty() ? yoksa : s;
}

// Keeps null apart from text, since a null kaynak means that nothing is being shown.
Json metin_ya_da_bos(const Json& j, const char* ad) {
    const Json& v = uye(j, ad);
    return v.is_string() ? v : Json(nullptr);
}

const Json& harita_ya_da_bos(const Json& j, const char* ad) {
    // Static, because the function returns a reference: a local null would be gone by the time the
    // caller reads it.
    static const Json yok;
    const Json& v = uye(j, ad);
    return v.is_object() ? v : yok;
}

// Entries that are not objects are dropped one by one, so a malformed entry in another machine's
// summary does not cost the rest of the list.
std::vector<Json> liste(const Json& j, const char* ad) {
    const Json& v = uye(j, ad);
    std::vector<Json> l;
    if (v.is_array())
        for (auto& e : v)
            if (e.is_object()) l.push_back(e);
    return l;
}

Json bekleyen_ozeti(const std::optional<Json>& istek) {
    if (!istek) return nullptr;
    return Json{{"isteyen", json::metin(*istek, "isteyen")}, {"kaynak_ad", json::metin(*istek, "kaynak_ad")}};
}

std::pair<std::string, std::string> bol(const std::string& adres) {
    auto i = adres.find(':');
    if (i == std::string::npos) return {adres, ""};
    return {adres.substr(0, i), adres.substr(i + 1)};
}

}  // namespace

// Builds the form that cevir_ reads. cihazlar runs this machine's summary and the answers to
// /api/yerel through the same conversion, so a field renamed here must be renamed there, and
// machines running the older form would no longer match.
Json Ag::yerel_paket() {
    const auto ekranlar = kayit_.canli();  // also withdraws requests that waited too long
    const std::string pencere_id = yerel_kimlik();
    // Points into ekranlar, so that list has to stay in place until the summary is built. It
    // remains null while the own window is not open.
    const Ekran* pencere = nullptr;
    for (const auto& e : ekranlar)
        if (e.id == pencere_id) pencere = &e;

    // istek_al puts a request either on the open window or into istekler_, so both places are
    // searched. The window's own request wins; otherwise the first waiting one for this window is
    // shown.
    Json bekleyen = pencere ? bekleyen_ozeti(pencere->istek) : Json(nullptr);
    if (bekleyen.is_null())
        for (const auto& b : istekler_.bekleyenler())
            if (b.tur == Istekler::YAYIN && b.hedef == pencere_id) {
                bekleyen = {{"isteyen", b.ad}, {"kaynak_ad", b.kaynak_ad}};
                break;
            }
    Json pc{{"id", kendi_.id()},
            {"ad", kendi_.ad()},
            {"port", kendi_.port()},
            {"ekran", kendi_.ekran()},
            {"kaynak", pencere && pencere->kaynak ? Json(*pencere->kaynak) : Json(nullptr)},
            {"kaynak_ad", pencere ? pencere->kaynak_ad : ""},
            {"bekleyen", bekleyen},
            {"isletme", ortak_.isletme ? ortak_.isletme() : Json(nullptr)}};

    Json ekran_listesi = Json::array();
    for (const auto& e : ekranlar) {
        // The own window is already described by the pc entry, through its kaynak and bekleyen.
        // Listing it again would show it twice.
        if (e.id == pencere_id) continue;
        ekran_listesi.push_back({{"id", e.id},
                                 {"ad", e.ad},
                                 {"ip", e.ip},
                                 {"kaynak", e.kaynak ? Json(*e.kaynak) : Json(nullptr)},
                                 {"kaynak_ad", e.kaynak_ad},
                                 {"dis_ad", e.dis_ad},
                                 {"bekleyen", bekleyen_ozeti(e.istek)}});
        // The field is left out when there is no figure, rather than sent as null.
        if (e.gecikme) ekran_listesi.back()["gecikme"] = *e.gecikme;
    }
    Json misafirler = Json::array(), kaynaklar = Json::array();
    // Fields are copied by name, so whatever else a collaborator puts into its records does not
    // leave this machine.
    if (ortak_.misafirler)
        for (auto& m : ortak_.misafirler())
            misafirler.push_back({{"id", json::metin(m, "id")}, {"ad", json::metin(m, "ad")}, {"ip", json::metin(m, "ip")}});
    if (ortak_.kaynaklar)
        for (auto& k : ortak_.kaynaklar())
            kaynaklar.push_back({{"id", json::metin(k, "id")},
                                 {"ad", json::metin(k, "ad")},
                                 {"tur", json::metin(k, "tur")},
                                 {"url", json::metin(k, "url")},
                                 {"anlik", json::metin(k, "anlik")},
                                 {"ip", json::metin(k, "ip")}});
    return Json{{"pc", pc}, {"ekranlar", ekran_listesi}, {"misafirler", misafirler}, {"kaynaklar", kaynaklar}};
}

// Turns a summary into cards. The pc card must stay first, because adres_kartlari_ marks
// kartlar[0]. The summary may come from another machine, so missing or wrongly typed fields are
// replaced by defaults instead of failing the whole list.
Json Ag::cevir_(const Json& paket, const std::string& ip, const std::string& sahip, bool kendi) const {
    Json kartlar = Json::array();
    const Json& pc = harita_ya_da_bos(paket, "pc");
    const std::string makine_ad = metin_ya_da(pc, "ad", ip);
    const Json& port = uye(pc, "port");
    // The range is checked on the wide type before narrowing to int. 70000, 0 and a port sent as
    // text all end up as 8420.
    const int pc_port = port.is_number_integer() && port.get<long long>() > 0 && port.get<long long>() < 65536
                            ? port.get<int>()
                            : 8420;
    // The own preview is a relative path with a ticket of the network key. For another machine
    // biletli decides, and a host it has no key for gets the plain address.
    const std::string onizleme =
        kendi ? "/anlik.jpg?bilet=" + guvenlik::bilet_uret(ayarlar_.ag_anahtari(), "anlik", saat_)
              : biletli("http://" + ip + ":" + std::to_string(pc_port) + "/anlik.jpg", "anlik");
    // The id falls back to the owner address, so a machine that sends none still has a key for the
    // removal of duplicates in cihazlar.
    kartlar.push_back({{"id", metin_ya_da(pc, "id", sahip)},
                       {"ad", makine_ad},
                       {"tip", "pc"},
                       {"ip", ip},
                       {"port", pc_port},
                       {"ekran", json::metin(pc, "ekran")},
                       {"kaynak", metin_ya_da_bos(pc, "kaynak")},
                       {"kaynak_ad", json::metin(pc, "kaynak_ad")},
                       {"bekleyen", harita_ya_da_bos(pc, "bekleyen")},
                       {"isletme", harita_ya_da_bos(pc, "isletme")},
                       {"onizleme", onizleme},
                       {"sahip", sahip},
                       {"kendi", kendi},
                       {"cevrimdisi", false},
                       {"elle", false}});
    // Written to guest, source and screen cards alike. kendi is false even for those attached
    // here, so yansit_coklu finds exactly the machine's card as its own.
    auto ortak_alanlar = [&](Json& k) {
        k["sahip"] = sahip;
        k["kendi"] = false;
        k["cevrimdisi"] = false;
    };
    // A guest without an address of its own gets that of the machine it is attached to.
    for (const auto& m : liste(paket, "misafirler")) {
        Json k{{"id", json::metin(m, "id")},   {"ad", metin_ya_da(m, "ad", "Misafir")}, {"tip", "misafir"},
               {"ip", metin_ya_da(m, "ip", ip)}, {"ekran", ""}, {"kaynak", nullptr}, {"kaynak_ad", ""},
               {"uzerinde", makine_ad}};
        ortak_alanlar(k);
        kartlar.push_back(std::move(k));
    }
    // The url taken over here is what yayin_paketi_ later hands to the target as the stream
    // address.
    for (const auto& s : liste(paket, "kaynaklar")) {
        Json k{{"id", json::metin(s, "id")},      {"ad", metin_ya_da(s, "ad", "Telefon")},
               {"tip", "kaynak"},                 {"tur", metin_ya_da(s, "tur", "telefon")},
               {"ip", metin_ya_da(s, "ip", ip)},  {"ekran", ""},
               {"kaynak", nullptr},               {"kaynak_ad", ""},
               {"uzerinde", makine_ad},           {"url", json::metin(s, "url")},
               {"onizleme", json::metin(s, "anlik")}};
        ortak_alanlar(k);
        kartlar.push_back(std::move(k));
    }
    // Screens are the cards besides the machine's that can carry a running source and a waiting
    // request.
    for (const auto& e : liste(paket, "ekranlar")) {
        Json k{{"id", json::metin(e, "id")},     {"ad", metin_ya_da(e, "ad", "Ekran")},
               {"tip", "ekran"},                 {"ip", metin_ya_da(e, "ip", ip)},
               {"ekran", ""},                    {"kaynak", metin_ya_da_bos(e, "kaynak")},
               {"kaynak_ad", json::metin(e, "kaynak_ad")}, {"dis_ad", json::metin(e, "dis_ad")},
               {"bekleyen", harita_ya_da_bos(e, "bekleyen")}, {"uzerinde", makine_ad}};
        ortak_alanlar(k);
        // Another machine's summary: only a plausible figure is passed on.
        if (auto g = e.find("gecikme"); g != e.end() && g->is_number_integer() && *g >= 0 && *g <= GECIKME_SINIRI)
            k["gecikme"] = *g;
        kartlar.push_back(std::move(k));
    }
    return kartlar;
}

std::vector<std::string> Ag::sorgu_adresleri_() const {
    std::vector<std::string> adresler;
    // The set drops repeats while the vector keeps the order: discovered and manual addresses,
    // then the book, then the relay. The order matters, since in cihazlar the first card with an
    // id wins, and so a direct answer beats the one through the relay.
    std::set<std::string> gorulen;
    auto ekle = [&](const std::string& a) {
        if (!a.empty() && gorulen.insert(a).second) adresler.push_back(a);
    };
    if (ortak_.kesif_adresleri)
        for (const auto& a : ortak_.kesif_adresleri()) ekle(a);
    if (ortak_.esler) {
        const auto esler = ortak_.esler();
        for (const auto& e : esler)
            if (!e.ip.empty()) ekle(e.ip + ":" + std::to_string(e.port));  // a relay-only pairing has none
        // A device listed by the relay is queried just when its id is in the pairing book; "m2" is
        // then asked as "uzak:m2".
        if (tunel_acik_() && ortak_.tuneldekiler)
            for (const auto& id : ortak_.tuneldekiler())
                for (const auto& e : esler)
                    if (e.id == id) ekle(UZAK + id);
    }
    return adresler;
}

Json Ag::eslesmemis_karti(const std::string& ad, const std::string& ip, int port, bool dusen) {
    const std::string adres = ip + ":" + std::to_string(port);
    return Json{{"id", "es:" + adres}, {"ad", ad},           {"tip", "eslesmemis"}, {"ip", ip},
                {"port", port},        {"adres", adres},     {"ekran", ""},         {"kaynak", nullptr},
                {"kaynak_ad", ""},     {"sahip", adres},     {"kendi", false},      {"cevrimdisi", false},
                {"elle", false},       {"dusen", dusen}};
}

Json Ag::adres_kartlari_(const std::string& adres, const EsYaniti& yanit) const {
    const auto [ip, port_metni] = bol(adres);
    const auto kayit = es_kaydi_(adres);
    const bool elle = ortak_.elle_mi && ortak_.elle_mi(adres);
    if (!kayit && yanit.hata == KANITSIZ) {
        // Not asked: nothing proved a secret from there yet.
        const int port = ag_ic::port_degeri(Json(port_metni));
        Json kart = eslesmemis_karti(adres, ip, port ? port : 8420, false);
        kart["elle"] = elle;
        return Json::array({std::move(kart)});
    }
    if (yanit.durum == 401) {
        // A relay address has a device id after the colon, not a port: the
        // card keeps the whole address.
        const int port = ag_ic::port_degeri(Json(port_metni));
        Json kart = eslesmemis_karti(kayit ? kayit->ad : adres, port ? ip : adres, port, true);
        if (!port) kart["id"] = "es:" + adres, kart["adres"] = adres, kart["sahip"] = adres;
        return Json::array({std::move(kart)});
    }
    if (!yanit.tamam || !yanit.govde.is_object())
        return Json::array({Json{{"id", "yok:" + adres},
                                 {"es_id", kayit ? kayit->id : ""},
                                 {"ad", kayit ? kayit->ad : adres},
                                 {"tip", "pc"},
                                 {"ip", ip},
                                 {"port", 0},
                                 {"ekran", ""},
                                 {"kaynak", nullptr},
                                 {"kaynak_ad", ""},
                                 {"sahip", adres},
                                 {"kendi", false},
                                 {"cevrimdisi", true},
                                 {"uyandirilabilir", kayit && !kayit->mac.empty()},
                                 {"elle", elle}}});
    Json kartlar = cevir_(yanit.govde, ip, adres, false);
    kartlar[0]["elle"] = elle;
    return kartlar;
}

Json Ag::cihazlar(bool taze) {
    const auto onbellekten = [&]() -> std::optional<Json> {
        KilitTut l(onbellek_kilidi_);
        if (onbellek_ && saat_.monoton() - onbellek_zamani_ < ONBELLEK_SURESI) return onbellek_;
        return std::nullopt;
    };
    if (!taze)
        if (auto j = onbellekten()) return std::move(*j);
    Json kartlar = cevir_(yerel_paket(), yerel_ipler_->ilk(), yerel_adres(), true);

    // Every query at once (up to EN_COK_SORGU), the calling thread among
    // them: a silent machine holds the list for its one time-out, never a
    // wave after another's.
    const auto adresler = sorgu_adresleri_();
    std::vector<EsYaniti> yanitlar(adresler.size());
    std::atomic<std::size_t> sira{0};
    const auto sor = [&] {
        for (std::size_t i; (i = sira.fetch_add(1)) < adresler.size();) {
            try {
                yanitlar[i] = istek_(adresler[i], "/api/yerel", std::nullopt, ES_ZAMAN_ASIMI);
            } catch (const std::exception& e) {
                yanitlar[i] = {false, 0, e.what(), nullptr};
            }
        }
    };
    std::vector<std::thread> iscilar;
    const std::size_t isci = std::min<std::size_t>(adresler.size(), EN_COK_SORGU);
    for (std::size_t i = 1; i < isci; ++i) {
        try {
            iscilar.emplace_back([&sor] {
                ::pthread_setname_np(::pthread_self(), "es-sorgu");
                sor();
            });
        } catch (const std::system_error&) {
            break;  // no more threads now: the ones there share the queries
        }
    }
    sor();
    for (auto& t : iscilar) t.join();
    for (std::size_t i = 0; i < adresler.size(); ++i)
        for (auto& k : adres_kartlari_(adresler[i], yanitlar[i])) kartlar.push_back(std::move(k));
    if (ortak_.eslesmemisler)
        for (auto& k : ortak_.eslesmemisler()) kartlar.push_back(std::move(k));

    Json liste = Json::array();
    std::set<std::string> gorulen;
    for (auto& k : kartlar)
        if (gorulen.insert(json::metin(k, "id")).second) liste.push_back(std::move(k));

    KilitTut l(onbellek_kilidi_);
    onbellek_ = liste;
    onbellek_zamani_ = saat_.monoton();
    return liste;
}

}  // namespace morvanta
