#include "ag/ag.h"

#include "ag/istekler.h"
#include "ag/kayit.h"
#include "cekirdek/ayarlar.h"
#include "cekirdek/kendi.h"
#include "guvenlik/guvenlik.h"
#include "platform/masaustu.h"
#include "web/baglam.h"

#include <boost/asio/post.hpp>

#include <pthread.h>

#include <future>
#include <map>
#include <set>

namespace morvanta {
namespace {

// Answers of other machines are read defensively: a member of the wrong type
// counts as absent.
Json uye(const Json& j, const char* ad) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(ad);
    return it == j.end() ? Json(nullptr) : *it;
}

std::string metin_ya_da(const Json& j, const char* ad, const std::string& yoksa) {
    std::string s = json::metin(j, ad);
    return s.empty() ? yoksa : s;
}

Json metin_ya_da_bos(const Json& j, const char* ad) {
    Json v = uye(j, ad);
    return v.is_string() ? v : Json(nullptr);
}

Json harita_ya_da_bos(const Json& j, const char* ad) {
    Json v = uye(j, ad);
    return v.is_object() ? v : Json(nullptr);
}

std::vector<Json> liste(const Json& j, const char* ad) {
    Json v = uye(j, ad);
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

// Only the packet's own fields travel on; whatever else a sender adds stays out.
Json paket_alanlari(const Json& paket) {
    Json p = Json::object();
    for (const char* ad : {"sinyal_makine", "hedef", "kaynak_ad", "kaynak_tur", "isteyen", "url_temel"})
        p[ad] = json::metin(paket, ad);
    const std::string kaynak = json::metin(paket, "kaynak");
    p["kaynak"] = kaynak.empty() ? Json(nullptr) : Json(kaynak);
    if (p["kaynak_tur"] != "webrtc") p["kaynak_tur"] = "mjpeg";
    // Member order of the packet.
    return Json{{"sinyal_makine", p["sinyal_makine"]}, {"hedef", p["hedef"]},         {"kaynak", p["kaynak"]},
                {"kaynak_ad", p["kaynak_ad"]},         {"kaynak_tur", p["kaynak_tur"]}, {"isteyen", p["isteyen"]},
                {"url_temel", p["url_temel"]}};
}

std::pair<std::string, std::string> bol(const std::string& adres) {
    auto i = adres.find(':');
    if (i == std::string::npos) return {adres, ""};
    return {adres.substr(0, i), adres.substr(i + 1)};
}

int port_sayisi(const std::string& s) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(s);
}

Json sonuc(const std::string& hedef, const Sonuc& s) {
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
      gunluk_(std::move(gunluk)),
      havuz_(std::make_unique<boost::asio::thread_pool>(SORGU_ISCISI)) {}

Ag::~Ag() { havuz_->join(); }

std::string Ag::yerel_kimlik() const { return kendi_.id() + "-ekran"; }
std::string Ag::yerel_adres() const { return "127.0.0.1:" + std::to_string(kendi_.port()); }

std::string Ag::akis_adresi(const std::string& ip, int port) {
    return "http://" + ip + ":" + std::to_string(port) + "/stream.mjpg";
}

std::string Ag::devirli_adres(const std::string& yol) const {
    const std::string jeton =
        guvenlik::jeton_uret(ayarlar_.ag_anahtari(), "oturum", guvenlik::DEVIR_SURESI, saat_);
    return "http://127.0.0.1:" + std::to_string(kendi_.port()) + yol +
           (yol.find('?') == std::string::npos ? "?" : "&") + "bilet=" + jeton;
}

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

std::string Ag::anahtar_icin(const std::string& adres) const {
    if (auto e = es_kaydi_(adres); e && !e->gizli.empty()) return e->gizli;
    return ayarlar_.ag_anahtari();
}

std::string Ag::biletli(const std::string& adres, const std::string& amac) const {
    auto bas = adres.find("//");
    bas = bas == std::string::npos ? 0 : bas + 2;
    const auto son = adres.find('/', bas);
    const std::string konak = adres.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
    const std::string bilet = guvenlik::bilet_uret(anahtar_icin(konak), amac, saat_);
    return adres + (adres.find('?') == std::string::npos ? "?" : "&") + "bilet=" + bilet;
}

Json Ag::es_biletleri() const {
    Json l = Json::array();
    if (!ortak_.esler) return l;
    for (const auto& e : ortak_.esler())
        l.push_back({{"id", e.id},
                     {"ad", e.ad},
                     {"adres", e.ip + ":" + std::to_string(e.port)},
                     {"bilet", guvenlik::bilet_uret(e.gizli, "kayit", saat_)}});
    return l;
}

Json Ag::yerel_paket() {
    const auto ekranlar = kayit_.canli();  // also withdraws requests that waited too long
    const std::string pencere_id = yerel_kimlik();
    const Ekran* pencere = nullptr;
    for (const auto& e : ekranlar)
        if (e.id == pencere_id) pencere = &e;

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
        if (e.id == pencere_id) continue;
        ekran_listesi.push_back({{"id", e.id},
                                 {"ad", e.ad},
                                 {"ip", e.ip},
                                 {"kaynak", e.kaynak ? Json(*e.kaynak) : Json(nullptr)},
                                 {"kaynak_ad", e.kaynak_ad},
                                 {"dis_ad", e.dis_ad},
                                 {"bekleyen", bekleyen_ozeti(e.istek)}});
    }
    Json misafirler = Json::array(), kaynaklar = Json::array();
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

Json Ag::cevir_(const Json& paket, const std::string& ip, const std::string& sahip, bool kendi) const {
    Json kartlar = Json::array();
    const Json pc = harita_ya_da_bos(paket, "pc");
    const std::string makine_ad = metin_ya_da(pc, "ad", ip);
    Json port = uye(pc, "port");
    const int pc_port = port.is_number_integer() && port.get<long long>() > 0 && port.get<long long>() < 65536
                            ? port.get<int>()
                            : 8420;
    const std::string onizleme =
        kendi ? "/anlik.jpg?bilet=" + guvenlik::bilet_uret(ayarlar_.ag_anahtari(), "anlik", saat_)
              : biletli("http://" + ip + ":" + std::to_string(pc_port) + "/anlik.jpg", "anlik");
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
    auto ortak_alanlar = [&](Json& k) {
        k["sahip"] = sahip;
        k["kendi"] = false;
        k["cevrimdisi"] = false;
    };
    for (const auto& m : liste(paket, "misafirler")) {
        Json k{{"id", json::metin(m, "id")},   {"ad", metin_ya_da(m, "ad", "Misafir")}, {"tip", "misafir"},
               {"ip", metin_ya_da(m, "ip", ip)}, {"ekran", ""}, {"kaynak", nullptr}, {"kaynak_ad", ""},
               {"uzerinde", makine_ad}};
        ortak_alanlar(k);
        kartlar.push_back(std::move(k));
    }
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
    for (const auto& e : liste(paket, "ekranlar")) {
        Json k{{"id", json::metin(e, "id")},     {"ad", metin_ya_da(e, "ad", "Ekran")},
               {"tip", "ekran"},                 {"ip", metin_ya_da(e, "ip", ip)},
               {"ekran", ""},                    {"kaynak", metin_ya_da_bos(e, "kaynak")},
               {"kaynak_ad", json::metin(e, "kaynak_ad")}, {"dis_ad", json::metin(e, "dis_ad")},
               {"bekleyen", harita_ya_da_bos(e, "bekleyen")}, {"uzerinde", makine_ad}};
        ortak_alanlar(k);
        kartlar.push_back(std::move(k));
    }
    return kartlar;
}

std::vector<std::string> Ag::sorgu_adresleri_() const {
    std::vector<std::string> adresler;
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
        if (tunel_acik_() && ortak_.tuneldekiler)
            for (const auto& id : ortak_.tuneldekiler())
                for (const auto& e : esler)
                    if (e.id == id) ekle(UZAK + id);
    }
    return adresler;
}

Json Ag::adres_kartlari_(const std::string& adres, const EsYaniti& yanit) const {
    const auto [ip, port_metni] = bol(adres);
    const auto kayit = es_kaydi_(adres);
    const bool elle = ortak_.elle_mi && ortak_.elle_mi(adres);
    if (yanit.durum == 401) {
        // A relay address has a device id after the colon, not a port: the
        // card keeps the whole address.
        const int port = port_sayisi(port_metni);
        const std::string tam = port ? ip + ":" + std::to_string(port) : adres;
        return Json::array({Json{{"id", "es:" + tam},
                                 {"ad", kayit ? kayit->ad : adres},
                                 {"tip", "eslesmemis"},
                                 {"ip", port ? ip : adres},
                                 {"port", port},
                                 {"adres", tam},
                                 {"ekran", ""},
                                 {"kaynak", nullptr},
                                 {"kaynak_ad", ""},
                                 {"sahip", tam},
                                 {"kendi", false},
                                 {"cevrimdisi", false},
                                 {"elle", false},
                                 {"dusen", true}}});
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
    if (!taze) {
        std::lock_guard l(onbellek_kilidi_);
        if (onbellek_ && saat_.monoton() - onbellek_zamani_ < ONBELLEK_SURESI) return *onbellek_;
    }
    Json kartlar = cevir_(yerel_paket(), yerel_ipler_->ilk(), yerel_adres(), true);

    const auto adresler = sorgu_adresleri_();
    std::vector<std::future<EsYaniti>> yanitlar;
    for (const auto& adres : adresler) {
        auto is = std::make_shared<std::packaged_task<EsYaniti()>>([this, adres] {
            ::pthread_setname_np(::pthread_self(), "es-sorgu");
            return istek_(adres, "/api/yerel", std::nullopt, ES_ZAMAN_ASIMI);
        });
        yanitlar.push_back(is->get_future());
        boost::asio::post(*havuz_, [is] { (*is)(); });
    }
    for (std::size_t i = 0; i < adresler.size(); ++i)
        for (auto& k : adres_kartlari_(adresler[i], yanitlar[i].get())) kartlar.push_back(std::move(k));
    if (ortak_.eslesmemisler)
        for (auto& k : ortak_.eslesmemisler()) kartlar.push_back(std::move(k));

    Json liste = Json::array();
    std::set<std::string> gorulen;
    for (auto& k : kartlar)
        if (gorulen.insert(json::metin(k, "id")).second) liste.push_back(std::move(k));

    std::lock_guard l(onbellek_kilidi_);
    onbellek_ = liste;
    onbellek_zamani_ = saat_.monoton();
    return liste;
}

EsYaniti Ag::istek_(const std::string& adres, const std::string& yol, const std::optional<Json>& govde,
                    double zaman_asimi) const {
    const std::string metin = govde ? json::api(*govde) : "";
    const std::string imza = guvenlik::istek_imzala(anahtar_icin(adres), yol.substr(0, yol.find('?')), metin, saat_);
    web::GelenYanit y;
    if (adres.starts_with(UZAK)) {
        if (!tunel_acik_() || !ortak_.tunel_istek) return {false, 0, "Aktarici kapali", nullptr};
        y = ortak_.tunel_istek(adres.substr(std::string_view(UZAK).size()), yol, metin, imza, zaman_asimi);
        if (y.hata.empty() && y.durum >= 400) y.hata = "HTTP " + std::to_string(y.durum);
        if (y.govde.empty() && y.hata.empty()) y.govde = "{}";
    } else {
        web::GidenIstek g;
        g.yontem = govde ? "POST" : "GET";
        g.adres = "http://" + adres + yol;
        g.basliklar.emplace_back("X-Ekran-Imza", imza);
        if (govde) g.basliklar.emplace_back("Content-Type", "application/json");
        g.govde = metin;
        g.sure = zaman_asimi;
        y = web::gonder(g);
        if (y.hata.empty() && (y.durum < 200 || y.durum >= 300)) y.hata = "HTTP " + std::to_string(y.durum);
    }
    if (!y.hata.empty()) return {false, y.durum, y.hata, nullptr};
    auto j = json::oku(y.govde);
    if (!j) return {false, 0, "yanit okunamadi", nullptr};
    return {true, y.durum, "", std::move(*j)};
}

Sonuc Ag::komut_(const Json& hedef, const std::string& yol, const Json& paket) const {
    const auto y = istek_(json::metin(hedef, "sahip"), yol, paket, KOMUT_ZAMAN_ASIMI);
    if (!y.tamam) return {false, json::metin(hedef, "ad") + " yanıt vermedi (" + y.hata + ")"};
    const Json tamam = uye(y.govde, "tamam");
    return {tamam.is_boolean() && tamam.get<bool>(), json::metin(y.govde, "mesaj")};
}

Sonuc Ag::uygula(const Json& gelen) {
    Json paket = paket_alanlari(gelen);
    std::string hedef = paket["hedef"];
    if (hedef == kendi_.id()) hedef = yerel_kimlik();
    const bool dur = paket["kaynak"].is_null();
    if (kayit_.ata(hedef, paket)) return {true, dur ? "Durduruldu" : "Yansitildi"};
    if (hedef != yerel_kimlik()) return {false, "Bu ekran artik bagli degil"};
    if (dur) return {true, "Zaten bos"};
    kayit_.on_ata(hedef, paket);
    if (!pencere_ac_(yerel_pencere_adresi())) return {false, "Tarayici acilamadi"};
    return {true, "Pencere aciliyor"};
}

Sonuc Ag::istek_al(const Json& gelen, const std::string& isteyen_ip) {
    Json paket = paket_alanlari(gelen);
    std::string hedef = paket["hedef"];
    if (hedef == kendi_.id()) hedef = yerel_kimlik();
    paket["hedef"] = hedef;
    const std::string isteyen = paket["isteyen"];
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
        const Json port = uye(kaynak, "port");
        url = akis_adresi(json::metin(kaynak, "ip"), port.is_number_integer() ? port.get<int>() : 8420);
        if (webrtc_acik() && (sahip == yerel_adres() || uzak_tunel)) tur = "webrtc";
    }
    if (tur == "webrtc" && tip != "misafir" && uzak_tunel) sinyal = kendi_.id();
    return Json{{"sinyal_makine", sinyal},
                {"hedef", json::metin(hedef, "id")},
                {"kaynak", kaynak.is_null() ? Json(nullptr) : Json(json::metin(kaynak, "id"))},
                {"kaynak_ad", kaynak.is_null() ? "" : json::metin(kaynak, "ad")},
                {"kaynak_tur", tur},
                {"isteyen", kendi_.ad()},
                {"url_temel", url}};
}

Json Ag::yansit_coklu(const std::vector<std::string>& hedefler, const std::string& kaynak_id) {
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
        const Json paket = yayin_paketi_(*hedef, kaynak ? *kaynak : Json(nullptr));
        const bool burada = json::metin(*hedef, "sahip") == yerel_adres();
        Sonuc s;
        if (hedef == kendi_kart || (!kaynak && burada)) s = uygula(paket);
        else if (!kaynak) s = komut_(*hedef, "/api/uygula", paket);
        else if (burada) s = istek_al(paket);
        else s = komut_(*hedef, "/api/istek", paket);
        sonuclar.push_back(sonuc(h, s));
    }
    return sonuclar;
}

}  // namespace morvanta
