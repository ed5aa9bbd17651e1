// The lock shown by the session program, service side. Only this side
// opens it: a PIN is checked here, and a window that goes away for any
// other reason leaves the station locked until it is shown again.
#include "platform/oturum/uzak.h"

namespace morvanta::platform::oturum {

namespace {

constexpr std::size_t EN_UZUN_PIN = 64;

class UzakKilit final : public KilitEkrani {
public:
    UzakKilit(UzakOturum& o, const Saat& saat) : o_(o), saat_(saat) {
        o_.cevapla("pin", [this](const Mesaj& m) { return pin_(m); });
        o_.cevapla("acildi", [this](const Mesaj& m) { return acildi_(m); });
        o_.degisince([this](Kanal* yeni) { baglanti_(yeni); });
    }
    // Waits for an answer of ours that is running.
    ~UzakKilit() override {
        o_.cevapla("pin", nullptr);
        o_.cevapla("acildi", nullptr);
        o_.degisince(nullptr);
    }

    bool goster(const std::string& baslik, const std::string& mesaj, const std::string& alt_yazi,
                double en_uzun) override {
        Json istek{{"c", "kilit_goster"},
                   {"baslik", baslik},
                   {"mesaj", mesaj},
                   {"alt_yazi", alt_yazi},
                   {"en_uzun", en_uzun}};
        {
            KilitTut l(kilit_);
            istenen_ = istek;
            bitis_ = saat_.monoton() + en_uzun;
        }
        const auto m = o_.cagir(std::move(istek), {}, 3.0);
        const bool oldu = m && m->baslik.value("tamam", false);
        KilitTut l(kilit_);
        if (!istenen_.is_null()) gosteriliyor_ = oldu;
        return oldu;
    }

    void yazi_guncelle(const std::optional<std::string>& mesaj, const std::optional<std::string>& alt_yazi) override {
        Json j{{"c", "kilit_yazi"}};
        {
            KilitTut l(kilit_);
            if (mesaj && !istenen_.is_null()) istenen_["mesaj"] = *mesaj;
            if (alt_yazi && !istenen_.is_null()) istenen_["alt_yazi"] = *alt_yazi;
        }
        if (mesaj) j["mesaj"] = *mesaj;
        if (alt_yazi) j["alt_yazi"] = *alt_yazi;
        o_.cagir(std::move(j), {}, 1.0);
    }

    // After this returns, no callback of the owner's is called until the
    // next goster: they are only ever called under kilit_.
    bool kapat() override {
        {
            KilitTut l(kilit_);
            gosteriliyor_ = false;
            istenen_ = nullptr;
        }
        o_.cagir(Json{{"c", "kilit_kapat"}}, {}, 2.5);
        return true;
    }

    bool acik() const override {
        {
            KilitTut l(kilit_);
            if (!gosteriliyor_) return false;
        }
        return o_.bagli();
    }

private:
    // A new session program shows at once what is wanted (its window may
    // still be up from before a restart of the service, or gone); a program
    // that went away takes its window with it.
    void baglanti_(Kanal* yeni) {
        Json istek;
        {
            KilitTut l(kilit_);
            if (!yeni) {
                kendiliginden_(Acilis::oturum_koptu);
                return;
            }
            istek = istenen_;
        }
        if (istek.is_null()) {
            yeni->cagir(Json{{"c", "kilit_kapat"}}, {}, 2.5);
            return;
        }
        const auto m = yeni->cagir(istek, {}, 3.0);
        KilitTut l(kilit_);
        if (istenen_ == istek) gosteriliyor_ = m && m->baslik.value("tamam", false);
    }

    // The window is gone: told once.
    void kendiliginden_(Acilis a) REQUIRES(kilit_) {
        if (!gosteriliyor_) return;
        gosteriliyor_ = false;
        if (acilinca) acilinca(a);
    }

    Mesaj pin_(const Mesaj& m) {
        KilitTut l(kilit_);
        if (!gosteriliyor_) return Mesaj{Json{{"tamam", false}, {"metin", "Kilit kapali"}}, {}};
        const auto it = m.baslik.find("pin");
        if (it == m.baslik.end() || !it->is_string() || it->get_ref<const std::string&>().size() > EN_UZUN_PIN ||
            !pin_sor)
            return Mesaj{Json{{"tamam", false}, {"metin", "PIN yanlış"}}, {}};
        const auto [tamam, metin] = pin_sor(it->get<std::string>());
        if (tamam) {
            istenen_ = nullptr;
            kendiliginden_(Acilis::pin);
        }
        return Mesaj{Json{{"tamam", tamam}, {"metin", metin}}, {}};
    }

    // The session program says its window closed. A PIN was decided here
    // already; the longest duration counts only when this side's clock saw
    // it pass; anything else is a window lost, shown again when it can be.
    Mesaj acildi_(const Mesaj& m) {
        const std::string neden = m.baslik.value("neden", "");
        if (neden == "pin") return Mesaj{};
        KilitTut l(kilit_);
        const bool sure_doldu = neden == "azami_sure" && saat_.monoton() >= bitis_ - 5.0;
        if (sure_doldu) istenen_ = nullptr;
        kendiliginden_(sure_doldu ? Acilis::azami_sure : Acilis::oturum_koptu);
        return Mesaj{};
    }

    UzakOturum& o_;
    const Saat& saat_;
    mutable Kilit kilit_;  // guards the three below, and every call of the owner's callbacks
    bool gosteriliyor_ GUARDED_BY(kilit_) = false;
    Json istenen_ GUARDED_BY(kilit_);      // the last goster until kapat: what a new program shows
    double bitis_ GUARDED_BY(kilit_) = 0;  // when the longest duration ends, monotonic
};

}  // namespace

std::unique_ptr<KilitEkrani> uzak_kilit(UzakOturum& o, const Saat& saat) {
    return std::make_unique<UzakKilit>(o, saat);
}

}  // namespace morvanta::platform::oturum
