// Keeping the display awake on X: the screen saver is suspended for as long
// as our connection asks (the server lifts it itself if we go away), and
// DPMS is switched off only when it was on, and switched on again after.
#include "cekirdek/kilit.h"
#include "platform/girdi.h"
#include "platform/linux/x_baglanti.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace morvanta::platform {
namespace {

class XUyanik final : public EkranUyanik {
public:
    ~XUyanik() override {
        KilitTut l(kilit_);
        if (x_.ekran()) birak_();
    }

    bool ayarla(bool uyanik) override {
        KilitTut l(kilit_);
        if (!x_.ekran() && !x_.ac()) return false;
        Display* d = x_.ekran();
        if (x_.koptu()) return false;
        int olay, hata;
        if (!uyanik) {
            birak_();
            return true;
        }
        bool tamam = false;
        if (XScreenSaverQueryExtension(d, &olay, &hata)) {
            XScreenSaverSuspend(d, True);
            tamam = true;
        }
        if (DPMSQueryExtension(d, &olay, &hata) && DPMSCapable(d)) {
            CARD16 seviye = 0;
            BOOL acik = False;
            if (DPMSInfo(d, &seviye, &acik) && acik) {
                DPMSDisable(d);
                dpms_kapattik_ = true;
            }
            tamam = true;
        }
        XForceScreenSaver(d, ScreenSaverReset);  // a display already dark comes back
        XSync(d, False);
        return tamam && !x_.koptu();
    }

private:
    void birak_() REQUIRES(kilit_) {
        Display* d = x_.ekran();
        int olay, hata;
        if (XScreenSaverQueryExtension(d, &olay, &hata)) XScreenSaverSuspend(d, False);
        if (dpms_kapattik_) DPMSEnable(d);
        dpms_kapattik_ = false;
        XSync(d, False);
    }

    Kilit kilit_;
    linux_::Baglanti x_ GUARDED_BY(kilit_);
    bool dpms_kapattik_ GUARDED_BY(kilit_) = false;
};

}  // namespace

std::unique_ptr<EkranUyanik> sistem_uyanik() { return std::make_unique<XUyanik>(); }

}  // namespace morvanta::platform
