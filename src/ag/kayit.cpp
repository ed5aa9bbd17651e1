/*
 * Keeps the list of attached screens in memory and hands out copies of it, so no caller holds a
 * pointer past the lock. A screen enters through kaydet, gets its work through ata or istek_koy,
 * and learns of it in bekle. The two sides meet in surum: a change the screen must act on raises
 * it and notifies degisti_, while a new name, note or delay changes quietly. Log lines are
 * gathered under kilit_ and written by yaz after it is released, so a slow log does not hold up
 * the polls.
 */
#include "ag/kayit.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "web/yetki.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvanta {

namespace {

// Overwrites all four source fields, so nothing of the earlier assignment shines through. It
// leaves surum alone: ata raises it, and kaydet needs no raise for a screen that is only just
// being added.
void atamayi_uygula(Ekran& e, const Json& atama) {
    auto it = atama.is_object() ? atama.find("kaynak") : atama.end();
    // Anything but a string here, including a missing member or an assignment that is no object,
    // counts as a stop.
    if (it != atama.end() && it->is_string())
        e.kaynak = it->get<std::string>();
    else
        e.kaynak.reset();  // a stop
    e.kaynak_ad = json::metin(atama, "kaynak_ad");
    e.url_temel = json::metin(atama, "url_temel");
    e.kaynak_tur = json::metin(atama, "kaynak_tur", "mjpeg");
}

}  // namespace

Json Ekran::json() const {
    Json j;
    j["id"] = id;
    j["ad"] = ad;
    j["ip"] = ip;
    j["surum"] = surum;
    j["kaynak"] = kaynak ? Json(*kaynak) : Json(nullptr);
    j["kaynak_ad"] = kaynak_ad;
    j["kaynak_tur"] = kaynak_tur;
    j["url_temel"] = url_temel;
    j["dis_ad"] = dis_ad;
    // Unset kaynak and istek are shown as null, but an unmeasured gecikme is left out altogether.
    // The ticket holder stays out of the record, as sahip does.
    j["istek"] = istek ? *istek : Json(nullptr);
    j["gorulme"] = gorulme;
    if (gecikme) j["gecikme"] = *gecikme;
    return j;
}

Kayit::Kayit(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {}

void Kayit::gecikme_koy(const std::string& id, std::optional<int> ms) {
    KilitTut l(kilit_);
    if (Ekran* e = bul(id)) e->gecikme = ms;
}

// The pointer leads into the vector: adding or erasing a screen may invalidate it, and it must not
// be used once the lock is released.
Ekran* Kayit::bul(const std::string& id) {
    for (auto& e : ekranlar_)
        if (e.id == id) return &e;
    return nullptr;
}

// Erases from the vector, so pointers from bul must be looked up again afterwards. The log lines
// go to the caller, who writes them without the lock.
void Kayit::eskiyenleri_at(double simdi, std::vector<std::string>& satirlar) {
    std::erase_if(ekranlar_, [&](const Ekran& e) {
        // The limit itself still counts as alive: a screen unseen for 45.0 seconds stays, one
        // unseen for 45.1 goes.
        if (simdi - e.gorulme <= ESKIME) return false;
        satirlar.push_back("  - ekran ayrildi     : " + e.ad);
        return true;
    });
}

// Called without the lock.
void Kayit::yaz(const std::vector<std::string>& satirlar) const {
    if (!gunluk_) return;
    for (const auto& s : satirlar) gunluk_(s);
}

std::optional<Ekran> Kayit::kaydet(const std::string& id, const std::string& verilen_ad,
                                   const std::string& ip, const std::optional<Json>& varsayilan,
                                   bool ad_zorla, const std::string& bilet_sahibi, const std::string& sahip) {
    if (!web::kimlik_gecerli(id)) return std::nullopt;
    const std::string ad = utf8_kes(verilen_ad, AD_SINIRI);
    std::vector<std::string> satirlar;
    std::optional<Ekran> sonuc;
    {
        KilitTut k(kilit_);
        double simdi = saat_.duvar();
        Ekran* e = bul(id);
        // Captures e by reference, so the second call judges the result of the second lookup. An
        // empty sahip makes it false for whatever screen is found.
        auto yabanci = [&] { return e && !sahip.empty() && e->sahip != sahip; };
        if (yabanci()) {
            // Another viewer's screen is refused; once stale, it is gone.
            eskiyenleri_at(simdi, satirlar);
            e = bul(id);
        }
        if (yabanci()) {
            // Still alive and another viewer's: with e null the block below is skipped, nothing in
            // the record changes and the caller gets null.
            e = nullptr;
        } else if (!e) {
            // Stale screens go before the count, so that they do not take a place from a living
            // one. A known screen that comes back late skips this branch and is simply refreshed.
            eskiyenleri_at(simdi, satirlar);
            if (ekranlar_.size() >= EN_COK_EKRAN) {
                satirlar.push_back("  ! Ekran siniri doldu; yeni kayit yok");
            } else {
                Ekran yeni;
                yeni.id = id;
                yeni.ad = ad;
                yeni.sahip = sahip;
                // An assignment stashed by on_ata wins over the default and is used once. When the
                // registry is full this is not reached, and the stash waits for a later attempt.
                auto saklanan = bekleyen_.find(id);
                if (saklanan != bekleyen_.end()) {
                    atamayi_uygula(yeni, saklanan->second);
                    bekleyen_.erase(saklanan);
                } else if (varsayilan) {
                    atamayi_uygula(yeni, *varsayilan);
                }
                ekranlar_.push_back(std::move(yeni));
                // Taken only after push_back, which may move the whole vector.
                e = &ekranlar_.back();
                satirlar.push_back("  + ekran katildi     : " + ad + " (" + ip + ")");
            }
        } else if (ad_zorla && !ad.empty()) {
            e->ad = ad;
        }
        if (e) {
            // Once a trusted caller has taken the screen over, the viewer that registered it
            // before is refused.
            if (sahip.empty()) e->sahip.clear();
            e->ip = ip;
            e->bilet_sahibi = bilet_sahibi;
            e->gorulme = simdi;
            sonuc = *e;
        }
    }
    yaz(satirlar);
    return sonuc;
}

bool Kayit::sahibi_mi(const std::string& id, const std::string& sahip) const {
    KilitTut k(kilit_);
    for (const auto& e : ekranlar_)
        if (e.id == id) return sahip.empty() || e.sahip == sahip;
    return true;
}

std::optional<Ekran> Kayit::dis_yayin(const std::string& id, const std::string& not_) {
    KilitTut k(kilit_);
    Ekran* e = bul(id);
    if (!e) return std::nullopt;
    // An empty note only clears dis_ad and keeps our own assignment. surum stays as it is, so a
    // waiting poll sleeps on.
    if (!not_.empty() && e->kaynak) {
        e->kaynak.reset();
        e->kaynak_ad.clear();
        e->url_temel.clear();
    }
    e->dis_ad = not_;
    return *e;
}

bool Kayit::adlandir(const std::string& id, const std::string& ad) {
    KilitTut k(kilit_);
    Ekran* e = bul(id);
    if (!e || ad.empty()) return false;
    e->ad = utf8_kes(ad, AD_SINIRI);
    return true;
}

std::optional<Json> Kayit::istek_koy(const std::string& id, const Json& paket) {
    KilitTut k(kilit_);
    Ekran* e = bul(id);
    if (!e) return std::nullopt;
    Json istek = paket.is_object() ? paket : Json::object();
    // Set after the copy, so an id or zaman in the packet is overwritten. canli relies on zaman
    // being a number in each stored request.
    istek["id"] = kripto::rastgele_kimlik(9);
    istek["zaman"] = saat_.duvar();
    e->istek = istek;
    ++e->surum;
    degisti_.notify_all();
    return istek;
}

std::optional<Json> Kayit::istek_sil(const std::string& id,
                                     const std::optional<std::string>& istek_id) {
    KilitTut k(kilit_);
    Ekran* e = bul(id);
    if (!e || !e->istek) return std::nullopt;
    // An answer to an earlier request must not remove the one that has since replaced it.
    if (istek_id && *istek_id != json::metin(*e->istek, "id")) return std::nullopt;
    Json eski = std::move(*e->istek);
    e->istek.reset();
    ++e->surum;
    degisti_.notify_all();
    return eski;
}

bool Kayit::ata(const std::string& id, const Json& atama) {
    KilitTut k(kilit_);
    Ekran* e = bul(id);
    if (!e) return false;
    // A new assignment also settles the pending request and ends the note about another machine;
    // one raise of surum covers all three.
    e->istek.reset();
    atamayi_uygula(*e, atama);
    e->dis_ad.clear();
    ++e->surum;
    degisti_.notify_all();
    return true;
}

void Kayit::on_ata(const std::string& id, const Json& atama) {
    if (!web::kimlik_gecerli(id)) return;  // could never register
    KilitTut k(kilit_);
    // A later stash replaces the earlier one. For a screen already in the list it has no effect
    // until the id registers anew.
    bekleyen_[id] = atama;
}

int Kayit::kaynak_adresi_degisti(const std::string& kaynak_id, const std::string& yeni_adres) {
    if (kaynak_id.empty() || yeni_adres.empty()) return 0;
    KilitTut k(kilit_);
    int sayi = 0;
    for (auto& e : ekranlar_) {
        // Screens that already have the new address are neither woken nor counted, so repeating
        // the call returns 0.
        if (e.kaynak == kaynak_id && e.url_temel != yeni_adres) {
            e.url_temel = yeni_adres;
            ++e.surum;
            ++sayi;
        }
    }
    if (sayi) degisti_.notify_all();
    return sayi;
}

std::optional<Ekran> Kayit::bekle(const std::string& id, long long son_surum, double sure) {
    using std::chrono::steady_clock;
    const auto son = yoklama_sonu(sure, YOKLAMA_SURESI);

    KosulluKilit k(kilit_);
    for (bool ilk = true;; ilk = false) {
        // Looked up again after every wake-up: the list may have changed.
        Ekran* e = bul(id);
        if (!e) return std::nullopt;
        // Renewed on each pass: a wait lasts at most 25 seconds and a screen is dropped after 45,
        // so one that keeps polling stays listed.
        e->gorulme = saat_.duvar();
        // Tests for a difference, not for a larger number, so a screen holding a counter from an
        // earlier registration is answered at once. The deadline counts only after the first pass.
        if (e->surum != son_surum || kapali_ || (!ilk && steady_clock::now() >= son)) return *e;
        YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
        k.bekle(degisti_, son);
    }
}

std::optional<Ekran> Kayit::al(const std::string& id) const {
    KilitTut k(kilit_);
    for (const auto& e : ekranlar_)
        if (e.id == id) return e;
    return std::nullopt;
}

std::vector<Ekran> Kayit::canli() {
    std::vector<std::string> satirlar;
    std::vector<Ekran> sonuc;
    {
        KilitTut k(kilit_);
        double simdi = saat_.duvar();
        eskiyenleri_at(simdi, satirlar);
        bool dustu = false;
        for (auto& e : ekranlar_) {
            if (!e.istek) continue;
            double zaman = (*e.istek)["zaman"].get<double>();
            // Exactly 90 seconds is still in time. The raised surum tells the screen that its
            // request is gone.
            if (simdi - zaman <= ISTEK_OMRU) continue;
            satirlar.push_back("  - yayin istegi dustu: " + json::metin(*e.istek, "kaynak_ad") + " -> " +
                               e.ad);
            e.istek.reset();
            ++e.surum;
            dustu = true;
        }
        if (dustu) degisti_.notify_all();
        sonuc = ekranlar_;
    }
    yaz(satirlar);
    return sonuc;
}

void Kayit::kapat() {
    {
        KilitTut k(kilit_);
        // Set under the lock: otherwise a poll that had just read the flag as false could miss the
        // notification and sleep until its deadline.
        kapali_ = true;
    }
    degisti_.notify_all();
}


}  // namespace morvanta
