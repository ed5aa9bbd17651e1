#pragma once
// The temporary file store: files handed out in a classroom or passed
// between a café's attendant and a customer. Files live on disk under random
// ids (never under their own names) in one directory, with a total size
// limit and an age limit; the store is a transfer tool and must not fill the
// disk. An upload is written to disk as it arrives, never held whole in
// memory. Any thread may call; the lock guards the record map only, disk
// work runs outside it.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::isbirligi {

class Dosyalar {
public:
    static constexpr std::uint64_t EN_BUYUK_DOSYA = 209715200;
    static constexpr std::uint64_t DEPO_SINIRI = 1073741824;
    static constexpr double YAS_SINIRI = 86400.0;
    static constexpr const char* INDIRME_KLASORU = "Morvanta";
    // An upload in progress is written under its id with this ending, and
    // renamed once it is whole.
    static constexpr std::string_view YARIM_EKI = ".yarim";

    struct Kayit {
        std::string id, ad;
        std::uint64_t boy = 0;
        double z = 0;
        std::string kim, oda;
        std::filesystem::path yol;
        Json liste_girdisi() const;  // id, ad, boy, z, kim, oda
    };
    // Hands the body over piece by piece to `yaz`, which answers false to
    // stop it; false when the body ended early or was stopped.
    using Yazici = std::function<bool(std::string_view)>;
    using Kaynak = std::function<bool(const Yazici& yaz)>;

    // `indirme`: the folder into which handed-out copies go (the user's
    // Downloads/Morvanta when empty). Sweeps leftovers of earlier runs and
    // every half-written upload. `depo_siniri`: the total size limit (tests
    // make it small).
    Dosyalar(std::filesystem::path dizin, const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk(),
             std::filesystem::path indirme = {}, std::uint64_t depo_siniri = DEPO_SINIRI);
    Dosyalar(const Dosyalar&) = delete;
    Dosyalar& operator=(const Dosyalar&) = delete;

    // The name as a label and a file name of its own: the part after the last
    // slash or backslash, trimmed, <>:"/\|?* and control characters as "_",
    // "dosya" when empty, at most 120 characters.
    static std::string ad_temizle(const Json& ad);

    // Stores the bytes; a copy of the new record, or absent and the message.
    std::pair<std::optional<Kayit>, std::string> kaydet(const Json& ad, std::string_view bayt, const Json& kim = "",
                                                        const Json& oda = "genel") EXCLUDES(kilit_);
    // The same for a body that arrives in pieces: `boy` is its announced
    // length (absent: not known), and more than announced or than
    // EN_BUYUK_DOSYA stops it at once.
    std::pair<std::optional<Kayit>, std::string> kaydet_akis(const Json& ad, std::optional<std::uint64_t> boy,
                                                             const Kaynak& kaynak, const Json& kim = "",
                                                             const Json& oda = "genel") EXCLUDES(kilit_);
    // The record when it is known and its file is on disk.
    std::optional<Kayit> al(const std::string& id) EXCLUDES(kilit_);
    // The record and the file's bytes, both absent when not there.
    std::pair<std::optional<Kayit>, std::optional<std::string>> oku(const std::string& id) EXCLUDES(kilit_);
    bool sil(const std::string& id) EXCLUDES(kilit_);
    // Newest first; only the room's when `oda` is not empty.
    std::vector<Kayit> liste(const std::string& oda = {}) EXCLUDES(kilit_);
    // Writes a copy into the downloads folder under the cleaned name, never
    // over an existing file ("ad (2).uzanti" and so on). The path, or absent
    // and the message.
    std::pair<std::optional<std::filesystem::path>, std::string> kullaniciya_indir(const Json& ad, std::string_view bayt);
    // The same, copying a stored file.
    std::pair<std::optional<std::filesystem::path>, std::string> kullaniciya_kopyala(const Json& ad,
                                                                                    const std::filesystem::path& kaynak);
    // Deletes files in the directory that no record knows and that are more
    // than a day old; the count.
    std::size_t artiklari_temizle() EXCLUDES(kilit_);
    // Every stored file and the directory itself.
    void hepsini_sil() EXCLUDES(kilit_);

    const std::filesystem::path& dizin() const { return dizin_; }

private:
    void yer_ac_(std::uint64_t gereken) EXCLUDES(kilit_);
    std::pair<std::optional<std::filesystem::path>, std::string> indir_(
        const Json& ad, const std::function<bool(int fd, std::string& hata)>& yaz);

    const std::filesystem::path dizin_;
    const std::filesystem::path indirme_;
    const std::uint64_t depo_siniri_;
    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards the record map only.
    Kilit kilit_;
    std::map<std::string, Kayit> kayitlar_ GUARDED_BY(kilit_);
};

}  // namespace morvanta::isbirligi
