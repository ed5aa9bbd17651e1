#pragma once
// Wake-on-LAN: the magic packet that switches a sleeping machine on, sent
// as a UDP broadcast from this machine. A sent packet says nothing about
// whether the machine woke up. Stateless; any thread may call.
#include "ag/esler.h"
#include "cekirdek/gunluk.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::uyandirma {

inline constexpr std::array<int, 2> PORTLAR{9, 7};  // discard, then echo
inline constexpr std::size_t PAKET_BOYU = 102;
inline constexpr double GONDERME_SURESI = 2.0;  // seconds a send may block

inline constexpr const char* MAC_YOK = "Bu makinenin MAC adresi bilinmiyor";
inline constexpr const char* GONDERILEMEDI = "Uyandırma paketi gönderilemedi";
inline constexpr const char* GONDERILDI = "Uyandırma paketi gönderildi";

// Sends one datagram to adres:port; the error text when it failed,
// nothing when it went out.
using Gonderici = std::function<std::optional<std::string>(std::string_view paket, const std::string& adres, int port)>;

// The real one: a UDP socket with broadcast permission and a send time-out
// of GONDERME_SURESI, one datagram, closed again.
std::optional<std::string> udp_gonder(std::string_view paket, const std::string& adres, int port);

// AA:BB:CC:DD:EE:FF from six hexadecimal pairs separated by ":" or "-"
// (white space around is ignored); absent for anything else.
std::optional<std::string> normalle(std::string_view mac);
// Six 0xFF bytes and the address 16 times; absent for an unacceptable, the
// all-zero or the broadcast address.
std::optional<std::string> sihirli_paket(std::string_view mac);
// 255.255.255.255, and the /24 broadcast address of `ip` when it is a
// dotted address of four all-digit parts.
std::vector<std::string> yayin_adresleri(std::string_view ip = {});

struct Sonuc {
    bool gonderildi = false;
    std::string mesaj;
};

// Sends the packet for `mac` to every broadcast address on each of PORTLAR
// (at most four datagrams) and logs the outcome. Blocks for at most a few
// send time-outs.
Sonuc uyandir(std::string_view mac, std::string_view ip, const Gunluk& gunluk,
              const Gonderici& gonder = udp_gonder);

// The hardware address of an IP address as the system's neighbour table
// knows it, or absent. Blocks for about a second at most.
inline std::optional<std::string> mac_bul(const std::string& ip) { return komsu_tablosundan_mac(ip); }

}  // namespace morvanta::uyandirma
