#pragma once
// The picture routes: one snapshot, and the endless MJPEG stream.
#include "cekirdek/json.h"

#include <string_view>

namespace morvanta::web {
class Istek;

inline constexpr std::string_view BOUNDARY = "kare";

void anlik_kare(Istek& r, const Json& govde);
void mjpeg_akisi(Istek& r, const Json& govde);

}  // namespace morvanta::web
