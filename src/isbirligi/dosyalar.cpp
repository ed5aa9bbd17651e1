/*
 * Keeps short-lived files on disk under random ids, with an in-memory table of records beside
 * them. An upload passes through kaydet_akis: ayir_ reserves room and evicts old records, the body
 * goes to a half-written file, and a rename followed by one locked step turns the reservation into
 * a record. Readers copy a record under kilit_ and touch the disk afterwards, so each must cope
 * with a file that has gone meanwhile. Copies for the downloads folder take a separate path
 * through indir_, under a lock of their own, and do not count towards the store's totals.
 */
#include "isbirligi/dosyalar.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"
#include "isbirligi/toplantilar.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace morvanta::isbirligi {
namespace fs = std::filesystem;
namespace {

std::string hata_metni(int e) { return std::strerror(e); }

// Writes all of `veri` to `fd`; false with errno set on failure.
bool hepsini_yaz(int fd, std::string_view veri) {
    // write may take only part of the data: of 100 bytes it may accept 60, and the next round
    // offers the remaining 40. A call interrupted by a signal is repeated.
    while (!veri.empty()) {
        const ssize_t n = ::write(fd, veri.data(), veri.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        veri.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Seconds since 1970 with the fraction, comparable with saat_.duvar(). A failed stat gives 0,
// which artiklari_temizle sees as far older than a day.
double degisme_zamani(const fs::path& yol) {
    struct stat s {};
    if (::stat(yol.c_str(), &s) != 0) return 0;
    return static_cast<double>(s.st_mtim.tv_sec) + s.st_mtim.tv_nsec / 1e9;
}

// A body of unknown length reserves room in steps of this much as it grows.
constexpr std::uint64_t ADIM = 16ull << 20;

std::string depo_dolu() { return "Dosya deposu dolu, biraz sonra yeniden deneyin"; }

fs::path varsayilan_indirme() {
    // An unset or empty HOME falls back to the working directory.
    const char* ev = std::getenv("HOME");
    return fs::path(ev && *ev ? ev : ".") / "Downloads" / Dosyalar::INDIRME_KLASORU;
}

}  // namespace

// Leaves out `yol`, so the path on disk does not reach a listing.
Json Dosyalar::Kayit::liste_girdisi() const {
    return Json{{"id", id}, {"ad", ad}, {"boy", boy}, {"z", z}, {"kim", kim}, {"oda", oda}};
}

// The records are not rebuilt from the directory: kayitlar_ starts empty, so whole files of an
// earlier run are unknown here. The sweep removes those over a day old; younger ones stay until a
// later sweep.
Dosyalar::Dosyalar(fs::path dizin, const Saat& saat, Gunluk gunluk, fs::path indirme, std::uint64_t depo_siniri)
    : dizin_(std::move(dizin)), indirme_(indirme.empty() ? varsayilan_indirme() : std::move(indirme)),
      depo_siniri_(depo_siniri), saat_(saat),
      gunluk_(std::move(gunluk)) {
    // A half-written upload of an earlier run can never be finished.
    std::error_code ec;
    for (fs::directory_iterator it(dizin_, ec), son; !ec && it != son; it.increment(ec))
        if (it->path().filename().string().ends_with(YARIM_EKI)) fs::remove(it->path(), ec);
    artiklari_temizle();
}

std::string Dosyalar::ad_temizle(const Json& ad) {
    std::string s = utf8_onar(metin_olarak(ad));
    std::replace(s.begin(), s.end(), '\\', '/');
    // Drops any folder part, whichever slash the sender's system uses: "C:\belge\not.txt" becomes
    // "not.txt". A name ending in a slash becomes empty and ends up as "dosya".
    if (auto yer = s.rfind('/'); yer != std::string::npos) s.erase(0, yer + 1);
    s = std::string(kirp(s));
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and count as control characters. Testing for control characters first also keeps a zero byte
    // away from strchr, which would match it as the end of its list.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"/\\|?*", c)) c = '_';
    // What is left of the invisible characters goes: a tab or line break
    // above marks where words met, a bidirectional override would turn
    // "fatura", U+202E, "fdp.exe" into "faturaexe.pdf" on screen.
    s = std::string(kirp(gorunmezleri_at(s)));
    if (s.empty()) s = "dosya";
    return utf8_kes(s, 120);
}

// Keeps toplam_ + ayrilan_ within depo_siniri_ by dropping records oldest first. Room held by
// other uploads is never taken from them.
bool Dosyalar::ayir_(std::uint64_t bayt, bool yeni) {
    std::vector<fs::path> silinecek;
    {
        KilitTut l(kilit_);
        // Only what uploads in progress hold cannot be made free.
        if (ayrilan_ + bayt > depo_siniri_ || (yeni && yarim_ + 1 > EN_COK_DOSYA)) return false;
        // Ids are copied out, so erasing from the map below does not disturb the loop. Equal times
        // are ordered by id.
        std::vector<std::pair<double, std::string>> sira;
        sira.reserve(kayitlar_.size());
        for (const auto& [id, k] : kayitlar_) sira.emplace_back(k.z, id);
        std::sort(sira.begin(), sira.end());
        const double simdi = saat_.duvar();
        for (const auto& [z, id] : sira) {
            const bool sigar = toplam_ + ayrilan_ + bayt <= depo_siniri_ &&
                               (!yeni || kayitlar_.size() + yarim_ + 1 <= EN_COK_DOSYA);
            // Every later entry is at least as young, so the first one that is young enough while
            // the upload fits ends the work. With a limit of 1024 MiB, 900 stored, 100 reserved
            // and 50 asked for, the sum is 1050; dropping a 30 MiB record brings it to 1020 and
            // the loop stops at the next young one.
            if (simdi - z <= YAS_SINIRI && sigar) break;
            auto it = kayitlar_.find(id);
            toplam_ -= it->second.boy;
            silinecek.push_back(std::move(it->second.yol));
            kayitlar_.erase(it);
        }
        ayrilan_ += bayt;
        if (yeni) ++yarim_;
    }
    std::error_code ec;
    for (const auto& yol : silinecek) fs::remove(yol, ec);
    return true;
}

// Must be given exactly what ayir_ granted in total; the counters are unsigned and would wrap on
// more.
void Dosyalar::birak_(std::uint64_t bayt, bool yeni) {
    KilitTut l(kilit_);
    ayrilan_ -= bayt;
    if (yeni) --yarim_;
}

std::pair<std::optional<Dosyalar::Kayit>, std::string> Dosyalar::kaydet(const Json& ad, std::string_view bayt,
                                                                        const Json& kim, const Json& oda) {
    // The whole body goes over as a single piece, with its size as the announced length. The view
    // is used only during the call.
    return kaydet_akis(ad, bayt.size(), [bayt](const Yazici& yaz) { return yaz(bayt); }, kim, oda);
}

std::pair<std::optional<Dosyalar::Kayit>, std::string> Dosyalar::kaydet_akis(const Json& ad,
                                                                             std::optional<std::uint64_t> boy,
                                                                             const Kaynak& kaynak, const Json& kim,
                                                                             const Json& oda) {
    const std::string cok_buyuk = "Dosya çok büyük (en fazla " + std::to_string(EN_BUYUK_DOSYA >> 20) + " MB)";
    if (boy && *boy == 0) return {std::nullopt, "Dosya boş"};
    if (boy && *boy > EN_BUYUK_DOSYA) return {std::nullopt, cok_buyuk};
    std::error_code ec;
    fs::create_directories(dizin_, ec);
    if (ec || !fs::is_directory(dizin_)) {
        gunluk_("  ! Dosya dizini acilamadi (" + (ec ? ec.message() : std::string("dizin degil")) + ")");
        return {std::nullopt, "Dosya kaydedilemedi"};
    }
    artiklari_temizle();
    // The room is taken before a byte is written; whatever ends this upload
    // gives back what it holds.
    std::uint64_t ayrilan = boy.value_or(std::min(ADIM, EN_BUYUK_DOSYA));
    if (!ayir_(ayrilan, true)) return {std::nullopt, depo_dolu()};
    // Holds a reference to `ayrilan`, not a copy, so room added while the body grows is given back
    // too. It runs on every early return, after vazgec has removed the half-written file.
    struct Birak {
        Dosyalar& d;
        std::uint64_t& bayt;
        bool kayit_oldu = false;
        ~Birak() {
            if (!kayit_oldu) d.birak_(bayt, true);
        }
    } birak{*this, ayrilan};

    const std::string id = kripto::rastgele_kimlik(12);
    const fs::path yol = dizin_ / id, yarim = dizin_ / (id + std::string(YARIM_EKI));
    const int fd = ::open(yarim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {std::nullopt, "Dosya yazılamadı (" + hata_metni(errno) + ")"};
    // The announced length is the bound when there is one, so a sender cannot write past what it
    // reserved.
    const std::uint64_t sinir = std::min(boy.value_or(EN_BUYUK_DOSYA), EN_BUYUK_DOSYA);
    std::uint64_t yazilan = 0;
    int yazma_hatasi = 0;
    bool fazla = false, dolu = false;
    const bool tamam = kaynak([&](std::string_view parca) {
        // Written as a subtraction because `yazilan` never exceeds `sinir`; it cannot wrap.
        if (parca.size() > sinir - yazilan) {
            fazla = true;
            return false;
        }
        // Reached only for a body of unknown length, as an announced one is reserved whole. Room
        // grows by 16 MiB or by the shortage if that is larger, capped at the largest file: after
        // 192 MiB the next step adds only 8. The cap still covers this piece, since the check
        // above kept it within the same bound.
        if (yazilan + parca.size() > ayrilan) {
            const std::uint64_t ek = std::min(std::max(ADIM, yazilan + parca.size() - ayrilan), EN_BUYUK_DOSYA - ayrilan);
            if (!ayir_(ek, false)) {
                dolu = true;
                return false;
            }
            ayrilan += ek;
        }
        if (!hepsini_yaz(fd, parca)) {
            // Zero means "no error" below, so a failure that left errno at 0 is recorded as EIO.
            yazma_hatasi = errno ? errno : EIO;
            return false;
        }
        yazilan += parca.size();
        return true;
    });
    // close can report a write error that came late; an earlier error is kept because it is the
    // cause.
    if (::close(fd) != 0 && !yazma_hatasi) yazma_hatasi = errno;
    auto vazgec = [&](std::string mesaj) {
        fs::remove(yarim, ec);
        return std::pair<std::optional<Kayit>, std::string>{std::nullopt, std::move(mesaj)};
    };
    // These three also make the source answer false, so they are tested before the general "Dosya
    // yarım kaldı" to give the real reason.
    if (yazma_hatasi) return vazgec("Dosya yazılamadı (" + hata_metni(yazma_hatasi) + ")");
    if (fazla) return vazgec(cok_buyuk);
    if (dolu) return vazgec(depo_dolu());
    if (!tamam || (boy && yazilan != *boy)) return vazgec("Dosya yarım kaldı");
    // Only a body of unknown length can get here with nothing written.
    if (yazilan == 0) return vazgec("Dosya boş");
    // Both names are in the same directory, so the file appears under its id whole or not at all.
    // Until the record is added below, a sweep in another thread spares it because it is new.
    if (::rename(yarim.c_str(), yol.c_str()) != 0) return vazgec("Dosya yazılamadı (" + hata_metni(errno) + ")");

    // The time is rounded to milliseconds: 12.34567 is kept as 12.346.
    Kayit k{id, ad_temizle(ad), yazilan, std::round(saat_.duvar() * 1000.0) / 1000.0,
            metin_temizle(metin_olarak(kim), 40, ""), metin_olarak(oda), yol};
    KilitTut l(kilit_);
    // The reservation becomes the record in one step.
    ayrilan_ -= ayrilan;
    --yarim_;
    birak.kayit_oldu = true;
    kayitlar_[id] = k;
    toplam_ += yazilan;
    return {std::move(k), ""};
}

std::optional<Dosyalar::Kayit> Dosyalar::al(const std::string& id) {
    std::optional<Kayit> k;
    {
        KilitTut l(kilit_);
        if (auto it = kayitlar_.find(id); it != kayitlar_.end()) k = it->second;
    }
    // The disk is asked outside the lock. A record whose file has gone reads as absent here but
    // stays in the table, with its bytes counted, until it is deleted or evicted.
    std::error_code ec;
    if (k && !fs::is_regular_file(k->yol, ec)) return std::nullopt;
    return k;
}

std::pair<std::optional<Dosyalar::Kayit>, std::optional<std::string>> Dosyalar::oku(const std::string& id) {
    auto k = al(id);
    if (!k) return {};
    // The file may be evicted between al and this open, which then gives the same empty answer as
    // an unknown id.
    const int fd = ::open(k->yol.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string veri;
    char tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        veri.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {std::move(k), std::move(veri)};
}

// True means the record was there, whatever became of the file. A file that could not be removed
// is no longer known to any record, so a later sweep can take it.
bool Dosyalar::sil(const std::string& id) {
    std::optional<Kayit> k;
    {
        KilitTut l(kilit_);
        auto it = kayitlar_.find(id);
        if (it == kayitlar_.end()) return false;
        k = std::move(it->second);
        toplam_ -= k->boy;
        kayitlar_.erase(it);
    }
    std::error_code ec;
    fs::remove(k->yol, ec);
    return true;
}

std::vector<Dosyalar::Kayit> Dosyalar::liste(const std::string& oda) {
    std::vector<Kayit> l;
    {
        KilitTut k(kilit_);
        for (const auto& [id, kayit] : kayitlar_)
            if (oda.empty() || kayit.oda == oda) l.push_back(kayit);
    }
    // Records with the same time keep the map's order, by id.
    std::stable_sort(l.begin(), l.end(), [](const Kayit& a, const Kayit& b) { return a.z > b.z; });
    return l;
}

std::size_t Dosyalar::artiklari_temizle() {
    std::error_code ec;
    fs::directory_iterator it(dizin_, ec);
    if (ec) return 0;
    std::unordered_set<std::string> bilinen;
    {
        KilitTut l(kilit_);
        bilinen.reserve(kayitlar_.size());
        for (const auto& [id, k] : kayitlar_) bilinen.insert(id);
    }
    const double simdi = saat_.duvar();
    std::size_t silinen = 0;
    for (fs::directory_iterator son; it != son; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        // Uploads in progress and files stored after the ids were copied are not in `bilinen`;
        // only the age test below protects them.
        if (bilinen.count(it->path().filename().string()) || !it->is_regular_file(e2)) continue;
        if (simdi - degisme_zamani(it->path()) <= YAS_SINIRI) continue;
        if (fs::remove(it->path(), e2)) ++silinen;
    }
    if (silinen) gunluk_("  ~ Onceki calismadan kalan " + std::to_string(silinen) + " dosya silindi");
    return silinen;
}

void Dosyalar::hepsini_sil() {
    std::map<std::string, Kayit> eski;
    {
        KilitTut l(kilit_);
        // ayrilan_ and yarim_ are left alone, as running uploads give back their own share. Such
        // an upload loses its half-written file here, so its rename fails and it ends with an
        // error.
        eski.swap(kayitlar_);
        toplam_ = 0;
    }
    std::error_code ec;
    for (const auto& [id, k] : eski) fs::remove(k.yol, ec);
    fs::remove_all(dizin_, ec);
}

std::pair<std::optional<fs::path>, std::string> Dosyalar::indir_(
    const Json& ad, std::uint64_t boy, const std::function<bool(int fd, std::string& hata)>& yaz) {
    const std::string temiz = ad_temizle(ad);
    std::string govde = temiz, uzanti;
    // The number goes before the last ending: "rapor.tar.gz" becomes "rapor.tar (2).gz". A dot in
    // first place starts no ending, so ".ayar" becomes ".ayar (2)".
    if (auto nokta = temiz.rfind('.'); nokta != std::string::npos && nokta > 0) {
        govde = temiz.substr(0, nokta);
        uzanti = temiz.substr(nokta);
    }
    std::optional<std::string> dolu;  // the log line, written once the lock is let go
    std::pair<std::optional<fs::path>, std::string> sonuc{std::nullopt, "Çok fazla aynı adlı dosya var"};
    {
        KilitTut l(indirme_kilidi_);
        std::error_code ec;
        fs::create_directories(indirme_, ec);
        if (ec) return {std::nullopt, "Dosya kaydedilemedi (" + ec.message() + ")"};
        std::size_t adet = 0;
        std::uint64_t bayt = 0;
        for (fs::directory_iterator it(indirme_, ec), son; !ec && it != son; it.increment(ec)) {
            std::error_code e2;
            if (!it->is_regular_file(e2)) continue;
            ++adet;
            bayt += it->file_size(e2);
        }
        // With 2000 MiB in the folder, a 60 MiB copy is refused, because 2060 is more than 2048.
        if (adet >= INDIRME_EN_COK_DOSYA || bayt + boy > INDIRME_SINIRI) {
            dolu = "  ! Indirilenler klasoru dolu (" + std::to_string(adet) + " dosya, " + std::to_string(bayt >> 20) +
                   " MB): dagitilan dosya kopyalanmadi";
            sonuc = {std::nullopt, "İndirilenler/" + std::string(INDIRME_KLASORU) + " klasörü dolu (en fazla " +
                                       std::to_string(INDIRME_EN_COK_DOSYA) + " dosya, " +
                                       std::to_string(INDIRME_SINIRI >> 30) + " GB); eski dosyaları silin"};
        }
        // The plain name is tried first, then " (2)" to " (199)". Any failure other than a taken
        // name ends the search; when all are taken, the message set above is returned.
        for (int n = 1; !dolu && n < 200; ++n) {
            const fs::path yol = indirme_ / (n == 1 ? temiz : govde + " (" + std::to_string(n) + ")" + uzanti);
            // Never over an existing file: a copy someone edited survives a second hand-out.
            const int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return {std::nullopt, "Dosya kaydedilemedi (" + hata_metni(errno) + ")"};
            std::string hata;
            const bool tamam = yaz(fd, hata);
            if (::close(fd) != 0 && tamam) hata = hata_metni(errno);
            // A copy that failed, even only at close, is removed so that no partial file stays
            // under a good name.
            if (!tamam || !hata.empty()) {
                fs::remove(yol, ec);
                return {std::nullopt, "Dosya kaydedilemedi (" + hata + ")"};
            }
            return {yol, ""};
        }
    }
    if (dolu) gunluk_(*dolu);
    return sonuc;
}

std::pair<std::optional<fs::path>, std::string> Dosyalar::kullaniciya_indir(const Json& ad, std::string_view bayt) {
    return indir_(ad, bayt.size(), [bayt](int fd, std::string& hata) {
        if (hepsini_yaz(fd, bayt)) return true;
        hata = hata_metni(errno);
        return false;
    });
}

std::pair<std::optional<fs::path>, std::string> Dosyalar::kullaniciya_kopyala(const Json& ad, const fs::path& kaynak) {
    // Opened before waiting for the downloads lock: once open, the contents stay readable even if
    // the store evicts the file meanwhile.
    const int kfd = ::open(kaynak.c_str(), O_RDONLY | O_CLOEXEC);
    if (kfd < 0) return {std::nullopt, "Dosya kaydedilemedi (" + hata_metni(errno) + ")"};
    struct stat s {};
    if (::fstat(kfd, &s) != 0) {
        // Saved first, since close may change errno.
        const int e = errno;
        ::close(kfd);
        return {std::nullopt, "Dosya kaydedilemedi (" + hata_metni(e) + ")"};
    }
    auto sonuc = indir_(ad, static_cast<std::uint64_t>(s.st_size), [kfd](int fd, std::string& hata) {
        char tampon[65536];
        for (;;) {
            const ssize_t n = ::read(kfd, tampon, sizeof tampon);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return true;
            if (n < 0 || !hepsini_yaz(fd, std::string_view(tampon, static_cast<std::size_t>(n)))) {
                hata = hata_metni(errno);
                return false;
            }
        }
    });
    ::close(kfd);
    return sonuc;
}

}  // namespace morvanta::isbirligi
