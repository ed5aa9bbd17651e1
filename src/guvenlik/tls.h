#pragma once
// The self-signed certificate in the data directory and the TLS context of
// the second listener: browsers only allow the camera on https pages.
#include "cekirdek/adres.h"
#include "cekirdek/gunluk.h"
#include "cekirdek/saat.h"

#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::tls {

inline constexpr std::string_view SERTIFIKA_ADI = "sertifika.pem";
inline constexpr std::string_view ANAHTAR_ADI = "sertifika-anahtar.pem";
inline constexpr int GECERLILIK_GUN = 825;
inline constexpr int PORT_FARKI = 23;  // https port = http port + 23

// The machine name as a DNS name: trimmed, dots at the end removed, kept as
// it is when plain ASCII letters, digits, "-" and ".", otherwise its IDNA
// (ACE, lower case) form. Absent when nothing usable is left.
std::optional<std::string> dns_adi(std::string_view makine_ad);

// Every name the certificate must carry: localhost, the loopback addresses,
// the machine's DNS name and the given addresses. Addresses are written in
// their canonical form; entries that are not addresses are dropped. Sorted
// as bytes, without blanks or repeats.
std::vector<std::string> adlar(std::string_view makine_ad, const std::vector<std::string>& ipler);

// Paths of the certificate and its key in `dizin`. The pair already there is
// kept while it names every current address and has more than 7 days left;
// otherwise a new one is made. Absent (and logged) when that fails.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> uret(
    const std::filesystem::path& dizin, std::string_view makine_ad,
    Gunluk gunluk = varsayilan_gunluk(), const Saat& saat = sistem_saati(),
    const std::vector<std::string>& ipler = adres::yerel_ipler());

// A server context with that certificate, TLS 1.2 at least and no client
// certificates; nullptr (and logged) when it cannot be set up.
std::shared_ptr<boost::asio::ssl::context> baglam(
    const std::filesystem::path& dizin, std::string_view makine_ad,
    Gunluk gunluk = varsayilan_gunluk(), const Saat& saat = sistem_saati(),
    const std::vector<std::string>& ipler = adres::yerel_ipler());

}  // namespace morvanta::tls
