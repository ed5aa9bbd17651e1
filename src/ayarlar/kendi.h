#pragma once
// This machine's own device record, one shared object: discovery, pairing,
// the broadcaster and the device list all read it, and renaming changes it
// in place so that everything follows at once.
#include <mutex>
#include <string>

namespace morvanta {

class Kendi {
public:
    Kendi(std::string id, std::string ad, int port, std::string ekran)
        : id_(std::move(id)), ad_(std::move(ad)), port_(port), ekran_(std::move(ekran)) {}

    const std::string& id() const { return id_; }  // never changes
    int port() const { return port_; }
    std::string ad() const {
        std::lock_guard l(kilit_);
        return ad_;
    }
    void ad(std::string yeni) {
        std::lock_guard l(kilit_);
        ad_ = std::move(yeni);
    }
    std::string ekran() const {  // capture size as "{w}x{h}"
        std::lock_guard l(kilit_);
        return ekran_;
    }

private:
    const std::string id_;
    mutable std::mutex kilit_;
    std::string ad_;
    const int port_;
    std::string ekran_;
};

}  // namespace morvanta
