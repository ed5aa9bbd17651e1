#include "platform/oturum/ajan.h"

#include "platform/komut.h"
#include "platform/masaustu.h"
#include "platform/oturum/ileti.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace morvanta::platform::oturum {

namespace {

constexpr std::size_t EN_COK_PANO = 1024 * 1024;

int tam(const Json& j, const char* ad, int varsayilan = 0) {
    const auto it = j.find(ad);
    if (it == j.end() || !it->is_number_integer()) return varsayilan;
    const auto v = it->get<long long>();
    return v < -(1LL << 30) || v > (1LL << 30) ? varsayilan : static_cast<int>(v);
}

std::string metin(const Json& j, const char* ad) {
    const auto it = j.find(ad);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Mesaj gonderim(Gonderim g) { return Mesaj{Json{{"g", static_cast<int>(g)}}, {}}; }
Mesaj tamam(bool t) { return Mesaj{Json{{"tamam", t}}, {}}; }

const char* neden_adi(KilitEkrani::Acilis a) {
    switch (a) {
        case KilitEkrani::Acilis::pin: return "pin";
        case KilitEkrani::Acilis::azami_sure: return "azami_sure";
        default: return "ekran_koptu";
    }
}

// A connected socket to the service, or -1. The listener must run as the
// owner of the socket's folder (the service's user), so a socket someone
// else made on that path is never taken for the service.
int baglan(const std::filesystem::path& yol) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string y = yol.string();
    if (y.size() >= sizeof a.sun_path) return -1;
    std::memcpy(a.sun_path, y.c_str(), y.size() + 1);
    struct stat klasor{};
    if (::stat(yol.parent_path().c_str(), &klasor) != 0) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ucred kim{};
    socklen_t n = sizeof kim;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &kim, &n) != 0 || kim.uid != klasor.st_uid) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

OturumAjani::OturumAjani(std::filesystem::path soket, Olanaklar olanaklar, Gunluk gunluk)
    : soket_(std::move(soket)), o_(std::move(olanaklar)), gunluk_(std::move(gunluk)) {
    if (!o_.arka_ac)
        o_.arka_ac = [](int m) {
            try {
                return hizli_arka_ac(m);
            } catch (const std::exception&) {
                return uyumlu_arka_ac(m);
            }
        };
    if (!o_.ekranlar) o_.ekranlar = ekran_alanlari;
    if (!o_.imlec) o_.imlec = imlec_konumu;
    if (!o_.pencereler) o_.pencereler = &sistem_pencereleri();
    if (!o_.girdi) o_.girdi = sistem_girdisi();
    if (!o_.pano) o_.pano = sistem_panosu();
    if (!o_.uyanik) o_.uyanik = sistem_uyanik();
    if (!o_.kilit) o_.kilit = kilit_ekrani(sistem_saati(), gunluk_);
    if (!o_.pencere_ac) o_.pencere_ac = pencere_ac;
    if (!o_.bildir)
        o_.bildir = [](const std::string& b, const std::string& m) {
            return !komut_calistir({"notify-send", "-a", "Morvanta", "--", b, m}, 3.0);
        };
    // The PIN and the reason a window closed go to the service, which decides.
    o_.kilit->pin_sor = [this](const std::string& pin) -> std::pair<bool, std::string> {
        const auto k = kanal_();
        const auto m = k ? k->cagir(Json{{"c", "pin"}, {"pin", pin}}, {}, 10.0) : std::nullopt;
        if (!m) return {false, "Istasyon servisine ulasilamiyor"};
        return {m->baslik.value("tamam", false), metin(m->baslik, "metin")};
    };
    o_.kilit->acilinca = [this](KilitEkrani::Acilis a) {
        if (const auto k = kanal_()) k->bildir(Json{{"c", "acildi"}, {"neden", neden_adi(a)}});
    };
}

OturumAjani::~OturumAjani() {
    dur();
    o_.kilit->kapat();
    o_.kilit->acilinca = nullptr;
    o_.kilit->pin_sor = nullptr;
}

void OturumAjani::dur() {
    KilitTut l(kilit_);
    dur_ = true;
    if (kanal_ptr_) kanal_ptr_->kapat();
    kosul_.notify_all();
}

std::shared_ptr<Kanal> OturumAjani::kanal_() {
    KilitTut l(kilit_);
    return kanal_ptr_;
}

void OturumAjani::calistir() {
    bool soylendi = false;
    for (;;) {
        const int fd = baglan(soket_);
        if (fd < 0) {
            if (!soylendi) gunluk_("  ! Istasyon servisine baglanilamadi (" + soket_.string() + "); yeniden denenecek");
            soylendi = true;
            KosulluKilit l(kilit_);
            const auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(
                                                                     static_cast<int>(YENIDEN_BAGLANMA * 1000));
            while (!dur_)
                if (!l.bekle(kosul_, son)) break;
            if (dur_) return;
            continue;
        }
        soylendi = false;
        // Frames start afresh: the service's picture may be a stand-in.
        arkalar_.clear();
        auto k = std::make_shared<Kanal>(fd, [this](const Mesaj& m) { return isle_(m); }, gunluk_);
        {
            KosulluKilit l(kilit_);
            if (dur_) return;
            kanal_ptr_ = k;
        }
        k->kapaninca_ata([this] {
            KilitTut l(kilit_);
            kosul_.notify_all();
        });
        gunluk_("  * Istasyon servisine baglanildi");
        {
            KosulluKilit l(kilit_);
            while (!dur_ && k->acik()) l.bekle(kosul_);
            kanal_ptr_.reset();
        }
        k.reset();
        KilitTut l(kilit_);
        if (dur_) return;
        gunluk_("  ! Istasyon servisiyle baglanti koptu");
    }
}

Mesaj OturumAjani::kare_(const Mesaj& istek) {
    const int m = tam(istek.baslik, "m", 1);
    auto it = arkalar_.find(m);
    try {
        if (it == arkalar_.end()) it = arkalar_.emplace(m, o_.arka_ac(m)).first;
        if (!it->second) throw std::runtime_error("arka uc yok");
        const KareP k = it->second->al();
        if (!k) return Mesaj{Json{{"ayni", true}}, {}};
        const auto [x, y] = it->second->kaynak();
        return kare_iletisi(*k, x, y);
    } catch (const std::exception& e) {
        if (it != arkalar_.end()) arkalar_.erase(it);
        return Mesaj{Json{{"hata", std::string(e.what())}}, {}};
    }
}

Mesaj OturumAjani::kilit_istegi_(const Mesaj& istek) {
    const std::string c = metin(istek.baslik, "c");
    const Json& b = istek.baslik;
    if (c == "kilit_kapat") return tamam(o_.kilit->kapat());
    if (c == "kilit_yazi") {
        std::optional<std::string> mesaj, alt;
        if (b.contains("mesaj")) mesaj = metin(b, "mesaj");
        if (b.contains("alt_yazi")) alt = metin(b, "alt_yazi");
        o_.kilit->yazi_guncelle(mesaj, alt);
        return tamam(true);
    }
    const double en_uzun = b.value("en_uzun", Json(KilitEkrani::AZAMI_SURE)).is_number()
                               ? b["en_uzun"].get<double>()
                               : KilitEkrani::AZAMI_SURE;
    return tamam(o_.kilit->goster(metin(b, "baslik"), metin(b, "mesaj"), metin(b, "alt_yazi"), en_uzun));
}

Mesaj OturumAjani::isle_(const Mesaj& istek) {
    const Json& b = istek.baslik;
    const std::string c = metin(b, "c");
    if (c == "kare") return kare_(istek);
    if (c.rfind("kilit_", 0) == 0) return kilit_istegi_(istek);
    if (c == "imlec") {
        const auto n = o_.imlec();
        return n ? Mesaj{Json{{"a", alan_json(Alan{n->x, n->y, 0, 0})}}, {}} : Mesaj{};
    }
    if (c == "ekranlar") {
        Json a = Json::array();
        for (const auto& e : o_.ekranlar()) a.push_back(alan_json(e));
        return Mesaj{Json{{"a", std::move(a)}}, {}};
    }
    if (c == "pencereler") {
        Json p = Json::array();
        for (const auto& w : o_.pencereler->pencereler()) p.push_back(Json{{"id", w.id}, {"ad", w.ad}, {"simge", w.simge}});
        return Mesaj{Json{{"p", std::move(p)}}, {}};
    }
    if (c == "dikdortgen") {
        const auto d = o_.pencereler->dikdortgen(metin(b, "id"));
        return d ? Mesaj{Json{{"a", alan_json(Alan{d->sol, d->ust, d->sag - d->sol, d->alt - d->ust})}}, {}} : Mesaj{};
    }
    if (c == "baslik") return Mesaj{Json{{"ad", o_.pencereler->baslik(metin(b, "id"))}}, {}};
    if (c == "acik_mi") return Mesaj{Json{{"acik", o_.pencereler->acik_mi(metin(b, "id"))}}, {}};
    if (c == "masaustu") return Mesaj{Json{{"a", alan_json(o_.girdi->masaustu())}}, {}};
    if (c == "git") return gonderim(o_.girdi->git(tam(b, "x"), tam(b, "y")));
    if (c == "dugme") return gonderim(o_.girdi->dugme(tam(b, "d"), b.value("b", false)));
    if (c == "teker") return gonderim(o_.girdi->teker(tam(b, "d"), tam(b, "y")));
    if (c == "tus") return gonderim(o_.girdi->tus(tam(b, "k"), b.value("g", false), b.value("b", false)));
    if (c == "yazi") {
        std::u32string s;
        if (b.contains("k") && b["k"].is_array())
            for (const auto& k : b["k"]) {
                if (s.size() >= EN_UZUN_YAZI) break;
                if (k.is_number_unsigned() && k.get<std::uint64_t>() <= 0x10FFFF)
                    s.push_back(static_cast<char32_t>(k.get<std::uint64_t>()));
            }
        return gonderim(o_.girdi->yazi(s));
    }
    if (c == "pano_oku") {
        const auto n = static_cast<std::size_t>(std::clamp(tam(b, "en_cok"), 0, static_cast<int>(EN_COK_PANO)));
        return Mesaj{Json::object(), o_.pano->oku(n)};
    }
    if (c == "pano_yaz") return tamam(istek.ek.size() <= EN_COK_PANO && o_.pano->yaz(istek.ek));
    if (c == "uyanik") return tamam(o_.uyanik->ayarla(b.value("u", false)));
    if (c == "pencere_ac") {
        const std::string adres = metin(b, "adres");
        const bool web = adres.rfind("http://", 0) == 0 || adres.rfind("https://", 0) == 0;
        const bool temiz = std::none_of(adres.begin(), adres.end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
        });
        return tamam(web && temiz && adres.size() <= 2048 && o_.pencere_ac(adres));
    }
    if (c == "bildirim") return tamam(o_.bildir(metin(b, "baslik"), metin(b, "metin")));
    return Mesaj{Json{{"hata", "bilinmeyen cagri"}}, {}};
}

}  // namespace morvanta::platform::oturum
