#pragma once
// Sign-in, sign-out and the settings a signed-in user changes: the machine
// name, the PIN, the setup data and the room code.
#include "cekirdek/json.h"

namespace morvanta::web {
class Istek;

void giris(Istek& r, const Json& govde);
void cikis(Istek& r, const Json& govde);
void ad_degistir(Istek& r, const Json& govde);
void pin_degistir(Istek& r, const Json& govde);
void kurulum_bilgisi(Istek& r, const Json& govde);
void kurulum_pin_yenile(Istek& r, const Json& govde);
void oda_durumu(Istek& r, const Json& govde);
void oda_ayarla(Istek& r, const Json& govde);

}  // namespace morvanta::web
