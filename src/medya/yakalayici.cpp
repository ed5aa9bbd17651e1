#include "medya/yakalayici.h"

#include "medya/imlec.h"
#include "platform/oncelik.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

namespace morvanta::medya {

using platform::Kare;
using platform::KareP;
using Sure = std::chrono::duration<double>;

namespace {

// When a wait of `saniye` seconds from now ends; a negative or NaN wait ends now.
std::chrono::steady_clock::time_point sonra(double saniye) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(Sure(std::max(0.0, saniye)));
}

// Stands in for a frame before the first one: dark grey-blue, RGB (12, 16, 23).
KareP yer_tutucu() {
    static const KareP kare = [] {
        auto k = std::make_shared<Kare>(640, 360);
        for (std::size_t i = 0; i < k->piksel.size(); i += 4) {
            k->piksel[i] = 23;
            k->piksel[i + 1] = 16;
            k->piksel[i + 2] = 12;
            k->piksel[i + 3] = 255;
        }
        return KareP(std::move(k));
    }();
    return kare;
}

}  // namespace

Yakalayici::Yakalayici(platform::ArkaUc& arka, int fps, int width, int quality, bool imlec, int web_width,
                       ImlecKaynagi imlec_kaynagi, Gunluk gunluk, const Saat& saat)
    : arka_(arka),
      aralik_(1.0 / std::max(1, fps)),
      width_(std::max(0, width)),
      web_width_(std::max(width_, web_width)),
      quality_(std::clamp(quality, 1, 95)),
      imlec_(imlec),
      imlec_kaynagi_(std::move(imlec_kaynagi)),
      gunluk_(std::move(gunluk)),
      saat_(saat) {}

Yakalayici::~Yakalayici() { durdur(); }

void Yakalayici::basla() {
    if (is_.joinable()) return;
    is_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "yakalama");
        platform::arka_plana_al();
        dongu();
    });
}

void Yakalayici::durdur() {
    {
        KilitTut l(sayac_kilidi_);
        dur_ = true;
    }
    uyandir_.notify_all();
    uyandirici_.uyandir();
    if (is_.joinable() && is_.get_id() != std::this_thread::get_id()) is_.join();
}

void Yakalayici::geri_cekilme_ayarla(double birim, double tavan) {
    geri_birim_ = birim;
    geri_tavan_ = tavan;
}

int Yakalayici::izleyici_ekle(int fark) {
    int n;
    {
        KilitTut l(sayac_kilidi_);
        izleyici_ = std::max(0, izleyici_ + fark);
        n = izleyici_;
    }
    if (n > 0) uyandir_.notify_all();
    if (n == 0) uyandirici_.uyandir();  // the loop goes idle now, not after its wait
    return n;
}

int Yakalayici::izleyici() const {
    KilitTut l(sayac_kilidi_);
    return izleyici_;
}

long long Yakalayici::sayac() const {
    KilitTut l(kare_kilidi_);
    return sayac_;
}

std::pair<std::shared_ptr<const std::string>, long long> Yakalayici::kare_bekle(long long son_sayac,
                                                                                double zaman_asimi) {
    auto k = jpeg_bekle(son_sayac, zaman_asimi);
    return {std::move(k.jpeg), k.sayac};
}

JpegKare Yakalayici::jpeg_bekle(long long son_sayac, double zaman_asimi) {
    KosulluKilit l(kare_kilidi_);
    const auto son = sonra(zaman_asimi);
    while (sayac_ == son_sayac)
        if (!l.bekle(kosul_, son)) break;
    return {kare_, sayac_, kare_zamani_, kare_duvari_};
}

std::shared_ptr<const std::string> Yakalayici::anlik(double zaman_asimi) {
    izleyici_ekle(1);
    struct Ayril {
        Yakalayici* y;
        ~Ayril() { y->izleyici_ekle(-1); }
    } ayril{this};
    KosulluKilit l(kare_kilidi_);
    const auto son = sonra(zaman_asimi);
    const long long simdiki = sayac_;
    while (sayac_ == simdiki)
        if (!l.bekle(kosul_, son)) break;
    return kare_;
}

KareP Yakalayici::ham_kare(double zaman_asimi) {
    KareP k = ham_yeni(0, zaman_asimi).kare;  // generation 0: before the first frame
    return k ? k : yer_tutucu();
}

HamKare Yakalayici::ham_yeni(long long son_nesil, double zaman_asimi) {
    KosulluKilit l(ham_kilidi_);
    const auto son = sonra(zaman_asimi);
    while (ham_nesli_ <= son_nesil)
        if (!l.bekle(ham_kosul_, son)) break;
    HamKare h{ham_, ham_nesli_, ham_zamani_};
    if (h.kare || !ham_temiz_) return h;
    // The cursor is drawn now, once per frame, outside the lock; whoever asks
    // next gets the same image.
    const KareP temiz = ham_temiz_;
    const double x = ham_x_, y = ham_y_;
    l.birak();
    h.kare = imlecli_kopya(*temiz, x, y);
    l.al();
    if (ham_nesli_ == h.nesil && !ham_) {
        ham_ = h.kare;
        ham_temiz_.reset();
    }
    return h;
}

std::shared_ptr<Kare> Yakalayici::imlecli_kopya(const Kare& temiz, double x, double y) {
    auto k = havuz_.al(temiz.en, temiz.boy);
    std::memcpy(k->piksel.data(), temiz.piksel.data(), temiz.piksel.size());
    imlec_ciz(*k, x, y);
    return k;
}

std::optional<std::array<int, 4>> Yakalayici::paylasilan_alan() {
    try {
        return arka_.konum_boyut();
    } catch (...) {
        return std::nullopt;
    }
}

bool Yakalayici::durmali() {
    KilitTut l(sayac_kilidi_);
    return dur_;
}

bool Yakalayici::bekle(double saniye) {
    KosulluKilit l(sayac_kilidi_);
    if (saniye > 0) {
        const auto son = sonra(saniye);
        while (!dur_)
            if (!l.bekle(uyandir_, son)) break;
    }
    return !dur_;
}

bool Yakalayici::izleyici_bekle() {
    KosulluKilit l(sayac_kilidi_);
    if (izleyici_ == 0 && !dur_) {
        l.birak();
        havuz_.bosalt();  // spare frames are not kept while idle
        l.al();
        while (!dur_ && izleyici_ == 0) l.bekle(uyandir_);
    }
    return !dur_;
}

void Yakalayici::hata_say(int& hatalar, const std::string& hata) {
    ++hatalar;
    if (hatalar == 1 || hatalar % 100 == 0) gunluk_("  ! Ekran yakalanamadi (" + hata + ")");
    if (hatalar % YENILEME_ESIGI == 0) {
        try {
            arka_.yenile();
        } catch (const std::exception& e) {
            gunluk_(std::string("  ! Yakalama yenilenemedi (") + e.what() + ")");
        } catch (...) {
            gunluk_("  ! Yakalama yenilenemedi (bilinmeyen hata)");
        }
    }
    bekle(std::min(geri_tavan_, geri_birim_ * hatalar));
}

// The picture and the cursor were still at the last look, `gecen` seconds
// ago: waits for the back end to report a change until the next look at the
// cursor (or BEKLEME_TAVANI without one). A back end that cannot tell is
// looked at again after the frame interval, and so is one that reports a
// change at once again after its last report brought nothing (`bos_haber`):
// the loop never spins.
void Yakalayici::degisiklik_bekle(double gecen, bool& bos_haber) {
    using Saat = std::chrono::steady_clock;
    platform::Degisim d = platform::Degisim::bilinmez;
    const double bakis = imlec_ ? aralik_ : std::max(aralik_, BEKLEME_TAVANI);
    if (bakis > gecen) {
        platform::Uyandirici* const uyandiricilar[] = {&uyandirici_};
        const auto basi = Saat::now();
        try {
            d = arka_.degisiklik_bekle(bakis - gecen, uyandiricilar);
        } catch (...) {
            // Whatever broke, al() says it next.
        }
        if (d == platform::Degisim::var && bos_haber && Saat::now() - basi < std::chrono::milliseconds(1))
            d = platform::Degisim::bilinmez;
    }
    bos_haber = d == platform::Degisim::var;  // until a frame goes out
    if (d == platform::Degisim::bilinmez) bekle(aralik_ - gecen);
}

void Yakalayici::dongu() {
    using Saat = std::chrono::steady_clock;
    KareP temiz;  // the newest frame at web_width, without the cursor
    double oran = 1.0;
    std::optional<platform::Nokta> son_imlec;
    bool ilk = true;
    int hatalar = 0;
    bool hazirlama_hatasi = false;
    // When the capture of the frame that went out last began: the next
    // capture waits until aralik has passed since, however early a change is
    // reported, so the rate never exceeds fps.
    std::optional<Saat::time_point> son_yayin;
    bool bos_haber = false;  // the back end's last report of a change brought no frame yet

    while (!durmali()) {
        if (son_yayin) {
            const double kalan = aralik_ - Sure(Saat::now() - *son_yayin).count();
            if (kalan > 0 && !bekle(kalan)) break;
        }
        if (!ilk && izleyici() == 0) {
            if (!izleyici_bekle()) break;
            continue;
        }
        const auto basi = Saat::now();

        KareP kare;
        try {
            kare = arka_.al();
        } catch (const std::exception& e) {
            hata_say(hatalar, e.what());
            continue;
        } catch (...) {
            hata_say(hatalar, "bilinmeyen hata");
            continue;
        }
        if (hatalar) {
            gunluk_("  * Ekran yakalama geri geldi");
            hatalar = 0;
        }
        const double zaman = saat_.monoton(), duvar = saat_.duvar();  // the picture's time

        try {
            if (kare && kare->en > 0 && kare->boy > 0) {
                temiz = web_olcekleyici_.olcekle(kare, web_width_);
                oran = static_cast<double>(temiz->en) / kare->en;
            }
            std::optional<platform::Nokta> imlec;
            if (imlec_) {
                try {
                    imlec = imlec_kaynagi_();
                } catch (...) {
                    // No pointer position: this frame goes out without the cursor.
                }
            }
            if (!temiz || (!kare && imlec == son_imlec && !ilk)) {
                degisiklik_bekle(Sure(Saat::now() - basi).count(), bos_haber);
                continue;
            }
            son_imlec = imlec;
            yayinla(temiz, imlec, oran, zaman, duvar);
            son_yayin = basi;
            bos_haber = false;
            ilk = false;  // only once something is out
            hazirlama_hatasi = false;
        } catch (const std::exception& e) {
            // Scaling or encoding failed (memory, TurboJPEG): said once per run of failures.
            if (!hazirlama_hatasi) gunluk_(std::string("  ! Kare hazirlanamadi (") + e.what() + ")");
            hazirlama_hatasi = true;
            bekle(aralik_ - Sure(Saat::now() - basi).count());
        }
    }
}

void Yakalayici::yayinla(const KareP& temiz, const std::optional<platform::Nokta>& imlec, double oran,
                         double zaman, double duvar) {
    // Where the cursor tip lands in temiz, if inside it.
    std::optional<std::pair<double, double>> uc;
    if (imlec) {
        std::optional<std::pair<int, int>> kaynak;
        try {
            kaynak = arka_.kaynak();
        } catch (...) {
            // The origin is unknown while the back end is rebuilt: no cursor this frame.
        }
        if (kaynak) {
            const double x = (imlec->x - kaynak->first) * oran, y = (imlec->y - kaynak->second) * oran;
            if (x >= 0 && x < temiz->en && y >= 0 && y < temiz->boy) uc = {x, y};
        }
    }
    const Kare& jpeg = jpeg_karesi(temiz, uc, zaman);
    auto bayt = std::make_shared<const std::string>(kodlayici_.kodla(jpeg, quality_));
    kodlanan_.reset();
    std::shared_ptr<const std::string> eski;
    {
        KilitTut l(kare_kilidi_);
        eski = std::exchange(kare_, std::move(bayt));
        ++sayac_;
        kare_zamani_ = zaman;
        kare_duvari_ = duvar;
    }
    kosul_.notify_all();
}

// Publishes ham (done, or to be drawn on request) and returns the frame to
// encode: temiz with the cursor, scaled to `width`.
const Kare& Yakalayici::jpeg_karesi(const KareP& temiz, const std::optional<std::pair<double, double>>& uc,
                                    double zaman) {
    if (width_ <= 0 || temiz->en <= width_) {
        // No scaling: the JPEG is ham itself, so the cursor copy is made now.
        kodlanan_ = uc ? imlecli_kopya(*temiz, uc->first, uc->second) : temiz;
        ham_yayinla(kodlanan_, nullptr, 0, 0, zaman);
        return *kodlanan_;
    }
    if (olcekli_kaynagi_ != temiz) {
        olcekleyici_.olcekle(*temiz, width_, olcekli_);
        olcekli_kaynagi_ = temiz;
        yedek_alani_ = {};
    } else if (!yedek_alani_.bos()) {
        parca_yaz(yedek_, yedek_alani_.x0, yedek_alani_.y0, olcekli_);
        yedek_alani_ = {};
    }
    if (!uc) {
        ham_yayinla(temiz, nullptr, 0, 0, zaman);
        return olcekli_;
    }
    // Scaling temiz with the cursor would give olcekli_ everywhere but near
    // the cursor: redo just that part from a small piece of the source.
    const double o = imlec_olcegi(temiz->en);
    const auto [x0, y0, x1, y1] = imlec_alani(uc->first, uc->second, o);
    const auto yama = olcekleyici_.yama_alani(temiz->en, temiz->boy, width_, {x0, y0, x1, y1});
    if (!yama.cikti.bos()) {
        parca_al(olcekli_, yama.cikti, yedek_);
        yedek_alani_ = yama.cikti;
        parca_al(*temiz, yama.kaynak, parca_);
        imlec_ciz(parca_, uc->first, uc->second, o, yama.kaynak.x0, yama.kaynak.y0);
        olcekleyici_.yamala(parca_, temiz->en, temiz->boy, width_, yama, olcekli_);
    }
    ham_yayinla(nullptr, temiz, uc->first, uc->second, zaman);
    return olcekli_;
}

void Yakalayici::ham_yayinla(KareP hazir, KareP temiz, double x, double y, double zaman) {
    {
        KilitTut l(ham_kilidi_);
        std::swap(ham_, hazir);
        std::swap(ham_temiz_, temiz);
        ham_x_ = x;
        ham_y_ = y;
        ham_zamani_ = zaman;
        ++ham_nesli_;
    }
    ham_kosul_.notify_all();
    // The previous frames go back to the pool here, outside the lock.
}

}  // namespace morvanta::medya
