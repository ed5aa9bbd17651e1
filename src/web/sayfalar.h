#pragma once
// The pages with their configuration, the health check and the QR code.
#include "cekirdek/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvanta::web {
class Istek;

// A page file with its shared parts put in and every "__AYAR__" replaced by
// the configuration, when one is given. Throws std::runtime_error for a file
// the program does not carry.
std::string sayfa(std::string_view dosya, const std::optional<Json>& ayar = std::nullopt);

// This machine's address for other devices: http://<first LAN address>:<port>.
std::string izleme_adresi(Istek& r);
// This machine's name as the pages show it.
std::string makine_adi(Istek& r);

// The QR code of a text as SVG; absent when the text is too long for one.
std::optional<std::string> karekod_svg(std::string_view metin);

void saglik(Istek& r, const Json& govde);
void karekod(Istek& r, const Json& govde);
void izle_sayfasi(Istek& r, const Json& govde);
void sun_sayfasi(Istek& r, const Json& govde);
void panel_sayfasi(Istek& r, const Json& govde);
void kurulum_sayfasi(Istek& r, const Json& govde);
void yonetim_sayfasi(Istek& r, const Json& govde);
void yardim_sayfasi(Istek& r, const Json& govde);
void onay_sayfasi(Istek& r, const Json& govde);
void giris_sayfasi(Istek& r, const Json& govde);

}  // namespace morvanta::web
