#pragma once
// The event book of this machine: one JSON line per event in the data
// directory, rotated when it grows, read back newest first. A failure to
// write is logged once and returned as false; the program carries on. Any
// thread may call; writers are serialised, readers take no lock.
//
// Two books, read as one in time order. Sessions, charges, staff commands
// and this machine's own actions go to DOSYA_ADI. Events that a caller
// without a credential of its own can cause (a file uploaded with a meeting
// ticket) go to ACIK_DOSYA_ADI beside it, at most ACIK_KOVA at once and
// ACIK_HIZ a second after that: however many such events strangers cause,
// they never rotate the day's sessions away, and their own book turns over
// slowly enough to look back at.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvanta {

class Denetim {
public:
    static constexpr const char* DOSYA_ADI = "denetim.jsonl";
    static constexpr const char* ACIK_DOSYA_ADI = "denetim.acik.jsonl";
    static constexpr std::uintmax_t EN_BUYUK = 4194304;
    static constexpr std::uintmax_t ACIK_EN_BUYUK = 1048576;
    static constexpr int YEDEK_SAYISI = 3;
    static constexpr double ACIK_KOVA = 60.0;  // open events written in one burst
    static constexpr double ACIK_HIZ = 1.0;    // open events a second beyond the burst
    // Seconds between two log lines about dropped open events.
    static constexpr double BILDIRIM_ARALIGI = 60.0;

    // `yol`: the main book; the open book is beside it, ".acik" put before
    // the extension (ACIK_DOSYA_ADI for DOSYA_ADI). `en_buyuk`,
    // `acik_en_buyuk`: the sizes at which the books rotate (tests make them
    // small).
    explicit Denetim(std::filesystem::path yol, const Saat& saat = sistem_saati(),
                     Gunluk gunluk = varsayilan_gunluk(), std::uintmax_t en_buyuk = EN_BUYUK,
                     std::uintmax_t acik_en_buyuk = ACIK_EN_BUYUK);

    // Appends {"z": now, "tur": tur, ...alanlar} to the main book as one
    // line; null fields are left out, and so is a number that is not
    // finite. True when the line was written.
    bool ekle(const std::string& tur, const Json& alanlar = Json::object());
    // The same into the open book, for events whose cause needs no
    // credential. Beyond the rate the event is dropped (false), and a log
    // line says how many were, at most once per BILDIRIM_ARALIGI.
    bool acik_ekle(const std::string& tur, const Json& alanlar = Json::object()) EXCLUDES(kova_kilidi_);

    // Matching records of both books, newest first, at most `adet`.
    // `turler` empty: every kind. `bas`: reading a book stops at its first
    // wanted record older than it. `bit`: newer records are skipped.
    Json son(std::size_t adet = 200, const std::vector<std::string>& turler = {},
             std::optional<double> bas = {}, std::optional<double> bit = {}) const;
    std::size_t say(const std::vector<std::string>& turler = {}, std::optional<double> bas = {},
                    std::optional<double> bit = {}) const;

    const std::filesystem::path& yol() const { return ana_.yol; }
    const std::filesystem::path& acik_yol() const { return acik_.yol; }

private:
    // One file with its backups.
    struct Defter {
        Defter(std::filesystem::path y, std::uintmax_t b) : yol(std::move(y)), en_buyuk(b) {}
        const std::filesystem::path yol;
        const std::uintmax_t en_buyuk;
        Kilit kilit;  // serialises rotation and appending
    };

    bool yaz_(Defter& defter, const std::string& tur, const Json& alanlar);
    static void dondur_(Defter& defter) REQUIRES(defter.kilit);
    void bildir_(const std::string& satir);

    const Saat& saat_;
    Gunluk gunluk_;
    Defter ana_, acik_;
    std::atomic<bool> hata_bildirildi_{false};  // the first write failure is logged, later ones not
    // kova_kilidi_ guards the open book's rate and the count of what it dropped.
    Kilit kova_kilidi_;
    double kova_ GUARDED_BY(kova_kilidi_) = ACIK_KOVA;
    double kova_zamani_ GUARDED_BY(kova_kilidi_);  // monotonic
    std::size_t dusen_ GUARDED_BY(kova_kilidi_) = 0;  // dropped since the last line about them
    std::optional<double> son_bildirim_ GUARDED_BY(kova_kilidi_);  // monotonic
};

// Kinds as a list from "a,b,c" (blank parts dropped).
std::vector<std::string> tur_listesi(const std::string& metin);

}  // namespace morvanta
