// Scripted windows for the window-sharing tests: a window is open while it
// is in the map, listed in id order.
#pragma once

#include "platform/ekran.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::test {

// Answers window queries from a map that the test edits between or during calls. Each method takes
// the one mutex for its whole body and returns copies, so another thread may script changes, but
// two queries in a row can see different states: a listed window may be gone when its rectangle is
// asked for.
class SahtePencereler : public platform::Pencereler {
public:
    void ekle(const std::string& id, const std::string& ad, platform::Dikdortgen d) {
        std::lock_guard l(kilit_);
        // Replaces the whole entry, so adding a known id again also clears its simge flag.
        p_[id] = {ad, d, false};
    }
    void tasi(const std::string& id, platform::Dikdortgen d) {
        std::lock_guard l(kilit_);
        // Throws std::out_of_range for an id not added or already closed; kapat ignores such an
        // id.
        p_.at(id).d = d;
    }
    void simge(const std::string& id, bool s) {
        std::lock_guard l(kilit_);
        p_.at(id).simge = s;
    }
    void ad_koy(const std::string& id, const std::string& ad) {
        std::lock_guard l(kilit_);
        p_.at(id).ad = ad;
    }
    void kapat(const std::string& id) {
        std::lock_guard l(kilit_);
        p_.erase(id);
    }

    std::vector<platform::PencereBilgisi> pencereler() override {
        std::lock_guard l(kilit_);
        std::vector<platform::PencereBilgisi> v;
        for (const auto& [id, p] : p_) v.push_back({id, p.ad, p.simge});
        return v;
    }
    std::optional<platform::Dikdortgen> dikdortgen(std::string_view id) override {
        std::lock_guard l(kilit_);
        auto i = p_.find(std::string(id));
        // A window with simge set gives no rectangle, yet stays listed and open; clearing the flag
        // brings back the stored one.
        if (i == p_.end() || i->second.simge) return std::nullopt;
        return i->second.d;
    }
    std::string baslik(std::string_view id) override {
        std::lock_guard l(kilit_);
        auto i = p_.find(std::string(id));
        return i == p_.end() ? "" : i->second.ad;
    }
    bool acik_mi(std::string_view id) override {
        std::lock_guard l(kilit_);
        return p_.count(std::string(id)) > 0;
    }

private:
    struct P {
        std::string ad;
        platform::Dikdortgen d;
        bool simge;
    };
    std::mutex kilit_;
    std::map<std::string, P> p_;
};

}  // namespace morvanta::test
