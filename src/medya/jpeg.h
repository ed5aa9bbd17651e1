#pragma once
// JPEG encoding with TurboJPEG, straight from BGRX frames.
#include "platform/ekran.h"

#include <string>

namespace morvanta::medya {

// One encoder: a TurboJPEG handle and an output buffer kept between frames.
// Not for use from two threads at once.
class JpegKodlayici {
public:
    JpegKodlayici();  // throws std::runtime_error when TurboJPEG cannot start
    ~JpegKodlayici();
    JpegKodlayici(const JpegKodlayici&) = delete;
    JpegKodlayici& operator=(const JpegKodlayici&) = delete;

    // Baseline JPEG, 4:2:0, `kalite` 1 .. 100 (clamped). Throws
    // std::invalid_argument for an empty frame, std::runtime_error when
    // TurboJPEG fails.
    std::string kodla(const platform::Kare& kare, int kalite);

private:
    void* tj_ = nullptr;
    unsigned char* tampon_ = nullptr;
    unsigned long kapasite_ = 0;
};

}  // namespace morvanta::medya
