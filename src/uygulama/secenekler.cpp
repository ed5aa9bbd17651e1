#include "uygulama/secenekler.h"

#include "ag/el_sikisma.h"
#include "ag/el_sikismalar.h"
#include "ayarlar/ayarlar.h"
#include "cekirdek/adres.h"
#include "cekirdek/utf8.h"
#include "cekirdek/surum.h"
#include "guvenlik/guvenlik.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace morvanta {

Ayiklama secenekleri_ayikla(const std::vector<std::string>& argumanlar) {
    Secenekler s;
    CLI::App app(std::string(URUN) + " - ekran yansitma sunucusu", "morvanta");
    app.set_help_flag("-h,--help", "bu yardimi yazip cik");
    app.set_version_flag("--surum", std::string(URUN) + " " + std::string(SURUM), "surumu yazip cik");
    app.add_flag("--tepsi", s.tepsi, "gorev cubugunda calis (konsol penceresi acilmaz)");

    const std::string kurulum = "kurulum (kaydedilir)";
    app.add_option("--ad", s.ad, "bu makinenin listede gorunecek adi")->group(kurulum);
    app.add_option("--ag-anahtari", s.ag_anahtari, "baska bir kurulumun anahtarina katil")->group(kurulum);
    app.add_option("--pin", s.pin, "panel PIN'ini belirle")->group(kurulum);
    app.add_flag("--acik", s.acik, "PIN sorma (yalnizca guvendiginiz ev aginda)")->group(kurulum);
    app.add_option("--katil", s.katil,
                   "toplu kurulum: yoneticinin verdigi kodla eslesir "
                   "(ornek: --katil ABCD-EFGH-...@192.168.1.10)")
        ->option_text("KOD@ADRES")
        ->group(kurulum);
    app.add_flag("--pin-sor", s.pin_sor, "acik kipten cikip yeniden PIN sor")->group(kurulum);
    app.add_option("--es", s.es, "otomatik bulunamayan makine (IP veya IP:port)")
        ->allow_extra_args(false)
        ->group(kurulum);
    app.add_flag("--anahtari-goster", s.anahtari_goster, "ag anahtarini yazip cik")->group(kurulum);
    app.add_option("--port", s.port, "dinlenecek port (varsayilan 8420)")->group(kurulum);
    app.add_flag("--httpssiz", s.httpssiz,
                 "guvenli (HTTPS) dinleyiciyi acma; toplantida kamera calismaz")
        ->group(kurulum);

    const std::string yayin = "yayin (bu calisma icin)";
    app.add_option("--fps", s.fps, "saniyedeki kare")->group(yayin);
    app.add_option("--width", s.width, "yayin genisligi (0 = olcekleme yok)")->group(yayin);
    app.add_option("--quality", s.quality, "JPEG kalitesi 1-95")->group(yayin);
    app.add_option("--monitor", s.monitor, "1 = birincil ekran, 0 = tum ekranlar birlesik")->group(yayin);
    app.add_flag("--imlecsiz", s.imlecsiz, "fare imlecini cizme")->group(yayin);
    app.add_flag("--sessiz", s.sessiz, "sistem sesini gonderme (yalnizca goruntu)")->group(yayin);
    app.add_option("--arka-uc", s.arka_uc,
                   "yakalama yontemi: oto ya da " + std::string(UYUMLU_ARKA_UC))
        ->check(CLI::IsMember({std::string("oto"), std::string(UYUMLU_ARKA_UC)}))
        ->group(yayin);

    const std::string istasyon = "istasyon servisi (kafe ve laboratuvar)";
    app.add_flag("--istasyon-kur", s.istasyon_kur,
                 "bu PC'yi istasyon yap: ayarlar ve gizliler bir sistem servisine tasinir (sudo ile)")
        ->group(istasyon);
    app.add_option("--kullanici", s.kullanici, "istasyonun masaustu kullanicisi (varsayilan: sudo'yu calistiran)")
        ->group(istasyon);
    app.add_flag("--istasyon-servisi", s.istasyon_servisi, "istasyon servisi olarak calis (systemd birimi kullanir)")
        ->group(istasyon);
    app.add_option("--oturum-kullanicisi", s.oturum_kullanicilari,
                   "oturum programi bu kullanicidan kabul edilir (servis icin)")
        ->allow_extra_args(false)
        ->group(istasyon);
    app.add_flag("--oturum", s.oturum, "istasyon servisinin masaustu oturumu programi olarak calis")->group(istasyon);
    app.add_option("--oturum-soketi", s.oturum_soketi, "servis ile oturum programi arasindaki soket")
        ->group(istasyon);

    Ayiklama sonuc;
    try {
        std::vector<std::string> ters(argumanlar.rbegin(), argumanlar.rend());
        app.parse(ters);
        sonuc.secenekler = std::move(s);
    } catch (const CLI::CallForHelp&) {
        sonuc.cikti = app.help();
    } catch (const CLI::CallForVersion&) {
        sonuc.cikti = std::string(URUN) + " " + std::string(SURUM) + "\n";
    } catch (const CLI::ParseError& e) {
        sonuc.cikis = 2;
        sonuc.hata = app.help() + "\nmorvanta: hata: " + e.what() + "\n";
    }
    return sonuc;
}

Secenekler secenekler(int argc, char** argv) {
    // Skips the program name: with argc 3 the range holds two arguments. The min keeps the range
    // valid when argc is 0.
    std::vector<std::string> argumanlar(argv + std::min(argc, 1), argv + argc);
    Ayiklama a = secenekleri_ayikla(argumanlar);
    // The function returns only from here; help, version and errors print their text and end the
    // process.
    if (a.secenekler) return std::move(*a.secenekler);
    std::cout << a.cikti << std::flush;
    std::cerr << a.hata << std::flush;
    std::exit(a.cikis);
}

Uygulanan ayarlari_uygula(Ayarlar& ayarlar, const Secenekler& s) {
    // Everything is checked before anything changes, so a refusal saves nothing.
    std::string anahtar;
    if (!s.ag_anahtari.empty()) {
        anahtar = guvenlik::anahtar_duzelt(s.ag_anahtari);
        // Dashes do not count towards the length: a corrected key "ABCD-EFG" has 7 counted
        // characters and is refused.
        if (std::count_if(anahtar.begin(), anahtar.end(), [](char c) { return c != '-'; }) < 8)
            return {Json::object(), "Ag anahtari cok kisa gorunuyor."};
    }
    // Tested as text, so "0042" passes with its leading zeros, while "123" and "12a4" are refused.
    if (!s.pin.empty() &&
        (s.pin.size() < 4 || !std::all_of(s.pin.begin(), s.pin.end(),
                                          [](char c) { return c >= '0' && c <= '9'; })))
        return {Json::object(), "PIN en az 4 rakam olmali."};

    bool degisti = false;
    // Writes only a value that differs, so starting again with the same options does not cause a
    // save.
    auto ata = [&](auto eski, auto yeni, auto yaz) {
        if (eski != yeni) {
            yaz(yeni);
            degisti = true;
        }
    };
    if (!s.ad.empty()) ata(ayarlar.ad(), s.ad, [&](const std::string& v) { ayarlar.ad(v); });
    if (!anahtar.empty())
        ata(ayarlar.ag_anahtari(), anahtar, [&](const std::string& v) { ayarlar.ag_anahtari(v); });
    // Not compared with the current PIN, so giving --pin always leads to a save.
    if (!s.pin.empty()) {
        ayarlar.pin_degistir(s.pin);
        degisti = true;
    }
    if (s.acik || s.pin_sor) {
        // With both flags given, --pin-sor wins and the mode becomes "pin".
        std::string kip = s.pin_sor ? "pin" : "acik";
        ata(ayarlar.guvenlik(), kip, [&](const std::string& v) { ayarlar.guvenlik(v); });
    }
    if (s.httpssiz && ayarlar.https()) {
        ayarlar.https(false);
        degisti = true;
    }
    // The |= calls es_ekle for each address, even after an earlier one has set degisti; a
    // short-circuit || would skip the rest.
    for (const auto& es : s.es) degisti |= ayarlar.es_ekle(es);
    // Port 0 is ignored and leaves the stored port as it was.
    if (s.port && *s.port != 0) ata(ayarlar.port(), *s.port, [&](int v) { ayarlar.port(v); });
    if (degisti) ayarlar.kaydet();

    // A copy, changed after kaydet: what is set below reaches the caller but not the stored
    // settings.
    Json yayin = ayarlar.yayin();
    auto koy = [&](const char* ad, const auto& deger) {
        // Tests whether the option was given, not its value, so "--width 0" and "--monitor 0" are
        // passed on.
        if (deger) yayin[ad] = *deger;
    };
    koy("fps", s.fps);
    koy("width", s.width);
    koy("quality", s.quality);
    koy("monitor", s.monitor);
    koy("arka_uc", s.arka_uc);
    if (s.imlecsiz) yayin["imlec"] = false;
    if (s.sessiz) yayin["ses"] = false;
    return {yayin, std::nullopt};
}

bool katilimi_calistir(ElSikismalar& el_sikismalar, const std::string& metin, int varsayilan_port,
                       const Gunluk& gunluk) {
    const auto at = metin.rfind('@');
    const std::string kod = at == std::string::npos ? "" : std::string(kirp(metin.substr(0, at)));
    // Also covers the missing '@', so at is a real position when the address is cut out below.
    if (kod.empty()) {
        gunluk("  ! --katil KOD@ADRES bicimindedir");
        return false;
    }
    const auto adres = adres::adres_ayikla(metin.substr(at + 1), varsayilan_port);
    if (!adres) {
        gunluk("  ! --katil icindeki adres anlasilamadi");
        return false;
    }
    try {
        const auto b = el_sikismalar.basla(*adres, kod);
        // Blocks the caller until the handshake is decided or the limit passes. Any state but
        // "onaylandi" counts as a failure.
        const auto k = el_sikismalar.bekle(b.id, 20.0);
        if (k.durum != "onaylandi") {
            gunluk("  ! Katilim reddedildi (" + k.durum + "); kod dolmus olabilir");
            return false;
        }
        // Falls back to the address when the other side gave no name.
        gunluk("  + Katilim tamam: " + (k.ad.empty() ? *adres : k.ad) + " ile eslesildi");
        return true;
    } catch (const EsHatasi& e) {
        // Only EsHatasi becomes a logged false; other exceptions pass to the caller.
        gunluk(std::string("  ! Katilim basarisiz (") + e.what() + ")");
        return false;
    }
}

}  // namespace morvanta
