/*
 * Keeps the settings as one JSON object in memory, backed by a file that its owner alone may read
 * and write. Loading lays the file's members over fresh defaults and saves the result when
 * something was missing. Getters return copies made under the lock and fall back to a default when
 * a member is absent or of the wrong type. Setters change memory only, so a caller must follow
 * them with kaydet to make a change last. The list of ICE servers is built from the `wan` section
 * on each call.
 */
#include "ayarlar/ayarlar.h"

#include "cekirdek/dosya.h"
#include "cekirdek/surum.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/kripto.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace morvanta {
namespace fs = std::filesystem;

// Also laid under the stored section by yayin(), so a section saved with fewer members still reads
// complete.
Json varsayilan_yayin() {
    return Json{{"width", 1280}, {"fps", 20},     {"quality", 70}, {"monitor", 1},
                {"imlec", true}, {"arka_uc", "oto"}, {"ses", true}};
}

// wan_guncelle accepts only the names listed here, so a new member must be added here before it
// can be set.
Json varsayilan_wan() {
    return Json{{"acik", false},         {"stun", Json::array({VARSAYILAN_STUN})},
                {"turn_url", ""},        {"turn_kullanici", ""},
                {"turn_parola", ""},     {"turn_sirri", ""},
                {"aktarici", ""},        {"kurum", ""}};
}

namespace {

std::string makine_adi() {
    // Zeroed and filled to one byte less than its size, because gethostname need not terminate a
    // name it had to cut.
    char ad[256] = {};
    if (::gethostname(ad, sizeof ad - 1) != 0) return "";
    return ad;
}

// Draws a new device id and network key on each call. Those in the file win in the merge, so an
// existing machine keeps its identity.
Json varsayilanlar() {
    return Json{{"surum", SURUM},
                {"cihaz_id", kripto::hex(kripto::rastgele_bayt(6))},
                {"ad", makine_adi()},
                {"port", 8420},
                {"ag_anahtari", guvenlik::anahtar_uret()},
                {"pin_ozet", ""},
                {"guvenlik", "pin"},
                {"oda_kodu", false},
                {"son_duyuru", 0},
                {"esler", Json::array()},
                {"makineler", Json::object()},
                {"yayin", varsayilan_yayin()},
                {"isletme", Json::object()},
                {"wan", varsayilan_wan()},
                {"https", true},
                {"katilim", Json::object()}};
}

// Absent alike for a file that cannot be opened, is not valid JSON or holds something other than
// an object; yukle then sets the file aside.
std::optional<Json> dosyayi_oku(const fs::path& yol) {
    std::ifstream g(yol, std::ios::binary);
    if (!g) return std::nullopt;
    std::stringstream s;
    s << g.rdbuf();
    if (g.bad()) return std::nullopt;
    std::string metin = s.str();
    // Editors on some systems put a byte order mark in front; the file is ours all the same.
    if (metin.starts_with("\xEF\xBB\xBF")) metin.erase(0, 3);
    auto deger = json::oku(metin, 512);
    if (!deger || !deger->is_object()) return std::nullopt;
    return deger;
}

// Top-level comparison that ignores member order.
bool ayni_icerik(const Json& a, const Json& b) {
    // Names are unique within an object, so with equal sizes one pass over `a` is enough.
    if (a.size() != b.size()) return false;
    for (const auto& [ad, deger] : a.items())
        if (!b.contains(ad) || b.at(ad) != deger) return false;
    return true;
}

// Whole number of a JSON number or digit text; absent otherwise.
std::optional<long long> tamsayi(const Json& d) {
    if (d.is_number_integer()) return d.get<long long>();
    // Fractions are cut off, 8420.7 giving 8420. The bound stays below the largest long long,
    // about 9.22e18, since converting a float outside the range is undefined.
    if (d.is_number_float() && std::isfinite(d.get<double>()) && std::fabs(d.get<double>()) < 9e18)
        return static_cast<long long>(d.get<double>());
    if (d.is_string()) {
        const auto& s = d.get_ref<const std::string&>();
        // Eighteen characters always fit a long long, so strtoll cannot overflow. It accepts
        // leading blanks and a sign, so " 42" and "-5" pass, while "42 " and "4x" leave a rest and
        // count as absent.
        if (s.empty() || s.size() > 18) return std::nullopt;
        char* son = nullptr;
        long long n = std::strtoll(s.c_str(), &son, 10);
        if (*son == '\0') return n;
    }
    return std::nullopt;
}

// Merges one level deep: a member of `ust` replaces the whole member of `taban`. A stored `yayin`
// of {"fps": 30} therefore displaces the full default section, and birlesik_ fills the gaps on
// reading.
Json birlestir(Json taban, const Json& ust) {
    if (ust.is_object())
        for (const auto& [ad, deger] : ust.items()) taban[ad] = deger;
    return taban;
}

}  // namespace

Ayarlar::Yukleme Ayarlar::yukle(std::optional<fs::path> yol_girdi, const Gunluk& gunluk, bool pin_uret) {
    const fs::path yol = yol_girdi.value_or(dosya::veri_dizini() / DOSYA_ADI);
    std::optional<Json> dosya;
    std::error_code e;
    if (fs::exists(yol, e)) {
        dosya = dosyayi_oku(yol);
        if (!dosya) {
            // Moved aside before the new file is written to the same path, so the old contents can
            // still be recovered by hand.
            fs::path yedek = yol.string() + ".bozuk";
            fs::rename(yol, yedek, e);
            gunluk("  ! Ayar dosyasi okunamadi, yenisi olusturuluyor (" + yedek.string() + ")");
        }
    }
    Json veri = birlestir(varsayilanlar(), dosya.value_or(Json::object()));
    // A file holding only {"port": 9000} merges to 16 members against 1 and is saved at once;
    // otherwise a generated id and key would differ at the next start. A file with an older
    // `surum` but no missing member is not rewritten here.
    bool degisti = !dosya || !ayni_icerik(veri, *dosya);

    Yukleme sonuc{std::unique_ptr<Ayarlar>(new Ayarlar(yol, std::move(veri))), std::nullopt};
    if (degisti) sonuc.ayarlar->kaydet();
    if (pin_uret) sonuc.ilk_pin = sonuc.ayarlar->ilk_pin_ver();
    return sonuc;
}

// The only moment the first PIN is available as plain text, since just its digest is stored. The
// lock is not held here because each step takes it itself.
std::optional<std::string> Ayarlar::ilk_pin_ver() {
    if (!pin_ozet().empty()) return std::nullopt;
    std::string pin = guvenlik::pin_uret();
    pin_degistir(pin);
    kaydet();
    return pin;
}

void Ayarlar::kaydet() {
    KilitTut l(kilit_);
    veri_["surum"] = SURUM;
    // Written with the lock held, so two saves cannot overlap and the file matches one state of
    // the settings.
    dosya::atomik_yaz(yol_, json::ayar(veri_) + "\n", "ayarlar", 0600);
    std::error_code e;
    // Narrows the finished file to its owner again, as it holds the network key and the TURN
    // credentials. An error here does not fail the save.
    fs::permissions(yol_, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, e);
}

// The copy includes the network key, the PIN digest and the TURN secret, so it must not be passed
// on whole.
Json Ayarlar::sozluk() const {
    KilitTut l(kilit_);
    return veri_;
}

// The caller must hold kilit_. A missing member comes back as null, which lets the getters treat
// absent and wrongly typed values in one check.
Json Ayarlar::uye_(const char* ad) const {
    auto it = veri_.find(ad);
    return it == veri_.end() ? Json() : *it;
}

Json Ayarlar::birlesik_(const char* ad, const Json& varsayilan) const {
    KilitTut l(kilit_);
    return birlestir(varsayilan, uye_(ad));
}

namespace {
std::string metin(const Json& d) { return d.is_string() ? d.get<std::string>() : ""; }
// `bos` gives both the wanted type and the fallback. Meant for arrays and objects: integers and
// floats are different JSON types and would not match.
Json kopya(const Json& d, Json bos) { return d.type() == bos.type() ? d : bos; }
}  // namespace

std::string Ayarlar::cihaz_id() const { KilitTut l(kilit_); return metin(uye_("cihaz_id")); }
std::string Ayarlar::ad() const { KilitTut l(kilit_); return metin(uye_("ad")); }
void Ayarlar::ad(const std::string& d) { KilitTut l(kilit_); veri_["ad"] = d; }
int Ayarlar::port() const {
    KilitTut l(kilit_);
    auto n = tamsayi(uye_("port"));
    // Port 0 is kept as stored; 70000, a negative number or a missing member reads as 8420.
    return n && *n >= 0 && *n <= 65535 ? static_cast<int>(*n) : 8420;
}
void Ayarlar::port(int d) { KilitTut l(kilit_); veri_["port"] = d; }
std::string Ayarlar::ag_anahtari() const { KilitTut l(kilit_); return metin(uye_("ag_anahtari")); }
void Ayarlar::ag_anahtari(const std::string& d) { KilitTut l(kilit_); veri_["ag_anahtari"] = d; }
std::string Ayarlar::pin_ozet() const { KilitTut l(kilit_); return metin(uye_("pin_ozet")); }
std::string Ayarlar::guvenlik() const {
    KilitTut l(kilit_);
    // Anything but the exact text "acik" reads as "pin", so a damaged value does not switch the
    // PIN off.
    return metin(uye_("guvenlik")) == "acik" ? "acik" : "pin";
}
void Ayarlar::guvenlik(const std::string& d) {
    KilitTut l(kilit_);
    veri_["guvenlik"] = d == "acik" ? "acik" : "pin";
}
bool Ayarlar::oda_kodu() const {
    KilitTut l(kilit_);
    auto d = uye_("oda_kodu");
    return d.is_boolean() && d.get<bool>();
}
void Ayarlar::oda_kodu(bool d) { KilitTut l(kilit_); veri_["oda_kodu"] = d; }
long long Ayarlar::son_duyuru() const {
    KilitTut l(kilit_);
    return tamsayi(uye_("son_duyuru")).value_or(0);
}
void Ayarlar::son_duyuru(const Json& d) {
    KilitTut l(kilit_);
    veri_["son_duyuru"] = tamsayi(d).value_or(0);
}
bool Ayarlar::https() const {
    KilitTut l(kilit_);
    auto d = uye_("https");
    // Absent or wrongly typed means on, the opposite of oda_kodu, where it means off.
    return d.is_boolean() ? d.get<bool>() : true;
}
void Ayarlar::https(bool d) { KilitTut l(kilit_); veri_["https"] = d; }
Json Ayarlar::esler() const { KilitTut l(kilit_); return kopya(uye_("esler"), Json::array()); }
Json Ayarlar::makineler() const { KilitTut l(kilit_); return kopya(uye_("makineler"), Json::object()); }
Json Ayarlar::katilim() const { KilitTut l(kilit_); return kopya(uye_("katilim"), Json::object()); }
Json Ayarlar::isletme() const { KilitTut l(kilit_); return kopya(uye_("isletme"), Json::object()); }
Json Ayarlar::wan() const { return birlesik_("wan", varsayilan_wan()); }
Json Ayarlar::yayin() const { return birlesik_("yayin", varsayilan_yayin()); }

void Ayarlar::pin_degistir(const std::string& pin) {
    auto kayit = guvenlik::pin_ozetle(pin);  // slow: derive outside the lock
    KilitTut l(kilit_);
    veri_["pin_ozet"] = kayit;
}

bool Ayarlar::es_ekle(const std::string& adres) {
    KilitTut l(kilit_);
    Json liste = kopya(uye_("esler"), Json::array());
    for (const auto& e : liste)
        if (e == adres) return false;
    liste.push_back(adres);
    veri_["esler"] = std::move(liste);
    return true;
}

bool Ayarlar::es_sil(const std::string& adres) {
    KilitTut l(kilit_);
    Json liste = kopya(uye_("esler"), Json::array());
    Json kalan = Json::array();
    for (const auto& e : liste)
        if (e != adres) kalan.push_back(e);
    // Equal sizes mean nothing matched. A hand-edited list may hold an address twice, and both go
    // in one call.
    if (kalan.size() == liste.size()) return false;
    veri_["esler"] = std::move(kalan);
    return true;
}

// Replaces the machine's whole record; members missing from `kayit` are lost, not merged.
void Ayarlar::makine_yaz(const std::string& kimlik, const Json& kayit) {
    KilitTut l(kilit_);
    Json m = kopya(uye_("makineler"), Json::object());
    m[kimlik] = kayit;
    veri_["makineler"] = std::move(m);
}

bool Ayarlar::makine_sil(const std::string& kimlik) {
    KilitTut l(kilit_);
    Json m = kopya(uye_("makineler"), Json::object());
    if (m.erase(kimlik) == 0) return false;
    veri_["makineler"] = std::move(m);
    return true;
}

void Ayarlar::katilim_yaz(const Json& kayit) {
    KilitTut l(kilit_);
    veri_["katilim"] = kayit.is_null() ? Json::object() : kayit;
}

// Null leaves a member as it was, so clearing a text takes an empty string. Works on the stored
// section rather than on wan(), which keeps untouched defaults out of it.
void Ayarlar::wan_guncelle(const Json& degerler) {
    if (!degerler.is_object()) return;
    const Json bilinen = varsayilan_wan();
    KilitTut l(kilit_);
    Json wan = kopya(uye_("wan"), Json::object());
    for (const auto& [ad, deger] : degerler.items())
        if (bilinen.contains(ad) && !deger.is_null()) wan[ad] = deger;
    veri_["wan"] = std::move(wan);
}

// Takes any member name but cannot remove one, since null is skipped; acik_oturum_yaz does the
// removal for the open session.
void Ayarlar::isletme_guncelle(const Json& degerler) {
    if (!degerler.is_object()) return;
    KilitTut l(kilit_);
    Json bolum = kopya(uye_("isletme"), Json::object());
    for (const auto& [ad, deger] : degerler.items())
        if (!deger.is_null()) bolum[ad] = deger;
    veri_["isletme"] = std::move(bolum);
}

void Ayarlar::acik_oturum_yaz(const Json& oturum) {
    KilitTut l(kilit_);
    Json bolum = kopya(uye_("isletme"), Json::object());
    if (oturum.is_null() || oturum.empty()) bolum.erase("acik_oturum");
    else bolum["acik_oturum"] = oturum;
    veri_["isletme"] = std::move(bolum);
}

// {"fps": 30, "ses": null} changes `fps` alone.
void Ayarlar::yayin_guncelle(const Json& degerler) {
    if (!degerler.is_object()) return;
    KilitTut l(kilit_);
    Json yayin = kopya(uye_("yayin"), Json::object());
    for (const auto& [ad, deger] : degerler.items())
        if (!deger.is_null()) yayin[ad] = deger;
    veri_["yayin"] = std::move(yayin);
}

Json Ayarlar::buz_sunuculari(const Saat& saat, BuzAlicisi alici) const {
    // wan() has the defaults merged in, so each name looked up below exists; indexing a const
    // object by a missing name would be undefined.
    const Json w = wan();
    Json liste = Json::array();
    if (w["acik"] != true) return liste;
    if (w["stun"].is_array())
        for (const auto& url : w["stun"])
            if (url.is_string() && !url.get_ref<const std::string&>().empty())
                liste.push_back(Json{{"urls", url}});
    const std::string turn = metin(w["turn_url"]);
    const std::string sir = metin(w["turn_sirri"]);
    // A fixed user name and password are withheld from BuzAlicisi::herkes. With a shared secret
    // everybody can get the TURN entry, because the login made from it expires.
    if (turn.empty() || (sir.empty() && alici == BuzAlicisi::herkes)) return liste;
    std::string kullanici = metin(w["turn_kullanici"]);
    std::string parola = metin(w["turn_parola"]);
    // The derived pair replaces the stored user name and password; the secret itself never enters
    // the list.
    if (!sir.empty()) std::tie(kullanici, parola) = turn_kimligi(sir, TURN_OMRU, saat);
    liste.push_back(Json{{"urls", turn}, {"username", kullanici}, {"credential", parola}});
    return liste;
}

// The user name carries its own expiry and the password is an HMAC over it, so a TURN server
// knowing the secret can check both without an account. At clock 1000.7 with `omur` 3600 and user
// "a" the name is "4600:a".
std::pair<std::string, std::string> turn_kimligi(const std::string& sir, long long omur,
                                                 const Saat& saat, const std::string& kullanici) {
    const auto bitis = static_cast<long long>(std::floor(saat.duvar() + static_cast<double>(omur)));
    std::string ad = std::to_string(bitis);
    if (!kullanici.empty()) ad += ":" + kullanici;
    return {ad, kripto::base64(kripto::hmac_sha1(sir, ad))};
}

}  // namespace morvanta
