/*
 * Appends events as JSON lines to one of two files and reads them back newest first. A write to
 * the main file goes straight to the shared append path, while one to the open file must first win
 * a token from a bucket that refills with time. The append path builds its line before locking,
 * then rotates and appends under that file's own lock, so writers of one file never wait for the
 * other. Reading walks each file and its backups from the end and merges both results by time.
 */
#include "istasyon/denetim.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// A value that may stand in the book: no null, no number that is not finite.
bool yazilir(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    return true;
}

// Appends one line with a single write, so a crash can spoil only this line.
std::optional<std::string> satir_ekle(const fs::path& yol, const std::string& satir) {
    std::error_code ec;
    // A failure here is not reported by itself, since the open below then fails and gives the
    // reason.
    fs::create_directories(yol.parent_path(), ec);
    // O_APPEND puts each write at the current end of the file; mode 0600 applies only when the
    // call creates it.
    const int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    std::optional<std::string> hata;
    std::size_t yazilan = 0;
    // A short write goes on with the rest of the line, and one interrupted by a signal is tried
    // again.
    while (yazilan < satir.size()) {
        const ssize_t n = ::write(fd, satir.data() + yazilan, satir.size() - yazilan);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands for it; without the break the loop
            // could spin forever.
            hata = std::strerror(n < 0 ? errno : EIO);
            break;
        }
        yazilan += static_cast<std::size_t>(n);
    }
    // close may be the first to report a failed write; an earlier error is kept because it is
    // nearer the cause.
    if (::close(fd) != 0 && !hata) hata = std::strerror(errno);
    return hata;
}

std::optional<std::string> dosyayi_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return s.str();
}

bool bosluk_mu(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A record's time; one without `z` counts as 0.
double zamani(const Json& kayit) {
    const auto z = kayit.find("z");
    return z != kayit.end() && z->is_number() ? z->get<double>() : 0.0;
}

// The open book beside the main one: "denetim.jsonl" gives "denetim.acik.jsonl".
fs::path acik_yolu(const fs::path& yol) {
    return yol.parent_path() / (yol.stem().string() + ".acik" + yol.extension().string());
}

// Number 1 is the newest backup: "denetim.jsonl" gives "denetim.jsonl.1", and higher numbers are
// older.
fs::path yedek_yolu(const fs::path& yol, int n) { return fs::path(yol.string() + "." + std::to_string(n)); }

// One book's matching records, newest first, at most `adet`: the file, then
// its backups, each read whole and taken from its last line.
std::vector<Json> defteri_oku(const fs::path& ana, std::size_t adet, const std::set<std::string>& istenen,
                              std::optional<double> bas, std::optional<double> bit) {
    std::vector<Json> sonuc;
    for (int n = 0; n <= Denetim::YEDEK_SAYISI; ++n) {
        const auto metin = dosyayi_oku(n == 0 ? ana : yedek_yolu(ana, n));
        if (!metin) continue;
        std::size_t son = metin->size();
        while (son > 0) {
            // `son` is the exclusive end of the line being cut out. For "A\nB\n" it goes 4, 3, 1,
            // 0, giving an empty piece, then "B", then "A".
            const auto onceki = metin->rfind('\n', son - 1);
            const std::size_t bas_yer = onceki == std::string::npos ? 0 : onceki + 1;
            std::string_view satir(metin->data() + bas_yer, son - bas_yer);
            son = onceki == std::string::npos ? 0 : onceki;
            while (!satir.empty() && bosluk_mu(satir.front())) satir.remove_prefix(1);
            while (!satir.empty() && bosluk_mu(satir.back())) satir.remove_suffix(1);
            if (satir.empty()) continue;
            auto kayit = json::oku(satir);
            // A line cut short by a crash does not parse, so it costs only that record.
            if (!kayit || !kayit->is_object()) continue;
            if (!istenen.empty() && !istenen.count(json::metin(*kayit, "tur"))) continue;
            const double z = zamani(*kayit);
            // Leaves the backups unread too: they hold older records than this file, so nothing
            // behind this point can be wanted.
            if (bas && z < *bas) return sonuc;
            if (bit && z > *bit) continue;
            sonuc.push_back(std::move(*kayit));
            if (sonuc.size() >= adet) return sonuc;
        }
    }
    return sonuc;
}

}  // namespace

// " a, ,b c," gives "a" and "b c": the ends are trimmed and inner blanks stay. A final comma leads
// to one more round on an empty part, which is dropped.
std::vector<std::string> tur_listesi(const std::string& metin) {
    std::vector<std::string> l;
    std::size_t bas = 0;
    while (bas <= metin.size()) {
        auto son = metin.find(',', bas);
        if (son == std::string::npos) son = metin.size();
        std::string parca = metin.substr(bas, son - bas);
        while (!parca.empty() && bosluk_mu(parca.back())) parca.pop_back();
        std::size_t i = 0;
        while (i < parca.size() && bosluk_mu(parca[i])) ++i;
        if (i < parca.size()) l.push_back(parca.substr(i));
        bas = son + 1;
    }
    return l;
}

Denetim::Denetim(fs::path yol, const Saat& saat, Gunluk gunluk, std::uintmax_t en_buyuk,
                 std::uintmax_t acik_en_buyuk)
    : saat_(saat),
      gunluk_(std::move(gunluk)),
      ana_(yol, en_buyuk),
      acik_(acik_yolu(yol), acik_en_buyuk),
      kova_zamani_(saat.monoton()) {}

void Denetim::bildir_(const std::string& satir) {
    if (!gunluk_) return;
    try {
        gunluk_(satir);
    } catch (...) {
        // Not being able to tell is no reason to stop either.
    }
}

bool Denetim::ekle(const std::string& tur, const Json& alanlar) { return yaz_(ana_, tur, alanlar); }

bool Denetim::acik_ekle(const std::string& tur, const Json& alanlar) {
    bool yazilir_mi = false;
    std::size_t bildirilecek = 0;
    {
        KilitTut l(kova_kilidi_);
        const double simdi = saat_.monoton();
        // After a burst of 60 the bucket is empty; 2.5 seconds later it holds 2.5, enough for two
        // events, and a third is dropped. The max keeps a clock reading that went back from
        // draining it.
        kova_ = std::min(ACIK_KOVA, kova_ + std::max(0.0, simdi - kova_zamani_) * ACIK_HIZ);
        kova_zamani_ = simdi;
        if (kova_ >= 1.0) {
            kova_ -= 1.0;
            yazilir_mi = true;
        } else {
            ++dusen_;
        }
        // What was dropped is told once per interval, by the next event that comes.
        if (dusen_ > 0 && (!son_bildirim_ || simdi - *son_bildirim_ >= BILDIRIM_ARALIGI)) {
            // The first drop is told at once, as there was no report before it; later ones add up
            // until the interval has passed.
            bildirilecek = dusen_;
            dusen_ = 0;
            son_bildirim_ = simdi;
        }
    }
    // Called after kova_kilidi_ is released, so a slow log does not hold up other events.
    if (bildirilecek)
        bildir_("  ! Denetim gunlugu   : cok sik gelen " + std::to_string(bildirilecek) +
                " acik olay yazilmadi");
    return yazilir_mi && yaz_(acik_, tur, alanlar);
}

bool Denetim::yaz_(Defter& defter, const std::string& tur, const Json& alanlar) {
    std::optional<std::string> hata;
    try {
        // Rounded to milliseconds; fields of the caller named "z" or "tur" are skipped below, so
        // they cannot replace these two.
        Json kayit{{"z", std::round(saat_.duvar() * 1000.0) / 1000.0}, {"tur", tur}};
        if (alanlar.is_object())
            for (const auto& [ad, deger] : alanlar.items())
                if (ad != "z" && ad != "tur" && yazilir(deger)) kayit[ad] = deger;
        const std::string satir = json::satir(kayit) + "\n";
        KilitTut l(defter.kilit);
        // Rotation comes before the append under the same lock. The size is checked without the
        // new line, so a file may pass its limit by one line.
        dondur_(defter);
        hata = satir_ekle(defter.yol, satir);
    } catch (const std::exception& e) {
        hata = e.what();
    }
    if (!hata) return true;
    if (!hata_bildirildi_.exchange(true)) bildir_("  ! Denetim gunlugu yazilamadi (" + *hata + ")");
    return false;
}

void Denetim::dondur_(Defter& defter) {
    const fs::path& yol = defter.yol;
    std::error_code ec;
    const auto boy = fs::file_size(yol, ec);
    // A file that does not exist yet gives an error here, and there is nothing to rotate.
    if (ec || boy < defter.en_buyuk) return;
    // Runs from the oldest down, so no backup is overwritten before it has moved: .2 replaces .3,
    // .1 becomes .2, and then the file itself becomes .1. The next append creates a new file.
    for (int n = YEDEK_SAYISI - 1; n >= 1; --n)
        if (fs::exists(yedek_yolu(yol, n), ec)) fs::rename(yedek_yolu(yol, n), yedek_yolu(yol, n + 1), ec);
    fs::rename(yol, yedek_yolu(yol, 1), ec);
}

// Each book is in time order by itself, so its `adet` newest matching records
// are all it can give; the two lists are merged by time, the main book's
// record first when two carry the same time.
Json Denetim::son(std::size_t adet, const std::vector<std::string>& turler, std::optional<double> bas,
                  std::optional<double> bit) const {
    Json sonuc = Json::array();
    if (adet == 0) return sonuc;
    const std::set<std::string> istenen(turler.begin(), turler.end());
    auto ana = defteri_oku(ana_.yol, adet, istenen, bas, bit);
    auto acik = defteri_oku(acik_.yol, adet, istenen, bas, bit);
    std::size_t i = 0, j = 0;
    while (sonuc.size() < adet && (i < ana.size() || j < acik.size())) {
        // With times 9, 5 in the main book and 7, 5 in the open one the order is 9, 7, main 5,
        // open 5.
        const bool anadan = j >= acik.size() || (i < ana.size() && zamani(ana[i]) >= zamani(acik[j]));
        sonuc.push_back(std::move(anadan ? ana[i++] : acik[j++]));
    }
    return sonuc;
}

std::size_t Denetim::say(const std::vector<std::string>& turler, std::optional<double> bas,
                         std::optional<double> bit) const {
    // Counts by collecting the records themselves, so the answer stops at 1000000.
    return son(1000000, turler, bas, bit).size();
}

}  // namespace morvanta
