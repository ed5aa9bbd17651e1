// The desktop's facilities over the session connection, service side.
// What the session program answers is checked as any outside input: it
// runs in the customer's account.
#include "platform/oturum/ileti.h"
#include "platform/oturum/uzak.h"
#include "platform/tuval.h"

#include <cmath>

namespace morvanta::platform::oturum {

namespace {

constexpr double KISA = 1.0;   // seconds for input and small questions
constexpr double KARE = 2.0;   // for one frame

Gonderim gonderim(const std::optional<Mesaj>& m) {
    if (!m) return Gonderim::hata;
    const int g = m->baslik.value("g", 2);
    return g == 0 ? Gonderim::tamam : g == 1 ? Gonderim::engelli : Gonderim::hata;
}

std::string metin(const Json& j, const char* ad, std::size_t en_cok) {
    const auto it = j.find(ad);
    if (it == j.end() || !it->is_string()) return {};
    std::string s = it->get<std::string>();
    return s.size() > en_cok ? std::string() : s;
}

// The picture while no session program delivers one.
KareP yoklugu_goster(int en, int boy) {
    auto k = std::make_shared<Kare>(en, boy);
    Tuval t(*k);
    Satir ust(t, "Oturum programi yok", "Sans 24", 20);
    constexpr double GRI = 150 / 255.0;
    ust.ciz(boy / 2.0 - ust.boy() / 2.0, GRI, GRI, GRI);
    return k;
}

class UzakArka final : public ArkaUc {
public:
    UzakArka(UzakOturum& o, int monitor) : o_(o), monitor_(monitor) {}
    std::string ad() const override { return "oturum programi"; }
    std::pair<int, int> boyut() const override {
        KilitTut l(kilit_);
        return {en_, boy_};
    }
    std::pair<int, int> kaynak() const override {
        KilitTut l(kilit_);
        return {x_, y_};
    }
    std::array<int, 4> konum_boyut() const override {
        KilitTut l(kilit_);
        return {x_, y_, en_, boy_};
    }
    KareP al() override {
        if (!o_.bagli()) {
            if (yokluk_verildi_) return nullptr;
            yokluk_verildi_ = true;
            const auto [en, boy] = boyut();
            return yoklugu_goster(en, boy);
        }
        auto m = o_.cagir(Json{{"c", "kare"}, {"m", monitor_}}, {}, KARE);
        if (!m || m->baslik.value("ayni", false)) return nullptr;
        auto k = kare_coz(*m);
        if (!k) return nullptr;
        yokluk_verildi_ = false;
        KilitTut l(kilit_);
        en_ = k->kare->en;
        boy_ = k->kare->boy;
        x_ = k->x;
        y_ = k->y;
        return std::move(k->kare);
    }
    void kapat() noexcept override {}
    bool yenile() override { return true; }

private:
    UzakOturum& o_;
    const int monitor_;
    bool yokluk_verildi_ = false;  // the capture thread's
    mutable Kilit kilit_;          // guards the last frame's place
    int en_ GUARDED_BY(kilit_) = 1280, boy_ GUARDED_BY(kilit_) = 720;
    int x_ GUARDED_BY(kilit_) = 0, y_ GUARDED_BY(kilit_) = 0;
};

class UzakPencereler final : public Pencereler {
public:
    explicit UzakPencereler(UzakOturum& o) : o_(o) {}
    std::vector<PencereBilgisi> pencereler() override {
        std::vector<PencereBilgisi> v;
        const auto m = o_.cagir(Json{{"c", "pencereler"}}, {}, KISA);
        if (!m || !m->baslik.contains("p") || !m->baslik["p"].is_array()) return v;
        for (const auto& p : m->baslik["p"]) {
            if (v.size() >= 512 || !p.is_object()) break;
            PencereBilgisi b{metin(p, "id", 20), metin(p, "ad", 1024), p.value("simge", false)};
            if (!b.id.empty()) v.push_back(std::move(b));
        }
        return v;
    }
    std::optional<Dikdortgen> dikdortgen(std::string_view id) override {
        const auto m = o_.cagir(Json{{"c", "dikdortgen"}, {"id", std::string(id)}}, {}, KISA);
        if (!m) return std::nullopt;
        const auto a = alan_coz(m->baslik.value("a", Json()));
        if (!a) return std::nullopt;
        return Dikdortgen{a->left, a->top, a->left + a->width, a->top + a->height};
    }
    std::string baslik(std::string_view id) override {
        const auto m = o_.cagir(Json{{"c", "baslik"}, {"id", std::string(id)}}, {}, KISA);
        return m ? metin(m->baslik, "ad", 1024) : std::string();
    }
    bool acik_mi(std::string_view id) override {
        const auto m = o_.cagir(Json{{"c", "acik_mi"}, {"id", std::string(id)}}, {}, KISA);
        return m && m->baslik.value("acik", false);
    }

private:
    UzakOturum& o_;
};

class UzakGirdi final : public Girdi {
public:
    explicit UzakGirdi(UzakOturum& o) : o_(o) {}
    bool acik() const override { return o_.bagli(); }
    Alan masaustu() override {
        const auto m = o_.cagir(Json{{"c", "masaustu"}}, {}, KISA);
        const auto a = m ? alan_coz(m->baslik.value("a", Json())) : std::nullopt;
        return a ? *a : Alan{};
    }
    Gonderim git(int x, int y) override { return gonderim(o_.cagir(Json{{"c", "git"}, {"x", x}, {"y", y}}, {}, KISA)); }
    Gonderim dugme(int d, bool basili) override {
        return gonderim(o_.cagir(Json{{"c", "dugme"}, {"d", d}, {"b", basili}}, {}, KISA));
    }
    Gonderim teker(int dikey, int yatay) override {
        return gonderim(o_.cagir(Json{{"c", "teker"}, {"d", dikey}, {"y", yatay}}, {}, KISA));
    }
    Gonderim tus(int kod, bool genis, bool basili) override {
        return gonderim(o_.cagir(Json{{"c", "tus"}, {"k", kod}, {"g", genis}, {"b", basili}}, {}, KISA));
    }
    Gonderim yazi(const std::u32string& metin) override {
        Json k = Json::array();
        for (char32_t c : metin) k.push_back(static_cast<std::uint32_t>(c));
        return gonderim(o_.cagir(Json{{"c", "yazi"}, {"k", std::move(k)}}, {}, 5.0));
    }

private:
    UzakOturum& o_;
};

class UzakPano final : public Pano {
public:
    explicit UzakPano(UzakOturum& o) : o_(o) {}
    std::string oku(std::size_t en_cok) override {
        const auto m = o_.cagir(Json{{"c", "pano_oku"}, {"en_cok", en_cok}}, {}, 2.0);
        if (!m || m->ek.size() > en_cok) return {};
        return m->ek;
    }
    bool yaz(const std::string& metin) override {
        const auto m = o_.cagir(Json{{"c", "pano_yaz"}}, metin, 2.0);
        return m && m->baslik.value("tamam", false);
    }

private:
    UzakOturum& o_;
};

class UzakUyanik final : public EkranUyanik {
public:
    explicit UzakUyanik(UzakOturum& o) : o_(o) {}
    bool ayarla(bool u) override {
        const auto m = o_.cagir(Json{{"c", "uyanik"}, {"u", u}}, {}, KISA);
        return m && m->baslik.value("tamam", false);
    }

private:
    UzakOturum& o_;
};

}  // namespace

std::unique_ptr<ArkaUc> uzak_arka(UzakOturum& o, int monitor) { return std::make_unique<UzakArka>(o, monitor); }

std::vector<Alan> uzak_ekranlar(UzakOturum& o) {
    const auto m = o.cagir(Json{{"c", "ekranlar"}}, {}, KISA);
    return m ? alanlar_coz(m->baslik.value("a", Json())) : std::vector<Alan>{};
}

std::optional<Nokta> uzak_imlec(UzakOturum& o) {
    const auto m = o.cagir(Json{{"c", "imlec"}}, {}, KISA);
    if (!m) return std::nullopt;
    const auto a = alan_coz(m->baslik.value("a", Json()));
    if (!a) return std::nullopt;
    return Nokta{a->left, a->top};
}

std::unique_ptr<Pencereler> uzak_pencereler(UzakOturum& o) { return std::make_unique<UzakPencereler>(o); }
std::unique_ptr<Girdi> uzak_girdi(UzakOturum& o) { return std::make_unique<UzakGirdi>(o); }
std::unique_ptr<Pano> uzak_pano(UzakOturum& o) { return std::make_unique<UzakPano>(o); }
std::unique_ptr<EkranUyanik> uzak_uyanik(UzakOturum& o) { return std::make_unique<UzakUyanik>(o); }

bool uzak_pencere_ac(UzakOturum& o, const std::string& adres) {
    const auto m = o.cagir(Json{{"c", "pencere_ac"}, {"adres", adres}}, {}, KISA);
    return m && m->baslik.value("tamam", false);
}

bool uzak_bildirim(UzakOturum& o, const std::string& baslik, const std::string& metin) {
    const auto m = o.cagir(Json{{"c", "bildirim"}, {"baslik", baslik}, {"metin", metin}}, {}, 4.0);
    return m && m->baslik.value("tamam", false);
}

}  // namespace morvanta::platform::oturum
