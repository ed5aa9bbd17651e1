/*
 * Answers the HTTP requests that run a station and those that let a manager drive many stations at
 * once. Commands that change this machine meet in yerel_komut, whether they come from a request
 * through istasyon_komutu or from the manager's own card in komutu_dagit, so both get the same
 * checks and answers. The manager handlers turn the asked ids into cards with hedefleri_coz, run
 * the command here or send it through Ag, and gather one result per id. The report and audit
 * handlers read Denetim. The Isletme and Denetim pointers and the callbacks may be empty, so they
 * are tested before use.
 */
#include "istasyon/istasyon_uclari.h"

#include "ag/ag.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/utf8.h"
#include "istasyon/denetim.h"
#include "istasyon/isletme.h"
#include "web/istek.h"
#include "web/kodlama.h"
#include "web/yetki.h"

#include <cmath>
#include <ctime>
#include <map>

namespace morvanta {
namespace {

constexpr const char* KAPALI = "İstasyon yönetimi bu makinede kapalı";
// Counts accepted ids only; blank or overlong entries in the list do not use up places.
constexpr std::size_t EN_COK_HEDEF = 256;

// A member as text: text as it is, a number in its JSON form, anything else empty.
std::string metin_al(const Json& govde, const char* ad, std::size_t en_cok = 400) {
    // A body that is not an object reads like one without the member, so handlers need no check of
    // their own before taking fields.
    if (!govde.is_object()) return {};
    const auto it = govde.find(ad);
    if (it == govde.end()) return {};
    // The limit applies to text only; a number goes out in full, so 12 becomes "12".
    if (it->is_string()) return utf8_kes(it->get_ref<const std::string&>(), en_cok);
    if (it->is_number()) return it->dump();
    return {};
}

// A missing member and an explicit null look the same to the caller. Isletme relies on this for
// `tarife`, where null means the configured price.
Json uye_al(const Json& govde, const char* ad) {
    if (!govde.is_object()) return nullptr;
    const auto it = govde.find(ad);
    return it == govde.end() ? Json(nullptr) : *it;
}

// Accepts the loose forms a client may send for a flag: any number but 0 and any non-empty text
// count as true, so the text "0" is true as well. Null, arrays and objects are false.
bool dogru_mu(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return false;
}

Json kapali() { return Json{{"tamam", false}, {"mesaj", KAPALI}}; }

}  // namespace

// The status says whether the command could be taken up: 400 for an empty message, 503 where the
// needed part is off, 404 for an unknown path. A command that was carried out or refused by its
// receiver answers 200, and `tamam` with `mesaj` tells which, so callers must look at both.
std::pair<int, Json> yerel_komut(IstasyonUclari& u, const std::string& yol, const Json& govde) {
    Isletme* is = u.isletme;
    if (yol == "/api/mesaj") {
        std::string baslik = std::string(kirp(metin_al(govde, "baslik", 200)));
        // The default title is chosen after kirp, so a title that kirp leaves empty also becomes
        // "Duyuru". The final cut to 60 likewise works on what kirp left, not on the raw text.
        baslik = utf8_kes(baslik.empty() ? "Duyuru" : baslik, 60);
        const std::string metin = utf8_kes(kirp(metin_al(govde, "metin", 2000)), 400);
        if (metin.empty()) return {400, Json{{"tamam", false}, {"mesaj", "Mesaj boş"}}};
        if (u.duyuru) u.duyuru(baslik, metin, dogru_mu(uye_al(govde, "kalici")));
        return {200, Json{{"tamam", true}, {"mesaj", ""}}};
    }
    if (yol == "/api/guc") {
        if (!u.guc) return {503, kapali()};
        const auto [tamam, mesaj] = u.guc(metin_al(govde, "islem", 40));
        return {200, Json{{"tamam", tamam}, {"mesaj", mesaj}}};
    }
    // Announcements and power actions are handled above this test because they need no Isletme;
    // they keep working where session management is off. Everything below dereferences `is`.
    if (!is) return {503, kapali()};
    if (yol == "/api/oturum/basla") {
        // The command runs in its own statement before durum() is called, so the state in the
        // answer is the one after the change.
        const auto [tamam, mesaj] =
            is->oturum_baslat(uye_al(govde, "dakika"), metin_al(govde, "ad", 200), uye_al(govde, "tarife"));
        return {200, Json{{"tamam", tamam}, {"mesaj", mesaj}, {"durum", is->durum()}}};
    }
    if (yol == "/api/oturum/uzat") {
        const auto [tamam, mesaj] = is->oturum_uzat(uye_al(govde, "dakika"));
        return {200, Json{{"tamam", tamam}, {"mesaj", mesaj}, {"durum", is->durum()}}};
    }
    if (yol == "/api/oturum/bitir") {
        // Not const, unlike the bindings above, so that the summary can be moved into the answer.
        auto [tamam, ozet] = is->oturum_bitir("gorevli");
        return {200, Json{{"tamam", tamam},
                          {"mesaj", tamam ? "" : "Açık oturum yok"},
                          {"ozet", std::move(ozet)},
                          {"durum", is->durum()}}};
    }
    if (yol == "/api/kilit") {
        // A missing or null `acik` is false and therefore unlocks.
        if (dogru_mu(uye_al(govde, "acik"))) {
            const bool oldu = is->kilitle(metin_al(govde, "baslik", 120), metin_al(govde, "mesaj", 400), "gorevli");
            return {200, Json{{"tamam", oldu}, {"mesaj", oldu ? "" : "Kilit ekranı açılamadı"}, {"durum", is->durum()}}};
        }
        // The return value is not part of the answer; the caller reads the resulting lock state
        // from `durum`.
        is->kilidi_ac("gorevli");
        return {200, Json{{"tamam", true}, {"mesaj", ""}, {"durum", is->durum()}}};
    }
    return {404, Json{{"tamam", false}, {"mesaj", "Bilinmeyen komut"}}};
}

void istasyon_komutu(IstasyonUclari& u, web::Istek& r, const Json& govde) {
    auto [durum, yanit] = yerel_komut(u, r.yol(), govde);
    r._json(yanit, durum);
}

void isletme_durumu(IstasyonUclari& u, web::Istek& r, const Json&) {
    // No Isletme is a normal answer here, with `acik` false, rather than the 503 the commands
    // give, so a page can ask for the state on any machine.
    if (!u.isletme) return r._json(Json{{"acik", false}, {"kip", "serbest"}});
    Json d = u.isletme->durum();
    d["acik"] = true;
    d["ayarlar"] = u.isletme->ayarlar();
    d["makine"] = u.kendi.ad();
    r._json(d);
}

// ayarla takes the change as a whole or not at all, so a refusal returns before anything reaches
// the stored settings. After success the full set is read back and stored, not just the members in
// the request.
void isletme_ayarla(IstasyonUclari& u, web::Istek& r, const Json& govde) {
    if (!u.isletme) return r._json(kapali(), 503);
    const auto [tamam, mesaj] = u.isletme->ayarla(govde);
    if (!tamam) return r._json(Json{{"tamam", false}, {"mesaj", mesaj}}, 400);
    Json ayarlar = u.isletme->ayarlar();
    // Null settings are left out of what is stored but stay in the answer.
    Json yazilacak = Json::object();
    for (const auto& [ad, deger] : ayarlar.items())
        if (!deger.is_null()) yazilacak[ad] = deger;
    u.ayar.isletme_guncelle(yazilacak);
    // The new settings are already in force in Isletme at this point, so a failed save is logged
    // and the request still succeeds.
    try {
        u.ayar.kaydet();
    } catch (const std::exception& e) {
        r.baglam().gunluk(std::string("  ! Ayarlar kaydedilemedi (") + e.what() + ")");
    }
    r._json(Json{{"tamam", true}, {"ayarlar", ayarlar}});
}

namespace {

// Gives no value for anything but a complete finite number: "12a" fails because strtod stops
// before the end, and "inf" or "nan" fail the isfinite test. Callers then treat the bound as not
// given.
std::optional<double> zaman_oku(const web::Sorgu& s, const char* ad) {
    const auto it = s.find(ad);
    if (it == s.end()) return std::nullopt;
    const std::string d(kirp(it->second));
    if (d.empty() || d.size() > 40) return std::nullopt;
    char* son = nullptr;
    const double v = std::strtod(d.c_str(), &son);
    if (son != d.c_str() + d.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Day key in local time, the same calendar gece_yarisi uses, so a report that starts at midnight
// has its first sessions under that date.
std::string gun_anahtari(double z) {
    // floor and not a plain cast, which would round times before 1970 towards zero: -0.5 belongs
    // to second -1.
    const std::time_t t = static_cast<std::time_t>(std::floor(z));
    std::tm yerel{};
    localtime_r(&t, &yerel);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d", &yerel);
    return b;
}

double gece_yarisi(double simdi) {
    const std::time_t t = static_cast<std::time_t>(std::floor(simdi));
    std::tm yerel{};
    localtime_r(&t, &yerel);
    yerel.tm_hour = yerel.tm_min = yerel.tm_sec = 0;
    // Lets mktime work out daylight saving for midnight itself. On a day when the clocks change,
    // the flag taken from `simdi` may not hold at 00:00 and would move the result by an hour.
    yerel.tm_isdst = -1;
    return static_cast<double>(std::mktime(&yerel));
}

// Rounds by printing and reading back, which drops the binary residue of additions: 0.1 + 0.2 is
// 0.30000000000000004 and comes back as 0.3. A value that is not finite becomes 0, since JSON has
// no form for it.
double yuvarla_(double v, int basamak) {
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", basamak, std::isfinite(v) ? v : 0.0);
    return std::strtod(t, nullptr);
}

// `k` must be an object. A missing or non-numeric field counts as 0, so one incomplete event
// cannot stop a report.
double sayi_ya_da_sifir(const Json& k, const char* ad) {
    const auto it = k.find(ad);
    if (it == k.end() || !it->is_number()) return 0.0;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : 0.0;
}

}  // namespace

void denetim_oku(IstasyonUclari& u, web::Istek& r, const Json&) {
    const auto s = r._sorgu();
    long long adet = 200;
    if (const auto it = s.find("adet"); it != s.end()) {
        const std::string d(kirp(it->second));
        char* son = nullptr;
        // At most 18 characters are parsed, which cannot overflow a long long. Text that is not
        // wholly a number leaves the default of 200.
        const long long v = d.empty() || d.size() > 18 ? 0 : std::strtoll(d.c_str(), &son, 10);
        if (!d.empty() && d.size() <= 18 && son == d.c_str() + d.size()) adet = v;
    }
    // Applies to parsed values too: "0" gives 1 and "5000" gives 1000. It also makes the later
    // cast to size_t valid.
    adet = std::clamp<long long>(adet, 1, 1000);
    if (!u.denetim) return r._json(Json{{"olaylar", Json::array()}});
    std::vector<std::string> turler;
    if (const auto it = s.find("tur"); it != s.end()) turler = tur_listesi(it->second.substr(0, 1000));
    r._json(Json{{"olaylar", u.denetim->son(static_cast<std::size_t>(adet), turler, zaman_oku(s, "bas"),
                                            zaman_oku(s, "bit"))}});
}

// Makes one pass over the ended sessions and fills the grand totals, a row per machine, a row per
// local day and a detail list together. son is asked for at most 10000 events, and all the sums
// rest on what it returns.
Json rapor_olustur(const Denetim& denetim, std::optional<double> bas, std::optional<double> bit, double simdi,
                   const std::string& para) {
    const double b = bas ? *bas : gece_yarisi(simdi);
    const Json olaylar = denetim.son(10000, {"oturum_bitti"}, b, bit);
    double dakika = 0, ucret = 0;
    Json makineler = Json::object(), gunler = Json::object(), oturumlar = Json::array();
    auto ekle = [](Json& tablo, const std::string& anahtar, double dk, double tl) {
        // Indexing a missing key inserts null, which marks a new row to be filled with zeros. The
        // reference stays valid because nothing else is inserted into the table before the row is
        // done.
        Json& satir = tablo[anahtar];
        if (satir.is_null()) satir = Json{{"oturum", 0}, {"dakika", 0.0}, {"ucret", 0.0}};
        satir["oturum"] = satir["oturum"].get<long long>() + 1;
        satir["dakika"] = yuvarla_(satir["dakika"].get<double>() + dk, 1);
        satir["ucret"] = yuvarla_(satir["ucret"].get<double>() + tl, 2);
    };
    for (const auto& o : olaylar) {
        const double dk = sayi_ya_da_sifir(o, "dakika"), tl = sayi_ya_da_sifir(o, "ucret");
        dakika += dk;
        ucret += tl;
        std::string makine = json::metin(o, "makine");
        // The placeholder is only for the table key; the detail list below keeps the empty name.
        if (makine.empty()) makine = "-";
        ekle(makineler, makine, dk, tl);
        // An event without `z` is counted under the day of time 0 instead of being dropped, so the
        // day rows cover the same events as the totals.
        ekle(gunler, gun_anahtari(sayi_ya_da_sifir(o, "z")), dk, tl);
        // Caps only the detail list. With 800 events the list holds 500, while `oturum`, the sums
        // and both tables cover all 800.
        if (oturumlar.size() < 500)
            oturumlar.push_back(Json{{"z", sayi_ya_da_sifir(o, "z")},
                                     {"makine", json::metin(o, "makine")},
                                     {"ad", json::metin(o, "ad")},
                                     {"sebep", json::metin(o, "sebep")},
                                     {"dakika", dk},
                                     {"ucret", tl}});
    }
    // `bas` and `bit` tell the range in use, with the defaults filled in when the request left
    // them out.
    return Json{{"acik", true},
                {"bas", b},
                {"bit", bit ? *bit : simdi},
                {"para", para},
                {"oturum", olaylar.size()},
                {"dakika", yuvarla_(dakika, 1)},
                {"ucret", yuvarla_(ucret, 2)},
                {"makineler", makineler},
                {"gunler", gunler},
                {"oturumlar", oturumlar}};
}

void rapor(IstasyonUclari& u, web::Istek& r, const Json&) {
    if (!u.denetim) return r._json(Json{{"acik", false}});
    const auto s = r._sorgu();
    const std::string para = u.isletme ? json::metin(u.isletme->ayarlar(), "para", "TL") : "TL";
    r._json(rapor_olustur(*u.denetim, zaman_oku(s, "bas"), zaman_oku(s, "bit"), r.baglam().saat.duvar(), para));
}

// ---- Manager routes: one command, many stations ----

namespace {

// Each id in `sira` lands in exactly one of `kartlar` and `eksik`, so the two sizes add up to that
// of `sira`. `uyari` stays empty only when every id was found online.
struct Hedefler {
    std::vector<Json> kartlar;         // found and online, in the order asked
    std::vector<std::string> eksik;    // ids asked for that are missing or offline
    std::vector<std::string> sira;     // every id, in the order asked
    std::string uyari;
};

// Accepts a list or a single value. Repeated ids are kept, so each one gets its own card and its
// own result.
Hedefler hedefleri_coz(IstasyonUclari& u, const Json& istenen) {
    Hedefler h;
    std::vector<std::string> kimlikler;
    // A lone "a" becomes ["a"]. A missing member arrives as null, becomes [null], yields no id and
    // ends in the "Hedef seçilmedi" warning.
    Json liste = istenen.is_array() ? istenen : Json::array({istenen});
    for (const auto& k : liste) {
        if (kimlikler.size() == EN_COK_HEDEF) break;
        std::string s = k.is_string() ? std::string(kirp(k.get_ref<const std::string&>()))
                        : k.is_number() ? k.dump()
                                        : std::string();
        if (!s.empty() && s.size() <= 128) kimlikler.push_back(std::move(s));
    }
    if (kimlikler.empty()) {
        h.uyari = "Hedef seçilmedi";
        return h;
    }
    // Indexed once so that each id is a lookup instead of a walk over all devices. emplace keeps
    // the first card if two share an id.
    std::map<std::string, Json> pcler;
    for (const auto& kart : u.ag.cihazlar())
        if (json::metin(kart, "tip") == "pc") pcler.emplace(json::metin(kart, "id"), kart);
    for (auto& id : kimlikler) {
        h.sira.push_back(id);
        const auto it = pcler.find(id);
        // A card without `cevrimdisi` counts as online.
        if (it == pcler.end() || it->second.value("cevrimdisi", false)) h.eksik.push_back(id);
        else h.kartlar.push_back(it->second);
    }
    if (!h.eksik.empty()) h.uyari = "Bazı makineler listede yok ya da kapalı";
    return h;
}

// The separator goes in front of every name but the first: "A" and "B" with ", " give "A, B".
std::string birlestir(const std::vector<std::string>& adlar, const std::string& ayrac) {
    std::string s;
    for (const auto& a : adlar) s += (s.empty() ? "" : ayrac) + a;
    return s;
}

// Carries one command to every target: (answer, names done, names not done).
void komutu_dagit(IstasyonUclari& u, web::Istek& r, const Json& govde, const std::string& yol, const Json& komut,
                  const char* tur) {
    const Hedefler h = hedefleri_coz(u, uye_al(govde, "hedefler"));
    Json sonuclar = Json::array();
    std::vector<std::string> olan, olmayan;
    for (const auto& kart : h.kartlar) {
        const std::string id = json::metin(kart, "id"), ad = json::metin(kart, "ad");
        bool tamam = false;
        std::string mesaj;
        // Kept inside the loop so that a station whose call throws becomes a failed entry with the
        // error text, and the remaining stations still get the command.
        try {
            if (kart.value("kendi", false)) {
                auto [durum, yanit] = yerel_komut(u, yol, komut);
                tamam = yanit.value("tamam", false);
                mesaj = json::metin(yanit, "mesaj");
                // The local text speaks of "this machine", which would mislead in a list of
                // several stations.
                if (durum == 503) mesaj = "İstasyon yönetimi kapalı";
            } else {
                auto [t, yanit] = u.ag.makine_komutu(json::metin(kart, "sahip"), yol, komut);
                tamam = t;
                mesaj = json::metin(yanit, "mesaj");
            }
        } catch (const std::exception& e) {
            tamam = false;
            mesaj = e.what();
        }
        (tamam ? olan : olmayan).push_back(ad.empty() ? id : ad);
        sonuclar.push_back(Json{{"hedef", id}, {"ad", ad}, {"tamam", tamam}, {"mesaj", mesaj}});
    }
    // A machine that is off or gone gets its entry too, so the answer and
    // the audit record say who did not get the command.
    for (const auto& id : h.eksik) {
        olmayan.push_back(id);
        sonuclar.push_back(Json{{"hedef", id}, {"ad", ""}, {"tamam", false},
                                {"mesaj", "Makine listede yok ya da kapalı"}});
    }
    // Counts every accepted id, including those that were offline.
    const std::size_t adet = h.sira.size();
    // A null `tur` turns the audit record off; the session commands pass null.
    if (tur && adet > 0 && u.denetim) {
        // The message command carries its text in `metin`, the lock command in `mesaj`.
        std::string metin = json::metin(komut, yol == "/api/mesaj" ? "metin" : "mesaj");
        u.denetim->ekle(tur, Json{{"kaynak", "yonetici"},
                                  {"hedef", olan.empty() ? Json(nullptr) : Json(utf8_kes(birlestir(olan, ", "), 200))},
                                  {"ulasilamayan", olmayan.empty() ? Json(nullptr) : Json(utf8_kes(birlestir(olmayan, ", "), 200))},
                                  {"adet", adet},
                                  {"metin", metin.empty() ? Json(nullptr) : Json(utf8_kes(metin, 120))}});
    }
    // The empty test is needed because all_of is true for an empty list. With two targets and one
    // offline there are two entries, one of them false, so `tamam` is false.
    const bool hepsi = !sonuclar.empty() &&
                       std::all_of(sonuclar.begin(), sonuclar.end(), [](const Json& s) { return s["tamam"] == true; });
    r._json(Json{{"tamam", hepsi}, {"mesaj", h.uyari}, {"sonuclar", sonuclar}});
}

// Copies only the named members, which keeps `hedefler` out of the command sent on. Each name is
// present in the result, null if it was not given: a body with `hedefler` and `dakika` 30, asked
// for `dakika` and `ad`, gives 30 and null.
Json alanlar(const Json& govde, std::initializer_list<const char*> adlar) {
    Json j = Json::object();
    for (const char* ad : adlar) j[ad] = uye_al(govde, ad);
    return j;
}

}  // namespace

void istasyon_kilit(IstasyonUclari& u, web::Istek& r, const Json& govde) {
    // The carried command always names `acik`: a request without it unlocks.
    const Json komut = alanlar(govde, {"acik", "baslik", "mesaj"});
    // Uses the same dogru_mu test as yerel_komut, so the audit kind matches what is done here.
    // Reading `acik` from a const object needs the key to exist, which alanlar ensures.
    komutu_dagit(u, r, govde, "/api/kilit", komut, dogru_mu(komut["acik"]) ? "kilit" : "kilit_acildi");
}

void istasyon_mesaj(IstasyonUclari& u, web::Istek& r, const Json& govde) {
    komutu_dagit(u, r, govde, "/api/mesaj", alanlar(govde, {"baslik", "metin", "kalici"}), "mesaj");
}

void istasyon_guc(IstasyonUclari& u, web::Istek& r, const Json& govde) {
    komutu_dagit(u, r, govde, "/api/guc", alanlar(govde, {"islem"}), "guc");
}

void istasyon_oturum(IstasyonUclari& u, web::Istek& r, const Json& govde) {
    const Json islem = uye_al(govde, "islem");
    // An absent `islem` means start. One that is not text becomes empty and falls through to the
    // 400 answer before any target is resolved.
    const std::string i = islem.is_null() ? "basla" : islem.is_string() ? islem.get<std::string>() : "";
    if (i == "basla" || i == "uzat")
        return komutu_dagit(u, r, govde, i == "basla" ? "/api/oturum/basla" : "/api/oturum/uzat",
                            alanlar(govde, {"dakika", "ad", "tarife"}), nullptr);
    if (i == "bitir") return komutu_dagit(u, r, govde, "/api/oturum/bitir", Json::object(), nullptr);
    r._json(Json{{"tamam", false}, {"mesaj", "Bilinmeyen işlem"}}, 400);
}

// The request body is the file itself, so the targets come in the query and the file name in a
// header.
void istasyon_dosya(IstasyonUclari& u, web::Istek& r, const Json&) {
    const auto s = r._sorgu();
    Json istenen = Json::array();
    if (const auto it = s.find("hedefler"); it != s.end())
        for (auto& t : tur_listesi(it->second.substr(0, 64 * 1024))) istenen.push_back(t);
    std::string ad = web::yuzde_coz(r.baslik("X-Dosya-Ad").value_or(""));
    ad = utf8_kes(kirp(ad), 200);
    if (ad.empty()) ad = "dosya";
    // An empty result is refused before any target is contacted.
    const std::string veri = r._govde(web::DOSYA_SINIRI);
    if (veri.empty()) return r._json(Json{{"tamam", false}, {"mesaj", "Dosya boş ya da çok büyük"}}, 400);
    const Hedefler h = hedefleri_coz(u, istenen);
    Json sonuclar = Json::array();
    std::vector<std::string> adlar;
    for (const auto& kart : h.kartlar) {
        const std::string id = json::metin(kart, "id"), kart_ad = json::metin(kart, "ad");
        adlar.push_back(kart_ad.empty() ? id : kart_ad);
        // This preset answer stands when the target is this machine and it has no `dosya_sakla`.
        std::pair<bool, std::string> s2{false, "Dosya deposu yok"};
        if (kart.value("kendi", false)) {
            if (u.dosya_sakla) s2 = u.dosya_sakla(ad, veri);
        } else {
            s2 = u.ag.dosya_yolla(json::metin(kart, "sahip"), ad, veri);
        }
        sonuclar.push_back(Json{{"hedef", id}, {"ad", kart_ad}, {"tamam", s2.first}, {"mesaj", s2.second}});
    }
    for (const auto& id : h.eksik)
        sonuclar.push_back(Json{{"hedef", id}, {"ad", ""}, {"tamam", false},
                                {"mesaj", "Makine listede yok ya da kapalı"}});
    // One record for the whole distribution, written even if no target was online; `makine` is
    // then null.
    if (u.denetim)
        u.denetim->ekle("dosya", Json{{"ad", ad},
                                      {"boy", veri.size()},
                                      {"kim", "dagitim"},
                                      {"makine", adlar.empty() ? Json(nullptr) : Json(birlestir(adlar, ","))}});
    const bool hepsi = !sonuclar.empty() &&
                       std::all_of(sonuclar.begin(), sonuclar.end(), [](const Json& x) { return x["tamam"] == true; });
    r._json(Json{{"tamam", hepsi}, {"mesaj", h.uyari}, {"sonuclar", sonuclar}});
}

}  // namespace morvanta
