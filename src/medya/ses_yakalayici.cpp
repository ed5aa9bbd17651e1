#include "medya/ses_yakalayici.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace morvanta::medya {

void Abone::yaz(SesBlogu veri) {
    {
        KilitTut l(kilit_);
        // Null blocks stop here, so whatever oku() takes from the queue is non-null.
        if (!sahip_ || !veri) return;
        // Sound is real time: an old block is worth nothing.
        while (kuyruk_.size() >= SesYakalayici::KUYRUK) kuyruk_.pop_front();
        kuyruk_.push_back(std::move(veri));
    }
    geldi_.notify_one();
}

SesBlogu Abone::oku(double zaman_asimi) {
    // The timeout is clamped to 0 to 3600 seconds before the conversion, because a huge double
    // would overflow the clock's integer ticks. Zero, a negative value or NaN gives a read that
    // does not wait.
    const auto son = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(zaman_asimi > 0 ? std::min(zaman_asimi, 3600.0) : 0.0));
    KosulluKilit l(kilit_);
    while (kuyruk_.empty())
        if (kapandi_ || (!l.bekle(geldi_, son) && kuyruk_.empty())) return SesYakalayici::SESSIZLIK;
    // Paced by the sound card, not a clock: a reader that fell behind jumps
    // forward and never lags more than GERI_KALMA blocks.
    SesBlogu blok = std::move(kuyruk_.front());
    kuyruk_.pop_front();
    // With 12 blocks queued, the first pop leaves 11 and this loop drops three more, so the fourth
    // block is returned and 8 stay queued.
    while (kuyruk_.size() > SesYakalayici::GERI_KALMA) {
        blok = std::move(kuyruk_.front());
        kuyruk_.pop_front();
    }
    return blok;
}

void Abone::kapat() {
    KilitTut l(kilit_);
    if (sahip_) sahip_->listeden_cikar_(this);
    sahip_ = nullptr;
    // A reader waiting now is the one that is going away: it need not sit
    // out its wait (a viewer's connection closes without delay).
    kapandi_ = true;
    geldi_.notify_all();
}

bool Abone::bagli() const {
    KilitTut l(kilit_);
    return sahip_ != nullptr;
}

// Leaves kapandi_ unset, so a reader of a stopped capture still waits out its timeout before each
// silent block and its loop stays paced.
void Abone::ayril_() {
    KilitTut l(kilit_);
    sahip_ = nullptr;
    kuyruk_.clear();
}

SesYakalayici::SesYakalayici(Gunluk gunluk, GirisAcici ac, bool kutuphane)
    : gunluk_(std::move(gunluk)), ac_(std::move(ac)), kutuphane_(kutuphane) {}

SesYakalayici::~SesYakalayici() { durdur(); }

bool SesYakalayici::basla() {
    if (calisiyor_) return true;
    if (!kutuphane_) {
        gunluk_("  ! Ses kutuphanesi yok; yayin sessiz gidecek");
        return false;
    }
    std::string hata;
    try {
        giris_ = ac_ ? ac_(hata) : platform::ses_girisi_ac(hata);
    } catch (const std::exception& e) {
        giris_.reset();
        hata = e.what();
    }
    if (!giris_) {
        gunluk_("  ! Ses yakalanamadi (" + (hata.empty() ? std::string("bilinmeyen hata") : hata) +
                "); yayin sessiz gidecek");
        durdur();
        return false;
    }
    const std::string ad = giris_->ad();
    {
        KilitTut l(abone_kilit_);
        cihaz_ad_ = ad;
    }
    dur_ = false;
    is_ = std::thread([this] { dongu_(); });
    calisiyor_ = true;
    gunluk_("  * Ses yakalama     : " + ad);
    return true;
}

void SesYakalayici::durdur() {
    dur_ = true;
    calisiyor_ = false;
    std::vector<std::shared_ptr<Abone>> birakilan;
    {
        KilitTut l(abone_kilit_);
        birakilan.swap(aboneler_);
        varsayilan_.reset();
    }
    // Detached outside abone_kilit_: ayril_() takes the subscriber's lock, and a kapat() running
    // meanwhile takes the two in the opposite order, so nesting them here could deadlock.
    for (auto& a : birakilan) a->ayril_();
    // kes() has to precede join(), as it ends a read that may be waiting on a silent device.
    // giris_ goes only after the thread using it has finished.
    if (giris_) giris_->kes();
    if (is_.joinable()) is_.join();
    giris_.reset();  // closes the stream
}

std::string SesYakalayici::cihaz_ad() const {
    KilitTut l(abone_kilit_);
    return cihaz_ad_;
}

std::shared_ptr<Abone> SesYakalayici::abone() {
    auto a = std::make_shared<Abone>(this);
    KilitTut l(abone_kilit_);
    aboneler_.push_back(a);
    return a;
}

void SesYakalayici::abone_sil(const std::shared_ptr<Abone>& a) {
    if (!a) return;
    if (listeden_cikar_(a.get())) a->ayril_();
}

bool SesYakalayici::listeden_cikar_(const Abone* a) {
    KilitTut l(abone_kilit_);
    if (varsayilan_.get() == a) varsayilan_.reset();
    auto i = std::find_if(aboneler_.begin(), aboneler_.end(), [a](const auto& x) { return x.get() == a; });
    if (i == aboneler_.end()) return false;
    aboneler_.erase(i);
    return true;
}

SesBlogu SesYakalayici::oku(double zaman_asimi) {
    std::shared_ptr<Abone> a;
    {
        KilitTut l(abone_kilit_);
        if (!varsayilan_) {
            varsayilan_ = std::make_shared<Abone>(this);
            aboneler_.push_back(varsayilan_);
        }
        a = varsayilan_;
    }
    // The wait runs without abone_kilit_, and the local share keeps the subscriber alive if it is
    // removed meanwhile.
    return a->oku(zaman_asimi);
}

std::size_t SesYakalayici::abone_sayisi() const {
    KilitTut l(abone_kilit_);
    return aboneler_.size();
}

// Paced by the sound card: each read waits for the next block. A failing
// stream ends capture (logged); the listeners then read silence.
void SesYakalayici::dongu_() {
    pthread_setname_np(pthread_self(), "ses");
    std::string hata;
    try {
        while (!dur_) {
            auto blok = std::make_shared<std::string>();
            if (!giris_->oku(*blok, hata) || dur_) break;
            if (blok->size() != BLOK) blok->resize(BLOK, '\0');
            std::vector<std::shared_ptr<Abone>> alicilar;
            {
                KilitTut l(abone_kilit_);
                alicilar = aboneler_;
            }
            const SesBlogu paylasilan = std::move(blok);
            for (auto& a : alicilar) a->yaz(paylasilan);
        }
    } catch (const std::exception& e) {
        hata = e.what();
    }
    // Logged first: whoever sees capture stopped finds the reason written.
    if (!dur_) {
        gunluk_("  ! Ses yakalama kesildi (" + (hata.empty() ? std::string("bilinmeyen hata") : hata) + ")");
        calisiyor_ = false;
    }
}

}  // namespace morvanta::medya
