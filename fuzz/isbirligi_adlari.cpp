// Names strangers give: a file name from an upload header, a meeting or chat
// room, a display name. Whatever comes in, what is kept is valid UTF-8 of
// bounded length, without control characters, and a file name has no
// folder in it.
#include "cekirdek/utf8.h"
#include "isbirligi/dosyalar.h"
#include "isbirligi/sohbet.h"
#include "isbirligi/toplantilar.h"
#include "web/kodlama.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace morvanta;
using namespace morvanta::isbirligi;

namespace {
void kontrol(bool kosul) {
    if (!kosul) std::abort();
}
// DEL counts only for names shown on pages: a file name keeps it (it is
// percent-encoded wherever it leaves).
bool kontrolsuz(const std::string& s, bool del_de = true) {
    for (unsigned char c : s)
        if (c < 0x20 || (del_de && c == 0x7f)) return false;
    return true;
}
std::size_t karakter_sayisi(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8_oku(s, i).uzunluk) ++n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    const std::string girdi(reinterpret_cast<const char*>(veri), boyut);
    const std::string cozulmus = web::yuzde_coz(girdi);

    const std::string ad = Dosyalar::ad_temizle(cozulmus);
    kontrol(!ad.empty() && utf8_gecerli(ad) && karakter_sayisi(ad) <= 120);
    kontrol(ad.find('/') == std::string::npos && ad.find('\\') == std::string::npos && kontrolsuz(ad, false));

    const std::string gorunen = metin_temizle(cozulmus, 40, "Katılımcı");
    kontrol(!gorunen.empty() && utf8_gecerli(gorunen) && karakter_sayisi(gorunen) <= 40 && kontrolsuz(gorunen));

    const std::string oda = Toplantilar::oda_temizle(Json(utf8_onar(girdi)));
    kontrol(!oda.empty() && oda.size() <= 32 && kontrolsuz(oda));
    const std::string sohbet_odasi = Sohbet::oda_temizle(Json(utf8_onar(girdi)));
    kontrol(!sohbet_odasi.empty() && sohbet_odasi.size() <= 64 && kontrolsuz(sohbet_odasi));
    return 0;
}
