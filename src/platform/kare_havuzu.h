#pragma once
#include "platform/ekran.h"

#include <cstddef>
#include <memory>

namespace morvanta::platform {

// Frames that come back when their last user drops them, so the loop does
// not allocate and zero a few megabytes for every frame. Safe from any
// thread; frames handed out may outlive the pool.
class KareHavuzu {
public:
    explicit KareHavuzu(std::size_t en_cok = 3);  // idle frames kept at most
    // A frame of en × boy; its pixels are whatever they were.
    std::shared_ptr<Kare> al(int en, int boy);
    void bosalt();            // drops the idle frames
    std::size_t bos() const;  // idle frames now

private:
    struct Durum;
    std::shared_ptr<Durum> durum_;
};

}  // namespace morvanta::platform
