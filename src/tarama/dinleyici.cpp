/*
 * Listens on multicast channels with one thread each and keeps a bounded table of the devices
 * heard, by sender address. basla opens the sockets and starts the threads; dinle_ receives
 * datagrams and hands them to isle, which reads a name and services out of them and merges these
 * into the table. duyulanlar copies the recent part of that table for the caller. kilit_ guards
 * the table and the socket and thread lists, while the atomic dur_ tells the threads to end.
 */
#include "tarama/dinleyici.h"

#include "cekirdek/utf8.h"
#include "tarama/adlar.h"
#include "tarama/dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvanta::tarama {

// Starts nothing yet. The clock is held by reference and must outlive this object; the address and
// log functions are called from several channel threads, without kilit_ held.
Dinleyici::Dinleyici(YerelIp yerel_ip, const Saat& saat, Gunluk gunluk, DinlemeAyari ayar)
    : yerel_ip_(std::move(yerel_ip)), saat_(saat), gunluk_(std::move(gunluk)), ayar_(std::move(ayar)) {}

Dinleyici::~Dinleyici() { durdur(); }

void Dinleyici::basla() {
    KilitTut l(kilit_);
    // A second call while threads exist does nothing; if no channel could be opened, a later call
    // tries again.
    if (!isler_.empty()) return;
    dur_ = false;
    for (const auto& kanal : ayar_.kanallar) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int bir = 1;
        // Splits seconds into whole and micro parts: 2.5 becomes 2 and 500000. Zero would mean no
        // timeout, and an idle thread would then not notice a new address.
        timeval tv{static_cast<time_t>(ayar_.alma_suresi),
                   static_cast<suseconds_t>((ayar_.alma_suresi - static_cast<time_t>(ayar_.alma_suresi)) * 1e6)};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(kanal.port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // The reuse options have to be set before bind, so that the port can be shared with
        // another listener on this machine.
        if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir) != 0 ||
            ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &bir, sizeof bir) != 0 ||
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
            ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // Taken before close, which may overwrite errno.
            const std::string e = std::strerror(errno);
            if (s >= 0) ::close(s);
            gunluk_("  ! " + std::to_string(kanal.port) + " dinlenemedi (" + e + "); bu kanal atlaniyor");
            continue;
        }
        soketler_.push_back(s);
        // Channel and socket are captured by value because the loop variables are gone while the
        // thread runs.
        isler_.emplace_back([this, kanal, s] {
            const std::string ad = "dinle-" + std::to_string(kanal.port);
            ::pthread_setname_np(::pthread_self(), ad.c_str());
            dinle_(kanal, s);
        });
    }
}

void Dinleyici::durdur() {
    std::vector<std::thread> isler;
    std::vector<int> soketler;
    {
        KilitTut l(kilit_);
        dur_ = true;
        // A shut-down socket wakes the receive at once; it is closed only
        // after its thread ended, so its number cannot be reused meanwhile.
        for (int s : soketler_) ::shutdown(s, SHUT_RDWR);
        // The lists are taken out under the lock but joined outside it: a thread inside isle may
        // be waiting for kilit_, and joining while holding it would deadlock. A second call finds
        // both lists empty.
        isler.swap(isler_);
        soketler.swap(soketler_);
    }
    for (auto& t : isler) t.join();
    for (int s : soketler) ::close(s);
}

void Dinleyici::dinle_(Kanal kanal, int soket) {
    std::string katilinan;
    std::string tampon(DINLEME_PAKETI, '\0');
    while (!dur_) {
        const std::string yerel = yerel_ip_();
        // Joins the group on the interface of the current address and again when that address
        // changes. A failed join leaves katilinan as it was, so the next round retries.
        if (yerel != katilinan) {
            ip_mreq m{};
            if (::inet_pton(AF_INET, kanal.grup.c_str(), &m.imr_multiaddr) == 1 &&
                ::inet_pton(AF_INET, yerel.c_str(), &m.imr_interface) == 1 &&
                ::setsockopt(soket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0)
                katilinan = yerel;
        }
        sockaddr_in kimden{};
        socklen_t n = sizeof kimden;
        const ssize_t boy = ::recvfrom(soket, tampon.data(), tampon.size(), 0, reinterpret_cast<sockaddr*>(&kimden), &n);
        if (boy < 0) {
            // A timeout or signal leads back to the stop flag and the address check. Other errors
            // end this thread; its socket stays open until durdur closes it.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return;
        }
        if (dur_) return;
        if (boy == 0) continue;
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &kimden.sin_addr, ip, sizeof ip);
        // Our own multicast comes back to us and must not appear as a device.
        if (ip == yerel) continue;
        // An exception leaving the thread function would end the whole process, so one bad
        // datagram costs a log line.
        try {
            isle(std::string_view(tampon.data(), static_cast<std::size_t>(boy)), ip, kanal.ssdp);
        } catch (const std::exception& e) {
            gunluk_(std::string("  ! Dinleme hatasi (") + e.what() + ")");
        }
    }
}

void Dinleyici::isle(std::string_view bayt, const std::string& ip, bool ssdp) {
    std::string ad;
    std::set<std::string> hizmetler;
    if (ssdp) {
        if (auto sunucu = ssdp_sunucusu(bayt)) {
            std::string k = *sunucu;
            std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
            if (k.find("android") != std::string::npos) hizmetler.insert("_androidtvremote2");
        }
    } else {
        for (const auto& k : dns_kayitlari(bayt)) {
            // The friendly name replaces whatever was found before it in the message; the other
            // records just fill an empty name.
            if (k.tur == "TXT-ad") {
                ad = utf8_kes(k.deger, 40);
            } else if (k.tur == "A") {
                // An address record names the sender only if it carries the sender's own address.
                if (k.deger == ip && ad.empty()) ad = ad_temizle(k.sahip);
            } else if (k.tur == "PTR" || k.tur == "SRV") {
                for (auto& h : hizmet_anahtarlari(k.sahip)) hizmetler.insert(std::move(h));
                // A target starting with "_" is a service type, such as "_ipp._tcp.local", and no
                // device name.
                if (ad.empty() && k.deger.ends_with(".local") && !k.deger.starts_with("_"))
                    ad = ad_temizle(k.deger);
            }
        }
    }
    // A datagram that taught nothing neither takes up room nor refreshes the time of a known
    // device.
    if (ad.empty() && hizmetler.empty()) return;
    KilitTut l(kilit_);
    auto it = kayitlar_.find(ip);
    if (it == kayitlar_.end()) {
        yer_ac_();
        it = kayitlar_.emplace(ip, Kayit{}).first;
    }
    auto& k = it->second;
    // The longer name in bytes stays, so a later, shorter one does not replace it.
    if (!ad.empty() && (k.ad.empty() || ad.size() > k.ad.size())) k.ad = ad;
    k.hizmetler.insert(hizmetler.begin(), hizmetler.end());
    k.zaman = saat_.duvar();
}

// Room for one more device: the long-silent are forgotten, and when that
// is not enough, the one silent longest.
void Dinleyici::yer_ac_() {
    const double simdi = saat_.duvar();
    std::erase_if(kayitlar_, [simdi](const auto& p) { return simdi - p.second.zaman >= UNUTMA_SURESI; });
    while (kayitlar_.size() >= DUYULAN_SINIRI) {
        auto en_eski = std::min_element(kayitlar_.begin(), kayitlar_.end(),
                                        [](const auto& a, const auto& b) { return a.second.zaman < b.second.zaman; });
        kayitlar_.erase(en_eski);
    }
}

std::map<std::string, Duyulan> Dinleyici::duyulanlar() const {
    // Read before the lock, so isle may stamp a record later than this; the negative silence that
    // results is reported as 0.
    const double simdi = saat_.duvar();
    std::map<std::string, Duyulan> l;
    KilitTut kt(kilit_);
    for (const auto& [ip, k] : kayitlar_) {
        const double sessiz = simdi - k.zaman;
        // Skipped but not erased: if the device speaks again before it is forgotten, its name and
        // services are still there.
        if (sessiz >= DUYMA_OMRU) continue;
        l[ip] = Duyulan{k.ad, std::vector<std::string>(k.hizmetler.begin(), k.hizmetler.end()),
                        static_cast<int>(std::max(0.0, sessiz))};
    }
    return l;
}

}  // namespace morvanta::tarama
