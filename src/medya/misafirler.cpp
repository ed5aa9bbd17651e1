/*
 * Keeps guests in a map by id, with a vector beside it for registration order; both change
 * together under one lock. No timer drops silent guests: that happens when a new id registers or
 * the live list is asked for. Log lines are gathered under the lock and written after it, so the
 * logger never runs while it is held.
 */
#include "medya/misafirler.h"

#include "cekirdek/utf8.h"

#include <algorithm>

namespace morvanta::medya {

Json Misafirler::Misafir::json() const { return Json{{"id", id}, {"ad", ad}, {"ip", ip}, {"gorulme", gorulme}}; }

Misafirler::Misafirler(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {}

void Misafirler::yaz_(const std::vector<std::string>& satirlar) const {
    if (gunluk_)
        for (const auto& s : satirlar) gunluk_(s);
}

// Every id in sira_ must also be in misafirler_, as the lookup is used unchecked.
std::vector<std::string> Misafirler::eskileri_at_() {
    std::vector<std::string> satirlar;
    // With the clock at 100 the limit is 55: a guest last seen at 55 stays, one at 54.9 goes.
    const double sinir = saat_.duvar() - ESKIME;
    std::vector<std::string> kalan;
    for (const auto& id : sira_) {
        auto it = misafirler_.find(id);
        if (it->second.gorulme >= sinir) {
            kalan.push_back(id);
            continue;
        }
        satirlar.push_back("  - misafir ayrildi  : " + it->second.ad);
        misafirler_.erase(it);
    }
    sira_ = std::move(kalan);
    return satirlar;
}

std::optional<Misafirler::Misafir> Misafirler::kaydet(const std::string& kimlik, const std::string& ad,
                                                      const std::string& ip) {
    const std::string kisa = utf8_kes(kirp(ad), AD_UZUNLUGU);
    std::vector<std::string> satirlar;
    std::optional<Misafir> sonuc;
    {
        KilitTut l(kilit_);
        auto it = misafirler_.find(kimlik);
        if (it == misafirler_.end()) {
            // Stale guests go before the count is checked, so their places are free for this one.
            // Erasing them leaves `it` at end().
            satirlar = eskileri_at_();
            if (misafirler_.size() >= EN_COK_MISAFIR) {
                satirlar.push_back("  ! Misafir siniri doldu; yeni kayit yok");
            } else {
                // The 0 is replaced below, under the same lock.
                it = misafirler_.emplace(kimlik, Misafir{kimlik, kisa.empty() ? "Misafir" : kisa, ip, 0}).first;
                sira_.push_back(kimlik);
                satirlar.push_back("  + misafir sunum    : " + it->second.ad + " (" + ip + ")");
            }
        } else if (!kisa.empty()) {
            it->second.ad = kisa;
        }
        // Still end() only when the registry was full; the result then stays empty.
        if (it != misafirler_.end()) {
            it->second.gorulme = saat_.duvar();
            sonuc = it->second;
        }
    }
    yaz_(satirlar);
    return sonuc;
}

bool Misafirler::gorundu(const std::string& kimlik) {
    KilitTut l(kilit_);
    auto it = misafirler_.find(kimlik);
    if (it == misafirler_.end()) return false;
    it->second.gorulme = saat_.duvar();
    return true;
}

// Gives a copy, possibly of a guest silent past the limit whom nothing has dropped yet.
std::optional<Misafirler::Misafir> Misafirler::al(const std::string& kimlik) const {
    KilitTut l(kilit_);
    auto it = misafirler_.find(kimlik);
    return it == misafirler_.end() ? std::nullopt : std::optional(it->second);
}

std::vector<Misafirler::Misafir> Misafirler::canli() {
    std::vector<Misafir> liste;
    std::vector<std::string> satirlar;
    {
        KilitTut l(kilit_);
        satirlar = eskileri_at_();
        for (const auto& id : sira_) liste.push_back(misafirler_.at(id));
    }
    yaz_(satirlar);
    return liste;
}

bool Misafirler::sil(const std::string& kimlik) {
    std::string ad;
    {
        KilitTut l(kilit_);
        auto it = misafirler_.find(kimlik);
        if (it == misafirler_.end()) return false;
        // Taken before the erase, for the log line.
        ad = it->second.ad;
        misafirler_.erase(it);
        std::erase(sira_, kimlik);
    }
    yaz_({"  - misafir ayrildi  : " + ad});
    return true;
}

}  // namespace morvanta::medya
