/*
 * Holds meeting rooms, their participants and timed bans in memory, and decides who may act for
 * whom. katil stores a ticket in the participant's `sahip`, and nabiz, yonet and ayril compare it
 * with the one their caller brings. The owner of a room is not stored but worked out by sahip_
 * from entry times. Silent participants, empty rooms and old bans go when a method calls temizle_.
 * Changes raise one counter for all rooms, which wakes the polls in bekle; one lock guards all of
 * this state.
 */
#include "isbirligi/toplantilar.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "web/yetki.h"

#include <algorithm>

namespace morvanta::isbirligi {
namespace {

constexpr const char* KATILIMCI = "Katılımcı";

// Six random bytes in hex give 12 digits, 13 characters with the prefix.
std::string yeni_katilimci_id() { return "k" + kripto::hex(kripto::rastgele_bayt(6)); }

bool oda_adi_gecerli(std::string_view s) {
    return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The truth of a flag as a page may send it: false, 0, "", null, [] and {} are false.
bool dogru_mu(const Json& d) {
    if (d.is_boolean()) return d.get<bool>();
    if (d.is_number()) return d.get<double>() != 0;
    if (d.is_string() || d.is_array() || d.is_object()) return !d.empty();
    return false;
}

// May `yapan` act for participant `k`?
bool kendisi(const Toplantilar::Katilimci& k, const std::string& yapan) {
    return yapan == Toplantilar::GUVENILIR || (!k.sahip.empty() && k.sahip == yapan);
}

}  // namespace

// Strings are returned as they are, without the quotes their JSON form would have; null and
// unparsable input become empty text, which callers treat as not given.
std::string metin_olarak(const Json& deger) {
    if (deger.is_null() || deger.is_discarded()) return {};
    if (deger.is_string()) return deger.get<std::string>();
    return json::satir(deger);
}

// Control characters go before trimming, so blanks that stood behind them are trimmed too. The
// fallback is chosen last, so a name made up of nothing but control characters also ends as
// `yoksa`.
std::string metin_temizle(std::string_view ad, std::size_t en_fazla, std::string_view yoksa) {
    std::string temiz;
    for (char c : utf8_onar(ad))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) temiz += c;
    std::string sonuc = utf8_kes(kirp(temiz), en_fazla);
    return sonuc.empty() ? std::string(yoksa) : sonuc;
}

// Unlike genel(), this form carries the address and the last-seen time. Neither form includes
// `sahip`, the ticket that lets its holder act for the participant.
Json Toplantilar::Katilimci::tam() const {
    return Json{{"id", id},       {"ad", ad},           {"ip", ip},
                {"girdi", girdi}, {"mikrofon", mikrofon}, {"kamera", kamera},
                {"el", el},       {"paylasim", paylasim}, {"sessiz_istendi", sessiz_istendi},
                {"kaydediyor", kaydediyor}, {"gorulme", gorulme}};
}

Json Toplantilar::Katilimci::genel() const {
    return Json{{"id", id},           {"ad", ad},     {"girdi", girdi},
                {"mikrofon", mikrofon}, {"kamera", kamera}, {"el", el},
                {"paylasim", paylasim}, {"sessiz_istendi", sessiz_istendi}, {"kaydediyor", kaydediyor}};
}

Toplantilar::Toplantilar(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {}

// Public methods pass room names through here, so differently padded spellings reach the same
// room, and a name that fails the test lands in VARSAYILAN_ODA instead of being refused.
std::string Toplantilar::oda_temizle(const Json& ad) {
    const std::string s(kirp(metin_olarak(ad)));
    return oda_adi_gecerli(s) ? s : VARSAYILAN_ODA;
}

// Called with the lock held. The counter is not per room, so polls of other rooms wake as well and
// return their unchanged list.
void Toplantilar::degisti_bildir_() {
    ++surum_;
    degisti_.notify_all();
}

Toplantilar::Oda* Toplantilar::oda_bul_(const std::string& ad) {
    for (auto& o : odalar_)
        if (o.ad == ad) return &o;
    return nullptr;
}

// Invalidates pointers to rooms and participants, so callers run it before their lookups or once
// they are done with them. People go before rooms, so that a room they leave empty disappears in
// the same pass. Only removed participants count as a change; a ban running out wakes nobody.
void Toplantilar::temizle_() {
    const double simdi = saat_.duvar(), sinir = simdi - NABIZ_OMRU;
    std::size_t silinen = 0;
    for (auto& o : odalar_)
        silinen += std::erase_if(o.kisiler, [sinir](const Katilimci& k) { return k.gorulme < sinir; });
    std::erase_if(odalar_, [](const Oda& o) { return o.kisiler.empty(); });
    std::erase_if(yasaklar_, [simdi](const Yasak& y) { return y.son <= simdi; });
    if (silinen) degisti_bildir_();
}

std::vector<Json> Toplantilar::genel_liste_(const std::string& oda) {
    std::vector<Json> l;
    if (const Oda* o = oda_bul_(oda))
        for (const auto& k : o->kisiler) l.push_back(k.genel());
    return l;
}

// The earliest entry time owns the room, and on a tie the one listed first. When the owner leaves
// or falls silent, ownership passes to the next earliest without further steps.
std::string Toplantilar::sahip_(const std::string& oda) {
    const Oda* o = oda_bul_(oda);
    if (!o || o->kisiler.empty()) return {};
    const Katilimci* en_eski = &o->kisiler.front();
    for (const auto& k : o->kisiler)
        if (k.girdi < en_eski->girdi) en_eski = &k;
    return en_eski->id;
}

// Accepts a null room, so the result of oda_bul_ can be passed in unchecked. The pointer holds
// until the room's list changes.
Toplantilar::Katilimci* Toplantilar::kisi_(Oda* o, const std::string& id) {
    if (!o) return nullptr;
    auto it = std::find_if(o->kisiler.begin(), o->kisiler.end(), [&](const Katilimci& k) { return k.id == id; });
    return it == o->kisiler.end() ? nullptr : &*it;
}

// `onceki` is the ticket the caller already had and `sahip` the one stored from now on. On refusal
// the first part is empty and the second holds the reason; on success the text is empty.
std::pair<std::optional<Toplantilar::Katilimci>, std::string> Toplantilar::katil(const Json& oda_adi, const Json& ad,
                                                                                 const Json& id, const std::string& ip,
                                                                                 const std::string& sahip,
                                                                                 const std::string& onceki) {
    const std::string oda = oda_temizle(oda_adi);
    std::string kimlik = utf8_kes(metin_olarak(id), 64);
    // Ids are mailbox addresses too: one the mailbox would refuse gets a fresh one.
    if (!kimlik.empty() && !web::kimlik_gecerli(kimlik)) kimlik.clear();
    if (kimlik.empty()) kimlik = yeni_katilimci_id();
    std::optional<std::string> cakisma;
    Katilimci kopya;
    {
        KilitTut l(kilit_);
        temizle_();
        const double simdi = saat_.duvar();
        Oda* o = oda_bul_(oda);
        Katilimci* k = kisi_(o, kimlik);
        // The page of a participant still in the room, back with its ticket.
        const bool geri_donen = k && !onceki.empty() && k->sahip == onceki;
        // Runs before a room is created, so a banned caller leaves no empty room behind. The
        // address rule spares someone still in the room with a matching ticket: when one of two
        // people behind a shared address is removed, the other can reload the page, while a
        // newcomer from that address must wait.
        for (const auto& y : yasaklar_) {
            if (y.oda != oda || y.son <= simdi) continue;
            const bool ayni_bilet = !onceki.empty() && y.sahip == onceki;
            const bool ayni_adres = !geri_donen && !ip.empty() && y.ip == ip;
            if (y.id == kimlik || ayni_bilet || ayni_adres)
                return {std::nullopt, "Toplantıdan çıkarıldınız. " + std::to_string(static_cast<long long>(y.son - simdi)) +
                                          " saniye sonra yeniden girebilirsiniz."};
        }
        if (!o) {
            if (odalar_.size() >= EN_COK_ODA) return {std::nullopt, "Şu anda çok fazla toplantı var"};
            o = &odalar_.emplace_back(Oda{oda, {}});
        }
        // The id is somebody's: the newcomer is somebody else.
        if (k && !geri_donen) {
            cakisma = "  ! Toplantida kimlik cakismasi: " + kimlik + " (" + k->ip + " != " + ip + ")";
            // The holder keeps the id, and the newcomer goes on below as a new participant with a
            // fresh one.
            kimlik = yeni_katilimci_id();
            k = kisi_(o, kimlik);
        }
        if (!k) {
            if (o->kisiler.size() >= EN_COK_KATILIMCI) {
                return {std::nullopt, "Oda dolu (en fazla " + std::to_string(EN_COK_KATILIMCI) +
                                          " kişi). Daha kalabalık toplantı için ekranı yansıtın."};
            }
            k = &o->kisiler.emplace_back();
            k->id = kimlik;
            k->ip = ip;
            // Set for new entries only. A participant returning with its ticket keeps its entry
            // time, and with it the ownership of the room.
            k->girdi = simdi;
        }
        k->ad = metin_temizle(metin_olarak(ad), 40, KATILIMCI);
        k->gorulme = simdi;
        // Replaces the former ticket: if the two differ, the old one no longer passes kendisi.
        k->sahip = sahip;
        degisti_bildir_();
        // Copied under the lock, because `k` points into a list other threads may change as soon
        // as it is released.
        kopya = *k;
    }
    if (cakisma) gunluk_(*cakisma);
    return {std::move(kopya), ""};
}

Toplantilar::Erisim Toplantilar::nabiz(const Json& oda_adi, const Json& id, const Json& durum,
                                       const std::string& yapan) {
    const std::string oda = oda_temizle(oda_adi), kimlik = metin_olarak(id);
    KilitTut l(kilit_);
    // Looked up without cleaning first, so a late heartbeat still saves a participant nobody has
    // swept out yet. `yok` tells the caller that there is no such participant in the room.
    Katilimci* k = kisi_(oda_bul_(oda), kimlik);
    if (!k) return Erisim::yok;
    if (!kendisi(*k, yapan)) return Erisim::yetkisiz;
    k->gorulme = saat_.duvar();
    bool degisti = false;
    if (durum.is_object() && !durum.empty()) {
        const std::pair<const char*, bool Katilimci::*> bayraklar[] = {
            {"mikrofon", &Katilimci::mikrofon}, {"kamera", &Katilimci::kamera},
            {"el", &Katilimci::el},             {"paylasim", &Katilimci::paylasim},
            {"sessiz_istendi", &Katilimci::sessiz_istendi}, {"kaydediyor", &Katilimci::kaydediyor}};
        for (const auto& [ad, alan] : bayraklar) {
            auto d = durum.find(ad);
            // A flag missing from `durum` keeps its value, so a page may send just what changed.
            if (d == durum.end()) continue;
            const bool yeni = dogru_mu(*d);
            if ((*k).*alan != yeni) degisti = true;
            (*k).*alan = yeni;
        }
        if (auto d = durum.find("ad"); d != durum.end()) {
            std::string yeni = metin_temizle(metin_olarak(*d), 40, KATILIMCI);
            if (yeni != k->ad) degisti = true;
            k->ad = std::move(yeni);
        }
    }
    // A plain heartbeat does not raise the counter; otherwise each one would wake every poll.
    // temizle_ comes after the new last-seen time, so it does not sweep out the caller on its old
    // one, and `k` is not used afterwards.
    if (degisti) degisti_bildir_();
    else temizle_();
    return Erisim::tamam;
}

std::string Toplantilar::sahip(const Json& oda) {
    const std::string ad = oda_temizle(oda);
    KilitTut l(kilit_);
    temizle_();
    return sahip_(ad);
}

// No value means the caller may not speak for `isteyen`; a pair with false is a refusal with a
// text to show. GUVENILIR skips the ticket check, but `isteyen` must still be the owner's id.
std::optional<std::pair<bool, std::string>> Toplantilar::yonet(const Json& oda_adi, const Json& isteyen,
                                                               const Json& islem_adi, const Json& hedef_id,
                                                               const std::string& yapan) {
    const std::string oda = oda_temizle(oda_adi), ben = metin_olarak(isteyen);
    const std::string islem = metin_olarak(islem_adi), hedef = metin_olarak(hedef_id);
    KilitTut l(kilit_);
    temizle_();
    Oda* o = oda_bul_(oda);
    // Whoever names the requester must be it: the check and the action
    // share one hold of the lock, so ownership cannot change in between.
    if (yapan != GUVENILIR) {
        const Katilimci* istek_sahibi = kisi_(o, ben);
        if (!istek_sahibi || !kendisi(*istek_sahibi, yapan)) return std::nullopt;
    }
    // sahip_ gives an empty id for a missing or empty room, so an empty `ben` would match it and
    // reach the code below with `o` possibly null. Past this test the room exists.
    if (ben.empty() || sahip_(oda) != ben)
        return std::pair{false, std::string("Bu işlem için toplantıyı kuran kişi olmalısınız")};
    Katilimci* k = kisi_(o, hedef);
    if (islem == "sustur") {
        if (!k) return std::pair{false, std::string("Katılımcı odada değil")};
        // Only a request: the flag travels in the participant list, and the participant's own
        // heartbeat can set it back to false.
        k->sessiz_istendi = true;
    } else if (islem == "hepsini_sustur") {
        for (auto& kisi : o->kisiler)
            if (kisi.id != ben) kisi.sessiz_istendi = true;
    } else if (islem == "cikar") {
        if (hedef == ben) return std::pair{false, std::string("Kendinizi çıkaramazsınız")};
        if (!k) return std::pair{false, std::string("Katılımcı odada değil")};
        // The ban holds the removed one's id, ticket and address: a new id
        // from the same machine, or the old ticket from another, stay out.
        std::erase_if(yasaklar_, [&](const Yasak& y) { return y.oda == oda && y.id == hedef; });
        // Copies ticket and address from `k`, so it has to come before the participant is erased.
        // Removing an older ban on the same id first leaves one entry, with the full time running
        // anew.
        yasaklar_.push_back(Yasak{oda, hedef, k->sahip, k->ip, saat_.duvar() + YASAK_SURESI});
        std::erase_if(o->kisiler, [&](const Katilimci& kisi) { return kisi.id == hedef; });
    } else {
        return std::pair{false, std::string("Bilinmeyen işlem")};
    }
    degisti_bildir_();
    return std::pair{true, std::string()};
}

Toplantilar::Erisim Toplantilar::ayril(const Json& oda_adi, const Json& id, const std::string& yapan) {
    const std::string oda = oda_temizle(oda_adi), kimlik = metin_olarak(id);
    KilitTut l(kilit_);
    Oda* o = oda_bul_(oda);
    const Katilimci* k = kisi_(o, kimlik);
    if (!k) return Erisim::yok;
    if (!kendisi(*k, yapan)) return Erisim::yetkisiz;
    // Compares with the local copy of the id, since erasing shifts the entries `k` points into. No
    // ban is set, so the participant may join again; a room left empty stays until the next
    // temizle_.
    std::erase_if(o->kisiler, [&](const Katilimci& kisi) { return kisi.id == kimlik; });
    degisti_bildir_();
    return Erisim::tamam;
}

std::optional<Toplantilar::Katilimci> Toplantilar::bilet_katilimcisi(const Json& oda, const std::string& sahip) {
    // An empty ticket would otherwise match a participant stored without one.
    if (sahip.empty()) return std::nullopt;
    const std::string ad = oda_temizle(oda);
    KilitTut l(kilit_);
    temizle_();
    if (const Oda* o = oda_bul_(ad))
        for (const auto& k : o->kisiler)
            if (k.sahip == sahip) return k;
    return std::nullopt;
}

std::vector<Json> Toplantilar::liste(const Json& oda) {
    const std::string ad = oda_temizle(oda);
    KilitTut l(kilit_);
    temizle_();
    return genel_liste_(ad);
}

Toplantilar::Yoklama Toplantilar::bekle(const Json& oda, long long surum, double sure) {
    const std::string ad = oda_temizle(oda);
    const auto son = yoklama_sonu(sure, YOKLAMA_SURESI);
    KosulluKilit l(kilit_);
    for (;;) {
        temizle_();
        const auto simdi = std::chrono::steady_clock::now();
        // Compares for difference, not for greater: a page holding 7 while the counter is at 9 is
        // answered at once, and so is one holding a number higher than the current counter.
        // temizle_ above may itself raise the counter and so end the wait.
        if (surum_ != surum || kapali_ || simdi >= son) return {surum_, genel_liste_(ad)};
        YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
        // Sleeps at least 100 ms, so with 20 ms left the answer may come about 80 ms past the
        // deadline.
        l.bekle(degisti_, std::max(son, simdi + std::chrono::milliseconds(100)));
    }
}

std::vector<Json> Toplantilar::odalar() {
    KilitTut l(kilit_);
    // Cleaning first means the rooms listed have at least one participant.
    temizle_();
    std::vector<Json> l2;
    for (const auto& o : odalar_) l2.push_back(Json{{"oda", o.ad}, {"kisi", o.kisiler.size()}});
    return l2;
}

void Toplantilar::kapat() {
    KilitTut l(kilit_);
    // Set under the lock before waking, so a poll either sees the flag in its test or is already
    // asleep and gets the signal.
    kapali_ = true;
    degisti_.notify_all();
}

}  // namespace morvanta::isbirligi
