#include "guvenlik/deneme_sayaci.h"

#include <algorithm>
#include <cmath>

namespace morvanta::guvenlik {

namespace {

// From this many addresses on, new ones now and then trigger a sweep of stale ones.
constexpr std::size_t SUPURME_ESIGI = 1024;
// The instance's list holds what decides pressure and a margin for
// withdrawn attempts; older entries cannot matter.
constexpr std::size_t EN_COK_GENEL = 4 * DenemeSayaci::GENEL_SINIR + 64;

bool eskidi(double simdi, double zaman, double pencere) { return simdi - zaman >= pencere; }

}  // namespace

DenemeSayaci::DenemeSayaci(const Saat& saat, int sinir, int pencere)
    : saat_(saat), sinir_(sinir), pencere_(pencere) {}

void DenemeSayaci::temizle_(const std::string& ip, double simdi) {
    if (const auto it = hatalar_.find(ip); it != hatalar_.end()) {
        std::erase_if(it->second, [&](double z) { return eskidi(simdi, z, pencere_); });
        if (it->second.empty()) hatalar_.erase(it);
    }
    while (!genel_.empty() && eskidi(simdi, genel_.front().first, GENEL_PENCERE)) genel_.pop_front();
    if (const auto it = haklar_.find(ip); it != haklar_.end()) {
        std::erase_if(it->second, [&](double z) { return eskidi(simdi, z, HAK_PENCERESI); });
        if (it->second.empty()) haklar_.erase(it);
    }
}

std::size_t DenemeSayaci::adet_(const std::string& ip) {
    const auto it = hatalar_.find(ip);
    return it == hatalar_.end() ? 0 : it->second.size();
}

DenemeSayaci::Yol DenemeSayaci::yol_(const std::string& ip, double simdi) {
    temizle_(ip, simdi);
    if (static_cast<long long>(adet_(ip)) >= sinir_) return Yol::adres_engeli;
    if (genel_.size() < static_cast<std::size_t>(GENEL_SINIR)) return Yol::serbest;
    if (tanidiklar_.contains(ip)) return Yol::tanidik;
    const auto hak = haklar_.find(ip);
    if (hak == haklar_.end() && haklar_.size() >= EN_COK_HAK_ADRESI) {
        // Full: make room from addresses whose allowance came back.
        std::erase_if(haklar_, [&](const auto& k) {
            return std::all_of(k.second.begin(), k.second.end(),
                               [&](double z) { return eskidi(simdi, z, HAK_PENCERESI); });
        });
    }
    if (hak != haklar_.end() ? hak->second.size() < static_cast<std::size_t>(HAK)
                             : haklar_.size() < EN_COK_HAK_ADRESI)
        return Yol::hak;
    return simdi >= kapi_ ? Yol::kapi : Yol::genel_engel;
}

bool DenemeSayaci::izin_var(const std::string& ip) {
    KilitTut kilit(kilit_);
    const Yol y = yol_(ip, saat_.monoton());
    return y != Yol::adres_engeli && y != Yol::genel_engel;
}

bool DenemeSayaci::dene(const std::string& ip) {
    KilitTut kilit(kilit_);
    const double simdi = saat_.monoton();
    switch (yol_(ip, simdi)) {
        case Yol::adres_engeli:
        case Yol::genel_engel: return false;
        case Yol::serbest:
            // No pressure: the next pressure starts with the shortest delay.
            kapi_ = 0;
            gecikme_ = ILK_GECIKME;
            break;
        case Yol::tanidik: break;
        case Yol::hak: haklar_[ip].push_back(simdi); break;
        case Yol::kapi:
            kapi_ = simdi + gecikme_;
            gecikme_ = std::min(gecikme_ * 2, GECIKME_TAVANI);
            break;
    }
    kaydet_(ip, simdi);
    return true;
}

void DenemeSayaci::basarisiz(const std::string& ip) {
    KilitTut kilit(kilit_);
    const double simdi = saat_.monoton();
    temizle_(ip, simdi);
    kaydet_(ip, simdi);
}

void DenemeSayaci::kaydet_(const std::string& ip, double simdi) {
    genel_.emplace_back(simdi, ip);
    if (genel_.size() > EN_COK_GENEL) genel_.pop_front();
    auto it = hatalar_.find(ip);
    if (it == hatalar_.end()) {
        // Addresses that never come back would otherwise stay for good. The
        // sweep runs each time the count reaches a power of two, so its cost
        // spreads over the insertions.
        const std::size_t adet = hatalar_.size();
        if (adet >= SUPURME_ESIGI && (adet & (adet - 1)) == 0) {
            std::erase_if(hatalar_, [&](const auto& kayit) {
                return std::all_of(kayit.second.begin(), kayit.second.end(),
                                   [&](double z) { return eskidi(simdi, z, pencere_); });
            });
        }
        it = hatalar_.emplace(ip, std::vector<double>{}).first;
    }
    auto& zamanlar = it->second;
    zamanlar.push_back(simdi);
    // Only the latest `sinir` failures decide whether and how long the address
    // waits; older ones are dropped so a flood cannot grow the list.
    const std::size_t tavan = static_cast<std::size_t>(std::max(sinir_, 1));
    if (zamanlar.size() > tavan) zamanlar.erase(zamanlar.begin(), zamanlar.end() - tavan);
}

// The newest attempt of the address leaves the instance's count.
void DenemeSayaci::son_denemeyi_sil_(const std::string& ip) {
    const auto it = std::find_if(genel_.rbegin(), genel_.rend(), [&](const auto& g) { return g.second == ip; });
    if (it != genel_.rend()) genel_.erase(std::next(it).base());
}

void DenemeSayaci::sifirla(const std::string& ip) {
    KilitTut kilit(kilit_);
    hatalar_.erase(ip);
    son_denemeyi_sil_(ip);
    if (!tanidiklar_.contains(ip) && tanidiklar_.size() >= EN_COK_TANIDIK) {
        tanidiklar_.erase(std::min_element(tanidiklar_.begin(), tanidiklar_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    tanidiklar_[ip] = saat_.monoton();
}

void DenemeSayaci::geri_al(const std::string& ip) {
    KilitTut kilit(kilit_);
    son_denemeyi_sil_(ip);
    const auto it = hatalar_.find(ip);
    if (it == hatalar_.end()) return;
    it->second.pop_back();  // times are added in order: the last is the newest
    if (it->second.empty()) hatalar_.erase(it);
}

int DenemeSayaci::bekleme(const std::string& ip) {
    KilitTut kilit(kilit_);
    const double simdi = saat_.monoton();
    const Yol y = yol_(ip, simdi);
    if (y == Yol::genel_engel) return std::max(1, static_cast<int>(std::ceil(kapi_ - simdi)));
    const auto it = hatalar_.find(ip);
    if (y != Yol::adres_engeli || it == hatalar_.end()) return 0;
    const double en_eski = *std::min_element(it->second.begin(), it->second.end());
    const double kalan = pencere_ - (simdi - en_eski);
    return kalan > 0 ? static_cast<int>(kalan) : 0;
}

}  // namespace morvanta::guvenlik
