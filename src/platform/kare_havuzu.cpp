#include "platform/kare_havuzu.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace morvanta::platform {

struct KareHavuzu::Durum {
    std::mutex kilit;
    std::vector<std::unique_ptr<Kare>> bos;
    std::size_t en_cok;
};

KareHavuzu::KareHavuzu(std::size_t en_cok) : durum_(std::make_shared<Durum>()) {
    durum_->en_cok = en_cok;
}

std::shared_ptr<Kare> KareHavuzu::al(int en, int boy) {
    // Only a frame of the same size will do: reshaping one would cost the
    // allocation and zeroing that the pool is there to save.
    std::unique_ptr<Kare> k;
    {
        std::lock_guard l(durum_->kilit);
        auto& bos = durum_->bos;
        auto uyan = std::find_if(bos.begin(), bos.end(),
                                 [&](const auto& b) { return b->en == en && b->boy == boy; });
        if (uyan != bos.end()) {
            k = std::move(*uyan);
            bos.erase(uyan);
        }
    }
    if (!k) k = std::make_unique<Kare>(en, boy);
    // The frame comes back when its last user lets go, if the pool still
    // exists; the oldest idle frame makes room.
    std::weak_ptr<Durum> zayif = durum_;
    return std::shared_ptr<Kare>(k.release(), [zayif](Kare* p) {
        std::unique_ptr<Kare> sahip(p), giden;
        if (auto d = zayif.lock()) {
            std::lock_guard l(d->kilit);
            if (d->en_cok == 0) return;
            if (d->bos.size() >= d->en_cok) {
                giden = std::move(d->bos.front());
                d->bos.erase(d->bos.begin());
            }
            d->bos.push_back(std::move(sahip));
        }
    });
}

void KareHavuzu::bosalt() {
    std::vector<std::unique_ptr<Kare>> giden;
    std::lock_guard l(durum_->kilit);
    giden.swap(durum_->bos);
}

std::size_t KareHavuzu::bos() const {
    std::lock_guard l(durum_->kilit);
    return durum_->bos.size();
}

}  // namespace morvanta::platform
