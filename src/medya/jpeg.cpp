/*
 * Turns one BGRX frame into a JPEG string through a single TurboJPEG handle. The output buffer is
 * kept between calls and replaced only when a frame needs more room than it has. Handle and buffer
 * belong to the object, which frees them at its end.
 */
#include "medya/jpeg.h"

#include <algorithm>
#include <stdexcept>
#include <turbojpeg.h>

namespace morvanta::medya {

JpegKodlayici::JpegKodlayici() : tj_(tjInitCompress()) {
    if (!tj_) throw std::runtime_error(std::string("TurboJPEG acilamadi: ") + tjGetErrorStr2(nullptr));
}

JpegKodlayici::~JpegKodlayici() {
    tjFree(tampon_);
    tjDestroy(tj_);
}

std::string JpegKodlayici::kodla(const platform::Kare& kare, int kalite) {
    if (kare.en <= 0 || kare.boy <= 0 ||
        kare.piksel.size() < static_cast<std::size_t>(kare.en) * kare.boy * 4)
        throw std::invalid_argument("bos ya da eksik kare");
    // The worst case for this size, so TurboJPEG never has to grow it.
    const unsigned long gereken = tjBufSize(kare.en, kare.boy, TJSAMP_420);
    if (gereken > kapasite_) {
        tjFree(tampon_);
        // Zero until the new buffer exists: if the allocation fails, the next call sees no
        // capacity and tries again.
        kapasite_ = 0;
        tampon_ = tjAlloc(static_cast<int>(gereken));
        if (!tampon_) throw std::runtime_error("JPEG tamponu ayrilamadi");
        kapasite_ = gereken;
    }
    unsigned long boyut = kapasite_;
    if (tjCompress2(tj_, kare.piksel.data(), kare.en, kare.en * 4, kare.boy, TJPF_BGRX, &tampon_, &boyut,
                    TJSAMP_420, std::clamp(kalite, 1, 100), TJFLAG_NOREALLOC) != 0)
        throw std::runtime_error(std::string("JPEG kodlanamadi: ") + tjGetErrorStr2(tj_));
    // Copied out, since the next frame overwrites the buffer.
    return std::string(reinterpret_cast<const char*>(tampon_), boyut);
}

}  // namespace morvanta::medya
