#pragma once
// This machine's own device record, one shared object: discovery, pairing,
// the broadcaster and the device list all read it, and renaming changes it
// in place so that everything follows at once. Any thread may call.
#include "cekirdek/kilit.h"

#include <string>

namespace morvanta {

class Kendi {
public:
    Kendi(std::string id, std::string ad, int port, std::string ekran)
        : id_(std::move(id)), ad_(std::move(ad)), port_(port), ekran_(std::move(ekran)) {}

    const std::string& id() const { return id_; }  // never changes
    int port() const { return port_; }
    std::string ad() const {
        KilitTut l(kilit_);
        return ad_;
    }
    void ad(std::string yeni) {
        KilitTut l(kilit_);
        ad_ = std::move(yeni);
    }
    std::string ekran() const {  // capture size as "{w}x{h}"
        KilitTut l(kilit_);
        return ekran_;
    }

private:
    const std::string id_;
    // kilit_ guards the name and the capture size; the id and the port never change.
    mutable Kilit kilit_;
    std::string ad_ GUARDED_BY(kilit_);
    const int port_;
    std::string ekran_ GUARDED_BY(kilit_);
};

}  // namespace morvanta
