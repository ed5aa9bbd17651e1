/*
 * Keeps chat messages in one queue per room and hands them to long polls in pages. ekle stamps
 * messages from one counter shared by all rooms, and bekle uses the number a poller got last to
 * find what is new to it. A single lock covers rooms, counter and byte totals; ekle, temizle and
 * kapat wake the sleeping polls, which then look at their room again. Trimming runs inside ekle,
 * so a room past its age stays until the next write to some room.
 */
#include "isbirligi/sohbet.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "isbirligi/toplantilar.h"

#include <algorithm>
#include <cmath>

namespace morvanta::isbirligi {
namespace {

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

// The pointer leads into odalar_ and holds until a room is added or removed.
Sohbet::Oda* Sohbet::oda_bul_(const std::string& ad) {
    for (auto& o : odalar_)
        if (o.ad == ad) return &o;
    return nullptr;
}

// The room must hold a message. Its size is taken off both totals before the pop, while front()
// still refers to it; the two totals must move together, or the loop in buda_ would work from a
// wrong sum.
void Sohbet::en_eskiyi_at_(Oda& o) {
    o.bayt -= o.mesajlar.front().boy;
    toplam_bayt_ -= o.mesajlar.front().boy;
    o.mesajlar.pop_front();
}

void Sohbet::odalari_at_(const std::function<bool(const Oda&)>& at) {
    std::size_t atilan = 0;
    std::erase_if(odalar_, [&](const Oda& o) {
        if (!at(o)) return false;
        atilan += o.bayt;
        return true;
    });
    toplam_bayt_ -= atilan;
}

std::string Sohbet::buda_(const std::string& esirgenen) {
    const double simdi = saat_.duvar();
    // A room without messages counts as last written at time 0, so the age test drops it first.
    auto son_zaman = [](const Oda& o) { return o.mesajlar.empty() ? 0.0 : o.mesajlar.back().z; };
    odalari_at_([&](const Oda& o) { return o.ad != esirgenen && simdi - son_zaman(o) > ODA_YAS_SINIRI; });
    std::string satir;
    if (odalar_.size() > EN_COK_ODA) {
        std::vector<std::pair<double, std::string>> yaslar;
        for (const auto& o : odalar_)
            if (o.ad != esirgenen) yaslar.emplace_back(son_zaman(o), o.ad);
        std::stable_sort(yaslar.begin(), yaslar.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Fixed before the loop, since odalar_ shrinks with each removal: with 3 rooms too many, a
        // fresh count on each round would stop after 2.
        const std::size_t fazla = odalar_.size() - EN_COK_ODA;
        for (std::size_t i = 0; i < fazla && i < yaslar.size(); ++i)
            odalari_at_([&](const Oda& o) { return o.ad == yaslar[i].second; });
        satir = "  ~ Sohbet odalari budandi: " + std::to_string(odalar_.size()) + " kaldi";
    }
    // Over the bytes of all rooms, the room that holds the most gives its
    // oldest: a flood in a few rooms does not wash out a quiet one. No room
    // holds more than a few messages' worth less than the largest, so the
    // message just written is never the one that goes.
    while (toplam_bayt_ > TOPLAM_BAYT_SINIRI) {
        auto en_buyuk = std::max_element(odalar_.begin(), odalar_.end(),
                                         [](const Oda& a, const Oda& b) { return a.bayt < b.bayt; });
        // A total above the limit means the largest room has bytes, hence a message to drop. A
        // room emptied this way is removed with it.
        en_eskiyi_at_(*en_buyuk);
        if (en_buyuk->mesajlar.empty()) odalar_.erase(en_buyuk);
    }
    return satir;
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
    // As an answer sends it, with room for the counter and the separators.
    const std::size_t boy = json::api(kayit).size() + 32;
    std::string satir;
    {
        KilitTut l(kilit_);
        Oda* o = oda_bul_(oda);
        if (!o) o = &odalar_.emplace_back(Oda{oda, {}, 0});
        // The counter is raised and the message appended under one hold of the lock, which keeps
        // each queue sorted by counter; the binary search in sayfa_ depends on that.
        kayit["surum"] = ++surum_;
        o->mesajlar.push_back(Mesaj{surum_, z, boy, kayit});
        o->bayt += boy;
        toplam_bayt_ += boy;
        while (o->mesajlar.size() > EN_COK_MESAJ || o->bayt > ODA_BAYT_SINIRI) en_eskiyi_at_(*o);
        // buda_ may erase rooms and shift the others in the vector, so `o` must not be used after
        // this call.
        satir = buda_(oda);
        degisti_.notify_all();
    }
    // Logged after the lock is released, so a slow log does not hold up writers and polls.
    if (!satir.empty()) gunluk_(satir);
    return kayit;
}

std::vector<Json> Sohbet::liste(const std::string& oda, std::size_t adet) {
    KilitTut l(kilit_);
    std::vector<Json> l2;
    if (const Oda* o = oda_bul_(oda)) {
        // The comparison keeps the unsigned subtraction from wrapping when the room has fewer than
        // `adet` messages: 30 messages with `adet` 100 start at 0, 250 start at 150.
        const std::size_t bas = o->mesajlar.size() > adet ? o->mesajlar.size() - adet : 0;
        for (std::size_t i = bas; i < o->mesajlar.size(); ++i) l2.push_back(o->mesajlar[i].kayit);
    }
    return l2;
}

void Sohbet::sayfa_(const Oda& o, long long surum, Yoklama& y) {
    const auto& m = o.mesajlar;
    // Messages are in the order of their counters.
    const auto ilk = std::upper_bound(m.begin(), m.end(), surum,
                                      [](long long s, const Mesaj& x) { return s < x.surum; });
    std::size_t adet = 0, bayt = 0;
    auto sigar = [&](const Mesaj& x) {
        // The first message passes whatever its size; otherwise one above SAYFA_BAYT would block
        // its room's pollers for good.
        if (adet == SAYFA_MESAJ || (adet > 0 && bayt + x.boy > SAYFA_BAYT)) return false;
        ++adet;
        bayt += x.boy;
        return true;
    };
    // y.surum stays at the current counter here, so older messages left off this page are not
    // offered by later polls; liste can still reach them.
    if (surum <= 0) {
        // A first look: the latest of the conversation.
        auto bas = m.end();
        while (bas != ilk && sigar(*(bas - 1))) --bas;
        for (auto it = bas; it != m.end(); ++it) y.mesajlar.push_back(it->kayit);
        return;
    }
    auto it = ilk;
    for (; it != m.end() && sigar(*it); ++it) y.mesajlar.push_back(it->kayit);
    if (it != m.end()) {
        // `it - 1` exists because sigar accepts the first message. With 250 short messages
        // waiting, the pages hold 100, 100 and 50, and the first two set `daha`; the last keeps
        // the current counter set by bekle.
        y.surum = (it - 1)->surum;
        y.daha = true;
    }
}

Sohbet::Yoklama Sohbet::bekle(const std::string& oda, long long surum, double sure) {
    const auto son = yoklama_sonu(sure, SOHBET_YOKLAMA);
    KosulluKilit l(kilit_);
    for (;;) {
        // The counter and the page are read under the same hold of the lock, so no message can
        // fall between them. A write to another room also wakes this loop, which finds nothing and
        // sleeps again.
        Yoklama y{surum_, {}, false};
        if (const Oda* o = oda_bul_(oda)) sayfa_(*o, surum, y);
        const auto simdi = std::chrono::steady_clock::now();
        if (!y.mesajlar.empty() || kapali_ || simdi >= son) return y;
        YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
        l.bekle(degisti_, std::max(son, simdi + std::chrono::milliseconds(100)));
    }
}

void Sohbet::temizle(const std::string& oda) {
    KilitTut l(kilit_);
    odalari_at_([&](const Oda& o) { return oda.empty() || o.ad == oda; });
    // The counter goes on rather than back to 0, so numbers pollers already hold stay below those
    // of later messages.
    ++surum_;
    degisti_.notify_all();
}

void Sohbet::kapat() {
    KilitTut l(kilit_);
    kapali_ = true;
    degisti_.notify_all();
}

}  // namespace morvanta::isbirligi
