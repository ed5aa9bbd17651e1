#include "web/baglam.h"

#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/adres.h"

#include <algorithm>
#include <cctype>

namespace morvanta::web {

YerelIpOnbellegi::YerelIpOnbellegi(const Saat& saat, std::function<std::vector<std::string>()> kaynak)
    : saat_(saat), kaynak_(kaynak ? std::move(kaynak) : [] { return adres::yerel_ipler(); }) {}

std::shared_ptr<const YerelIpOnbellegi::Durum> YerelIpOnbellegi::durum_() {
    KilitTut l(kilit_);
    const double simdi = saat_.monoton();
    if (!durum_ptr_ || simdi - zaman_ >= 30.0) {
        auto yeni = std::make_shared<Durum>();
        try {
            yeni->liste = kaynak_();
        } catch (...) {
            // A failed lookup is cached like a good one, so the source is not asked again on each
            // request for the next 30 seconds.
            yeni->liste.clear();
        }
        // Copies each address, so liste keeps the original spelling while kume gets lower case.
        for (auto ip : yeni->liste) {
            std::transform(ip.begin(), ip.end(), ip.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            yeni->kume.insert(ip);
        }
        durum_ptr_ = std::move(yeni);
        zaman_ = simdi;
    }
    return durum_ptr_;
}

std::shared_ptr<const std::set<std::string>> YerelIpOnbellegi::kume() {
    auto d = durum_();
    // The returned pointer aims at the set but shares ownership of the whole snapshot, so a
    // refresh cannot free it under the reader.
    return {d, &d->kume};
}

std::string YerelIpOnbellegi::ilk() {
    auto d = durum_();
    return d->liste.empty() ? "127.0.0.1" : d->liste.front();
}

std::string Baglam::cihaz_kimligi() const { return kendi ? kendi->id() : ayarlar.cihaz_id(); }

}  // namespace morvanta::web
