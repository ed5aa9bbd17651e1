#pragma once
// Every route the program serves, in one table: method, path, access class
// and handler, each feature's handlers bound to that feature's objects.
#include "ag/ag_uclari.h"
#include "isbirligi/isbirligi_uclari.h"
#include "istasyon/istasyon_uclari.h"
#include "kontrol/kontrol_uclari.h"
#include "medya/medya_uclari.h"
#include "tarama/tarama_uclari.h"
#include "web/yollar.h"

namespace morvanta {

// The objects the features' handlers work on; they must outlive the table.
struct ProgramUclari {
    AgUclari ag;
    medya::MedyaUclari medya;
    tarama::TaramaUclari tarama;
    IstasyonUclari istasyon;
    isbirligi::IsbirligiUclari isbirligi = {};
    kontrol::KontrolUclari kontrol{};
};

web::Yollar yol_tablosu(ProgramUclari& uclar);

}  // namespace morvanta
