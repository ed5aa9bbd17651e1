// The network steps of one scan: touching the neighbours, the neighbour
// table, the SSDP and mDNS searches and the description fetch.
#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "tarama/dns.h"
#include "tarama/tarayici.h"
#include "web/istemci.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvanta::tarama {

// mdns_sor sends each name as a datagram of its own, all of them before it reads the first answer.
const std::vector<std::string> MDNS_HIZMETLERI = {
    "_services._dns-sd._udp.local", "_googlecast._tcp.local", "_airplay._tcp.local",
    "_companion-link._tcp.local", "_apple-mobdev2._tcp.local"};

namespace {

using SaatS = std::chrono::steady_clock;

// A steady clock, so setting the system time does not stretch or shorten a search.
SaatS::time_point sonra(double saniye) {
    return SaatS::now() + std::chrono::duration_cast<SaatS::duration>(std::chrono::duration<double>(saniye));
}

int kalan_ms(SaatS::time_point son) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(son - SaatS::now()).count();
    // Not below zero, because poll would take a negative time as endless. The cap of one second
    // makes the waiting loop look at the stop flag again at least that often.
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1000));
}

std::optional<in_addr> ipv4(const std::string& ip) {
    in_addr a{};
    // Accepts four-part dotted addresses; host names and shortened forms give no value.
    if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) return std::nullopt;
    return a;
}

// A UDP socket for one search: address reuse, multicast out of the local
// address's interface. Throws with the system's reason.
struct UdpSoket {
    int s = -1;
    explicit UdpSoket(const std::string& yerel) {
        s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int bir = 1;
        if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir) != 0)
            throw std::runtime_error(std::strerror(errno));
        // Best effort: if the address cannot be read or the option is refused, the system picks
        // the interface for multicast.
        if (auto a = ipv4(yerel)) ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &*a, sizeof *a);
    }
    ~UdpSoket() {
        if (s >= 0) ::close(s);
    }
    void gonder(std::string_view veri, const Kanal& hedef) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(hedef.port));
        // Failures here are thrown; ssdp_tara and mdns_sor catch them, log the reason and return
        // what they have so far.
        if (::inet_pton(AF_INET, hedef.grup.c_str(), &a.sin_addr) != 1) throw std::runtime_error("gecersiz grup");
        if (::sendto(s, veri.data(), veri.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
            throw std::runtime_error(std::strerror(errno));
    }
    // One datagram until `son`; false when the time is over (or stopped).
    bool al(std::string& tampon, std::size_t en_fazla, std::string& ip, SaatS::time_point son,
            const std::atomic<bool>& dur) const {
        // Back to full size on each call, because the previous datagram shrank the buffer to its
        // own length.
        tampon.resize(en_fazla);
        while (!dur && SaatS::now() < son) {
            pollfd p{s, POLLIN, 0};
            const int r = ::poll(&p, 1, kalan_ms(son));
            if (r < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
            // Either this slice of waiting is over or a signal came; the loop condition decides
            // whether time is left.
            if (r <= 0) continue;
            sockaddr_in kimden{};
            socklen_t n = sizeof kimden;
            // poll can report a datagram that the system then discards, so the read must not
            // block.
            const ssize_t boy = ::recvfrom(s, tampon.data(), tampon.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&kimden), &n);
            if (boy < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                throw std::runtime_error(std::strerror(errno));
            }
            // Callers parse the whole string, so it must end where the datagram ends.
            tampon.resize(static_cast<std::size_t>(boy));
            char metin[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &kimden.sin_addr, metin, sizeof metin);
            ip = metin;
            return true;
        }
        return false;
    }
};

// A UDP socket of its own on a random port of the dynamic range (the
// kernel's choice when a few tries find none free), without address
// reuse: nobody else can be bound there, nobody but the one it writes to
// learns the port. -1 when no socket could be made.
int taze_soket() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    for (int deneme = 0; deneme < 9; ++deneme) {
        uint16_t port = 0;  // the last try: the kernel's choice
        if (deneme < 8) {
            const std::string b = kripto::rastgele_bayt(2);
            const unsigned sayi = static_cast<unsigned char>(b[0]) << 8 | static_cast<unsigned char>(b[1]);
            port = static_cast<uint16_t>(49152 + sayi % 16384);
        }
        a.sin_port = htons(port);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    }
    ::close(s);
    return -1;
}

// One TCP connection attempt; true when the host answered at all (it
// accepted or refused): its hardware address is then known.
bool dokun(const in_addr& hedef, int port, double zaman_asimi) {
    // Non-blocking, so that the poll below and not the system's long connect timeout limits the
    // wait.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr = hedef;
    bool cevap = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        cevap = true;
    } else if (errno == EINPROGRESS) {
        // Writable means the attempt is finished, not that it succeeded; SO_ERROR tells which. A
        // refusal counts as an answer too, since a host had to send it.
        pollfd p{s, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(zaman_asimi * 1000)) > 0) {
            int hata = 0;
            socklen_t n = sizeof hata;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &hata, &n);
            cevap = hata == 0 || hata == ECONNREFUSED;
        }
    } else {
        cevap = errno == ECONNREFUSED;
    }
    ::close(s);
    return cevap;
}

}  // namespace

std::map<std::string, std::string> komsu_tablosu_oku(std::string_view metin, std::string_view arayuz) {
    std::map<std::string, std::string> tablo;
    // At most 1 MiB of text is read, and the loop below stops at 4096 devices.
    std::istringstream satirlar{std::string(metin.substr(0, 1 << 20))};
    std::string satir;
    std::getline(satirlar, satir);  // column titles
    while (std::getline(satirlar, satir) && tablo.size() < 4096) {
        // IP address, HW type, Flags, HW address, Mask, Device
        std::istringstream s(satir);
        std::string ip, tur, bayrak, mac, maske, aygit;
        // Rows with fewer than six fields are skipped.
        if (!(s >> ip >> tur >> bayrak >> mac >> maske >> aygit)) continue;
        // An empty interface name lets rows of all interfaces through; arp_tablosu passes that
        // when ip_arayuzu finds no match.
        if (!arayuz.empty() && aygit != arayuz) continue;
        if (!ipv4(ip) || ip.ends_with(".255")) continue;
        unsigned long b = 0;
        try {
            // Base 16 accepts the "0x" in front. Text that is no number throws, and the row is
            // skipped.
            b = std::stoul(bayrak, nullptr, 16);
        } catch (...) {
            continue;
        }
        // 0x2 passes; 0x0 lacks the complete bit, and 0x6 has the permanent bit as well.
        if (!(b & 0x2) || (b & 0x4)) continue;  // incomplete, or a permanent (static) entry
        for (char& c : mac) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Lower case with colons is the form in which uretici keeps its prefixes.
        std::replace(mac.begin(), mac.end(), '-', ':');
        // The length is settled first, because the check below indexes 17 characters.
        if (mac.size() != 17 || mac == "00:00:00:00:00:00") continue;
        bool bicim = true;
        // Positions 2, 5, 8, 11 and 14 must be colons, the other twelve hex digits.
        for (std::size_t i = 0; i < 17; ++i)
            bicim = bicim && (i % 3 == 2 ? mac[i] == ':' : std::isxdigit(static_cast<unsigned char>(mac[i])) != 0);
        // If an address occurs twice, the later row wins.
        if (bicim) tablo[ip] = mac;
    }
    return tablo;
}

std::string ip_arayuzu(const std::string& ip) {
    const auto a = ipv4(ip);
    ifaddrs* liste = nullptr;
    // Empty text stands for an unreadable address, a failed listing and an address that no
    // interface carries alike.
    if (!a || ::getifaddrs(&liste) != 0) return {};
    std::string ad;
    // ifa_addr may be null for an interface without an address, so it is tested before its family
    // is read.
    for (auto* i = liste; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == a->s_addr) {
            ad = i->ifa_name;
            break;
        }
    ::freeifaddrs(liste);
    return ad;
}

void Tarayici::komsulari_uyandir(const std::string& yerel, int en_yuksek) {
    // The connection attempts matter for their side effect: to reach a neighbour the system must
    // learn its hardware address, which then shows in the table arp_tablosu reads. Run this before
    // reading that table.
    const auto kendi = ipv4(yerel);
    if (!kendi) return;
    // Keeps the first three octets in host byte order; the walk covers these 256 addresses
    // whatever the real netmask is.
    const uint32_t ag = ntohl(kendi->s_addr) & 0xFFFFFF00u;
    // Shared by all workers; each takes the next host number, so no address is touched twice.
    std::atomic<int> sira{1};
    auto isci = [&] {
        ::pthread_setname_np(::pthread_self(), "tarama-dokun");
        // The stop flag is tested before a number is taken. The bound of 254 leaves out the
        // broadcast address, and an en_yuksek of 0 touches nobody.
        for (int k; !dur_ && (k = sira++) <= std::min(en_yuksek, 254);) {
            in_addr hedef{htonl(ag | static_cast<uint32_t>(k))};
            if (hedef.s_addr == kendi->s_addr) continue;
            // The first port that answers is enough. A silent host costs the timeout once for each
            // port.
            for (int port : ayar_.dokunma_portlari)
                if (dur_ || dokun(hedef, port, ayar_.dokunma_zaman_asimi)) break;
        }
    };
    std::vector<std::thread> isciler;
    // The workers use this function's locals by reference, so all are joined before it returns. At
    // least one runs, even if the setting is zero or negative.
    for (int i = 0; i < std::max(1, ayar_.dokunma_iscisi); ++i) isciler.emplace_back(isci);
    for (auto& t : isciler) t.join();
}

std::map<std::string, std::string> Tarayici::arp_tablosu(const std::string& yerel) {
    std::ifstream g(ayar_.komsu_tablosu);
    if (!g) {
        gunluk_("  ! Komsu tablosu okunamadi (" + ayar_.komsu_tablosu + " acilamadi)");
        return {};
    }
    // Reads into a fixed buffer without asking for the file size; gcount then tells how much
    // really came, and the rest is cut off.
    std::string metin(1 << 20, '\0');
    g.read(metin.data(), static_cast<std::streamsize>(metin.size()));
    metin.resize(static_cast<std::size_t>(g.gcount()));
    return komsu_tablosu_oku(metin, ip_arayuzu(yerel));
}

std::map<std::string, SsdpYaniti> Tarayici::ssdp_tara(const std::string& yerel) {
    std::map<std::string, SsdpYaniti> bulunan;
    try {
        UdpSoket s(yerel);
        // MX lets devices spread their answers over up to two seconds, so a shorter ssdp_sure
        // would lose late ones.
        const std::string arama = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                  "MAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n";
        s.gonder(arama, ayar_.ssdp);
        const auto son = sonra(ayar_.ssdp_sure);
        std::string tampon, ip;
        while (s.al(tampon, 4096, ip, son, dur_)) {
            // When the table is full, new senders are ignored, but further answers from known ones
            // still count.
            if (!bulunan.count(ip) && bulunan.size() >= CIHAZ_SINIRI) continue;
            // A device often sends one answer per search target; they gather in the same entry.
            ssdp_yanitini_oku(tampon, bulunan[ip]);
        }
    } catch (const std::exception& e) {
        gunluk_(std::string("  ! SSDP taramasi yapilamadi (") + e.what() + ")");
    }
    return bulunan;
}

std::map<std::string, SsdpYaniti> Tarayici::ssdp_dogrula(const std::vector<std::string>& adaylar) {
    std::map<std::string, SsdpYaniti> bulunan;
    for (std::size_t bas = 0; bas < adaylar.size() && !dur_; bas += DOGRULAMA_GRUBU) {
        struct Soru {
            std::string ip;
            int s = -1;
        };
        std::vector<Soru> sorular;
        for (std::size_t i = bas; i < std::min(adaylar.size(), bas + DOGRULAMA_GRUBU); ++i) {
            const auto hedef = ipv4(adaylar[i]);
            if (!hedef) continue;
            const int s = taze_soket();
            if (s < 0) continue;
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(ayar_.ssdp.port));
            a.sin_addr = *hedef;
            const std::string arama = "M-SEARCH * HTTP/1.1\r\nHOST: " + adaylar[i] + ":" +
                                      std::to_string(ayar_.ssdp.port) +
                                      "\r\nMAN: \"ssdp:discover\"\r\nST: ssdp:all\r\n\r\n";
            if (::sendto(s, arama.data(), arama.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
                ::close(s);
                continue;
            }
            sorular.push_back({adaylar[i], s});
        }
        const auto son = sonra(ayar_.ssdp_dogrulama_suresi);
        std::vector<bool> tamam(sorular.size(), false);
        std::string tampon;
        while (!dur_ && SaatS::now() < son && std::find(tamam.begin(), tamam.end(), false) != tamam.end()) {
            std::vector<pollfd> p;
            std::vector<std::size_t> sira;
            for (std::size_t i = 0; i < sorular.size(); ++i)
                if (!tamam[i]) p.push_back({sorular[i].s, POLLIN, 0}), sira.push_back(i);
            const int r = ::poll(p.data(), p.size(), kalan_ms(son));
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            for (std::size_t k = 0; k < p.size(); ++k) {
                // A socket in error would wake every poll: that one is done.
                if (p[k].revents & (POLLERR | POLLHUP | POLLNVAL)) tamam[sira[k]] = true;
                if (!(p[k].revents & POLLIN)) continue;
                const auto& soru = sorular[sira[k]];
                tampon.resize(4096);
                sockaddr_in kimden{};
                socklen_t n = sizeof kimden;
                const ssize_t boy = ::recvfrom(soru.s, tampon.data(), tampon.size(), MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&kimden), &n);
                if (boy < 0) continue;
                char metin[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &kimden.sin_addr, metin, sizeof metin);
                if (soru.ip != metin) continue;  // only the address that was asked
                tampon.resize(static_cast<std::size_t>(boy));
                auto& y = bulunan[soru.ip];
                ssdp_yanitini_oku(tampon, y);
                if (!y.konum.empty()) tamam[sira[k]] = true;
            }
        }
        for (const auto& soru : sorular) ::close(soru.s);
    }
    return bulunan;
}

std::map<std::string, MdnsCevabi> Tarayici::mdns_sor(const std::string& yerel) {
    std::map<std::string, MdnsCevabi> bulunan;
    try {
        UdpSoket s(yerel);
        // Asks for unicast replies, because this socket does not join the multicast group.
        for (const auto& ad : MDNS_HIZMETLERI) s.gonder(mdns_soru(ad, true), ayar_.mdns);
        const auto son = sonra(ayar_.mdns_sure);
        std::string tampon, ip;
        while (s.al(tampon, 9000, ip, son, dur_)) {
            if (!bulunan.count(ip) && bulunan.size() >= CIHAZ_SINIRI) continue;
            auto& c = bulunan[ip];
            for (const auto& k : dns_kayitlari(tampon)) {
                // The same precedence as in Dinleyici::isle: the friendly name overrides, while
                // address records and targets fill an empty name.
                if (k.tur == "TXT-ad") {
                    c.ad = utf8_kes(k.deger, 40);
                } else if (k.tur == "TXT-model") {
                    if (c.model.empty()) c.model = utf8_kes(k.deger, 40);
                } else if (k.tur == "A") {
                    if (k.deger == ip && c.ad.empty()) c.ad = ad_temizle(k.sahip);
                } else {
                    // PTR and SRV are the kinds left here. The owner name carries the service, the
                    // target the device.
                    for (auto& h : hizmet_anahtarlari(k.sahip)) c.hizmetler.insert(std::move(h));
                    if (c.ad.empty() && k.deger.ends_with(".local") && !k.deger.starts_with("_"))
                        c.ad = ad_temizle(k.deger);
                }
            }
        }
    } catch (const std::exception& e) {
        gunluk_(std::string("  ! mDNS sorusu yapilamadi (") + e.what() + ")");
    }
    return bulunan;
}

std::map<std::string, std::string> Tarayici::cihaz_tanimi(const std::string& adres, const std::string& ip, int deneme) {
    // The address comes from whoever answered: only plain HTTP to that very
    // device, without a query, no redirects, bounded in size and time.
    const std::string temiz = sorgusuz(adres);
    if (!tanim_adresi_uygun(temiz, ip)) return {};
    std::string belge;
    for (int i = 0; i < deneme && belge.empty() && !dur_; ++i) {
        web::GidenIstek istek;
        istek.adres = temiz;
        istek.sure = ayar_.tanim_suresi;
        istek.yalniz_http = true;
        istek.parca = [&belge, sinir = ayar_.tanim_siniri](std::string_view p) {
            belge.append(p.substr(0, sinir - belge.size()));
            return belge.size() < sinir;
        };
        const auto y = web::gonder(istek);
        if (!y.hata.empty() && belge.size() < ayar_.tanim_siniri) belge.clear();  // cut short: try again
    }
    if (belge.empty()) return {};
    return tanim_oku(belge);
}

}  // namespace morvanta::tarama
