#pragma once
// The command line: parsing, and applying the set-up options to the settings.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"

#include <optional>
#include <string>
#include <vector>

namespace morvanta {
class Ayarlar;
class ElSikismalar;

// The word of --arka-uc that forces the compatible capture back end.
inline constexpr std::string_view UYUMLU_ARKA_UC = "uyumlu";

struct Secenekler {
    bool tepsi = false;
    std::string ad;
    std::string ag_anahtari;
    std::string pin;
    bool acik = false;
    std::string katil;
    bool pin_sor = false;
    std::vector<std::string> es;
    bool anahtari_goster = false;
    std::optional<int> port;
    bool httpssiz = false;
    std::optional<int> fps;
    std::optional<int> width;
    std::optional<int> quality;
    std::optional<int> monitor;
    bool imlecsiz = false;
    bool sessiz = false;
    std::optional<std::string> arka_uc;
    // The station service and its desktop session program.
    bool istasyon_kur = false;
    std::string kullanici;  // the station's desktop user, for istasyon_kur
    bool istasyon_servisi = false;
    std::vector<std::string> oturum_kullanicilari;
    bool oturum = false;
    std::string oturum_soketi = "/run/morvanta/oturum.sock";
};

// The outcome of parsing: options, or an end of the process (--surum, help,
// a bad option) with its exit status and the text to print.
struct Ayiklama {
    std::optional<Secenekler> secenekler;
    int cikis = 0;
    std::string cikti;      // for standard output
    std::string hata;       // for standard error
};

// `argumanlar` without the program name.
Ayiklama secenekleri_ayikla(const std::vector<std::string>& argumanlar);
// Parses argv; prints and ends the process where parsing ends it.
Secenekler secenekler(int argc, char** argv);

struct Uygulanan {
    Json yayin;                     // stream settings of this run
    std::optional<std::string> red; // set when the process must end with status 1
};

// Applies set-up options to the settings (saved once, only when something
// changed and everything was valid) and returns this run's stream settings.
Uygulanan ayarlari_uygula(Ayarlar& ayarlar, const Secenekler& s);

// --katil KOD@ADRES: pairs with the administrator's machine through its
// enrolment code, nobody approving there. True when the pairing was stored;
// the start goes on either way.
bool katilimi_calistir(ElSikismalar& el_sikismalar, const std::string& metin, int varsayilan_port,
                       const Gunluk& gunluk);

}  // namespace morvanta
