/*
 * Keeps recent chat messages per room and hands them to long polls. One counter, surum_, runs
 * across the rooms: ekle gives each message the next number, and bekle returns the messages of a
 * room above the number the client last saw. Messages, counter and stop flag change under one
 * lock, and each change wakes all waiting polls, which then look again at their own room. ekle
 * also trims the room's queue and drops old or surplus rooms.
 */
#include "isbirligi/sohbet.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "isbirligi/toplantilar.h"

#include <algorithm>
#include <cmath>

namespace morvanta::isbirligi {
namespace {

// Wider than the meeting's room rule: up to 64 bytes, with "." and ":" allowed too.
bool sohbet_odasi_gecerli(std::string_view s) {
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == ':' || c == '-';
    });
}

}  // namespace

Sohbet::Sohbet(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {}

std::string Sohbet::oda_temizle(const Json& ad) {
    std::string s = ad.is_string() ? ad.get<std::string>() : metin_olarak(ad);
    return sohbet_odasi_gecerli(s) ? s : GENEL;
}

Sohbet::Oda* Sohbet::oda_bul_(const std::string& ad) {
    for (auto& o : odalar_)
        if (o.ad == ad) return &o;
    return nullptr;
}

// Drops rooms whose last message is older than the age limit, then the longest quiet ones until
// EN_COK_ODA remain. With 65 rooms left after the age check, fazla is 1 and one room goes.
// esirgenen, the room just written to, is spared in both steps. Removal by age alone returns no
// log line.
std::string Sohbet::buda_(const std::string& esirgenen) {
    const double simdi = saat_.duvar();
    auto son_zaman = [](const Oda& o) { return o.mesajlar.empty() ? 0.0 : o.mesajlar.back().z; };
    std::erase_if(odalar_, [&](const Oda& o) { return o.ad != esirgenen && simdi - son_zaman(o) > ODA_YAS_SINIRI; });
    if (odalar_.size() <= EN_COK_ODA) return {};
    std::vector<std::pair<double, std::string>> yaslar;
    for (const auto& o : odalar_)
        if (o.ad != esirgenen) yaslar.emplace_back(son_zaman(o), o.ad);
    std::stable_sort(yaslar.begin(), yaslar.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t fazla = odalar_.size() - EN_COK_ODA;
    for (std::size_t i = 0; i < fazla && i < yaslar.size(); ++i)
        std::erase_if(odalar_, [&](const Oda& o) { return o.ad == yaslar[i].second; });
    return "  ~ Sohbet odalari budandi: " + std::to_string(odalar_.size()) + " kaldi";
}

Json Sohbet::ekle(const Json& kim, const Json& metin, const Json& oda_adi, const std::string& tur, const Json& ek,
                  const Json& kimlik) {
    const std::string oda = oda_temizle(oda_adi);
    // Rounded to milliseconds: 12.34567 becomes 12.346.
    const double z = std::round(saat_.duvar() * 1000.0) / 1000.0;
    Json kayit{{"id", kripto::rastgele_kimlik(9)},
               {"kim", metin_temizle(metin_olarak(kim), 40, "Bilinmeyen")},
               {"kimlik", metin_temizle(metin_olarak(kimlik), 64, "")},
               {"metin", utf8_kes(metin_olarak(metin), MESAJ_UZUNLUK)},
               {"tur", tur},
               {"oda", oda},
               {"z", z}};
    if (ek.is_object() && !ek.empty()) kayit["ek"] = ek;
    std::string satir;
    {
        KilitTut l(kilit_);
        Oda* o = oda_bul_(oda);
        if (!o) o = &odalar_.emplace_back(Oda{oda, {}});
        // Numbered under the lock, so queue order and counter order agree and a poll cannot see a
        // higher number while a lower one is still to come.
        kayit["surum"] = ++surum_;
        o->mesajlar.push_back(Mesaj{surum_, z, kayit});
        while (o->mesajlar.size() > EN_COK_MESAJ) o->mesajlar.pop_front();
        // Erasing rooms moves the elements of odalar_, so o must not be used after this call.
        satir = buda_(oda);
        degisti_.notify_all();
    }
    if (!satir.empty()) gunluk_(satir);
    return kayit;
}

std::vector<Json> Sohbet::liste(const std::string& oda, std::size_t adet) {
    KilitTut l(kilit_);
    std::vector<Json> l2;
    if (const Oda* o = oda_bul_(oda)) {
        // The comparison keeps the unsigned subtraction from wrapping: 120 messages with adet 100
        // start at index 20, 30 messages start at 0.
        const std::size_t bas = o->mesajlar.size() > adet ? o->mesajlar.size() - adet : 0;
        for (std::size_t i = bas; i < o->mesajlar.size(); ++i) l2.push_back(o->mesajlar[i].kayit);
    }
    return l2;
}

Sohbet::Yoklama Sohbet::bekle(const std::string& oda, long long surum, double sure) {
    const auto son = yoklama_sonu(sure, SOHBET_YOKLAMA);
    KosulluKilit l(kilit_);
    for (;;) {
        // The counter is read under the same lock as the messages, so nothing falls between two
        // polls. Asked with 7, a room holding 5, 8 and 9 returns 8 and 9. A message in another
        // room wakes the poll, which finds nothing and waits again.
        Yoklama y{surum_, {}};
        if (const Oda* o = oda_bul_(oda))
            for (const auto& m : o->mesajlar)
                if (m.surum > surum) y.mesajlar.push_back(m.kayit);
        const auto simdi = std::chrono::steady_clock::now();
        if (!y.mesajlar.empty() || kapali_ || simdi >= son) return y;
        YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
        l.bekle(degisti_, std::max(son, simdi + std::chrono::milliseconds(100)));
    }
}

void Sohbet::temizle(const std::string& oda) {
    KilitTut l(kilit_);
    if (oda.empty()) odalar_.clear();
    else std::erase_if(odalar_, [&](const Oda& o) { return o.ad == oda; });
    // The counter moves on and is not reset, so messages written later still lie above any number
    // a client holds.
    ++surum_;
    degisti_.notify_all();
}

void Sohbet::kapat() {
    KilitTut l(kilit_);
    kapali_ = true;
    degisti_.notify_all();
}

}  // namespace morvanta::isbirligi
