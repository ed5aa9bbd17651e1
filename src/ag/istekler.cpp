#include "ag/istekler.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace morvanta {

namespace {

using Zaman = std::chrono::steady_clock::time_point;

// Pads with zeros on the left, so a draw of 42 becomes "0042". The draw has to stay below 10000: a
// fifth digit would make the unsigned 4 - s.size() wrap round.
std::string yeni_kod() {
    std::string s = std::to_string(kripto::rastgele_sayi(10000));
    return std::string(4 - s.size(), '0') + s;
}

}  // namespace

Json Istekler::Istek::json() const {
    Json j = {{"id", id}, {"ad", ad}, {"ip", ip}, {"kod", kod}, {"tur", tur},
              {"veri", veri}, {"zaman", zaman}, {"durum", durum}};
    if (sifreli) j["sifreli"] = *sifreli;
    return j;
}

Json Istekler::Bekleyen::json() const {
    return {{"id", id},       {"ad", ad},         {"ip", ip},          {"kod", kod},
            {"tur", tur},     {"hedef", hedef},   {"kaynak_ad", kaynak_ad}, {"bekleme", bekleme}};
}

Istekler::Istekler(const Saat& saat, Gunluk gunluk) : saat_(saat), gunluk_(std::move(gunluk)) {}

void Istekler::yaz_(const std::vector<std::string>& satirlar) const {
    if (!gunluk_) return;
    for (const auto& s : satirlar) {
        try {
            gunluk_(s);
        } catch (...) {
            // A failing log must not undo a decision already taken.
        }
    }
}

void Istekler::bekle_(KosulluKilit& kilit, Zaman son) {
    // A deadline only 20 ms away still gives a 100 ms sleep, so a poll can end slightly late but
    // does not spin through very short waits.
    const auto en_az = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    YoklayanSayaci::Bekleyen sayilan(yoklayanlar_);
    kilit.bekle(degisti_, std::max(son, en_az));
}

std::vector<std::string> Istekler::temizle_() {
    std::vector<std::string> satirlar;
    const double simdi = saat_.monoton();
    std::erase_if(kayitlar_, [&](const Kayit& k) {
        // At exactly BEKLEME_SURESI a request still stays. Only one that is still undecided is
        // logged; a decided one leaves silently.
        if (simdi - k.olusma <= BEKLEME_SURESI) return false;
        if (k.istek.durum == BEKLIYOR) satirlar.push_back("  - Eslestirme istegi dustu: " + k.istek.ad);
        return true;
    });
    return satirlar;
}

std::vector<Istekler::Kayit>::iterator Istekler::bul_(const std::string& id) {
    return std::find_if(kayitlar_.begin(), kayitlar_.end(), [&](const Kayit& k) { return k.istek.id == id; });
}

std::size_t Istekler::sayi_(const std::string& tur, const std::string* ip) const {
    std::size_t n = 0;
    for (const auto& k : kayitlar_)
        if (k.istek.tur == tur && (!ip || k.istek.ip == *ip)) ++n;
    return n;
}

std::vector<Istekler::Kayit>::iterator Istekler::yer_ac_(const std::string& tur, const std::string& ip) {
    auto secilen = kayitlar_.end();
    std::size_t en_cok = sayi_(tur, &ip);  // only an address holding more than the asker gives way
    for (auto it = kayitlar_.begin(); it != kayitlar_.end(); ++it) {
        if (it->istek.tur != tur || it->istek.durum == ONAYLANDI) continue;
        const std::size_t n = sayi_(tur, &it->istek.ip);
        if (n > en_cok) {  // strictly more: among equals the oldest, which comes first
            en_cok = n;
            secilen = it;
        }
    }
    return secilen;
}

Istekler::EkleSonuc Istekler::ekle(const std::string& ad, const std::string& ip, const std::string& tur,
                                   std::optional<std::string> kod, Json veri) {
    EkleSonuc sonuc;
    std::vector<std::string> satirlar;
    {
        KilitTut kilit(kilit_);
        satirlar = temizle_();
        if (sayi_(tur, &ip) >= IP_BASINA) {
            sonuc.hata = HATA_IP;
        } else if (kayitlar_.size() >= EN_FAZLA || sayi_(tur, nullptr) >= TUR_BASINA) {
            const auto yer = yer_ac_(tur, ip);
            if (yer == kayitlar_.end()) {
                sonuc.hata = HATA_DOLU;
            } else {
                // Its asker's poll reads "dustu", as after expiry.
                if (yer->istek.durum == BEKLIYOR) satirlar.push_back("  - Eslestirme istegi dustu: " + yer->istek.ad);
                kayitlar_.erase(yer);
            }
        }
        if (sonuc.hata.empty()) {
            Istek i;
            do i.id = kripto::rastgele_kimlik(18);
            while (bul_(i.id) != kayitlar_.end());
            i.ad = ad.empty() ? std::string("Cihaz") : utf8_kes(ad, AD_UZUNLUGU);
            i.ip = ip;
            i.kod = kod ? std::move(*kod) : yeni_kod();
            i.tur = tur;
            i.veri = veri.is_null() ? Json::object() : std::move(veri);
            i.zaman = saat_.duvar();
            kayitlar_.push_back({i, saat_.monoton()});
            sonuc.istek = std::move(i);
            degisti_.notify_all();
        }
    }
    if (sonuc.istek)
        satirlar.push_back("  ? Eslestirme istegi : " + sonuc.istek->ad + " (" + sonuc.istek->ip + ") kod " +
                           sonuc.istek->kod);
    yaz_(satirlar);
    return sonuc;
}

Json Istekler::durum(const std::string& id, double bekleme, const std::string& tur) {
    const Zaman son = yoklama_sonu(bekleme, YOKLAMA_SURESI);
    std::vector<std::string> satirlar;
    Json cevap;
    {
        KosulluKilit kilit(kilit_);
        for (;;) {
            // Each pass cleans first, so a request that ran out during the sleep is answered as
            // DUSTU.
            auto yeni = temizle_();
            satirlar.insert(satirlar.end(), yeni.begin(), yeni.end());
            const auto it = bul_(id);
            // Another kind reads as missing: nothing tells whether the id exists.
            if (it == kayitlar_.end() || it->istek.tur != tur) {
                cevap = {{"durum", DUSTU}};
                break;
            }
            // Three ways to answer: decided, stopping, or out of time. In the last two cases the
            // state can still be BEKLIYOR; the record then stays and the asker can poll again.
            if (it->istek.durum != BEKLIYOR || kapali_ || std::chrono::steady_clock::now() >= son) {
                cevap = {{"durum", it->istek.durum}, {"kod", it->istek.kod}};
                if (it->istek.sifreli) cevap["sifreli"] = *it->istek.sifreli;
                if (it->istek.durum != BEKLIYOR) {
                    kayitlar_.erase(it);  // a decision is handed out once
                    degisti_.notify_all();
                }
                break;
            }
            bekle_(kilit, son);
        }
    }
    yaz_(satirlar);
    return cevap;
}

std::size_t Istekler::ayikla(const std::function<bool(const Istek&)>& kosul) {
    KilitTut kilit(kilit_);
    // The predicate is called with the lock held, so it must not call back into this table.
    const std::size_t n = std::erase_if(kayitlar_, [&](const Kayit& k) { return kosul(k.istek); });
    if (n) degisti_.notify_all();
    return n;
}

// In the order they came in: the table only grows at its end.
std::vector<Istekler::Bekleyen> Istekler::bekleyenler() {
    std::vector<Bekleyen> liste;
    std::vector<std::string> satirlar;
    {
        KilitTut kilit(kilit_);
        satirlar = temizle_();
        const double simdi = saat_.monoton();
        for (const auto& k : kayitlar_) {
            if (k.istek.durum != BEKLIYOR) continue;
            const auto& i = k.istek;
            liste.push_back({i.id, i.ad, i.ip, i.kod, i.tur, json::metin(i.veri, "hedef"),
                             json::metin(i.veri, "kaynak_ad"),
                             static_cast<long long>(std::floor(std::max(0.0, simdi - k.olusma)))});
        }
    }
    yaz_(satirlar);
    return liste;
}

std::optional<Istekler::Istek> Istekler::karar(const std::string& id, bool onay, const Kanca& kanca) {
    std::optional<Istek> kopya;
    {
        KilitTut kilit(kilit_);
        const auto it = bul_(id);
        // A second decision on the same request ends here, so the first one stands.
        if (it == kayitlar_.end() || it->istek.durum != BEKLIYOR) return std::nullopt;
        // A refusal skips the hook. On approval, a throwing hook leaves karar before the state
        // changes: the exception reaches the caller and the request can be decided again.
        if (onay && kanca) {
            // The hook works on a copy: if it throws, the request stays as it was.
            Istek taslak = it->istek;
            kanca(taslak);
            // Whatever the hook wrote to these two, durum can still find the request by its id,
            // and the state is set below.
            taslak.id = it->istek.id;
            taslak.durum = BEKLIYOR;
            it->istek = std::move(taslak);
        }
        // The record stays in the table until durum collects the answer, ayikla removes it or it
        // expires.
        it->istek.durum = onay ? ONAYLANDI : REDDEDILDI;
        degisti_.notify_all();
        kopya = it->istek;
    }
    yaz_({std::string("  ") + (onay ? "+" : "-") + " Eslestirme " + kopya->durum + ": " + kopya->ad + " (" +
          kopya->ip + ")"});
    return kopya;
}

std::optional<Istekler::Istek> Istekler::yeni_bekle(double bekleme) {
    const Zaman son = yoklama_sonu(bekleme, YOKLAMA_SURESI);
    std::optional<Istek> sonuc;
    std::vector<std::string> satirlar;
    {
        KosulluKilit kilit(kilit_);
        for (;;) {
            auto yeni = temizle_();
            satirlar.insert(satirlar.end(), yeni.begin(), yeni.end());
            const auto it = std::find_if(kayitlar_.begin(), kayitlar_.end(),
                                         [](const Kayit& k) { return k.istek.durum == BEKLIYOR; });
            if (it != kayitlar_.end()) {
                // The request is copied, not taken: further calls can return it again until it is
                // decided or gone.
                sonuc = it->istek;
                break;
            }
            if (kapali_ || std::chrono::steady_clock::now() >= son) break;
            bekle_(kilit, son);
        }
    }
    yaz_(satirlar);
    return sonuc;
}

void Istekler::kapat() {
    {
        // The flag is set under the lock so that no poll can check it, miss the notification and
        // then sleep on to its deadline.
        KilitTut kilit(kilit_);
        kapali_ = true;
    }
    degisti_.notify_all();
}


}  // namespace morvanta
