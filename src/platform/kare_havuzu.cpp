#include "platform/kare_havuzu.h"

#include "cekirdek/kilit.h"

#include <algorithm>
#include <vector>

namespace morvanta::platform {

// Shared with the deleters of the frames handed out, which may run on any
// thread after the pool is gone. kilit guards the idle frames.
struct KareHavuzu::Durum {
    Kilit kilit;
    std::vector<std::unique_ptr<Kare>> bos GUARDED_BY(kilit);
    std::size_t en_cok = 0;  // set before the pool is shared
};

KareHavuzu::KareHavuzu(std::size_t en_cok) : durum_(std::make_shared<Durum>()) {
    durum_->en_cok = en_cok;
}

std::shared_ptr<Kare> KareHavuzu::al(int en, int boy) {
    // Only a frame of the same size will do: reshaping one would cost the
    // allocation and zeroing that the pool is there to save.
    std::unique_ptr<Kare> k;
    {
        KilitTut l(durum_->kilit);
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
            KilitTut l(d->kilit);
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
    KilitTut l(durum_->kilit);
    giden.swap(durum_->bos);
}

std::size_t KareHavuzu::bos() const {
    KilitTut l(durum_->kilit);
    return durum_->bos.size();
}

}  // namespace morvanta::platform
