#include "medya/sinyal.h"

#include "guvenlik/kripto.h"

#include <algorithm>
#include <tuple>

namespace morvanta::medya {

namespace {

// The least recently used box for which `aday` holds; end() when none.
template <class Kutular, class Aday>
auto en_eski(Kutular& kutular, Aday aday) {
    auto secilen = kutular.end();
    for (auto it = kutular.begin(); it != kutular.end(); ++it)
        if (aday(it->second) && (secilen == kutular.end() || it->second.zaman < secilen->second.zaman)) secilen = it;
    return secilen;
}

}  // namespace

Sinyal::Sinyal(const Saat& saat) : saat_(saat) {}

void Sinyal::unut_() {
    const double simdi = saat_.monoton();
    std::erase_if(kutular_, [&](const auto& k) { return simdi - k.second.zaman > KUTU_OMRU; });
}

bool Sinyal::yer_ac_(const std::string& yapan) {
    if (kutular_.size() < EN_COK_KUTU) return true;
    std::map<std::string, std::size_t> sayilar;
    for (const auto& [id, kutu] : kutular_)
        if (!kutu.yapan.empty()) ++sayilar[kutu.yapan];
    std::string en_cok;
    std::size_t en_cok_sayi = 0;
    for (const auto& [adres, sayi] : sayilar)
        if (sayi > en_cok_sayi) std::tie(en_cok, en_cok_sayi) = std::tie(adres, sayi);
    if (!yapan.empty() && sayilar[yapan] >= en_cok_sayi) return false;
    const double simdi = saat_.monoton();
    const bool payindan_fazla = en_cok_sayi > ADIL_PAY;
    auto secilen = payindan_fazla ? en_eski(kutular_, [&](const Kutu& k) { return k.yapan == en_cok; })
                                  : en_eski(kutular_, [&](const Kutu& k) { return simdi - k.zaman > ETKIN_SURESI; });
    if (secilen == kutular_.end() && yapan.empty()) secilen = en_eski(kutular_, [](const Kutu&) { return true; });
    if (secilen == kutular_.end()) return false;
    kutular_.erase(secilen);
    return true;
}

long long Sinyal::yolla(const std::string& hedef, Json mesaj, const std::string& yapan) {
    const std::size_t boy = json::api(mesaj).size();
    long long surum = 0;
    {
        KilitTut l(kilit_);
        Kutu* k = kutu_(hedef, yapan);
        if (!k) return 0;
        Kutu& kutu = *k;
        surum = ++kutu.surum;
        kutu.mesajlar.emplace_back(surum, std::move(mesaj));
        kutu.boylar.push_back(boy);
        kutu.bayt += boy;
        // The newest message stays even when it alone is over the byte bound.
        while (kutu.mesajlar.size() > 1 &&
               (kutu.mesajlar.size() > EN_FAZLA_MESAJ || kutu.bayt > KUTU_BAYT_SINIRI)) {
            kutu.bayt -= kutu.boylar.front();
            kutu.boylar.pop_front();
            kutu.mesajlar.pop_front();
        }
    }
    degisti_.notify_all();
    return surum;
}

Sinyal::Yoklama Sinyal::bekle(const std::string& kimlik, long long surum, double sure) {
    const auto son = yoklama_sonu(sure, YOKLAMA_SURESI);
    KosulluKilit l(kilit_);
    for (;;) {
        // A poll creates its box too: the bound on boxes must hold for
        // readers of made-up ids as well, not only for writers.
        Kutu& kutu = *kutu_(kimlik, {});
        // A number above the box's own was read from a box since forgotten
        // (numbering starts again with a new box): all of this one is new.
        const long long okunan = surum > kutu.surum ? 0 : surum;
        Yoklama y{kutu.surum, {}};
        for (const auto& [no, mesaj] : kutu.mesajlar)
            if (no > okunan) y.mesajlar.push_back(mesaj);
        const auto simdi = std::chrono::steady_clock::now();
        if (!y.mesajlar.empty() || kapali_ || simdi >= son) return y;
        YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
        l.bekle(degisti_, std::max(son, simdi + std::chrono::milliseconds(100)));
    }
}

Sinyal::Kutu* Sinyal::kutu_(const std::string& kimlik, const std::string& yapan) {
    unut_();
    auto it = kutular_.find(kimlik);
    if (it == kutular_.end()) {
        if (!yer_ac_(yapan)) return nullptr;
        it = kutular_.try_emplace(kimlik).first;
        it->second.yapan = yapan;
    }
    it->second.zaman = saat_.monoton();
    return &it->second;
}

Sinyal::Kullanim Sinyal::sahiplen(const std::string& kimlik, const std::string& sahip, const std::string& yapan) {
    KilitTut l(kilit_);
    Kutu* kutu = kutu_(kimlik, sahip.empty() ? std::string() : yapan);
    if (!kutu) return Kullanim::dolu;
    if (!kutu->sahip) kutu->sahip = sahip;
    return sahip.empty() || *kutu->sahip == sahip ? Kullanim::tamam : Kullanim::yetkisiz;
}

Sinyal::Kullanim Sinyal::sahip_ata(const std::string& kimlik, const std::string& sahip, const std::string& onceki,
                                   const std::string& yapan) {
    KilitTut l(kilit_);
    unut_();
    if (auto it = kutular_.find(kimlik); it != kutular_.end()) {
        const Kutu& k = it->second;
        const bool bos = !k.sahip && k.mesajlar.empty();
        const bool onceki_sahibi = k.sahip && !onceki.empty() && *k.sahip == onceki;
        if (!bos && !onceki_sahibi && k.sahip != sahip) return Kullanim::yetkisiz;
    }
    Kutu* kutu = kutu_(kimlik, yapan);
    if (!kutu) return Kullanim::dolu;
    kutu->sahip = sahip;
    return Kullanim::tamam;
}

bool Sinyal::sahibi_mi(const std::string& kimlik, const std::string& sahip) {
    KilitTut l(kilit_);
    auto it = kutular_.find(kimlik);
    return !sahip.empty() && it != kutular_.end() && it->second.sahip == sahip;
}

std::string Sinyal::bilet_sahibi(std::string_view bilet) { return "b:" + kripto::hex(kripto::sha256(bilet)); }

void Sinyal::temizle(const std::string& kimlik) {
    KilitTut l(kilit_);
    auto it = kutular_.find(kimlik);
    if (it == kutular_.end()) return;
    Kutu& k = it->second;
    k.mesajlar.clear();
    k.boylar.clear();
    k.bayt = 0;
}

void Sinyal::kapat() {
    {
        KilitTut l(kilit_);
        // Set under the lock so that a poll between its test of the flag and its wait cannot miss
        // the wake-up.
        kapali_ = true;
    }
    degisti_.notify_all();
}

}  // namespace morvanta::medya
