#pragma once
// The picture routes: one snapshot, and the endless MJPEG stream.
#include "cekirdek/json.h"
#include "medya/medya_uclari.h"

#include <string_view>

namespace morvanta::medya {

inline constexpr std::string_view BOUNDARY = "kare";

void anlik_kare(MedyaUclari& u, web::Istek& r, const Json& govde);
void mjpeg_akisi(MedyaUclari& u, web::Istek& r, const Json& govde);

}  // namespace morvanta::medya
