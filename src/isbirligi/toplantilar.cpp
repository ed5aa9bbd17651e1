/*
 * Keeps the meeting rooms, their participants and short bans in memory, and tells waiting pages
 * when something changes. A participant enters through katil, stays by calling nabiz, and goes
 * through ayril, through removal by the owner in yonet, or when temizle_ finds the heartbeats have
 * stopped. The owner is not stored but worked out as the earliest to join. Visible changes go
 * through degisti_bildir_, which raises one counter for all rooms and wakes the polls in bekle.
 * Methods ending in an underscore expect kilit_ to be held already.
 */
#include "isbirligi/toplantilar.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "web/yetki.h"

#include <algorithm>

namespace morvanta::isbirligi {
namespace {

constexpr const char* KATILIMCI = "Katılımcı";

// Six random bytes give "k" and 12 hex digits, 13 characters in all.
std::string yeni_katilimci_id() { return "k" + kripto::hex(kripto::rastgele_bayt(6)); }

// Only ASCII passes, so the 32 bytes are also 32 characters.
bool oda_adi_gecerli(std::string_view s) {
    return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The truth of a flag as a page may send it: false, 0, "", null, [] and {} are false.
bool dogru_mu(const Json& d) {
    if (d.is_boolean()) return d.get<bool>();
    if (d.is_number()) return d.get<double>() != 0;
    // A string counts by being non-empty, so "0" and "false" are true here.
    if (d.is_string() || d.is_array() || d.is_object()) return !d.empty();
    return false;
}

}  // namespace

// Lets callers take a field of any JSON type without checking it first: null becomes empty, a
// string stays as it is, and other values become their JSON text, so the number 5 gives "5".
std::string metin_olarak(const Json& deger) {
    if (deger.is_null() || deger.is_discarded()) return {};
    if (deger.is_string()) return deger.get<std::string>();
    return json::satir(deger);
}

std::string metin_temizle(std::string_view ad, std::size_t en_fazla, std::string_view yoksa) {
    std::string temiz;
    // UTF-8 is repaired first, then filtered byte by byte. The cast matters where char is signed:
    // bytes of multi-byte letters would be negative there and be dropped as control characters.
    // Trimming follows the filter so that spaces next to a removed character go too, and yoksa is
    // used if nothing is left.
    for (char c : utf8_onar(ad))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) temiz += c;
    std::string sonuc = utf8_kes(kirp(temiz), en_fazla);
    return sonuc.empty() ? std::string(yoksa) : sonuc;
}

// The full record, with the address and last heartbeat; it is what the join answer gives a
// participant about themselves.
Json Toplantilar::Katilimci::tam() const {
    return Json{{"id", id},       {"ad", ad},           {"ip", ip},
                {"girdi", girdi}, {"mikrofon", mikrofon}, {"kamera", kamera},
                {"el", el},       {"paylasim", paylasim}, {"sessiz_istendi", sessiz_istendi},
                {"kaydediyor", kaydediyor}, {"gorulme", gorulme}};
}

// What the others in the room see, without ip and gorulme. As gorulme is not shown, a plain
// heartbeat need not wake the polls.
Json Toplantilar::Katilimci::genel() const {
    return Json{{"id", id},           {"ad", ad},     {"girdi", girdi},
                {"mikrofon", mikrofon}, {"kamera", kamera}, {"el", el},
                {"paylasim", paylasim}, {"sessiz_istendi", sessiz_istendi}, {"kaydediyor", kaydediyor}};
}

Toplantilar::Toplantilar(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {}

std::string Toplantilar::oda_temizle(const Json& ad) {
    const std::string s(kirp(metin_olarak(ad)));
    return oda_adi_gecerli(s) ? s : VARSAYILAN_ODA;
}

void Toplantilar::degisti_bildir_() {
    ++surum_;
    degisti_.notify_all();
}

Toplantilar::Oda* Toplantilar::oda_bul_(const std::string& ad) {
    for (auto& o : odalar_)
        if (o.ad == ad) return &o;
    return nullptr;
}

// Removes participants whose last heartbeat is too old, then rooms left empty, then expired bans.
// It can erase both rooms and people, so pointers and iterators taken earlier are no longer valid
// after it. The counter rises only when a person was removed, as the other two change nothing a
// participant list shows.
void Toplantilar::temizle_() {
    const double simdi = saat_.duvar(), sinir = simdi - NABIZ_OMRU;
    std::size_t silinen = 0;
    for (auto& o : odalar_)
        silinen += std::erase_if(o.kisiler, [sinir](const Katilimci& k) { return k.gorulme < sinir; });
    std::erase_if(odalar_, [](const Oda& o) { return o.kisiler.empty(); });
    std::erase_if(yasaklar_, [simdi](const auto& y) { return std::get<2>(y) <= simdi; });
    if (silinen) degisti_bildir_();
}

std::vector<Json> Toplantilar::genel_liste_(const std::string& oda) {
    std::vector<Json> l;
    if (const Oda* o = oda_bul_(oda))
        for (const auto& k : o->kisiler) l.push_back(k.genel());
    return l;
}

// The strict comparison leaves a tie with whoever stands first in the list. When the owner goes,
// the next earliest takes over without any further step.
std::string Toplantilar::sahip_(const std::string& oda) {
    const Oda* o = oda_bul_(oda);
    if (!o || o->kisiler.empty()) return {};
    const Katilimci* en_eski = &o->kisiler.front();
    for (const auto& k : o->kisiler)
        if (k.girdi < en_eski->girdi) en_eski = &k;
    return en_eski->id;
}

std::pair<std::optional<Toplantilar::Katilimci>, std::string> Toplantilar::katil(const Json& oda_adi, const Json& ad,
                                                                                 const Json& id, const std::string& ip) {
    const std::string oda = oda_temizle(oda_adi);
    std::string kimlik = utf8_kes(metin_olarak(id), 64);
    // Ids are mailbox addresses too: one the mailbox would refuse gets a fresh one.
    if (!kimlik.empty() && !web::kimlik_gecerli(kimlik)) kimlik.clear();
    if (kimlik.empty()) kimlik = yeni_katilimci_id();
    std::optional<std::string> cakisma;
    Katilimci kopya;
    {
        KilitTut l(kilit_);
        // Runs before the limits below are checked, so people who have gone silent and empty rooms
        // do not use up places.
        temizle_();
        const double simdi = saat_.duvar();
        // A ban holds for one room and one id. The remaining time is cut to whole seconds: 12.9 is
        // shown as 12.
        for (const auto& [y_oda, y_id, son] : yasaklar_)
            if (y_oda == oda && y_id == kimlik && son > simdi)
                return {std::nullopt, "Toplantıdan çıkarıldınız. " + std::to_string(static_cast<long long>(son - simdi)) +
                                          " saniye sonra yeniden girebilirsiniz."};
        Oda* o = oda_bul_(oda);
        if (!o) {
            if (odalar_.size() >= EN_COK_ODA) return {std::nullopt, "Şu anda çok fazla toplantı var"};
            o = &odalar_.emplace_back(Oda{oda, {}});
        }
        // Captures kimlik by reference, so a second call after the id has been replaced searches
        // for the new one.
        auto bul = [&] {
            return std::find_if(o->kisiler.begin(), o->kisiler.end(), [&](const Katilimci& k) { return k.id == kimlik; });
        };
        auto it = bul();
        // The same id from another address is treated as a different person, who gets a fresh id
        // and does not take over the first one's entry. From the same address, or when the address
        // is empty, it is a return: the entry keeps its girdi and flags, so an owner who reloads
        // the page stays owner.
        if (it != o->kisiler.end() && !ip.empty() && it->ip != ip) {
            cakisma = "  ! Toplantida kimlik cakismasi: " + kimlik + " (" + it->ip + " != " + ip + ")";
            kimlik = yeni_katilimci_id();
            it = bul();
        }
        if (it == o->kisiler.end()) {
            if (o->kisiler.size() >= EN_COK_KATILIMCI) {
                return {std::nullopt, "Oda dolu (en fazla " + std::to_string(EN_COK_KATILIMCI) +
                                          " kişi). Daha kalabalık toplantı için ekranı yansıtın."};
            }
            Katilimci k;
            k.id = kimlik;
            k.ip = ip;
            k.girdi = simdi;
            o->kisiler.push_back(std::move(k));
            it = std::prev(o->kisiler.end());
        }
        it->ad = metin_temizle(metin_olarak(ad), 40, KATILIMCI);
        it->gorulme = simdi;
        degisti_bildir_();
        // Copied while the lock is held, since another thread may change or erase the entry once
        // it is released.
        kopya = *it;
    }
    if (cakisma) gunluk_(*cakisma);
    return {std::move(kopya), ""};
}

bool Toplantilar::nabiz(const Json& oda_adi, const Json& id, const Json& durum) {
    const std::string oda = oda_temizle(oda_adi), kimlik = metin_olarak(id);
    KilitTut l(kilit_);
    Oda* o = oda_bul_(oda);
    if (!o) return false;
    auto it = std::find_if(o->kisiler.begin(), o->kisiler.end(), [&](const Katilimci& k) { return k.id == kimlik; });
    if (it == o->kisiler.end()) return false;
    // Refreshed before temizle_ can run below, so the caller is not removed by its own late
    // heartbeat.
    it->gorulme = saat_.duvar();
    bool degisti = false;
    if (durum.is_object() && !durum.empty()) {
        const std::pair<const char*, bool Katilimci::*> bayraklar[] = {
            {"mikrofon", &Katilimci::mikrofon}, {"kamera", &Katilimci::kamera},
            {"el", &Katilimci::el},             {"paylasim", &Katilimci::paylasim},
            {"sessiz_istendi", &Katilimci::sessiz_istendi}, {"kaydediyor", &Katilimci::kaydediyor}};
        for (const auto& [ad, alan] : bayraklar) {
            auto d = durum.find(ad);
            // A flag the page did not send keeps its value, so a page may send just what changed.
            if (d == durum.end()) continue;
            const bool yeni = dogru_mu(*d);
            if ((*it).*alan != yeni) degisti = true;
            (*it).*alan = yeni;
        }
        if (auto d = durum.find("ad"); d != durum.end()) {
            std::string yeni = metin_temizle(metin_olarak(*d), 40, KATILIMCI);
            if (yeni != it->ad) degisti = true;
            it->ad = std::move(yeni);
        }
    }
    // The counter rises only for a real difference; repeating the same state would otherwise wake
    // every poll at each heartbeat. temizle_ may invalidate it, which is not used again after this
    // point.
    if (degisti) degisti_bildir_();
    else temizle_();
    return true;
}

std::string Toplantilar::sahip(const Json& oda) {
    const std::string ad = oda_temizle(oda);
    KilitTut l(kilit_);
    temizle_();
    return sahip_(ad);
}

std::pair<bool, std::string> Toplantilar::yonet(const Json& oda_adi, const Json& isteyen, const Json& islem_adi,
                                                const Json& hedef_id) {
    const std::string oda = oda_temizle(oda_adi), ben = metin_olarak(isteyen);
    const std::string islem = metin_olarak(islem_adi), hedef = metin_olarak(hedef_id);
    // sahip takes kilit_ itself, so it has to be called before the lock below. For a room that
    // does not exist it returns an empty id, which equals an empty isteyen; the room check after
    // the lock then ends such a request.
    if (sahip(oda) != ben) return {false, "Bu işlem için toplantıyı kuran kişi olmalısınız"};
    KilitTut l(kilit_);
    Oda* o = oda_bul_(oda);
    if (!o) return {false, "Katılımcı odada değil"};
    // May be the end iterator. "hepsini_sustur" needs no target, so the check is left to the
    // branches that use it.
    auto it = std::find_if(o->kisiler.begin(), o->kisiler.end(), [&](const Katilimci& k) { return k.id == hedef; });
    if (islem == "sustur") {
        if (it == o->kisiler.end()) return {false, "Katılımcı odada değil"};
        // Muting is a request shown in the participant list: mikrofon stays as last reported, and
        // the participant's own heartbeat can set this flag again.
        it->sessiz_istendi = true;
    } else if (islem == "hepsini_sustur") {
        for (auto& k : o->kisiler)
            if (k.id != ben) k.sessiz_istendi = true;
    } else if (islem == "cikar") {
        if (hedef == ben) return {false, "Kendinizi çıkaramazsınız"};
        if (it == o->kisiler.end()) return {false, "Katılımcı odada değil"};
        o->kisiler.erase(it);
        // An earlier ban of the same pair is dropped first, which leaves one entry per room and
        // id.
        std::erase_if(yasaklar_, [&](const auto& y) { return std::get<0>(y) == oda && std::get<1>(y) == hedef; });
        yasaklar_.emplace_back(oda, hedef, saat_.duvar() + YASAK_SURESI);
    } else {
        return {false, "Bilinmeyen işlem"};
    }
    degisti_bildir_();
    return {true, ""};
}

bool Toplantilar::ayril(const Json& oda_adi, const Json& id) {
    const std::string oda = oda_temizle(oda_adi), kimlik = metin_olarak(id);
    KilitTut l(kilit_);
    Oda* o = oda_bul_(oda);
    // An emptied room stays until the next temizle_; sahip_ allows for a room without people.
    if (!o || !std::erase_if(o->kisiler, [&](const Katilimci& k) { return k.id == kimlik; })) return false;
    degisti_bildir_();
    return true;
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
        // Tests for a difference, not for a higher number, so a page holding 40 from an earlier
        // run against a counter of 3 is answered at once. As the counter is shared, a change in
        // another room also ends the poll, with this room's list unchanged.
        if (surum_ != surum || kapali_ || simdi >= son) return {surum_, genel_liste_(ad)};
        YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
        // The lock is released during the wait. The wait lasts at least 100 ms, so a poll close to
        // its deadline may end slightly after it.
        l.bekle(degisti_, std::max(son, simdi + std::chrono::milliseconds(100)));
    }
}

std::vector<Json> Toplantilar::odalar() {
    KilitTut l(kilit_);
    temizle_();
    std::vector<Json> l2;
    for (const auto& o : odalar_) l2.push_back(Json{{"oda", o.ad}, {"kisi", o.kisiler.size()}});
    return l2;
}

void Toplantilar::kapat() {
    KilitTut l(kilit_);
    // Set under the lock, so a poll either sees the flag before it waits or is already waiting
    // when the wake-up comes.
    kapali_ = true;
    degisti_.notify_all();
}

}  // namespace morvanta::isbirligi
