#pragma once
// Guest presenters: people who share their own screen, window or camera from
// a browser tab without installing anything. A guest registers, keeps itself
// alive by polling its mailbox, and is listed as a source any screen can
// show. Memory only; any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::medya {

class Misafirler {
public:
    static constexpr double ESKIME = 45.0;  // silent longer: gone
    static constexpr std::size_t EN_COK_MISAFIR = 32;
    static constexpr std::size_t AD_UZUNLUGU = 40;  // characters

    struct Misafir {
        std::string id, ad, ip;
        double gorulme = 0;  // wall clock, last sign of life
        Json json() const;   // id, ad, ip, gorulme
    };

    explicit Misafirler(const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());
    Misafirler(const Misafirler&) = delete;
    Misafirler& operator=(const Misafirler&) = delete;

    // Registers or refreshes; absent when the registry is full. An empty
    // name keeps a known guest's name ("Misafir" for a new one).
    std::optional<Misafir> kaydet(const std::string& kimlik, const std::string& ad, const std::string& ip)
        EXCLUDES(kilit_);
    bool gorundu(const std::string& kimlik) EXCLUDES(kilit_);
    std::optional<Misafir> al(const std::string& kimlik) const EXCLUDES(kilit_);
    // Live guests in registration order; stale ones are dropped first.
    std::vector<Misafir> canli() EXCLUDES(kilit_);
    bool sil(const std::string& kimlik) EXCLUDES(kilit_);

private:
    // Returns the log lines to write after the lock is let go.
    std::vector<std::string> eskileri_at_() REQUIRES(kilit_);
    void yaz_(const std::vector<std::string>& satirlar) const;

    const Saat& saat_;
    Gunluk gunluk_;
    mutable Kilit kilit_;  // guards the guests and their order
    std::map<std::string, Misafir> misafirler_ GUARDED_BY(kilit_);
    std::vector<std::string> sira_ GUARDED_BY(kilit_);  // registration order
};

}  // namespace morvanta::medya
