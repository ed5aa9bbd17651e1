/*
 * Runs the timed session of one station together with its lock screen: it opens, extends, prices
 * and closes the session and locks the machine when the time is out. A thread ticks about once a
 * second; the tick warns near the end, retries a lock whose window is not up and closes an expired
 * session only once the window is there. Session, settings and lock state are shared under kilit_,
 * while the lock screen's callbacks stay off that lock and leave a number for a later call to
 * handle. Starting, extending and closing save the session, so a restart can resume it.
 */
#include "istasyon/isletme.h"

#include "cekirdek/utf8.h"
#include "guvenlik/deneme_sayaci.h"
#include "guvenlik/guvenlik.h"
#include "istasyon/denetim.h"
#include "platform/kilit_ekrani.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace morvanta {
namespace {

// Rounds as printf does on the exact binary value: halves go to the even digit.
double yuvarla(double deger, int basamak) {
    if (!std::isfinite(deger)) return 0.0;
    char t[64];
    // 0.125 is exact in binary and gives 0.12 with two digits; 2.675 is stored slightly below its
    // written value and gives 2.67.
    std::snprintf(t, sizeof t, "%.*f", basamak, deger);
    return std::strtod(t, nullptr);
}

// A number from a request or a stored record: a JSON number, or a text that
// is one number and nothing else. Absent for anything else, and for values
// that are not finite.
std::optional<double> sayi(const Json& v) {
    double d;
    if (v.is_number()) {
        d = v.get<double>();
    } else if (v.is_string()) {
        const std::string s(kirp(v.get_ref<const std::string&>()));
        if (s.empty() || s.size() > 64) return std::nullopt;
        char* son = nullptr;
        d = std::strtod(s.c_str(), &son);
        // strtod stops at the first character it cannot use, so "30 dk" ends early and is refused,
        // while "30" is read to its end.
        if (son != s.c_str() + s.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // strtod also reads "inf" and "nan", and turns "1e999" into infinity; all three end here.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Pads but never cuts: 5 gives "05" and 125 stays "125".
std::string iki_basamak(long long n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

std::string dakika_metni(double dakika) {
    char t[32];
    std::snprintf(t, sizeof t, "%.0f", dakika);
    return t;
}

// One of the eight settings, checked: absent when the value is malformed.
std::optional<Json> ayar_degeri(const std::string& ad, const Json& v) {
    // Takes a JSON number only, not a text holding one. 5.0 is stored as the integer 5, and 5.5 is
    // refused.
    auto sinirli_tamsayi = [&](double en_cok) -> std::optional<Json> {
        if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
        const double d = v.get<double>();
        if (d < 0 || d > en_cok || d != std::floor(d)) return std::nullopt;
        return Json(static_cast<long long>(d));
    };
    auto metin = [&](std::size_t en_cok, bool bos_olur) -> std::optional<Json> {
        if (!v.is_string()) return std::nullopt;
        const auto& s = v.get_ref<const std::string&>();
        if (!utf8_gecerli(s)) return std::nullopt;
        // Keeps one character more than allowed, so an overlong text still differs from its cut
        // form on the next line and is refused instead of being shortened silently.
        const std::string k = utf8_kes(kirp(s), en_cok + 1);
        if ((!bos_olur && k.empty()) || utf8_kes(k, en_cok) != k) return std::nullopt;
        return Json(k);
    };
    if (ad == "kip") {
        if (v == "serbest" || v == "kafe" || v == "lab") return v;
        return std::nullopt;
    }
    if (ad == "tarife") {
        if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
        const double d = v.get<double>();
        if (d < 0 || d > Isletme::EN_YUKSEK_TARIFE) return std::nullopt;
        return Json(d);
    }
    if (ad == "para") return metin(10, false);
    if (ad == "asgari_dakika" || ad == "uyari_dakika") return sinirli_tamsayi(static_cast<double>(Isletme::EN_COK_DAKIKA));
    if (ad == "kilit_baslik") return metin(120, true);
    if (ad == "kilit_mesaj") return metin(400, true);
    if (ad == "acilista_kilitle") {
        if (v.is_boolean()) return v;
        return std::nullopt;
    }
    return std::nullopt;
}

// Both the constructor and ayarla walk this list, so a key that is not in it is ignored. A new
// setting needs an entry here, a branch in ayar_degeri and a default in varsayilan.
const char* const AYAR_ADLARI[] = {"kip", "tarife", "para", "asgari_dakika", "uyari_dakika",
                                   "kilit_baslik", "kilit_mesaj", "acilista_kilitle"};

}  // namespace

// Has a value for each name in AYAR_ADLARI. The constructor starts from it and later changes only
// replace values, so every setting is present whenever one is read.
Json Isletme::varsayilan() {
    return Json{{"kip", "serbest"},
                {"tarife", 30.0},
                {"para", "TL"},
                {"asgari_dakika", 15},
                {"uyari_dakika", 5},
                {"kilit_baslik", "Bu bilgisayar kilitli"},
                {"kilit_mesaj", "Kullanmak için görevliye başvurun."},
                {"acilista_kilitle", false}};
}

// At a tarife of 30 an hour, 40 minutes cost 20.00; 5 minutes with an asgari of 15 are charged as
// 15 and cost 7.50.
double Isletme::ucret_hesapla(double dakika, double tarife, double asgari) {
    const double sayilan = std::max(dakika, asgari);
    return yuvarla(sayilan / 60.0 * tarife, 2);
}

Isletme::Isletme(const Json& bolum, IsletmeParcalari parcalar)
    : p_(std::move(parcalar)), saat_(p_.saat ? *p_.saat : sistem_saati()) {
    // An empty function takes the place of a missing log, so the other methods call it without a
    // check.
    if (!p_.gunluk) p_.gunluk = [](const std::string&) {};
    Json a = varsayilan();
    if (bolum.is_object())
        for (const char* ad : AYAR_ADLARI) {
            const auto it = bolum.find(ad);
            if (it == bolum.end() || it->is_null()) continue;
            // A malformed stored value costs only itself: the default stays and the log names the
            // setting. ayarla, by contrast, refuses the whole request.
            if (auto d = ayar_degeri(ad, *it)) a[ad] = *d;
            else p_.gunluk(std::string("  ! Isletme ayari bozuk, varsayilan kullaniliyor: ") + ad);
        }
    KilitTut l(kilit_);
    ayarlar_ = std::move(a);
    if (p_.kilit) {
        // Only leaves a number for yerel_acilisi_isle_, because the lock's thread must not wait
        // for kilit_ while kapat() may be waiting for that thread. The 1 is added so that 0 can
        // mean that nothing happened.
        p_.kilit->acilinca = [this](platform::KilitEkrani::Acilis a) { yerel_acildi_ = 1 + static_cast<int>(a); };
        p_.kilit->pin_sor = [this](const std::string& pin) { return yerel_pin_(pin); };
    }
}

Isletme::~Isletme() {
    // The ticking thread has to be gone before the members are. The two callbacks are cleared
    // afterwards because they hold `this`.
    durdur();
    KilitTut l(kilit_);
    if (p_.kilit) {
        p_.kilit->acilinca = nullptr;
        p_.kilit->pin_sor = nullptr;
    }
}

std::string Isletme::kip() const {
    KilitTut l(kilit_);
    return json::metin(ayarlar_, "kip", "serbest");
}

Json Isletme::ayarlar() const {
    KilitTut l(kilit_);
    return ayarlar_;
}

std::pair<bool, std::string> Isletme::ayarla(const Json& degerler) {
    if (!degerler.is_object()) return {false, "Ayarlar okunamadı"};
    KilitTut l(kilit_);
    // Works on a copy, so one invalid value leaves all settings as they were. A missing or null
    // value keeps the present one.
    Json yeni = ayarlar_;
    for (const char* ad : AYAR_ADLARI) {
        const auto it = degerler.find(ad);
        if (it == degerler.end() || it->is_null()) continue;
        auto d = ayar_degeri(ad, *it);
        if (!d) return {false, std::string("Geçersiz ayar: ") + ad};
        yeni[ad] = *d;
    }
    ayarlar_ = std::move(yeni);
    return {true, ""};
}

void Isletme::olay_(const std::string& tur, Json alanlar) const {
    if (!p_.denetim) return;
    Json kayit = Json::object();
    if (!p_.makine_ad.empty()) kayit["makine"] = p_.makine_ad;
    // Copied after the machine name, so a field called "makine" in the event itself would win.
    for (auto& [ad, deger] : alanlar.items()) kayit[ad] = deger;
    p_.denetim->ekle(tur, kayit);
}

void Isletme::bildir_(const std::string& baslik, const std::string& metin) {
    // The event is recorded even when there is nobody to notify or the notification fails.
    olay_("mesaj", Json{{"baslik", baslik}, {"metin", metin}});
    if (!p_.bildir) return;
    try {
        p_.bildir(baslik, metin);
    } catch (...) {
    }
}

// Holds wall-clock times only, since a monotonic reading means nothing after the machine restarts;
// oturumu_geri_yukle works the monotonic pair out again.
Json Isletme::kayit_(const Oturum& o) const {
    return Json{{"ad", o.ad}, {"baslangic", o.baslangic}, {"bitis", o.bitis}, {"tarife", o.tarife},
                {"uyarildi", o.uyarildi}};
}

// Saves null when no session is open, which clears the stored one. A failed save is logged and the
// session goes on.
void Isletme::sakla_() {
    if (!p_.sakla) return;
    try {
        p_.sakla(oturum_ ? kayit_(*oturum_) : Json(nullptr));
    } catch (const std::exception& e) {
        p_.gunluk(std::string("  ! Oturum saklanamadi (") + e.what() + ")");
    }
}

std::pair<bool, std::string> Isletme::oturum_baslat(const Json& dakika, const std::string& ad, const Json& tarife) {
    const auto d = sayi(dakika);
    if (!d) return {false, "Süre sayı olmalı"};
    // Parts of a minute are cut off: 30.9 gives 30, and 0.9 gives 0, which is refused below.
    const double dk = std::trunc(*d);
    if (dk <= 0) return {false, "Süre sıfırdan büyük olmalı"};
    if (dk > EN_COK_DAKIKA) return {false, "En çok 24 saat verilebilir"};
    std::optional<double> fiyat;
    if (!tarife.is_null()) {
        fiyat = sayi(tarife);
        if (!fiyat || *fiyat < 0 || *fiyat > EN_YUKSEK_TARIFE) return {false, "Tarife geçersiz"};
    }
    KilitTut l(kilit_);
    if (oturum_) return {false, "Bu makinede zaten açık bir oturum var"};
    Oturum o;
    o.ad = utf8_kes(kirp(ad), AD_UZUNLUGU);
    o.baslangic = saat_.duvar();
    o.bitis = o.baslangic + dk * 60.0;
    // The monotonic pair decides when the session ends and what it costs, so changing the system
    // clock does not alter either; the wall-clock pair is for display and storage.
    o.mono_bas = saat_.monoton();
    o.mono_bit = o.mono_bas + dk * 60.0;
    // The price is fixed at the start, so a later change of the setting does not touch a running
    // session.
    o.tarife = fiyat ? *fiyat : ayarlar_.value("tarife", 30.0);
    oturum_ = o;
    sakla_();
    // Does nothing on an unlocked station; otherwise it also drops a lock still waiting for its
    // window, which the next tick would bring up over the new session.
    kilidi_ac_("oturum_basladi");
    const auto dk_tam = static_cast<long long>(dk);
    olay_("oturum_basladi",
          Json{{"ad", o.ad.empty() ? Json(nullptr) : Json(o.ad)}, {"dakika", dk_tam}, {"tarife", o.tarife}});
    p_.gunluk("  + Oturum basladi    : " + std::to_string(dk_tam) + " dk" + (o.ad.empty() ? "" : " (" + o.ad + ")"));
    return {true, "Oturum başladı"};
}

std::pair<bool, std::string> Isletme::oturum_uzat(const Json& dakika) {
    const auto d = sayi(dakika);
    if (!d) return {false, "Süre sayı olmalı"};
    const double dk = std::trunc(*d);
    KilitTut l(kilit_);
    if (!oturum_) return {false, "Açık oturum yok"};
    if (dk <= 0) return {false, "Süre sıfırdan büyük olmalı"};
    const double simdi = saat_.monoton();
    // With 5 minutes left, 10 more give 15. If the end passed 5 minutes ago while the lock waited,
    // they count from now and give 10; the overrun still counts as used, as mono_bas does not
    // move.
    const double yeni_son = std::max(oturum_->mono_bit, simdi) + dk * 60.0;
    // The whole session stays within a week, so every stored time is an
    // ordinary number that reads back.
    if (!std::isfinite(yeni_son) || yeni_son - oturum_->mono_bas > EN_UZUN_OTURUM * 60.0)
        return {false, "Oturum en çok 7 gün sürebilir"};
    oturum_->mono_bit = yeni_son;
    // Worked out from the present wall clock, so a clock corrected during the session does not
    // shift the displayed end.
    oturum_->bitis = saat_.duvar() + (yeni_son - simdi);
    // The warning may come again before the new end.
    oturum_->uyarildi = false;
    sakla_();
    kilidi_ac_("oturum_uzatildi");
    const auto dk_tam = static_cast<long long>(dk);
    olay_("oturum_uzatildi", Json{{"dakika", dk_tam}});
    p_.gunluk("  + Oturum uzatildi   : " + std::to_string(dk_tam) + " dk");
    return {true, "Süre uzatıldı"};
}

// Needs kilit_ held and a session open. It does not touch the lock; its callers decide about that.
Json Isletme::kapat_(const std::string& sebep) {
    // Copied first, because oturum_ must be empty when sakla_ runs so that the stored record is
    // cleared.
    const Oturum o = *oturum_;
    oturum_.reset();
    sakla_();
    const double simdi = saat_.monoton();
    const double dakika = std::max(0.0, simdi - o.mono_bas) / 60.0;
    // Use past the planned end (a lock that could not come up at once) is
    // part of the session: counted in its minutes and its charge, and named.
    const double asim = yuvarla(std::max(0.0, simdi - o.mono_bit) / 60.0, 1);
    const bool kafe = ayarlar_.value("kip", "") == "kafe";
    // Only the "kafe" mode charges, and the mode that counts is the one set when the session
    // closes.
    const double ucret = kafe ? ucret_hesapla(dakika, o.tarife, ayarlar_.value("asgari_dakika", 0.0)) : 0.0;
    const std::string para = json::metin(ayarlar_, "para", "TL");
    Json ozet{{"ad", o.ad},
              {"baslangic", o.baslangic},
              {"bitis", saat_.duvar()},
              {"dakika", yuvarla(dakika, 1)},
              {"tarife", o.tarife},
              {"ucret", ucret},
              {"para", para},
              {"sebep", sebep}};
    if (asim > 0) ozet["asim_dakika"] = asim;
    olay_("oturum_bitti", Json{{"ad", o.ad.empty() ? Json(nullptr) : Json(o.ad)},
                               {"dakika", yuvarla(dakika, 1)},
                               {"ucret", ucret},
                               {"sebep", sebep},
                               {"asim_dakika", asim > 0 ? Json(asim) : Json(nullptr)}});
    char ucret_metni[64] = "";
    if (kafe) std::snprintf(ucret_metni, sizeof ucret_metni, ", %.2f ", ucret);
    p_.gunluk("  - Oturum bitti      : " + dakika_metni(dakika) + " dk" + (kafe ? ucret_metni + para : ""));
    return ozet;
}

std::pair<bool, Json> Isletme::oturum_bitir(const std::string& sebep) {
    KilitTut l(kilit_);
    if (!oturum_) return {false, Json::object()};
    // Closed before locking, so the session has ended and been charged even if the lock window
    // fails.
    Json ozet = kapat_(sebep);
    if (ayarlar_.value("kip", "") == "kafe" && ayarlar_.value("acilista_kilitle", false))
        kilitle_("", "", "oturum_bitti");
    return {true, ozet};
}

bool Isletme::kilitle(const std::string& baslik, const std::string& mesaj, const std::string& sebep) {
    KilitTut l(kilit_);
    return kilitle_(baslik, mesaj, sebep);
}

// Needs kilit_ held. True means that the window is up. With `israrli`, a failure still leaves the
// station marked as locked and keeps the texts in bekleyen_ for tik to retry; without it, a
// failure is only reported.
bool Isletme::kilitle_(const std::string& baslik, const std::string& mesaj, const std::string& sebep,
                       bool israrli) {
    const std::string b = baslik.empty() ? json::metin(ayarlar_, "kilit_baslik") : baslik;
    const std::string m = mesaj.empty() ? json::metin(ayarlar_, "kilit_mesaj") : mesaj;
    const bool bekliyordu = bekleyen_.has_value();
    std::string hata;
    bool oldu = false;
    if (!p_.kilit) {
        hata = "kilit ekrani yok";
    } else {
        try {
            oldu = p_.kilit->goster(b, m, p_.makine_ad);
            if (!oldu) hata = "pencere gosterilemedi";
        } catch (const std::exception& e) {
            hata = e.what();
        }
    }
    if (!oldu) {
        if (israrli) {
            // Locked from now on; the window follows as soon as it can.
            // Said once, not at every retry.
            if (!bekliyordu || kilit_sebebi_ != sebep) {
                p_.gunluk("  ! Kilit ekrani acilamadi (" + hata + ")");
                p_.gunluk("  ! Kilit bekliyor    : " + sebep);
            }
            kilitli_ = true;
            kilit_sebebi_ = sebep;
            // Keeps the resolved texts, so a retry shows the same words even if the settings
            // change in between.
            bekleyen_ = BekleyenKilit{b, m};
            return false;
        }
        p_.gunluk("  ! Kilit ekrani acilamadi (" + hata + ")");
        // A lock that failed does not undo one still waiting for its window.
        if (!bekliyordu) {
            kilitli_ = false;
            kilit_sebebi_.clear();
        }
        return false;
    }
    kilitli_ = true;
    kilit_sebebi_ = sebep;
    bekleyen_.reset();
    // Remembered for yerel_acilisi_isle_, which has to show the same texts again if the window is
    // lost.
    son_yazilar_ = BekleyenKilit{b, m};
    olay_("kilit", Json{{"sebep", sebep}});
    p_.gunluk("  * Makine kilitlendi : " + sebep);
    return true;
}

bool Isletme::kilidi_ac(const std::string& sebep) {
    KilitTut l(kilit_);
    // Done first, so a window already opened with the PIN is recorded under its own reason and not
    // under `sebep`.
    yerel_acilisi_isle_();
    // The staff open a station whose lock was still waiting for its window:
    // the session that ran out ends now, with the time used past its end.
    if (bekleyen_ && oturum_ && oturum_->mono_bit <= saat_.monoton()) kapat_("sure_doldu");
    return kilidi_ac_(sebep);
}

bool Isletme::kilidi_ac_(const std::string& sebep) {
    // Callers need not check first: an unlocked station gives false and no event is recorded.
    if (!kilitli_) return false;
    kilit_ekranini_kaldir_();
    olay_("kilit_acildi", Json{{"sebep", sebep}});
    p_.gunluk("  * Kilit acildi      : " + sebep);
    return true;
}

// The station is unlocked; a lock screen that will not close changes
// nothing of that (it is the screen's own fault, reported where it is made).
void Isletme::kilit_ekranini_kaldir_() {
    // The state is cleared before the window is touched, so an exception from it cannot leave the
    // station marked as locked.
    kilitli_ = false;
    kilit_sebebi_.clear();
    bekleyen_.reset();
    if (!p_.kilit) return;
    try {
        p_.kilit->kapat();
    } catch (...) {
    }
}

// The window went away on its own: the panel PIN on the lock (staff), its
// longest duration, a lost display. The station says so instead of
// believing it is still locked; a cafe station without a session that no
// staff opened locks again at once.
void Isletme::yerel_acilisi_isle_() {
    // The exchange reads and clears in one step, so each closing is handled once, whether tik,
    // durum or kilidi_ac sees it first.
    const int n = yerel_acildi_.exchange(0);
    if (n == 0 || !kilitli_) return;
    if (p_.kilit && p_.kilit->acik()) return;  // locked again since
    using Acilis = platform::KilitEkrani::Acilis;
    const auto a = static_cast<Acilis>(n - 1);
    if (a == Acilis::oturum_koptu) {
        // The session program went away with its window: still locked, and
        // shown again on the next tick that finds it back.
        p_.gunluk(std::string("  ! Kilit bekliyor    : ") + OTURUM_PROGRAMI_YOK);
        // kilitli_ stays true; a filled bekleyen_ is what makes tik try the window again.
        bekleyen_ = son_yazilar_;
        return;
    }
    const std::string neden = a == Acilis::pin ? "yerel" : a == Acilis::azami_sure ? "azami_sure" : "ekran_koptu";
    olay_("kilit_acildi", Json{{"sebep", neden}});
    p_.gunluk("  * Kilit acildi      : " + neden);
    // A PIN opening is left alone, and so is a running session, which tik locks when its time is
    // out.
    if (a != Acilis::pin && ayarlar_.value("kip", "") == "kafe" && !oturum_) {
        const BekleyenKilit b = son_yazilar_;
        kilitle_(b.baslik, b.mesaj, "yeniden_kilit", true);
        return;
    }
    kilitli_ = false;
    kilit_sebebi_.clear();
    bekleyen_.reset();
}

// On the lock's thread, without kilit_ (kapat() may be waiting for that
// thread while holding it). The attempt is taken before the slow check, on
// the same throttle as a sign-in.
std::pair<bool, std::string> Isletme::yerel_pin_(const std::string& pin) {
    // Without a throttle no PIN is accepted at all, rather than allowing unlimited attempts.
    if (!p_.deneme || !p_.pin_ozet) return {false, "PIN doğrulanamadı"};
    if (!p_.deneme->dene(YEREL_ADRES))
        return {false, "Çok fazla deneme. " + std::to_string(p_.deneme->bekleme(YEREL_ADRES)) + " sn bekleyin."};
    if (!guvenlik::pin_dogrula(pin, p_.pin_ozet())) {
        p_.gunluk("  ! Kilitte yanlis PIN");
        return {false, "PIN yanlış"};
    }
    // A correct PIN clears the count, so earlier mistakes do not add up towards the next wait.
    p_.deneme->sifirla(YEREL_ADRES);
    return {true, ""};
}

void Isletme::tik() {
    std::optional<std::string> uyari;
    {
        KilitTut l(kilit_);
        // Comes before the retry, because a lost window may fill bekleyen_ here and is then tried
        // again in the same tick.
        yerel_acilisi_isle_();
        if (bekleyen_) {
            const BekleyenKilit b = *bekleyen_;
            const std::string sebep = kilit_sebebi_;
            kilitle_(b.baslik, b.mesaj, sebep, true);
        }
        if (!oturum_) return;
        const double kalan = oturum_->mono_bit - saat_.monoton();
        const double esik = ayarlar_.value("uyari_dakika", 0.0) * 60.0;
        if (kalan <= 0) {
            // The station is locked at once; the session stays open (and
            // counts) until the window is really up, then it is closed.
            if (!kilitli_ || kilit_sebebi_ != "sure_doldu")
                kilitle_(json::metin(ayarlar_, "kilit_baslik"), SURE_DOLDU, "sure_doldu", true);
            // An empty bekleyen_ means the window is up. Until then each tick returns with the
            // session still open.
            if (!bekleyen_) kapat_("sure_doldu");
            return;
        }
        // A threshold of 0 turns the warning off, and uyarildi limits it to one for each planned
        // end.
        if (esik > 0 && kalan <= esik && !oturum_->uyarildi) {
            oturum_->uyarildi = true;
            // 290 seconds give 5 and 150 give 2; 20 seconds would round to 0 and are raised to 1.
            const double dk = std::max(1.0, std::nearbyint(kalan / 60.0));  // halves to even
            uyari = dakika_metni(dk) + " dakikanız kaldı.";
        }
    }
    // Sent after kilit_ is released, so a slow notification does not block the other calls.
    if (uyari) bildir_("Süre bitiyor", *uyari);
    kilit_yazisi_();
}

// Matters when the station is locked while a session still runs. kilit_ is held only to read the
// remaining time, not while the window is updated.
void Isletme::kilit_yazisi_() {
    double kalan;
    {
        KilitTut l(kilit_);
        if (!kilitli_ || !p_.kilit || !oturum_) return;
        kalan = oturum_->mono_bit - saat_.monoton();
    }
    // 125.7 seconds show as "02:05"; three hours show as "180:00", since minutes are not turned
    // into hours.
    const auto sn = static_cast<long long>(std::max(0.0, std::floor(kalan)));
    try {
        p_.kilit->yazi_guncelle(std::nullopt, "Kalan süre  " + iki_basamak(sn / 60) + ":" + iki_basamak(sn % 60));
    } catch (...) {
    }
}

bool Isletme::oturumu_geri_yukle(const Json& kayit) {
    if (kayit.is_null()) return false;
    const Json bos = Json::object();
    // A record that is not an object is treated as an empty one; it then lacks `bitis` and ends as
    // damaged.
    const Json& k = kayit.is_object() ? kayit : bos;
    const double simdi = saat_.duvar();
    const auto bit_it = k.find("bitis");
    const auto bitis = bit_it == k.end() ? std::nullopt : sayi(*bit_it);
    const auto bas_it = k.find("baslangic");
    // A missing start becomes 0, which the check below refuses.
    const auto baslangic = bas_it == k.end() ? std::optional<double>(0.0) : sayi(*bas_it);
    const auto tar_it = k.find("tarife");
    KilitTut l(kilit_);
    const auto tarife = tar_it == k.end() || tar_it->is_null() ? std::optional<double>(ayarlar_.value("tarife", 30.0))
                                                               : sayi(*tar_it);
    // A damaged record ends the session: it is never run on (nor lengthened)
    // on a guess.
    const bool bozuk = !bitis || !baslangic || !tarife || *baslangic <= 0 || *baslangic > simdi + 60 ||
                       *bitis < *baslangic || *bitis - *baslangic > EN_UZUN_OTURUM * 60.0 || *tarife < 0 ||
                       *tarife > EN_YUKSEK_TARIFE;
    if (bozuk) {
        p_.gunluk("  ! Kayitli oturum bozuk, kapatildi");
        // Writes null over the damaged record, unless a session is open whose own record must
        // stay.
        if (!oturum_) sakla_();
        return false;
    }
    if (oturum_) return false;
    const double mono = saat_.monoton();
    Oturum o;
    const auto ad_it = k.find("ad");
    o.ad = ad_it != k.end() && ad_it->is_string() ? utf8_kes(kirp(ad_it->get_ref<const std::string&>()), AD_UZUNLUGU) : "";
    o.baslangic = *baslangic;
    o.bitis = *bitis;
    // With a monotonic clock at 1000 and a start 600 seconds ago this gives 400. It may be
    // negative after a reboot, which does no harm because only differences are used.
    o.mono_bas = mono - (simdi - *baslangic);
    o.mono_bit = mono + (*bitis - simdi);
    o.tarife = *tarife;
    const auto uy = k.find("uyarildi");
    o.uyarildi = uy != k.end() && uy->is_boolean() && uy->get<bool>();
    // Set even when the time is already over, because kapat_ works on oturum_.
    oturum_ = o;
    if (*bitis <= simdi) {
        const Json ozet = kapat_("sure_doldu");
        p_.gunluk("  ~ Suresi dolmus oturum kapatildi: " + dakika_metni(ozet["dakika"].get<double>()) + " dk");
        // Time that ran out ends in a lock, also when the program was not
        // running at that moment (stopped, killed): the first tick shows it.
        kilitli_ = true;
        kilit_sebebi_ = "sure_doldu";
        bekleyen_ = BekleyenKilit{json::metin(ayarlar_, "kilit_baslik"), SURE_DOLDU};
        return false;
    }
    p_.gunluk("  ~ Acik oturum surduruluyor: " + std::to_string(static_cast<long long>((*bitis - simdi) / 60.0)) +
              " dk kaldi");
    return true;
}

Json Isletme::durum() {
    // Asked before kilit_ is taken, so a slow answer does not hold up the ticking thread.
    const bool programsiz = p_.oturum_programi && !p_.oturum_programi();
    KilitTut l(kilit_);
    yerel_acilisi_isle_();
    const bool kafe = ayarlar_.value("kip", "") == "kafe";
    Json oturum = nullptr;
    if (oturum_) {
        const double simdi = saat_.monoton();
        const double gecen = std::max(0.0, simdi - oturum_->mono_bas) / 60.0;
        oturum = Json{{"ad", oturum_->ad},
                      {"baslangic", oturum_->baslangic},
                      {"bitis", oturum_->bitis},
                      {"kalan", static_cast<long long>(std::max(0.0, std::round(oturum_->mono_bit - simdi)))},
                      {"gecen_dakika", yuvarla(gecen, 1)},
                      {"tarife", oturum_->tarife},
                      {"ucret", kafe ? ucret_hesapla(gecen, oturum_->tarife, ayarlar_.value("asgari_dakika", 0.0)) : 0.0}};
    }
    Json d{{"kip", json::metin(ayarlar_, "kip", "serbest")},
                {"kilitli", kilitli_},
                {"kilit_sebebi", kilit_sebebi_},
                {"kilit_bekliyor", bekleyen_.has_value()},
                {"tarife", ayarlar_.value("tarife", 30.0)},
                {"para", json::metin(ayarlar_, "para", "TL")},
                {"oturum", oturum}};
    if (programsiz) d["uyari"] = OTURUM_PROGRAMI_YOK;
    return d;
}

void Isletme::basla() {
    KilitTut l(kilit_);
    // A second call while the thread exists changes nothing.
    if (saat_isi_.joinable()) return;
    durdu_ = false;
    saat_isi_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "isletme");
        for (;;) {
            {
                KosulluKilit k(kilit_);
                const auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
                // The end time is fixed before the loop, so an early wake-up waits only for what
                // is left of the second.
                while (!durdu_ && k.bekle(uyanis_, son)) {
                }
                if (durdu_) return;
            }
            // kilit_ is free again here, as tik takes it itself. An exception is logged and the
            // next second goes on; leaving the thread, it would end the whole program.
            try {
                tik();
            } catch (const std::exception& e) {
                p_.gunluk(std::string("  ! Isletme saati hata verdi (") + e.what() + ")");
            }
        }
    });
    // A saved session has to be restored before this call, otherwise the station locks although
    // time is left.
    if (ayarlar_.value("kip", "") == "kafe" && ayarlar_.value("acilista_kilitle", false) && !oturum_)
        kilitle_("", "", "acilis");
}

void Isletme::durdur() {
    std::thread is;
    {
        KilitTut l(kilit_);
        durdu_ = true;
        is = std::move(saat_isi_);
    }
    uyanis_.notify_all();
    // Joined without kilit_, because a tick in progress may still need it to finish. A repeated
    // call finds no thread to join.
    if (is.joinable()) is.join();
    KilitTut l(kilit_);
    // A stopped program leaves no lock screen behind. An open session is not closed, so its stored
    // record can be resumed.
    kilit_ekranini_kaldir_();
}

}  // namespace morvanta
