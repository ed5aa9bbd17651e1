#include "medya/akis_uclari.h"

#include "medya/yakalayici.h"
#include "web/baglam.h"
#include "web/istek.h"

#include <cmath>

namespace morvanta::medya {

void anlik_kare(MedyaUclari& u, web::Istek& r, const Json&) {
    auto* y = u.yakalayici;
    auto kare = y ? y->anlik() : nullptr;
    if (!kare) return r._hata(503);
    r._yanit(*kare, "image/jpeg", 200, {}, "private, max-age=3");
}

void mjpeg_akisi(MedyaUclari& u, web::Istek& r, const Json&) {
    auto* y = u.yakalayici;
    if (!y) return r._hata(503);
    auto& b = r.baglam();
    // The stream lasts as long as its connection; nothing may follow it.
    r.kapat_sonra();
    const bool yazildi = r.basliklari_yaz(
        200, {{"Age", "0"},
              {"Cache-Control", "no-cache, private"},
              {"Pragma", "no-cache"},
              {"Content-Type", "multipart/x-mixed-replace; boundary=" + std::string(BOUNDARY)}});
    if (!yazildi) return;

    const int toplam = y->izleyici_ekle(1);
    b.gunluk("  + izleyici baglandi : " + r.istemci_ip() + "   (toplam " + std::to_string(toplam) + ")");
    struct Ayril {
        Yakalayici& y;
        web::Istek& r;
        ~Ayril() {
            const int kalan = y.izleyici_ekle(-1);
            r.baglam().gunluk("  - izleyici ayrildi  : " + r.istemci_ip() + "   (kalan " + std::to_string(kalan) + ")");
        }
    } ayril{*y, r};

    long long son = -1;
    bool yazdi = false;
    std::string bas;
    while (true) {
        // Until the first frame nothing is written, so a viewer that left (or
        // a server that stops) is noticed by asking the socket, every second.
        auto k = y->jpeg_bekle(son, yazdi ? 5.0 : 1.0);
        son = k.sayac;  // also before the first frame: the next wait then really waits
        if (!k.jpeg) {
            if (!r.bagli()) break;
            continue;
        }
        // When the picture was taken, so that a viewer can tell how late it sees it.
        bas = "--" + std::string(BOUNDARY) + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
              std::to_string(k.jpeg->size()) + "\r\nX-Kare-Zamani: " +
              std::to_string(std::llround(k.duvar * 1000)) + "\r\n\r\n";
        if (!r.yaz_parcalar({bas, *k.jpeg, "\r\n"})) break;
        yazdi = true;
    }
}

}  // namespace morvanta::medya
