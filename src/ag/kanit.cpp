#include "ag/kanit.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "web/istemci.h"
#include "web/yetki.h"

#include <algorithm>

namespace morvanta {

namespace kanit {

std::string mac(std::string_view anahtar, std::string_view tur, std::string_view nonce, std::string_view cevaplayan,
                std::string_view soran, std::string_view adres) {
    std::string veri(BAGLAM);
    for (std::string_view parca : {tur, nonce, cevaplayan, soran, adres}) {
        veri += '\n';
        veri += parca;
    }
    return kripto::hex(kripto::hmac_sha256(anahtar, veri));
}

bool nonce_gecerli(std::string_view nonce) {
    return nonce.size() == NONCE_UZUNLUGU &&
           std::all_of(nonce.begin(), nonce.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace kanit

namespace {

std::optional<Json> http_sor(const std::string& adres, const Json& govde, double sure) {
    web::GidenIstek g;
    g.yontem = "POST";
    g.adres = "http://" + adres + "/api/kanit";
    g.yalniz_http = true;
    g.basliklar.emplace_back("Content-Type", "application/json");
    g.govde = json::api(govde);
    g.sure = sure;
    g.en_fazla = 4096;  // an answer is an id and a MAC
    const auto y = web::gonder(g);
    // A machine of an earlier version has no such route.
    if (y.hata.empty() && y.durum == 404) return Json{{"eski_surum", true}};
    if (!y.hata.empty() || y.durum != 200) return std::nullopt;
    auto j = json::oku(y.govde);
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

}  // namespace

Kanitlar::Kanitlar(std::string kendi_id, std::string ag_anahtari, GizliBulucu es_gizli, const Saat& saat,
                   Gunluk gunluk, Sorucu sorucu)
    : kendi_id_(std::move(kendi_id)), ag_anahtari_(std::move(ag_anahtari)), es_gizli_(std::move(es_gizli)),
      saat_(saat), gunluk_(std::move(gunluk)), sorucu_(sorucu ? std::move(sorucu) : Sorucu(http_sor)) {}

Kanitlar::~Kanitlar() { arka_.durdur(); }

std::optional<std::string> Kanitlar::ag_kanitli(const std::string& adres) const {
    KilitTut l(kilit_);
    auto it = durumlar_.find(anahtar_(kanit::AG, adres));
    if (it == durumlar_.end() || !gecerli_(it->second, saat_.monoton())) return std::nullopt;
    return it->second.id;
}

bool Kanitlar::es_kanitli(const std::string& adres, const std::string& id) const {
    KilitTut l(kilit_);
    auto it = durumlar_.find(anahtar_(kanit::ES, adres));
    return it != durumlar_.end() && it->second.id == id && gecerli_(it->second, saat_.monoton());
}

bool Kanitlar::baslat_(const std::string& anahtar) {
    KilitTut l(kilit_);
    const double simdi = saat_.monoton();
    auto it = durumlar_.find(anahtar);
    if (it != durumlar_.end()) {
        const Durum& d = it->second;
        // A proof near its end is renewed while it still holds, so a
        // machine does not drop out of the list between two proofs.
        if (d.suruyor || (gecerli_(d, simdi) && simdi - d.zaman < GECERLILIK - YENILEME)) return false;
        if (!d.gecti && simdi - d.zaman < BEKLEME && simdi >= d.zaman) return false;
    }
    if (suren_ >= EN_COK_SORU) return false;
    if (it == durumlar_.end()) {
        if (durumlar_.size() >= EN_COK_KAYIT)
            std::erase_if(durumlar_, [&](const auto& e) {
                const Durum& d = e.second;
                return !d.suruyor && !gecerli_(d, simdi) && (d.gecti || simdi - d.zaman >= BEKLEME || simdi < d.zaman);
            });
        if (durumlar_.size() >= EN_COK_KAYIT) return false;
        it = durumlar_.emplace(anahtar, Durum{}).first;
    }
    it->second.suruyor = true;
    ++suren_;
    return true;
}

std::optional<std::string> Kanitlar::dogrula_(std::string_view tur, const std::string& adres,
                                              const std::string& beklenen_id, const std::string& gizli) {
    const std::string nonce = kripto::hex(kripto::rastgele_bayt(kanit::NONCE_UZUNLUGU / 2));
    bool gecti = false;
    std::string id, ad;
    try {
        const auto yanit = sorucu_(adres, Json{{"nonce", nonce}, {"id", kendi_id_}, {"tur", std::string(tur)}},
                                   ZAMAN_ASIMI);
        if (yanit && yanit->contains("eski_surum")) eski_surum_(adres);
        if (yanit) {
            id = json::metin(*yanit, "id");
            const std::string gelen = json::metin(*yanit, "mac");
            gecti = web::kimlik_gecerli(id) && id != kendi_id_ && (beklenen_id.empty() || id == beklenen_id) &&
                    kripto::esit(gelen, kanit::mac(gizli, tur, nonce, id, kendi_id_, adres));
            ad = utf8_kes(kirp(json::metin(*yanit, "ad")), 40);
            if (ad.empty()) ad = adres.substr(0, adres.rfind(':'));
        }
    } catch (const std::exception& e) {
        gunluk_(std::string("  ! Kanit sorulamadi  : ") + e.what());
    }
    {
        KilitTut l(kilit_);
        Durum& d = durumlar_[anahtar_(tur, adres)];
        if (d.suruyor && suren_ > 0) --suren_;
        d.suruyor = false;
        d.gecti = gecti;
        d.id = gecti ? id : std::string();
        d.ad = gecti ? ad : std::string();
        d.zaman = saat_.monoton();
    }
    if (!gecti) return std::nullopt;
    return ad;
}

void Kanitlar::eski_surum_(const std::string& adres) {
    {
        KilitTut l(kilit_);
        if (eski_bildirilen_.size() >= EN_COK_ESKI_BILDIRIM || !eski_bildirilen_.insert(adres).second) return;
    }
    gunluk_("  ! " + adres + " kimligini kanitlayamiyor (eski surum): iki makine ayni surumu calistirmali");
}

bool Kanitlar::ag_dogrula(const std::string& adres, const std::string& beklenen_id) {
    {
        // Counted like a background round trip, so the result is stored the same way.
        KilitTut l(kilit_);
        Durum& d = durumlar_[anahtar_(kanit::AG, adres)];
        if (!d.suruyor) ++suren_;
        d.suruyor = true;
    }
    return dogrula_(kanit::AG, adres, beklenen_id, ag_anahtari_).has_value();
}

bool Kanitlar::es_dogrula(const std::string& adres, const std::string& id) {
    const auto gizli = es_gizli_ ? es_gizli_(id) : std::nullopt;
    if (!gizli || gizli->empty()) return false;
    {
        KilitTut l(kilit_);
        Durum& d = durumlar_[anahtar_(kanit::ES, adres)];
        if (!d.suruyor) ++suren_;
        d.suruyor = true;
    }
    return dogrula_(kanit::ES, adres, id, *gizli).has_value();
}

void Kanitlar::ag_sor(const std::string& adres, const std::string& beklenen_id) {
    if (adres.empty() || !baslat_(anahtar_(kanit::AG, adres))) return;
    const bool basladi = arka_.baslat("kanit", [this, adres, beklenen_id] {
        dogrula_(kanit::AG, adres, beklenen_id, ag_anahtari_);
    });
    if (!basladi) {
        KilitTut l(kilit_);
        durumlar_[anahtar_(kanit::AG, adres)].suruyor = false;
        if (suren_ > 0) --suren_;
    }
}

void Kanitlar::es_sor(const std::string& adres, const std::string& id, EsSonrasi sonra) {
    if (adres.empty()) return;
    if (es_kanitli(adres, id)) {
        if (sonra) sonra(std::nullopt);
        return;
    }
    const auto gizli = es_gizli_ ? es_gizli_(id) : std::nullopt;
    if (!gizli || gizli->empty() || !baslat_(anahtar_(kanit::ES, adres))) return;
    const bool basladi = arka_.baslat("kanit", [this, adres, id, g = *gizli, sonra = std::move(sonra)] {
        if (auto ad = dogrula_(kanit::ES, adres, id, g); ad && sonra) sonra(ad);
    });
    if (!basladi) {
        KilitTut l(kilit_);
        durumlar_[anahtar_(kanit::ES, adres)].suruyor = false;
        if (suren_ > 0) --suren_;
    }
}

}  // namespace morvanta
