// The command-line entry. No arguments means tray mode.
#include "ayarlar/ayarlar.h"
#include "cekirdek/adres.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "cekirdek/surum.h"
#include "medya/pencere_arka.h"
#include "platform/masaustu.h"
#include "platform/tekil.h"
#include "uygulama/calisan.h"
#include "uygulama/istasyon_servisi.h"
#include "uygulama/secenekler.h"
#include "uygulama/uygulama.h"
#include "web/yollar.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace morvanta;

namespace {

const std::string CIZGI(60, '=');

void basligi_yaz(Uygulama& uyg, const std::optional<std::string>& ilk_pin) {
    Ayarlar& a = uyg.ayar();
    const Json& yayin = uyg.yayin();
    yaz(CIZGI);
    yaz("  " + std::string(URUN) + " " + std::string(SURUM) + "  -  " + a.ad());
    yaz(CIZGI);
    const auto [en, boy] = uyg.arka()->boyut();
    yaz("  Yakalama : " + uyg.arka()->ad());
    yaz("  Kaynak   : " + std::to_string(en) + "x" + std::to_string(boy) + " (ekran " +
        json::api(yayin["monitor"]) + ")");
    const int genislik = yayin.value("width", 0);
    yaz("  Yayin    : " + std::to_string(genislik ? genislik : en) + "px, " + json::api(yayin["fps"]) +
        " fps, kalite " + json::api(yayin["quality"]));
    const Kesif* kesif = uyg.kesif();
    yaz("  Kesif    : " + (kesif && kesif->acik() ? "acik (UDP " + std::to_string(Kesif::KESIF_PORT) + ")"
                                                    : std::string("KAPALI")));
    yaz("  Guvenlik : " + std::string(a.guvenlik() == "pin" ? "PIN ile giris" : "ACIK (PIN yok)"));
    yaz("  Ayarlar  : " + a.yol().string());
    yaz("");
    yaz("  Panel    : " + uyg.panel_adresi() + "     <- buradan yonetin");
    yaz("  Izleme   : " + uyg.izle_adresi() + "           <- TV'de bunu acin");
    const auto ipler = adres::yerel_ipler();
    for (size_t i = 1; i < ipler.size(); ++i)
        yaz("             (olmazsa http://" + ipler[i] + ":" + std::to_string(uyg.port()) + ")");
    // Only when the meeting page is served here.
    const auto* toplanti = uyg.yollar().bul("GET", "/toplanti");
    if (uyg.guvenli_port() && toplanti && toplanti->isleyici)
        yaz("  Toplanti : https://" + ipler.front() + ":" + std::to_string(uyg.guvenli_port()) +
            "/toplanti   <- kamera icin");
    yaz("");
    if (ilk_pin) {
        gunluk::yalniz_konsola("  ILK KURULUM - panel PIN'iniz: " + *ilk_pin);
        yaz("  Bu kod bir daha gosterilmez; panelin ayarlar bolumunden degistirebilirsiniz.");
        yaz("  Diger bilgisayarlar agda kendiliginden gorunur; panelden");
        yaz("  'Eslestir' deyin, karsi taraftaki kisi kodu onaylasin.");
        yaz("");
    } else if (a.guvenlik() == "acik") {
        yaz("  ! ACIK kipte calisiyorsunuz: agdaki herkes panele girebilir.");
        yaz("    (Kilitleme, kapatma ve uzaktan kontrol yine de PIN ister.)");
        yaz("    Kapatmak icin: morvanta --pin-sor");
        yaz("");
    }
    yaz("  Durdurmak icin Ctrl+C");
    yaz(CIZGI);
}

constexpr double DEVIR_SURESI = 3.0;    // for an instance that no longer answers to end
constexpr double KAPATMA_SURESI = 4.0;  // from a stop signal to the end of the process

// The end of the stop, for the watcher that bounds it.
class Bitis {
public:
    void bitir() {
        KilitTut l(kilit_);
        bitti_ = true;
        kosul_.notify_all();
    }
    // True when bitir() came within `sn` seconds.
    bool bekle(double sn) {
        KosulluKilit l(kilit_);
        const auto son = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(sn));
        while (!bitti_)
            if (!l.bekle(kosul_, son)) break;
        return bitti_;
    }

private:
    Kilit kilit_;  // guards bitti_
    std::condition_variable kosul_;
    bool bitti_ GUARDED_BY(kilit_) = false;
};

sigset_t durdurma_sinyalleri() {
    sigset_t kume;
    sigemptyset(&kume);
    sigaddset(&kume, SIGINT);
    sigaddset(&kume, SIGTERM);
    return kume;
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl+C is taken by sigwait on a thread of its own; every thread started
    // later inherits the blocked mask. A shell starts background jobs with
    // SIGINT ignored, and an ignored signal never reaches sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const sigset_t sinyaller = durdurma_sinyalleri();
    pthread_sigmask(SIG_BLOCK, &sinyaller, nullptr);

    const Secenekler s = argc <= 1 ? secenekleri_ayikla({"--tepsi"}).secenekler.value()
                                   : secenekler(argc, argv);
    // Neither of these reads or makes settings here: the installer moves
    // them, and the session program must never hold them.
    if (s.istasyon_kur) return istasyon_kur(s.kullanici);
    if (s.oturum) return oturum_programi(s.oturum_soketi);
    gunluk::kur({}, s.tepsi ? std::optional<bool>(false) : std::optional<bool>(true));

    // Without a tray the start stops here, before anything is installed: the
    // first console start then still shows the first-run PIN. An instance
    // already running is a different matter: its panel opens below.
    if (s.tepsi && tekil::kilit_al()) {
        const std::string neden = "Tepsi simgesi bu surumde yok; konsolda calistirin, ornegin: morvanta --fps 20";
        std::cerr << neden << std::endl;
        yaz("  ! " + neden);
        return 2;
    }

    // The first-run PIN is made only by a start that goes on to show it, not
    // by one that shows the key, finds another instance or refuses an option.
    auto ayarlar = Ayarlar::yukle({}, varsayilan_gunluk(), false).ayarlar;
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
        // It holds the lock but does not answer (stopped, or stuck on a
        // display that went away): when it is our own user's instance that
        // the running-instance file names, end it and take its place.
        const auto eski = tekil::kilit_sahibi();
        if (!eski || !tekil::sonlandir(*eski, DEVIR_SURESI) || !tekil::kilit_al()) {
            yaz("Morvanta zaten calisiyor ama yanit vermiyor; gorev cubugundan Cikis yapip tekrar deneyin.");
            return 1;
        }
        yaz("  ! Yanit vermeyen onceki Morvanta (pid " + std::to_string(*eski) + ") sonlandirildi; yerine bu basliyor.");
    }
    const Uygulanan uygulanan = ayarlari_uygula(*ayarlar, s);
    if (uygulanan.red) {
        std::cerr << *uygulanan.red << std::endl;
        return 1;
    }

    // A station service lends the application the desktop of the session
    // program; it outlives the application.
    std::unique_ptr<IstasyonServisi> servis;
    Parcalar parcalar;
    if (s.istasyon_servisi) {
        try {
            servis = std::make_unique<IstasyonServisi>(s.oturum_soketi, s.oturum_kullanicilari, varsayilan_gunluk());
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            return 1;
        }
        servis->parcalari_ver(parcalar);
        servis->basla();
    }
    auto uyg_kutu = std::make_unique<Uygulama>(*ayarlar, uygulanan.yayin, std::move(parcalar));
    Uygulama& uyg = *uyg_kutu;
    try {
        uyg.hazirla();
    } catch (const std::exception& e) {  // PortYok, or the port taken after the test
        std::cerr << e.what() << std::endl;
        return 1;
    }
    const std::optional<std::string> ilk_pin = ayarlar->ilk_pin_ver();
    if (ilk_pin) uyg.pin_beklet(*ilk_pin);
    if (!s.katil.empty()) katilimi_calistir(uyg.el_sikismalar(), s.katil, 8420, varsayilan_gunluk());
    basligi_yaz(uyg, ilk_pin);

    // After a stop signal the process ends within KAPATMA_SURESI whatever
    // the stop waits for (a display that went away, a device that hangs).
    auto bitis = std::make_shared<Bitis>();
    std::thread bekci([&uyg, sinyaller, bitis] {
        ::pthread_setname_np(::pthread_self(), "sinyal");
        int sinyal = 0;
        sigwait(&sinyaller, &sinyal);
        gunluk::yalniz_konsola("");
        yaz("Kapatiliyor...");
        uyg.sunucuyu_durdur();
        if (bitis->bekle(KAPATMA_SURESI)) return;
        yaz("  ! Kapatma " + std::to_string(static_cast<int>(KAPATMA_SURESI)) +
            " saniyede bitmedi; kalanlar birakildi.");
        std::_Exit(0);
    });
    uyg.calistir();
    uyg.durdur();
    if (uyg.yarim_kaldi()) std::_Exit(0);  // a step left behind may still use it
    uyg_kutu.reset();
    bitis->bitir();
    // The watcher may still wait for a signal when the server ended otherwise.
    if (bekci.joinable()) bekci.detach();
    return 0;
}
