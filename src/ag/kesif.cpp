/*
 * Finds other machines on the local network by UDP: one thread broadcasts this machine's
 * announcement, another receives those of others, both over the same socket. A datagram goes from
 * dinle_ through paket_isle to duyuru_isle, which stores the sender in esler_; a sender not listed
 * before sets erken_, which shortens the wait in duyur_. What an announcement says is only a
 * claim, so pairing is judged by the book or by a proof tied to the address. kilit_ guards the
 * lists and flags, and the book, the proofs and the log are called without it.
 */
#include "ag/kesif.h"

#include "ag/kanit.h"

#include "cekirdek/adres.h"
#include "cekirdek/utf8.h"
#include "guvenlik/guvenlik.h"
#include "web/yetki.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace morvanta {
namespace {

// At most this many machines are kept live: a flood of made-up ids cannot
// grow the list without end.
constexpr std::size_t EN_COK_CANLI = 512;

// The announced port: 8420 when absent, empty or zero; absent when it is
// not a port at all (the announcement is then ignored).
std::optional<int> duyuru_portu(const Json& d) {
    // An announcement must be an object by now; duyuru_isle has checked that.
    auto it = d.find("port");
    if (it == d.end() || it->is_null()) return 8420;
    long long p = 0;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        p = it->get<long long>();
    } else if (it->is_number_float()) {
        const double f = it->get<double>();
        // Checked before the cast, because converting a double outside the integer's range is
        // undefined. A fraction is cut off: 8500.9 becomes 8500, and 0.5 becomes 0 and so 8420.
        if (!std::isfinite(f) || f < 0 || f > 65535) return std::nullopt;
        p = static_cast<long long>(f);
    } else if (it->is_string()) {
        const std::string s(kirp(it->get_ref<const std::string&>()));
        if (s.empty()) return 8420;
        // At most five digits, so stoll cannot overflow; "99999" passes here and is refused by the
        // range check below.
        if (s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        p = std::stoll(s);
    } else {
        return std::nullopt;
    }
    if (p == 0) return 8420;
    if (p < 0 || p > 65535) return std::nullopt;
    return static_cast<int>(p);
}

}  // namespace

Json Kesif::Canli::json() const {
    return Json{{"id", id},           {"ad", ad},           {"ip", ip},
                {"port", port},       {"ekran", ekran},     {"ag", ag ? Json(*ag) : Json(nullptr)},
                {"eslesti", eslesti}, {"adres_zaman", adres_zaman}, {"gorulme", gorulme}};
}

// Opens nothing yet: sockets and threads begin with basla. Of the network key only the fingerprint
// is kept.
Kesif::Kesif(Kendi& kendi, std::string_view ag_anahtari, KesifDefteri defter, const Saat& saat, Gunluk gunluk,
             Ayar ayar)
    : kendi_(kendi), parmak_(guvenlik::ag_parmak(ag_anahtari)), defter_(std::move(defter)), saat_(saat),
      gunluk_(std::move(gunluk)), ayar_(std::move(ayar)) {}

// Both threads use this object, so they must have ended before its members are destroyed.
Kesif::~Kesif() { durdur(); }

Json Kesif::duyuru() const {
    return Json{{"p", "morvanta"}, {"ag", parmak_},        {"id", kendi_.id()},
                {"ad", kendi_.ad()}, {"port", kendi_.port()}, {"ekran", kendi_.ekran()}};
}

// Does nothing when the socket is already open. If any step of the setup fails, the reason is
// logged, no thread starts, and addresses can still be added by hand.
void Kesif::basla() {
    if (soket_ >= 0) return;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int bir = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(ayar_.port));
    // The receive timeout is what lets dinle_ notice duruyor_ on a silent network; without it
    // recvfrom could block for good and durdur would hang in join.
    timeval bir_saniye{1, 0};
    if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &bir, sizeof bir) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &bir_saniye, sizeof bir_saniye) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Read before close, which may overwrite errno.
        const std::string hata = std::strerror(errno);
        if (s >= 0) ::close(s);
        gunluk_("  ! Kesif portu " + std::to_string(ayar_.port) + " acilamadi (" + hata + ").");
        gunluk_("    Otomatik bulma kapali; panelden 'Elle ekle' kullanin.");
        return;
    }
    // Set before the threads start, since both of them read it.
    soket_ = s;
    acik_ = true;
    dinleyici_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "kesif-dinle");
        dinle_();
    });
    duyurucu_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "kesif-duyur");
        duyur_();
    });
}

// The order matters: raise the flag, wake the announcer, join both threads, and only then close
// the socket. Closed earlier, its descriptor number could be reused while a thread still sends or
// receives on it. The listener may take up to a second to notice. A second call finds nothing left
// to join or close.
void Kesif::durdur() {
    {
        KilitTut l(kilit_);
        duruyor_ = true;
    }
    dur_.notify_all();
    if (dinleyici_.joinable()) dinleyici_.join();
    if (duyurucu_.joinable()) duyurucu_.join();
    if (soket_ >= 0) ::close(soket_);
    soket_ = -1;
    acik_ = false;
}

void Kesif::dinle_() {
    char tampon[EN_BUYUK_PAKET + 1];
    while (!duruyor_) {
        sockaddr_in kimden{};
        socklen_t n = sizeof kimden;
        const ssize_t boy = ::recvfrom(soket_, tampon, sizeof tampon, MSG_TRUNC, reinterpret_cast<sockaddr*>(&kimden), &n);
        if (boy < 0) {
            // A timeout or a signal is no failure: go round and look at duruyor_ again. Any other
            // error ends listening, while the announcer carries on.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            gunluk_(std::string("  ! Kesif dinlenemiyor (") + std::strerror(errno) + ")");
            return;
        }
        // MSG_TRUNC: a datagram larger than the buffer reports its real size.
        if (static_cast<std::size_t>(boy) > EN_BUYUK_PAKET) continue;
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &kimden.sin_addr, ip, sizeof ip);
        // A machine heard for the first time hears us at once, not only
        // with our next announcement: both lists fill within a moment.
        if (paket_isle(std::string_view(tampon, static_cast<std::size_t>(boy)), ip)) {
            // The flag changes under the lock, so the announcer cannot miss it between its check
            // and its wait.
            KilitTut l(kilit_);
            erken_ = true;
            dur_.notify_all();
        }
    }
}

// Size and encoding are checked before the parser sees the bytes. True only when the sender was
// not on the list before.
bool Kesif::paket_isle(std::string_view bayt, const std::string& ip) {
    if (bayt.size() > EN_BUYUK_PAKET || !utf8_gecerli(bayt)) return false;
    auto d = json::oku(bayt);
    if (!d || !d->is_object()) return false;
    // An exception that left the listener thread would end the whole program, so a bad
    // announcement costs one log line instead.
    try {
        return duyuru_isle(*d, ip);
    } catch (const std::exception& e) {
        gunluk_(std::string("  ! Kesif duyurusu islenemedi (") + e.what() + ")");
        return false;
    }
}

// Holds the lock while it checks the flags and waits, and gives it up to build and send the
// announcement.
void Kesif::duyur_() {
    KosulluKilit l(kilit_);
    while (!duruyor_) {
        l.birak();
        // Built anew each round, so a changed name, port or screen goes out with the next
        // announcement. The target addresses are asked for again too, which follows a change of
        // network.
        const std::string metin = json::api(duyuru());
        const auto hedefler = ayar_.yayin_adresleri ? ayar_.yayin_adresleri() : adres::yayin_adresleri();
        for (const auto& hedef : hedefler) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(ayar_.port));
            if (::inet_pton(AF_INET, hedef.c_str(), &a.sin_addr) != 1) continue;
            // A failed send to one address is tried again with the next announcement.
            ::sendto(soket_, metin.data(), metin.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        l.al();
        // Cleared after the sending, so newcomers heard while it went on count as answered by it.
        erken_ = false;
        // A flood of newcomers (real or forged) never makes more than one
        // announcement per CEVAP_ARALIGI.
        const auto simdi = std::chrono::steady_clock::now();
        const auto en_erken = simdi + std::chrono::duration<double>(CEVAP_ARALIGI);
        const auto son = simdi + std::chrono::duration<double>(ayar_.aralik);
        // A loop, because a wake-up may be spurious or come from a newcomer before en_erken. In
        // the latter case the wait goes on, but only up to en_erken or the regular time, whichever
        // is earlier.
        for (;;) {
            const auto t = std::chrono::steady_clock::now();
            if (duruyor_ || t >= son || (erken_ && t >= en_erken)) break;
            l.bekle(dur_, erken_ ? std::min(en_erken, son) : son);
        }
    }
}

// Paired means either that the book knows the id, or that the fingerprint is ours and a proof at
// this very address names this same id. The fingerprint alone is not enough: it travels in every
// announcement and can be copied.
bool Kesif::eslesti_mi(const std::string& id, const std::optional<std::string>& ag, const std::string& adres) const {
    if (defter_.var_mi && defter_.var_mi(id)) return true;
    return ag && *ag == parmak_ && defter_.kanitlar && defter_.kanitlar->ag_kanitli(adres) == id;
}

// Handles one announcement in three stages: check the fields, decide under the lock whether the
// address may stand, then ask the book and the proofs without the lock before storing the entry.
// False covers both a refusal and a machine already listed.
bool Kesif::duyuru_isle(const Json& d, const std::string& ip) {
    if (!d.is_object() || json::metin(d, "p") != "morvanta") return false;
    const std::string id = json::metin(d, "id");
    // A broadcast also reaches its own sender, so our own id is dropped here.
    if (!web::kimlik_gecerli(id) || id == kendi_.id()) return false;
    std::string ad = utf8_kes(kirp(json::metin(d, "ad")), 40);
    if (ad.empty()) ad = ip;
    const auto port = duyuru_portu(d);
    if (!port) return false;
    const auto ag_it = d.find("ag");
    const std::optional<std::string> ag =
        ag_it != d.end() && ag_it->is_string() ? std::optional(utf8_kes(ag_it->get_ref<const std::string&>(), 64))
                                               : std::nullopt;
    const double simdi = saat_.duvar();

    std::optional<std::string> eski_ip;
    {
        KilitTut l(kilit_);
        auto it = esler_.find(id);
        // A full list turns away only new ids; machines already on it are still refreshed.
        if (it == esler_.end() && esler_.size() >= EN_COK_CANLI) return false;
        if (it != esler_.end() && (it->second.ip != ip || it->second.port != *port)) {
            // An address heard within SADIK_SURE is kept, so a second sender with the same id
            // cannot pull the entry over to itself. Only gorulme is renewed: the entry stays alive
            // while adres_zaman ages, and a machine that has really moved is accepted once its old
            // address has been silent long enough.
            if (simdi - it->second.adres_zaman < SADIK_SURE) {
                it->second.gorulme = simdi;
                return false;
            }
            eski_ip = it->second.ip;
        }
    }
    if (eski_ip) gunluk_("  ~ adres degisti     : " + ad + " " + *eski_ip + " -> " + ip);

    const std::string adres = ip + ":" + std::to_string(*port);
    const bool defterde = defter_.var_mi && defter_.var_mi(id);
    // Reflects what is known now. A proof asked for below shows up later, when canlilar_ judges
    // the entry again.
    const bool eslesti = eslesti_mi(id, ag, adres);
    Kanitlar* kanit = defter_.kanitlar;
    // Asked once, then again only near the proof's end (or after a failure's wait).
    if (!defterde && ag && *ag == parmak_ && kanit) kanit->ag_sor(adres, id);
    // A paired machine's record follows it to a new address, and takes a new
    // name, only from its answer to a round trip under its pair secret from
    // there; a datagram alone changes nothing in the book.
    if (defterde && kanit && defter_.gorundu)
        kanit->es_sor(adres, id, [d = defter_, g = gunluk_, id, duyurulan = ad, ip, port = *port](
                                     const std::optional<std::string>& ad) {
            // Without a name the book is left as it is, but learning the MAC address is still
            // tried.
            if (ad) d.gorundu(id, *ad, ip, port);
            if (!d.mac_ogren_arkada) return;
            try {
                d.mac_ogren_arkada(id, ip);
            } catch (const std::exception& e) {
                g("  ! MAC ogrenilemedi  : " + duyurulan + " (" + e.what() + ")");
            }
        });

    Canli c;
    c.id = id;
    c.ad = ad;
    c.ip = ip;
    c.port = *port;
    c.ekran = utf8_kes(json::metin(d, "ekran"), 20);
    c.ag = ag;
    c.eslesti = eslesti;
    // An accepted announcement renews both times, so a machine that keeps announcing from one
    // address keeps its hold on it.
    c.adres_zaman = c.gorulme = simdi;
    bool yeni = false;
    {
        KilitTut l(kilit_);
        // Looked up again because the lock was released in between: canlilar_ may have dropped the
        // entry meanwhile, and it then counts as new.
        yeni = esler_.find(id) == esler_.end();
        if (yeni && esler_.size() >= EN_COK_CANLI) return false;
        esler_[id] = std::move(c);
    }
    if (yeni) gunluk_("  ~ agda bulundu      : " + ad + " (" + ip + ")" + (eslesti ? "" : "   [eslesmemis]"));
    return yeni;
}

// Drops the machines not heard for longer than ESKIME and returns copies of the rest. One that was
// dropped and is heard again counts as new, so it is logged and answered early.
std::vector<Kesif::Canli> Kesif::canlilar_() {
    std::vector<Canli> canli;
    std::vector<std::string> gidenler;
    {
        KilitTut l(kilit_);
        const double simdi = saat_.duvar();
        for (auto it = esler_.begin(); it != esler_.end();) {
            if (simdi - it->second.gorulme > ESKIME) {
                gidenler.push_back(it->second.ad);
                it = esler_.erase(it);
            } else {
                canli.push_back(it->second);
                ++it;
            }
        }
    }
    for (const auto& ad : gidenler) gunluk_("  ~ agdan ayrildi     : " + ad);
    // A pairing finished a moment ago counts at once.
    for (auto& c : canli) c.eslesti = eslesti_mi(c.id, c.ag, c.adres());
    return canli;
}

// The addresses of machines proven to hold our network key, together with those added by hand. A
// machine known only from the book is not included by that alone, and the set removes an address
// found both ways.
std::set<std::string> Kesif::adresler() {
    std::set<std::string> s;
    Kanitlar* kanit = defter_.kanitlar;
    if (kanit)
        for (const auto& c : canlilar_())
            if (c.ag == parmak_ && kanit->ag_kanitli(c.adres()) == c.id) s.insert(c.adres());
    for (const auto& a : elle()) {
        // A hand-added address is listed without a proof, but one is asked for, so that
        // ayni_anahtarli and kimlik can answer for it later.
        if (kanit) kanit->ag_sor(a);
        s.insert(a);
    }
    return s;
}

bool Kesif::ayni_anahtarli(const std::string& adres) {
    // Any id proven at the address will do here, unlike in eslesti_mi, which wants one particular
    // id.
    return defter_.kanitlar && defter_.kanitlar->ag_kanitli(adres).has_value();
}

std::optional<std::string> Kesif::kimlik(const std::string& adres) {
    // Only an id proven at that address: an announcement names anybody.
    if (!defter_.kanitlar) return std::nullopt;
    return defter_.kanitlar->ag_kanitli(adres);
}

std::vector<Kesif::Canli> Kesif::eslesmemisler() {
    // Machines the user has already added by hand are left out, even though they are not paired.
    const auto manuel = elle();
    std::vector<Canli> l;
    for (auto& c : canlilar_())
        if (!c.eslesti && std::find(manuel.begin(), manuel.end(), c.adres()) == manuel.end()) l.push_back(std::move(c));
    return l;
}

std::optional<std::string> Kesif::elle_ekle(std::string_view metin, int varsayilan_port) {
    auto adres = adres::adres_ayikla(metin, varsayilan_port);
    if (!adres) return std::nullopt;
    KilitTut l(kilit_);
    // Adding an address twice keeps one entry and still returns the address; null means only that
    // the text could not be read as one.
    if (std::find(elle_.begin(), elle_.end(), *adres) == elle_.end()) elle_.push_back(*adres);
    return adres;
}

bool Kesif::elle_sil(const std::string& adres) {
    KilitTut l(kilit_);
    // Compared as exact text, so the caller must pass the form that elle_ekle returned.
    auto it = std::find(elle_.begin(), elle_.end(), adres);
    if (it == elle_.end()) return false;
    elle_.erase(it);
    return true;
}

std::vector<std::string> Kesif::elle() const {
    KilitTut l(kilit_);
    // A copy, so that adresler and eslesmemisler can go through it without holding the lock.
    return elle_;
}

}  // namespace morvanta
