#pragma once
// The temporary file store: files handed out in a classroom or passed
// between a café's attendant and a customer. Files live on disk under random
// ids (never under their own names) in one directory, with a total size
// limit, a file count limit and an age limit; the store is a transfer tool
// and must not fill the disk. An upload is written to disk as it arrives,
// never held whole in memory, and its size is reserved before it is
// written, so uploads at the same time cannot pass the limits together.
// Copies handed out into the user's downloads folder are bounded too. Any
// thread may call; the lock guards the bookkeeping only, disk work runs
// outside it.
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
    // Files kept at most, uploads in progress included.
    static constexpr std::size_t EN_COK_DOSYA = 1000;
    static constexpr const char* INDIRME_KLASORU = "Morvanta";
    // What the downloads folder may hold before a hand-out is refused: room
    // for a term's worth of worksheets, or ten files of the largest size.
    // Everything in the folder counts, whoever put it there; nothing in it
    // is ever deleted by the program.
    static constexpr std::size_t INDIRME_EN_COK_DOSYA = 500;
    static constexpr std::uint64_t INDIRME_SINIRI = 2147483648;  // 2 GiB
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
    // slash or backslash, trimmed, <>:"/\|?* and C0 control characters as
    // "_", without DEL, C1 controls and Unicode's format characters (the
    // invisible and the bidirectional ones: a name must read as it is),
    // "dosya" when empty, at most 120 characters.
    static std::string ad_temizle(const Json& ad);

    // Stores the bytes; a copy of the new record, or absent and the message.
    std::pair<std::optional<Kayit>, std::string> kaydet(const Json& ad, std::string_view bayt, const Json& kim = "",
                                                        const Json& oda = "genel") EXCLUDES(kilit_);
    // The same for a body that arrives in pieces: `boy` is its announced
    // length (absent: not known), and more than announced or than
    // EN_BUYUK_DOSYA stops it at once. The announced length is reserved
    // before the first byte is written (a body of unknown length reserves
    // as it grows), evicting the oldest files as needed; when uploads in
    // progress hold the room, it is refused.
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
    // over an existing file ("ad (2).uzanti" and so on), unless the folder
    // already holds INDIRME_EN_COK_DOSYA files or the copy would take it
    // past INDIRME_SINIRI bytes (then it logs and says so). One copy at a
    // time. The path, or absent and the message.
    std::pair<std::optional<std::filesystem::path>, std::string> kullaniciya_indir(const Json& ad, std::string_view bayt);
    // The same, copying a stored file.
    std::pair<std::optional<std::filesystem::path>, std::string> kullaniciya_kopyala(const Json& ad,
                                                                                    const std::filesystem::path& kaynak);
    // Deletes files in the directory that no record knows and that are more
    // than a day old; the count. Linear in the files of the directory.
    std::size_t artiklari_temizle() EXCLUDES(kilit_);
    // Every stored file and the directory itself.
    void hepsini_sil() EXCLUDES(kilit_);

    const std::filesystem::path& dizin() const { return dizin_; }

private:
    // Reserves `bayt` more for an upload (`yeni`: a new one, which also
    // takes a place among the files), dropping files a day old and then the
    // oldest ones until it fits; false when uploads in progress hold the
    // room. The dropped files are deleted before it returns, outside the lock.
    bool ayir_(std::uint64_t bayt, bool yeni) EXCLUDES(kilit_);
    void birak_(std::uint64_t bayt, bool yeni) EXCLUDES(kilit_);
    std::pair<std::optional<std::filesystem::path>, std::string> indir_(
        const Json& ad, std::uint64_t boy, const std::function<bool(int fd, std::string& hata)>& yaz)
        EXCLUDES(indirme_kilidi_);

    const std::filesystem::path dizin_;
    const std::filesystem::path indirme_;
    const std::uint64_t depo_siniri_;
    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ guards the records, the bytes they hold, what uploads in
    // progress have reserved, and the hand-out signatures seen.
    Kilit kilit_;
    std::map<std::string, Kayit> kayitlar_ GUARDED_BY(kilit_);
    std::uint64_t toplam_ GUARDED_BY(kilit_) = 0;   // bytes of the records
    std::uint64_t ayrilan_ GUARDED_BY(kilit_) = 0;  // bytes reserved by uploads in progress
    std::size_t yarim_ GUARDED_BY(kilit_) = 0;      // uploads in progress
    // Held over a whole copy into the downloads folder (measuring the folder
    // and writing), so that two hand-outs at once cannot both pass its bound.
    Kilit indirme_kilidi_;
};

}  // namespace morvanta::isbirligi
