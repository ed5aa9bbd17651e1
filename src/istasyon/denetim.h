#pragma once
// The event book of this machine: one JSON line per event in the data
// directory, rotated when it grows, read back newest first. A failure to
// write is logged once and returned as false; the program carries on. Any
// thread may call; writers are serialised, readers take no lock.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvanta {

class Denetim {
public:
    static constexpr const char* DOSYA_ADI = "denetim.jsonl";
    static constexpr std::uintmax_t EN_BUYUK = 4194304;
    static constexpr int YEDEK_SAYISI = 3;

    // `en_buyuk`: the size at which the file is rotated (tests make it small).
    explicit Denetim(std::filesystem::path yol, const Saat& saat = sistem_saati(),
                     Gunluk gunluk = varsayilan_gunluk(), std::uintmax_t en_buyuk = EN_BUYUK);

    // Appends {"z": now, "tur": tur, ...alanlar} as one line; null fields are
    // left out, a field that is not a finite number where a number stands is
    // written as null-free (left out). True when the line was written.
    bool ekle(const std::string& tur, const Json& alanlar = Json::object()) EXCLUDES(kilit_);

    // Matching records, newest first, at most `adet`. `turler` empty: every
    // kind. `bas`: reading stops at the first wanted record older than it.
    // `bit`: newer records are skipped.
    Json son(std::size_t adet = 200, const std::vector<std::string>& turler = {},
             std::optional<double> bas = {}, std::optional<double> bit = {}) const;
    std::size_t say(const std::vector<std::string>& turler = {}, std::optional<double> bas = {},
                    std::optional<double> bit = {}) const;

    const std::filesystem::path& yol() const { return yol_; }

private:
    void dondur_() REQUIRES(kilit_);

    const std::filesystem::path yol_;
    const Saat& saat_;
    Gunluk gunluk_;
    const std::uintmax_t en_buyuk_;
    // kilit_ serialises rotation and appending, and guards the once-only report.
    Kilit kilit_;
    bool bildirildi_ GUARDED_BY(kilit_) = false;
};

// Kinds as a list from "a,b,c" (blank parts dropped).
std::vector<std::string> tur_listesi(const std::string& metin);

}  // namespace morvanta
