#pragma once
// The control session: which one viewer may drive this PC's mouse and
// keyboard right now. Granting control to another viewer takes it over;
// ending it, for whatever reason, releases every key and button the viewer
// pressed. The broadcaster reaches it through medya::KontrolBaglantisi.
//
// Any thread: the holder changes under kilit_, keys are released after it
// is let go, so a slow desktop never blocks a reader of durum(). sira_
// orders input against a change of holder: a message being performed ends
// before its holder's keys are released, so nothing it presses stays down.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "kontrol/kontrolcu.h"
#include "medya/yayinci.h"

#include <optional>
#include <string>

namespace morvanta::kontrol {

class Oturum final : public medya::KontrolBaglantisi {
public:
    // Input messages a viewer may send per second on average, and in one
    // burst; more are dropped. Releases always pass.
    static constexpr double HIZ = 250.0;
    static constexpr double KOVA = 500.0;

    Oturum(Kontrolcu& kontrolcu, const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());

    Kontrolcu& kontrolcu() { return kontrolcu_; }
    bool acik() EXCLUDES(kilit_);
    // Gives control to `izleyici`, taking it from any other holder.
    bool baslat(const std::string& izleyici, const std::string& ad) EXCLUDES(sira_, kilit_);
    // Ends control; with a viewer id, only if that viewer holds it.
    bool bitir(const std::optional<std::string>& izleyici = std::nullopt) EXCLUDES(sira_, kilit_);
    // {"acik": false} or {"acik": true, "ad", "sure"} (whole seconds).
    Json durum() EXCLUDES(kilit_);

    // medya::KontrolBaglantisi
    bool izinli_mi(const std::string& izleyici) override EXCLUDES(kilit_);
    std::optional<std::string> sonlandir(const std::optional<std::string>& izleyici) override EXCLUDES(sira_, kilit_);
    bool uygula(const std::string& izleyici, const Json& mesaj) override EXCLUDES(sira_, kilit_);
    bool engelli() override { return kontrolcu_.engelli(); }
    std::string pano_oku() override { return kontrolcu_.pano_oku(); }

private:
    Kontrolcu& kontrolcu_;
    const Saat& saat_;
    const Gunluk gunluk_;
    Kilit sira_ ACQUIRED_BEFORE(kilit_);
    Kilit kilit_;
    std::string izleyici_ GUARDED_BY(kilit_);
    std::string ad_ GUARDED_BY(kilit_);
    double baslangic_ GUARDED_BY(kilit_) = 0;  // wall clock
    double kova_ GUARDED_BY(kilit_) = KOVA;     // messages the holder may still send now
    double kova_zamani_ GUARDED_BY(kilit_) = 0;  // monotonic
};

}  // namespace morvanta::kontrol
