/*
 * Builds flat frames, reads and writes single pixels and decodes JPEGs, all in one layout of four
 * bytes per pixel: blue, green, red and a filler. Tests name colours as R, G, B, and the helpers
 * do the swap.
 */
#pragma once
// Frame helpers for the media tests.
#include "platform/ekran.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <turbojpeg.h>

namespace morvanta::test {

using Renk = std::array<std::uint8_t, 3>;  // R, G, B
inline const Renk BEYAZ{255, 255, 255}, SIYAH{0, 0, 0};

inline std::shared_ptr<platform::Kare> duz_kare(int en, int boy, Renk r = {0, 0, 0}) {
    auto k = std::make_shared<platform::Kare>(en, boy);
    for (std::size_t i = 0; i < k->piksel.size(); i += 4) {
        k->piksel[i] = r[2];
        k->piksel[i + 1] = r[1];
        k->piksel[i + 2] = r[0];
        k->piksel[i + 3] = 255;
    }
    return k;
}

// No range check: x and y must lie inside the frame.
inline Renk renk(const platform::Kare& k, int x, int y) {
    const std::uint8_t* p = k.satir(y) + static_cast<std::size_t>(x) * 4;
    return {p[2], p[1], p[0]};
}

// Leaves the fourth byte as it was.
inline void boya(platform::Kare& k, int x, int y, Renk r) {
    std::uint8_t* p = k.satir(y) + static_cast<std::size_t>(x) * 4;
    p[0] = r[2];
    p[1] = r[1];
    p[2] = r[0];
}

// Decodes a JPEG back to BGRX; an empty frame when it is not one.
inline platform::Kare jpeg_coz(const std::string& jpeg) {
    tjhandle h = tjInitDecompress();
    int en = 0, boy = 0, alt = 0, renk_uzayi = 0;
    auto* veri = reinterpret_cast<const unsigned char*>(jpeg.data());
    platform::Kare k;
    if (tjDecompressHeader3(h, veri, jpeg.size(), &en, &boy, &alt, &renk_uzayi) == 0) {
        k = platform::Kare(en, boy);
        // Rows are packed at en * 4 bytes with no padding. If decoding fails after a good header,
        // the partly filled frame is dropped.
        if (tjDecompress2(h, veri, jpeg.size(), k.piksel.data(), en, en * 4, boy, TJPF_BGRX, 0) != 0)
            k = platform::Kare();
    }
    tjDestroy(h);
    return k;
}

}  // namespace morvanta::test
