#pragma once
// The mouse pointer drawn into frames: the cursor is not part of what the
// capture back ends deliver.
#include "platform/ekran.h"

#include <array>
#include <utility>

namespace morvanta::medya {

// The arrow in cursor units, tip first; the tip lands on the cursor position.
inline constexpr std::array<std::pair<int, int>, 7> IMLEC{
    {{0, 0}, {0, 17}, {4, 13}, {7, 19}, {10, 18}, {7, 12}, {12, 12}}};

// Size factor of the arrow on a frame `en` pixels wide: max(1, en / 900).
double imlec_olcegi(int en);

// Draws the arrow with its tip at (x, y), in pixels where pixel (i, j) covers
// [i, i+1) × [j, j+1): white inside, a black line one pixel wide along the
// edge. Nothing when (x, y) is outside the frame; the arrow is clipped at
// the frame's edges.
void imlec_ciz(platform::Kare& kare, double x, double y);

// The arrow at size factor `olcek`, wherever the tip is, clipped. For a piece
// cut out of a larger frame, `kare` holds that frame's pixels from (sol, ust)
// on and x, y are in the larger frame: the piece then gets exactly the
// pixels the whole frame would.
void imlec_ciz(platform::Kare& kare, double x, double y, double olcek, int sol = 0, int ust = 0);

// Left, top, right, bottom (the last two exclusive) of the pixels the arrow
// may touch, before clipping.
std::array<int, 4> imlec_alani(double x, double y, double olcek);

}  // namespace morvanta::medya
