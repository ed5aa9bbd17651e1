#pragma once
// What the picture and window handlers work on. Both are null when capture
// is off; the handlers then answer as the routes specify for that case.
namespace morvanta::web { class Istek; }

namespace morvanta::medya {
class PencereArka;
class Yakalayici;

struct MedyaUclari {
    PencereArka* arka = nullptr;          // the capture wrapper
    Yakalayici* yakalayici = nullptr;     // the frame loop
};

}  // namespace morvanta::medya
