#include "ag/esler.h"

#include "ayarlar/ayarlar.h"
#include "cekirdek/utf8.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace morvanta {

namespace {

constexpr std::size_t MAC_METNI = 17;  // AA:BB:CC:DD:EE:FF

bool onaltilik(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// AA:BB:CC:DD:EE:FF from six hexadecimal pairs joined by ":" or "-".
std::optional<std::string> mac_normal(std::string_view s) {
    s = kirp(s);
    // The exact length fixes the layout the loop relies on: separators at indexes 2, 5, 8, 11 and
    // 14, digits elsewhere.
    if (s.size() != MAC_METNI) return std::nullopt;
    std::string m(s);
    for (std::size_t i = 0; i < m.size(); ++i) {
        // "aa-bb-cc-dd-ee-ff" becomes "AA:BB:CC:DD:EE:FF"; a mix of both separators is accepted
        // too.
        if (i % 3 == 2) {
            if (m[i] != ':' && m[i] != '-') return std::nullopt;
            m[i] = ':';
        } else {
            if (!onaltilik(m[i])) return std::nullopt;
            // Digits and capitals lie below 'a' in ASCII, so this test picks out the lower-case
            // digits.
            if (m[i] >= 'a') m[i] = static_cast<char>(m[i] - 'a' + 'A');
        }
    }
    return m;
}

// A Turkish or western name in lower case, for ordering: ASCII, Latin-1
// and the Turkish letters outside it.
std::u32string ad_anahtari(std::string_view ad) {
    std::u32string a;
    for (std::size_t i = 0; i < ad.size();) {
        const Karakter k = utf8_oku(ad, i);
        char32_t c = k.gecerli ? k.kod : U'\uFFFD';
        // Capitals in these ranges lie 0x20 below their small letters: Ç (C7) becomes ç (E7). D7
        // is the multiplication sign and has no lower case.
        if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
        else if (c == 0x011E || c == 0x015E) c += 1;  // Ğ Ş
        else if (c == 0x0130) c = U'i';              // İ
        a.push_back(c);
        // At least one byte is consumed, so a malformed sequence cannot stall the loop.
        i += std::max<std::size_t>(k.uzunluk, 1);
    }
    return a;
}

// Without a colon find gives npos and substr returns the whole text, so a bare ip passes
// unchanged.
std::string yalniz_ip(const std::string& adres) { return adres.substr(0, adres.find(':')); }

std::string es_adresi(const Es& es) { return es.ip + ":" + std::to_string(es.port); }

int port_oku(const Json& d) {
    if (d.is_number_integer()) {
        // Read wide and checked before narrowing: 4294975716 would turn into 8420 if cut to 32
        // bits first. Numbers out of range and ports stored as text give the default.
        const auto p = d.get<long long>();
        if (p > 0 && p <= 65535) return static_cast<int>(p);
    }
    return Esler::VARSAYILAN_PORT;
}

}  // namespace

// --- Es ---

Json Es::json() const {
    // This is the stored form and includes the pair secret; liste builds its own objects for
    // display. The two optional members are written only when set.
    Json j{{"id", id}, {"ad", ad}, {"ip", ip}, {"port", port}, {"gizli", gizli}, {"zaman", zaman}};
    if (mac) j["mac"] = *mac;
    if (mac_zaman) j["mac_zaman"] = *mac_zaman;
    return j;
}

std::optional<Es> Es::jsondan(const std::string& id, const Json& d) {
    if (id.empty() || !d.is_object()) return std::nullopt;
    Es es;
    es.id = id;
    es.gizli = json::metin(d, "gizli");
    if (es.gizli.empty()) return std::nullopt;
    es.ad = json::metin(d, "ad");
    es.ip = json::metin(d, "ip");
    es.port = port_oku(d.value("port", Json()));
    if (const Json z = d.value("zaman", Json()); z.is_number()) {
        const double s = z.get<double>();
        // Converting a double that does not fit long long is undefined, so the size is checked
        // first; an unusable time leaves zaman at 0.
        if (std::isfinite(s) && std::fabs(s) < 1e15) es.zaman = static_cast<long long>(s);
    }
    // A malformed hardware address costs just this field; the record itself stays usable.
    if (auto m = mac_normal(json::metin(d, "mac"))) es.mac = *m;
    if (const Json z = d.value("mac_zaman", Json()); z.is_number() && std::isfinite(z.get<double>()))
        es.mac_zaman = z.get<double>();
    return es;
}

// --- hardware addresses ---

std::optional<std::string> arp_tablosunda(std::string_view tablo, std::string_view ip) {
    std::istringstream satirlar{std::string(tablo)};
    std::string satir;
    std::getline(satirlar, satir);  // column titles
    while (std::getline(satirlar, satir)) {
        // IP address, HW type, Flags, HW address, Mask, Device
        std::istringstream s(satir);
        std::string adres, tur, bayrak, mac;
        // Lines with fewer than four columns fail the extraction and are skipped like rows for
        // other addresses.
        if (!(s >> adres >> tur >> bayrak >> mac) || adres != ip) continue;
        // Flags 0x0: the kernel is still asking or gave up; the address column holds zeros.
        if (bayrak == "0x0" || bayrak == "0x00") continue;
        auto m = mac_normal(mac);
        // The search goes on after an unusable row, because the same ip can be listed again for
        // another interface.
        if (m && *m != "00:00:00:00:00:00") return m;
    }
    return std::nullopt;
}

std::optional<std::string> komsu_tablosundan_mac(const std::string& ip) {
    try {
        in_addr a{};
        // Only dotted IPv4 text passes; host names and IPv6 addresses give an absent result, as
        // this kernel table holds IPv4 neighbours.
        if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) return std::nullopt;
        auto oku = [&ip]() -> std::optional<std::string> {
            std::ifstream g("/proc/net/arp");
            if (!g) return std::nullopt;
            std::stringstream s;
            s << g.rdbuf();
            return arp_tablosunda(s.str(), ip);
        };
        if (auto m = oku()) return m;

        const int soket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (soket < 0) return std::nullopt;
        sockaddr_in hedef{};
        hedef.sin_family = AF_INET;
        hedef.sin_port = htons(9);  // discard
        hedef.sin_addr = a;
        // The content and the result of the send do not matter: the attempt itself makes the
        // kernel look for the neighbour.
        const char bayt = 0;
        ::sendto(soket, &bayt, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&hedef), sizeof hedef);
        ::close(soket);
        // A lookup thread of its own: a short wait here delays nobody.
        for (int i = 0; i < 10; ++i) {
            // Sleeps before each reading to give the neighbour time to answer; ten rounds of 100
            // ms bound the wait, and the first usable entry ends it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (auto m = oku()) return m;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// --- ArkaIsler ---

std::vector<ArkaIsler::Is> ArkaIsler::al_(bool hepsi) {
    std::vector<Is> alinan;
    KilitTut l(kilit_);
    // The predicate is true for jobs that stay, and those move to the front. With finished flags
    // true, false, true and hepsi false, the second job stays and the other two are taken; with
    // hepsi true all are taken.
    auto kalan = std::stable_partition(isler_.begin(), isler_.end(),
                                       [hepsi](const Is& is) { return !hepsi && !is.bitti->load(); });
    // The threads are moved out before the erase, so what gets erased is no longer joinable;
    // destroying a joinable std::thread ends the process.
    std::move(kalan, isler_.end(), std::back_inserter(alinan));
    isler_.erase(kalan, isler_.end());
    return alinan;
}

bool ArkaIsler::baslat(const char* ad, std::function<void()> is) {
    // These jobs have already set their flag, so the joins are short. They happen before the lock
    // is taken, and keep finished threads from piling up until shutdown.
    for (auto& bitmis : al_(false)) bitmis.is.join();
    // Shared between the thread and its list entry, because the entry moves when the vector grows
    // or is partitioned.
    auto bitti = std::make_shared<std::atomic<bool>>(false);
    KilitTut l(kilit_);
    if (kapali_) return false;
    // Growing the vector can throw, so it happens before the thread exists; the push_back below
    // then needs no new memory.
    isler_.reserve(isler_.size() + 1);  // a joinable thread must never be dropped
    // Started under the lock, so durdur cannot miss it.
    std::thread t([ad, is = std::move(is), bitti] {
        ::pthread_setname_np(::pthread_self(), ad);
        try {
            is();
        } catch (...) {
            // The job reports its own failures; nothing may escape a thread.
        }
        // Reached after a throwing job as well, so that the next baslat can collect the thread.
        bitti->store(true);
    });
    isler_.push_back({std::move(t), std::move(bitti)});
    return true;
}

void ArkaIsler::bekle() {
    // Must not be called from within a job, which would then try to join itself.
    for (auto& is : al_(true)) is.is.join();
}

void ArkaIsler::durdur() {
    {
        // The flag is set before waiting: a baslat that got the lock earlier has its thread in the
        // list, and a later one is refused, so the batch bekle takes is the last. Calling durdur
        // again finds nothing to join.
        KilitTut l(kilit_);
        kapali_ = true;
    }
    bekle();
}

// --- Esler ---

Esler::Esler(Ayarlar& ayarlar, const Saat& saat, Gunluk gunluk, MacBulucu mac_bul)
    : ayarlar_(ayarlar), saat_(saat), gunluk_(std::move(gunluk)), mac_bul_(std::move(mac_bul)) {
    std::vector<Es> okunan;
    std::vector<std::string> bozuk;
    // The named copy has to outlive the loop, since items() only refers to it.
    const Json makineler = ayarlar_.makineler();
    for (const auto& [kimlik, deger] : makineler.items()) {
        if (auto es = Es::jsondan(kimlik, deger)) okunan.push_back(std::move(*es));
        else bozuk.push_back(kimlik);
    }
    {
        KilitTut l(kilit_);
        kayitlar_ = std::move(okunan);
    }
    for (const auto& kimlik : bozuk) gunluk_("  ! makine kaydi kullanilamiyor: " + kimlik);
}

// Joins the lookup threads while all members still exist; their jobs work on this object.
Esler::~Esler() { arka_.durdur(); }

// The result points into the vector: an added or erased record can invalidate it, so it must not
// be used after kilit_ is released.
Es* Esler::bul_(const std::string& kimlik) {
    for (auto& es : kayitlar_)
        if (es.id == kimlik) return &es;
    return nullptr;
}

const Es* Esler::bul_(const std::string& kimlik) const {
    for (const auto& es : kayitlar_)
        if (es.id == kimlik) return &es;
    return nullptr;
}

void Esler::ekle(const std::string& kimlik, const std::string& ad, const std::string& ip, std::optional<int> port,
                 const std::string& gizli) {
    // All arguments are checked before anything changes, so a throw here leaves both book and
    // settings as they were.
    if (kimlik.empty()) throw std::invalid_argument("esler: bos makine kimligi");
    if (gizli.empty()) throw std::invalid_argument("esler: bos eslesme sirri");
    if (port && (*port < 1 || *port > 65535)) throw std::invalid_argument("esler: gecersiz port");
    // Starting from an empty record drops a hardware address learnt before a repeat pairing and
    // makes its next lookup due at once.
    Es yeni;
    yeni.id = kimlik;
    yeni.ad = ad;
    yeni.ip = ip;
    yeni.port = port.value_or(VARSAYILAN_PORT);
    yeni.gizli = gizli;
    yeni.zaman = static_cast<long long>(std::floor(saat_.duvar()));
    bool vardi = false;
    {
        KilitTut l(kilit_);
        // A known id is overwritten in place and keeps its position, which adreste_ uses to choose
        // between records with the same ip.
        if (Es* es = bul_(kimlik)) {
            *es = yeni;
            vardi = true;
        } else {
            kayitlar_.push_back(yeni);
        }
        // Mirrored before the lock is released, so the settings receive changes in the same order
        // as the book.
        ayarlar_.makine_yaz(kimlik, yeni.json());
    }
    // Writing the file outside the lock keeps other callers from waiting on the disk. If it
    // throws, the log line below is not written.
    ayarlar_.kaydet();
    gunluk_(std::string("  + makine ") + (vardi ? "yenilendi" : "eslesti") + "   : " + ad + " (" + ip + ")");
}

bool Esler::sil(const std::string& kimlik) {
    std::string ad;
    {
        KilitTut l(kilit_);
        auto it = std::find_if(kayitlar_.begin(), kayitlar_.end(), [&](const Es& es) { return es.id == kimlik; });
        if (it == kayitlar_.end()) return false;
        // Copied before the erase destroys the record; the log line needs it later.
        ad = it->ad;
        kayitlar_.erase(it);
        ayarlar_.makine_sil(kimlik);
    }
    ayarlar_.kaydet();
    gunluk_("  - makine eslesmesi kalkti: " + ad);
    return true;
}

bool Esler::gorundu(const std::string& kimlik, const std::string& ad, const std::string& ip, int port) {
    if (ip.empty() || port < 1 || port > 65535) return false;
    {
        KilitTut l(kilit_);
        Es* es = bul_(kimlik);
        // An unchanged sighting returns before the save, so repeated discovery does not rewrite
        // the file. A changed one keeps the secret, the pairing time and the hardware address.
        if (es == nullptr || (es->ip == ip && es->port == port && es->ad == ad)) return false;
        es->ad = ad;
        es->ip = ip;
        es->port = port;
        ayarlar_.makine_yaz(kimlik, es->json());
    }
    ayarlar_.kaydet();
    return true;
}

bool Esler::var_mi(const std::string& kimlik) const {
    KilitTut l(kilit_);
    return bul_(kimlik) != nullptr;
}

std::optional<Es> Esler::al(const std::string& kimlik) const {
    KilitTut l(kilit_);
    const Es* es = bul_(kimlik);
    if (es == nullptr) return std::nullopt;
    return *es;
}

std::vector<std::string> Esler::gizliler() const {
    std::vector<std::string> g;
    KilitTut l(kilit_);
    g.reserve(kayitlar_.size());
    for (const auto& es : kayitlar_) g.push_back(es.gizli);
    return g;
}

const Es* Esler::adreste_(std::string_view adres) const {
    // Exactly "ip:port" as a record has it: no other port of the same ip,
    // no bare ip, nothing before or after (a user part, a path) that a
    // looser reading would skip over.
    const auto iki_nokta = adres.rfind(':');
    if (iki_nokta == std::string_view::npos) return nullptr;
    const std::string_view ip = adres.substr(0, iki_nokta);
    const std::string_view port = adres.substr(iki_nokta + 1);
    for (const auto& es : kayitlar_)
        if (!es.ip.empty() && es.ip == ip && std::to_string(es.port) == port) return &es;
    return nullptr;
}

std::optional<Es> Esler::adres_kayit(std::string_view adres) const {
    KilitTut l(kilit_);
    const Es* es = adreste_(adres);
    if (es == nullptr) return std::nullopt;
    return *es;
}

std::optional<std::string> Esler::adres_gizli(std::string_view adres) const {
    KilitTut l(kilit_);
    const Es* es = adreste_(adres);
    if (es == nullptr) return std::nullopt;
    return es->gizli;
}

Json Esler::liste() const {
    std::vector<Es> kopya;
    {
        KilitTut l(kilit_);
        // Sorting works on this copy, so the lock is held just for copying; the pointers collected
        // below stay valid because the copy is not changed again.
        kopya = kayitlar_;
    }
    std::vector<std::pair<std::u32string, const Es*>> sirali;
    for (const auto& es : kopya) sirali.emplace_back(ad_anahtari(es.ad), &es);
    // Names that differ only in case have equal keys and keep their book order, since the sort is
    // stable.
    std::stable_sort(sirali.begin(), sirali.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json l = Json::array();
    for (const auto& [_, es] : sirali)
        l.push_back(Json{{"id", es->id}, {"ad", es->ad}, {"ip", es->ip}, {"port", es->port},
                         {"zaman", es->zaman}, {"mac", es->mac.value_or("")}});
    return l;
}

std::set<std::string> Esler::adresler() const {
    // Records that share ip and port collapse into one entry.
    std::set<std::string> a;
    KilitTut l(kilit_);
    for (const auto& es : kayitlar_) a.insert(es_adresi(es));
    return a;
}

bool Esler::mac_vakti_(const Es& es, double simdi) const {
    // A machine not looked up yet counts from 0 and is therefore due. After a lookup at 1000, the
    // time 1599 is too early, 1600 is due, and so is 900 after the clock was set back.
    const double gecen = simdi - es.mac_zaman.value_or(0.0);
    // A wall clock set back would otherwise stop the lookups for as long.
    return gecen >= MAC_TAZELEME || gecen < 0;
}

std::optional<std::string> Esler::mac_ogren(const std::string& kimlik, const std::string& adres) {
    {
        KilitTut l(kilit_);
        Es* es = bul_(kimlik);
        if (es == nullptr) return std::nullopt;
        const double simdi = saat_.duvar();
        if (!mac_vakti_(*es, simdi)) return es->mac;
        // Stamped before the lock is released, so a second caller during the lookup gets the
        // stored address instead of starting another. The stamp is not mirrored here; it reaches
        // the settings when the record is next written.
        es->mac_zaman = simdi;  // a failed lookup waits as long as a good one
    }
    std::optional<std::string> bulunan;
    if (mac_bul_) bulunan = mac_bul_(yalniz_ip(adres));
    // A failed lookup answers absent even if an older address is stored; the record keeps that
    // one.
    if (!bulunan) return std::nullopt;
    auto mac = mac_normal(*bulunan);
    if (!mac) return std::nullopt;
    {
        KilitTut l(kilit_);
        // Searched again because the record may have been moved or removed while the lock was
        // free; the earlier pointer must not be reused.
        Es* es = bul_(kimlik);
        if (es == nullptr) return std::nullopt;
        // The same address as before needs no write to the settings or the file.
        if (es->mac == mac) return mac;
        es->mac = mac;
        ayarlar_.makine_yaz(kimlik, es->json());
    }
    ayarlar_.kaydet();
    return mac;
}

void Esler::mac_ogren_arkada(const std::string& kimlik, const std::string& adres) {
    {
        KilitTut l(kilit_);
        const Es* es = bul_(kimlik);
        // This early check spares a thread when nothing is due. mac_ogren repeats it under the
        // lock, so two threads started close together still make one lookup.
        if (es == nullptr || !mac_vakti_(*es, saat_.duvar())) return;
    }
    // The strings are captured by value because the job can outlive the caller's arguments. A
    // refusal after shutdown is ignored.
    arka_.baslat("mac-ogren", [this, kimlik, adres] {
        try {
            mac_ogren(kimlik, adres);
        } catch (const std::exception& e) {
            // Logged here because ArkaIsler swallows whatever leaves a job; a failed save, for
            // example, would otherwise go unnoticed.
            gunluk_("  ! MAC ogrenilemedi   : " + kimlik + " (" + e.what() + ")");
        }
    });
}

}  // namespace morvanta
