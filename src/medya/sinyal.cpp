#include "medya/sinyal.h"

#include "guvenlik/kripto.h"

#include <algorithm>

namespace morvanta::medya {

Sinyal::Sinyal(const Saat& saat) : saat_(saat) {}

void Sinyal::buda_(const std::string& esirgenen) {
    const double simdi = saat_.monoton();
    std::erase_if(kutular_, [&](const auto& k) { return k.first != esirgenen && simdi - k.second.zaman > KUTU_OMRU; });
    if (kutular_.size() <= EN_COK_KUTU) return;
    std::vector<std::pair<double, std::string>> yaslar;
    for (const auto& [id, kutu] : kutular_)
        if (id != esirgenen) yaslar.emplace_back(kutu.zaman, id);
    std::sort(yaslar.begin(), yaslar.end());
    const std::size_t fazla = kutular_.size() - EN_COK_KUTU;
    for (std::size_t i = 0; i < fazla && i < yaslar.size(); ++i) kutular_.erase(yaslar[i].second);
}

long long Sinyal::yolla(const std::string& hedef, Json mesaj) {
    const std::size_t boy = json::api(mesaj).size();
    long long surum = 0;
    {
        KilitTut l(kilit_);
        Kutu& kutu = kutular_[hedef];
        kutu.zaman = saat_.monoton();
        buda_(hedef);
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
        Kutu& kutu = kutu_(kimlik);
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

Sinyal::Kutu& Sinyal::kutu_(const std::string& kimlik) {
    const bool yeni = !kutular_.contains(kimlik);
    Kutu& kutu = kutular_[kimlik];
    kutu.zaman = saat_.monoton();
    if (yeni) buda_(kimlik);
    return kutu;
}

bool Sinyal::sahiplen(const std::string& kimlik, const std::string& sahip) {
    KilitTut l(kilit_);
    Kutu& kutu = kutu_(kimlik);
    if (!kutu.sahip) kutu.sahip = sahip;
    return sahip.empty() || *kutu.sahip == sahip;
}

void Sinyal::sahip_ata(const std::string& kimlik, const std::string& sahip) {
    KilitTut l(kilit_);
    kutu_(kimlik).sahip = sahip;
}

std::string Sinyal::bilet_sahibi(std::string_view bilet) { return "b:" + kripto::hex(kripto::sha256(bilet)); }

void Sinyal::temizle(const std::string& kimlik) {
    KilitTut l(kilit_);
    kutular_.erase(kimlik);
}

void Sinyal::kapat() {
    {
        KilitTut l(kilit_);
        kapali_ = true;
    }
    degisti_.notify_all();
}

}  // namespace morvanta::medya
