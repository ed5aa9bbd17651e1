#pragma once
// Every route the program serves, in one table: method, path, access class
// and handler, each feature's handlers bound to that feature's objects.
#include "ag/ag_uclari.h"
#include "kontrol/kontrol_uclari.h"
#include "medya/medya_uclari.h"
#include "web/yollar.h"

namespace morvanta {

// The objects the features' handlers work on; they must outlive the table.
struct ProgramUclari {
    AgUclari ag;
    medya::MedyaUclari medya;
    kontrol::KontrolUclari kontrol{};
};

web::Yollar yol_tablosu(ProgramUclari& uclar);

}  // namespace morvanta
