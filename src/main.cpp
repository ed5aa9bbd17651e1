// The command-line entry. No arguments means tray mode.
#include "cekirdek/ayarlar.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/secenekler.h"
#include "cekirdek/surum.h"
#include "cekirdek/tekil.h"
#include "platform/masaustu.h"

#include <csignal>
#include <iostream>

using namespace morvanta;

namespace {

const std::string CIZGI(60, '=');

// The lines of the banner that the program can fill so far.
void basligi_yaz(const Ayarlar& ayarlar, const std::optional<std::string>& ilk_pin) {
    yaz(CIZGI);
    yaz("  " + std::string(URUN) + " " + std::string(SURUM) + "  -  " + ayarlar.ad());
    yaz(CIZGI);
    yaz("  Guvenlik : " + std::string(ayarlar.guvenlik() == "pin" ? "PIN ile giris" : "ACIK (PIN yok)"));
    yaz("  Ayarlar  : " + ayarlar.yol().string());
    yaz("");
    if (ilk_pin) {
        gunluk::yalniz_konsola("  ILK KURULUM - panel PIN'iniz: " + *ilk_pin);
        yaz("  Bu kod bir daha gosterilmez; panelin ayarlar bolumunden degistirebilirsiniz.");
        yaz("  Diger bilgisayarlar agda kendiliginden gorunur; panelden");
        yaz("  'Eslestir' deyin, karsi taraftaki kisi kodu onaylasin.");
        yaz("");
    } else if (ayarlar.guvenlik() == "acik") {
        yaz("  ! ACIK kipte calisiyorsunuz: agdaki herkes panele girebilir.");
        yaz("    (Kilitleme, kapatma ve uzaktan kontrol yine de PIN ister.)");
        yaz("    Kapatmak icin: morvanta --pin-sor");
        yaz("");
    }
    yaz("  Durdurmak icin Ctrl+C");
    yaz(CIZGI);
}

// Blocks until Ctrl+C or a termination request.
void durdurulana_dek_bekle() {
    sigset_t kume;
    sigemptyset(&kume);
    sigaddset(&kume, SIGINT);
    sigaddset(&kume, SIGTERM);
    int sinyal = 0;
    sigwait(&kume, &sinyal);
    gunluk::yalniz_konsola("");
    yaz("Kapatiliyor...");
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by sigwait on the main thread; every thread started
    // later inherits the mask.
    sigset_t kume;
    sigemptyset(&kume);
    sigaddset(&kume, SIGINT);
    sigaddset(&kume, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &kume, nullptr);

    const Secenekler s = argc <= 1 ? secenekleri_ayikla({"--tepsi"}).secenekler.value()
                                   : secenekler(argc, argv);
    gunluk::kur({}, s.tepsi ? std::optional<bool>(false) : std::optional<bool>(true));

    auto [ayarlar, ilk_pin] = Ayarlar::yukle();
    if (s.anahtari_goster) {
        std::cout << ayarlar->ag_anahtari() << std::endl;
        return 0;
    }
    if (!tekil::kilit_al()) {
        if (auto adres = tekil::calisan_panel_adresi(*ayarlar)) {
            yaz("Morvanta zaten calisiyor; paneli aciliyor.");
            platform::adres_ac(*adres);
            return 0;
        }
        yaz("Morvanta zaten calisiyor ama yanit vermiyor; gorev cubugundan Cikis yapip tekrar deneyin.");
        return 1;
    }
    const Uygulanan uygulanan = ayarlari_uygula(*ayarlar, s);
    if (uygulanan.red) {
        std::cerr << *uygulanan.red << std::endl;
        return 1;
    }
    if (!s.pin.empty()) ilk_pin.reset();

    if (s.tepsi) {
        yaz("  ! Tepsi simgesi bu surumde yok; konsolda calistirin, ornegin: morvanta --fps 20");
        return 2;
    }
    basligi_yaz(*ayarlar, ilk_pin);
    durdurulana_dek_bekle();
    return 0;
}
