// The marker both fan-out tools agree on: a bar across the top of the
// 1920 × 1080 screen. Its first SAYAC_BITI cells carry a flip counter in
// black and white, the next two are always white and black so a reader can
// tell it is looking at the bar. The scrolling picture lies below it.
#pragma once

namespace yayilim {

constexpr int EKRAN_EN = 1920;
constexpr int EKRAN_BOY = 1080;
constexpr int SERIT_BOY = 96;  // the bar's height
constexpr int HUCRE_EN = 96;   // one cell: 64 × 64 once scaled to 1280 wide
constexpr int SAYAC_BITI = 8;
constexpr int BEYAZ_HUCRE = SAYAC_BITI;     // always white
constexpr int SIYAH_HUCRE = SAYAC_BITI + 1;  // always black

}  // namespace yayilim
