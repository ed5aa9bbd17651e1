#pragma once
// This machine's addresses as other devices see them, free ports, and the
// canonical host:port form of an address a person typed.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::adres {

// IPv4 addresses a TV can most likely reach, best first; never empty.
std::vector<std::string> yerel_ipler();
// Filters and orders candidate addresses as yerel_ipler does.
std::vector<std::string> ipleri_sirala(const std::vector<std::string>& adaylar);

// Broadcast addresses for discovery: the all-ones one and a /24 per address.
std::set<std::string> yayin_adresleri();
std::set<std::string> yayin_adresleri(const std::vector<std::string>& ipler);

// The first port from `istenen` on that can be bound on 0.0.0.0.
std::optional<int> bos_port_bul(int istenen, int deneme = 20);

// "host:port" from a typed or pasted address, absent when it makes no sense.
std::optional<std::string> adres_ayikla(std::optional<std::string_view> metin,
                                        int varsayilan_port);

}  // namespace morvanta::adres
