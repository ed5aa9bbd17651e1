#pragma once
// A requester that speaks the pairing steps by hand, so that a test can
// bend any of them: commit to one key and reveal another, replay a proof,
// claim someone else's id.
#include "ag/el_sikisma.h"
#include "cekirdek/json.h"

#include <string>

namespace morvanta::test {

struct ElIsteyen {
    std::string kimlik = "yabanci1";
    std::string ad;
    AnahtarCifti cift = cift_uret();
    std::string nonce = nonce_uret();
    Tutanak t;
    std::string sir, acilis;

    // Step one: the commitment to `cift` and `nonce`.
    Json ilk() const {
        return Json{{"surum", ES_SURUMU}, {"id", kimlik}, {"ad", ad}, {"taahhut", taahhut(kimlik, cift.ac, nonce)}};
    }
    // Reads the approver's answer to step one.
    void yanit(const Json& c) {
        acilis = json::metin(c, "id");
        t = Tutanak{kimlik, json::metin(c, "kimlik"), cift.ac, nonce, json::metin(c, "ac"), json::metin(c, "nonce")};
        sir = ortak_sir(cift.ozel, t.onaylayan_ac);
    }
    // Step two: the reveal, with proofs made from an enrolment code and a
    // pair secret when given.
    Json acikla(const std::string& katilim = "", const std::string& gizli = "") const {
        Json j{{"surum", ES_SURUMU}, {"id", acilis}, {"ac", t.isteyen_ac}, {"nonce", t.isteyen_nonce}};
        if (!katilim.empty()) j["katilim"] = katilim_kaniti(katilim, t, true);
        if (!gizli.empty()) j["es_kaniti"] = es_kaniti(gizli, t);
        return j;
    }
    std::string kod() const { return dogrulama_kodu(sir, t); }
};

}  // namespace morvanta::test
