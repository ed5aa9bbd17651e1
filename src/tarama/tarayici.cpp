#include "tarama/tarayici.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>

namespace morvanta::tarama {

Json Cihaz::json() const {
    return Json{{"ip", ip}, {"mac", mac}, {"ad", ad}, {"model", model}, {"uretici", uretici},
                {"hizmetler", hizmetler}, {"st", st}};
}

// dinleyici_ is built from the members, not from the parameters, which have been moved from by
// then. This relies on yerel_ip_, gunluk_ and ayar_ being declared before it.
Tarayici::Tarayici(YerelIp yerel_ip, const Saat& saat, Gunluk gunluk, TaramaAyari ayar)
    : yerel_ip_(std::move(yerel_ip)), saat_(saat), gunluk_(std::move(gunluk)), ayar_(std::move(ayar)),
      dinleyici_(yerel_ip_, saat_, gunluk_, ayar_.dinleme) {}

Tarayici::~Tarayici() { durdur(); }

void Tarayici::durdur() {
    dinleyici_.durdur();
    // Set before the lock is taken: a basla_ that gets the lock later refuses, and one that had it
    // earlier has already stored its thread in is_ for the swap below.
    dur_ = true;
    std::thread is;
    {
        KilitTut l(kilit_);
        is.swap(is_);
    }
    // Joined outside the lock, because the scan thread needs kilit_ in bitti_ to finish. A second
    // call finds an empty thread and skips this.
    if (is.joinable()) is.join();
}

std::vector<Cihaz> Tarayici::tara() {
    const std::string yerel = yerel_ip_();
    const auto bas = std::chrono::steady_clock::now();
    auto ssdp = std::async(std::launch::async, [&] {
        ::pthread_setname_np(::pthread_self(), "tarama-ssdp");
        return ssdp_tara(yerel);
    });
    auto mdns = std::async(std::launch::async, [&] {
        ::pthread_setname_np(::pthread_self(), "tarama-mdns");
        return mdns_sor(yerel);
    });
    komsulari_uyandir(yerel);
    const auto ssdp_bulunan = ssdp.get();
    const auto mdns_bulunan = mdns.get();

    std::map<std::string, Cihaz> cihazlar;
    auto kayit = [&cihazlar](const std::string& ip) -> Cihaz& {
        auto& c = cihazlar[ip];
        c.ip = ip;
        return c;
    };
    for (const auto& [ip, mac] : arp_tablosu(yerel)) {
        auto& c = kayit(ip);
        c.mac = mac;
        c.uretici = uretici(mac);
    }
    std::vector<std::string> adaylar;
    for (const auto& [ip, y] : ssdp_bulunan) {
        auto& c = kayit(ip);
        c.st.assign(y.st.begin(), y.st.end());
        if (c.st.size() > 6) c.st.resize(6);
        if (!y.konum.empty()) adaylar.push_back(ip);
    }
    // A multicast answer only names whom to ask: the description is the
    // one the address itself gives to a unicast search, at that address.
    std::map<std::string, std::string> tanim_adresleri;
    for (const auto& [ip, y] : ssdp_dogrula(adaylar)) {
        const std::string adres = sorgusuz(y.konum);
        if (tanim_adresi_uygun(adres, ip)) tanim_adresleri[ip] = adres;
    }
    for (const auto& [ip, m] : mdns_bulunan) {
        auto& c = kayit(ip);
        std::set<std::string> h(c.hizmetler.begin(), c.hizmetler.end());
        h.insert(m.hizmetler.begin(), m.hizmetler.end());
        c.hizmetler.assign(h.begin(), h.end());
        if (c.ad.empty()) c.ad = m.ad;
        if (c.model.empty()) c.model = m.model;
    }

    // Descriptions: 8 fetches at a time; the cache answers for known addresses.
    std::map<std::string, std::map<std::string, std::string>> onbellek;
    {
        KilitTut l(onbellek_kilidi_);
        onbellek = tanimlar_;
    }
    std::vector<std::pair<std::string, std::string>> isler(tanim_adresleri.begin(), tanim_adresleri.end());
    std::vector<std::map<std::string, std::string>> tanimlar(isler.size());
    std::atomic<std::size_t> sira{0};
    std::vector<std::thread> isciler;
    for (int i = 0; i < 8 && static_cast<std::size_t>(i) < isler.size(); ++i)
        isciler.emplace_back([&] {
            ::pthread_setname_np(::pthread_self(), "tarama-tanim");
            for (std::size_t j; (j = sira++) < isler.size();) {
                const auto& [ip, adres] = isler[j];
                auto it = onbellek.find(adres);
                tanimlar[j] = it != onbellek.end() ? it->second : cihaz_tanimi(adres, ip);
            }
        });
    for (auto& t : isciler) t.join();
    for (std::size_t j = 0; j < isler.size(); ++j) {
        const auto& [ip, adres] = isler[j];
        const auto& t = tanimlar[j];
        if (t.empty()) continue;
        auto deger = [&t](const char* a) {
            auto it = t.find(a);
            return it == t.end() ? std::string() : it->second;
        };
        if (!deger("ad").empty() && !onbellek.count(adres)) {
            KilitTut l(onbellek_kilidi_);
            if (tanimlar_.size() >= TANIM_ONBELLEK_SINIRI) tanimlar_.erase(tanimlar_.begin());
            tanimlar_[adres] = t;
        }
        auto& c = cihazlar[ip];
        if (!deger("ad").empty()) c.ad = deger("ad");
        if (!deger("model").empty()) c.model = deger("model");
        if (!deger("uretici").empty()) c.uretici = deger("uretici");
        if (!deger("tur").empty()) c.st.push_back(deger("tur"));
    }

    std::vector<Cihaz> sonuc;
    for (auto& [ip, c] : cihazlar) sonuc.push_back(std::move(c));
    const double sn = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
    char sure[32];
    std::snprintf(sure, sizeof sure, "%.1f", sn);
    gunluk_("  ~ ag taramasi       : " + std::to_string(sonuc.size()) + " cihaz (" + sure + " sn)");
    return sonuc;
}

bool Tarayici::basla() {
    KilitTut l(kilit_);
    return basla_();
}

bool Tarayici::basla_() {
    // Checked and set under the same lock, so two callers at once cannot both start a scan.
    if (suruyor_ || dur_) return false;
    suruyor_ = true;
    // The thread before has cleared the flag as its last step under this lock.
    if (is_.joinable()) is_.join();
    is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "ag-tarama");
        std::vector<Cihaz> yeni;
        try {
            yeni = ayar_.tarama ? ayar_.tarama() : tara();
        } catch (const std::exception& e) {
            gunluk_(std::string("  ! Ag taramasi basarisiz (") + e.what() + ")");
            // The empty list still goes to bitti_, which clears suruyor_; without that call no
            // later scan could start.
            yeni.clear();
        }
        bitti_(std::move(yeni));
    });
    return true;
}

void Tarayici::bitti_(std::vector<Cihaz> yeni) {
    KilitTut l(kilit_);
    // An empty scan does not wipe a list that has devices; it only renews the times below.
    if (!yeni.empty() || sonuc_.empty()) {
        // What this scan missed (a description that did not come, a name)
        // the previous one may still know.
        for (auto& c : yeni) {
            auto eski = std::find_if(sonuc_.begin(), sonuc_.end(), [&c](const Cihaz& o) { return o.ip == c.ip; });
            if (eski == sonuc_.end()) continue;
            if (c.ad.empty()) c.ad = eski->ad;
            if (c.model.empty()) c.model = eski->model;
            if (c.uretici.empty()) c.uretici = eski->uretici;
            if (c.mac.empty()) c.mac = eski->mac;
        }
        sonuc_ = std::move(yeni);
    }
    // Stamped after a failed scan too, so tara_gerekirse waits out TARAMA_OMRU before trying
    // again. The wall clock is for the reader, the monotonic one for measuring age.
    zaman_ = saat_.duvar();
    bitis_ = saat_.monoton();
    suruyor_ = false;
}

bool Tarayici::tara_gerekirse() {
    KilitTut l(kilit_);
    // With a finish at 1000, a call at 1119 starts nothing and one at 1120 does. zaman_ at 0 means
    // no scan has finished, so the age is not looked at.
    if (suruyor_ || (zaman_ > 0 && saat_.monoton() - bitis_ < TARAMA_OMRU)) return false;
    return basla_();
}

namespace {

uint32_t ip_sayisi(const std::string& ip) {
    in_addr a{};
    return ::inet_pton(AF_INET, ip.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

// Sort rank: recognised devices first, then "bilinmiyor", then "yonlendirici" last.
int grup(const std::string& tur) { return tur == "yonlendirici" ? 2 : tur == "bilinmiyor" ? 1 : 0; }

}  // namespace

Json Tarayici::durum() const {
    std::map<std::string, Cihaz> cihazlar;
    double zaman, bitis;
    bool suruyor;
    {
        KilitTut l(kilit_);
        for (const auto& c : sonuc_) cihazlar[c.ip] = c;
        zaman = zaman_;
        bitis = bitis_;
        suruyor = suruyor_;
    }
    // Asked after kilit_ is released, so the listener's own work does not hold up a finishing
    // scan.
    const auto duyulan = dinleyici_.duyulanlar();
    for (const auto& [ip, d] : duyulan) {
        // Creates a row for a device that only the listener knows; for the others the scan's name
        // wins and the services are united.
        auto& c = cihazlar[ip];
        c.ip = ip;
        if (c.ad.empty()) c.ad = d.ad;
        std::set<std::string> h(c.hizmetler.begin(), c.hizmetler.end());
        h.insert(d.hizmetler.begin(), d.hizmetler.end());
        c.hizmetler.assign(h.begin(), h.end());
    }
    std::vector<std::pair<std::string, Json>> satirlar;
    for (const auto& [ip, c] : cihazlar) {
        Json j = c.json();
        // Present only for devices the listener heard, so a reader must expect rows without this
        // key.
        if (auto d = duyulan.find(ip); d != duyulan.end()) j["sessizlik"] = d->second.sessizlik;
        const std::string tur = tur_tahmini(c.hizmetler, c.st, c.ad, c.model, c.uretici);
        j["tur"] = tur;
        j["etiketler"] = hizmet_adlari(c.hizmetler);
        j["gorunen"] = gorunen_ad(c.ad, tur, c.uretici);
        satirlar.emplace_back(tur, std::move(j));
    }
    std::stable_sort(satirlar.begin(), satirlar.end(), [](const auto& a, const auto& b) {
        const int ga = grup(a.first), gb = grup(b.first);
        if (ga != gb) return ga < gb;
        return ip_sayisi(a.second["ip"].template get<std::string>()) <
               ip_sayisi(b.second["ip"].template get<std::string>());
    });
    Json liste = Json::array();
    for (auto& [tur, j] : satirlar) liste.push_back(std::move(j));
    // Uses the times copied with the list, so age and rows belong to the same scan. Before the
    // first finish it is false.
    const bool bayat = zaman > 0 && saat_.monoton() - bitis > TARAMA_OMRU;
    return Json{{"cihazlar", std::move(liste)}, {"zaman", zaman}, {"suruyor", suruyor}, {"bayat", bayat}};
}

}  // namespace morvanta::tarama
