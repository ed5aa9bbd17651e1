#pragma once
// The one capture loop of the process: pulls frames from the back end,
// scales them, draws the cursor, encodes each frame once and hands the
// newest to every reader. It idles while nobody watches.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"
#include "medya/jpeg.h"
#include "medya/olcek.h"
#include "platform/ekran.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace morvanta::medya {

// A published JPEG with its counter, and when its picture was taken: on the
// loop's monotonic clock (`zaman`) and as wall time (`duvar`, Unix seconds).
struct JpegKare {
    std::shared_ptr<const std::string> jpeg;  // null before the first one
    long long sayac = 0;
    double zaman = 0, duvar = 0;
};

// The newest uncompressed frame, its generation and its monotonic capture time.
struct HamKare {
    platform::KareP kare;  // null only before the first one
    long long nesil = 0;
    double zaman = 0;
};

class Yakalayici {
public:
    using ImlecKaynagi = std::function<std::optional<platform::Nokta>()>;
    static constexpr int YENILEME_ESIGI = 10;  // rebuild after every 10th failure in a row
    // Longest wait for a change of a still screen when no cursor has to be
    // watched; a back end that reports changes ends it earlier.
    static constexpr double BEKLEME_TAVANI = 1.0;

    // `width` 0: the JPEG keeps the width of the uncompressed frame, which is
    // at most max(width, web_width). fps ≤ 0 counts as 1; quality is kept
    // within 1 .. 95. `saat` stamps each frame with the time it was
    // taken; the pacing itself runs on the real monotonic clock.
    Yakalayici(platform::ArkaUc& arka, int fps, int width, int quality, bool imlec = true, int web_width = 1920,
               ImlecKaynagi imlec_kaynagi = platform::imlec_konumu, Gunluk gunluk = varsayilan_gunluk(),
               const Saat& saat = sistem_saati());
    ~Yakalayici();  // durdur()
    Yakalayici(const Yakalayici&) = delete;
    Yakalayici& operator=(const Yakalayici&) = delete;

    // Starts the loop on a thread named "yakalama"; once, from the owner's thread.
    void basla();
    // Ends the loop and waits for its thread. The back end is the caller's
    // to close afterwards.
    void durdur() EXCLUDES(sayac_kilidi_);

    // +1 / -1 for a reader that wants fresh frames; never below 0.
    int izleyici_ekle(int fark) EXCLUDES(sayac_kilidi_);
    // The newest JPEG and its counter; waits up to zaman_asimi seconds when
    // the counter is still son_sayac. The JPEG is null before the first one.
    std::pair<std::shared_ptr<const std::string>, long long> kare_bekle(long long son_sayac,
                                                                        double zaman_asimi = 5.0)
        EXCLUDES(kare_kilidi_);
    // The same with the capture time of the frame.
    JpegKare jpeg_bekle(long long son_sayac, double zaman_asimi = 5.0) EXCLUDES(kare_kilidi_);
    // A frame newer than the current one if it comes in time, else the
    // current one; null only when there has never been one.
    std::shared_ptr<const std::string> anlik(double zaman_asimi = 2.0) EXCLUDES(kare_kilidi_, sayac_kilidi_);
    // The newest uncompressed frame at web_width at most, cursor included,
    // waiting up to zaman_asimi for the first; never null: a dark 640 × 360
    // frame stands in. When the JPEG is scaled, the loop leaves the cursor
    // copy to the first caller of each frame; later calls get the same image.
    platform::KareP ham_kare(double zaman_asimi = 2.0) EXCLUDES(ham_kilidi_);
    // The newest uncompressed frame (cursor included, as ham_kare) once its
    // generation is above son_nesil, waiting up to zaman_asimi seconds; after
    // that the current one. Its frame is null only when there never was one.
    // Does not register a reader.
    HamKare ham_yeni(long long son_nesil, double zaman_asimi) EXCLUDES(ham_kilidi_);
    // Left, top, width, height of what is captured, in desktop pixels; null
    // when the back end cannot tell.
    std::optional<std::array<int, 4>> paylasilan_alan();

    // Back-off after failed captures: min(tavan, birim × failures) seconds.
    // Tests shorten it; set before basla().
    void geri_cekilme_ayarla(double birim, double tavan);

    long long sayac() const EXCLUDES(kare_kilidi_);
    int izleyici() const EXCLUDES(sayac_kilidi_);
    double aralik() const { return aralik_; }
    int width() const { return width_; }
    int web_width() const { return web_width_; }
    int quality() const { return quality_; }

private:
    // The loop thread's own.
    void dongu();
    void yayinla(const platform::KareP& temiz, const std::optional<platform::Nokta>& imlec, double oran,
                 double zaman, double duvar) EXCLUDES(kare_kilidi_);
    const platform::Kare& jpeg_karesi(const platform::KareP& temiz, const std::optional<std::pair<double, double>>& uc,
                                      double zaman);
    void ham_yayinla(platform::KareP hazir, platform::KareP temiz, double x, double y, double zaman)
        EXCLUDES(ham_kilidi_);
    void degisiklik_bekle(double gecen, bool& bos_haber) EXCLUDES(sayac_kilidi_);
    void hata_say(int& hatalar, const std::string& hata);
    bool bekle(double saniye) EXCLUDES(sayac_kilidi_);  // false when the loop must end
    bool izleyici_bekle() EXCLUDES(sayac_kilidi_);      // waits for a reader; false when the loop must end
    bool durmali() EXCLUDES(sayac_kilidi_);

    // Any thread.
    std::shared_ptr<platform::Kare> imlecli_kopya(const platform::Kare& temiz, double x, double y);

    // Pulled on the loop thread; paylasilan_alan reads it on readers' threads
    // too, which PencereArka allows.
    platform::ArkaUc& arka_;
    const double aralik_;
    const int width_, web_width_, quality_;
    const bool imlec_;
    const ImlecKaynagi imlec_kaynagi_;
    const Gunluk gunluk_;
    const Saat& saat_;
    double geri_birim_ = 0.1, geri_tavan_ = 1.0;  // set before basla()
    // Ends the loop's wait for a change: stop, and the last reader leaving.
    platform::Uyandirici uyandirici_;

    // kare_kilidi_ guards the newest JPEG and its counter; readers wait on kosul_.
    mutable Kilit kare_kilidi_;
    std::condition_variable kosul_;
    std::shared_ptr<const std::string> kare_ GUARDED_BY(kare_kilidi_);
    long long sayac_ GUARDED_BY(kare_kilidi_) = 0;
    double kare_zamani_ GUARDED_BY(kare_kilidi_) = 0, kare_duvari_ GUARDED_BY(kare_kilidi_) = 0;

    // ham_kilidi_ guards the newest uncompressed frame; readers wait on ham_kosul_. When it has
    // the cursor, it is only made (a copy of the clean frame with the cursor drawn) when someone
    // asks: until then ham_ is null and ham_temiz_ with ham_x_, ham_y_ says what to draw.
    Kilit ham_kilidi_;
    std::condition_variable ham_kosul_;
    platform::KareP ham_ GUARDED_BY(ham_kilidi_), ham_temiz_ GUARDED_BY(ham_kilidi_);
    double ham_x_ GUARDED_BY(ham_kilidi_) = 0, ham_y_ GUARDED_BY(ham_kilidi_) = 0;
    long long ham_nesli_ GUARDED_BY(ham_kilidi_) = 0;
    double ham_zamani_ GUARDED_BY(ham_kilidi_) = 0;

    // sayac_kilidi_ guards the reader count and the stop flag; the loop sleeps on uyandir_.
    mutable Kilit sayac_kilidi_;
    std::condition_variable uyandir_;
    int izleyici_ GUARDED_BY(sayac_kilidi_) = 0;
    bool dur_ GUARDED_BY(sayac_kilidi_) = false;

    // The loop thread's own tools, no lock. The JPEG side keeps the clean frame
    // scaled to `width` and redoes only the pixels around the cursor, after
    // putting back the ones it changed last time.
    KareHavuzu havuz_;  // also used by ham_kare on readers' threads: it locks itself
    // One scaler per step, so that each keeps its tables from frame to frame:
    // the capture to web_width, and that to `width` with the cursor patches.
    Olcekleyici web_olcekleyici_{&havuz_};
    Olcekleyici olcekleyici_{&havuz_};
    JpegKodlayici kodlayici_;
    platform::Kare olcekli_;           // temiz at `width`, cursor patched in
    platform::KareP olcekli_kaynagi_;  // the temiz it was made from
    platform::Kare yedek_;             // clean pixels under the patch
    Bolge yedek_alani_;
    platform::Kare parca_;             // source pixels around the cursor
    platform::KareP kodlanan_;         // the frame being encoded, when not olcekli_

    std::thread is_;
};

}  // namespace morvanta::medya
