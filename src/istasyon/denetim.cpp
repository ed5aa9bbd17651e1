/*
 * Appends events as JSON lines to one file, moves that file to numbered backups once it reaches a
 * size limit, and reads the lines back from the newest. ekle builds its line before taking kilit_,
 * then rotates and appends under it, so lines from two threads do not mix. son walks the live file
 * and then the backups up to YEDEK_SAYISI, each from its end towards its start, and say counts
 * what son returns.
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
    fs::create_directories(yol.parent_path(), ec);
    const int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    std::optional<std::string> hata;
    std::size_t yazilan = 0;
    while (yazilan < satir.size()) {
        const ssize_t n = ::write(fd, satir.data() + yazilan, satir.size() - yazilan);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so EIO is reported for it; a short write goes round
        // again for the rest.
        if (n <= 0) {
            hata = std::strerror(n < 0 ? errno : EIO);
            break;
        }
        yazilan += static_cast<std::size_t>(n);
    }
    // A failed close counts as a failed write, but an earlier error is kept as the cause.
    if (::close(fd) != 0 && !hata) hata = std::strerror(errno);
    return hata;
}

std::optional<std::string> dosyayi_oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    // An empty file gives empty text, not absence: copying no characters marks s as failed, and
    // only f is tested.
    if (f.bad()) return std::nullopt;
    return s.str();
}

bool bosluk_mu(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::string> tur_listesi(const std::string& metin) {
    std::vector<std::string> l;
    std::size_t bas = 0;
    // With <= the last part is still handled: "a,b" has size 3, its parts start at 0 and 2, then
    // bas becomes 4 and the loop ends.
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

Denetim::Denetim(fs::path yol, const Saat& saat, Gunluk gunluk, std::uintmax_t en_buyuk)
    : yol_(std::move(yol)), saat_(saat), gunluk_(std::move(gunluk)), en_buyuk_(en_buyuk) {}

bool Denetim::ekle(const std::string& tur, const Json& alanlar) {
    std::string satir;
    try {
        Json kayit{{"z", std::round(saat_.duvar() * 1000.0) / 1000.0}, {"tur", tur}};
        // The caller's own z and tur are dropped, so they cannot replace the two set above.
        if (alanlar.is_object())
            for (const auto& [ad, deger] : alanlar.items())
                if (ad != "z" && ad != "tur" && yazilir(deger)) kayit[ad] = deger;
        satir = json::satir(kayit) + "\n";
    } catch (const std::exception& e) {
        KilitTut l(kilit_);
        if (!bildirildi_ && gunluk_) gunluk_(std::string("  ! Denetim gunlugu yazilamadi (") + e.what() + ")");
        bildirildi_ = true;
        return false;
    }
    KilitTut l(kilit_);
    std::optional<std::string> hata;
    try {
        // Rotation comes before the append, so the file may pass en_buyuk_ by the last line
        // written.
        dondur_();
        hata = satir_ekle(yol_, satir);
    } catch (const std::exception& e) {
        hata = e.what();
    }
    if (!hata) return true;
    if (!bildirildi_ && gunluk_) gunluk_("  ! Denetim gunlugu yazilamadi (" + *hata + ")");
    bildirildi_ = true;
    return false;
}

void Denetim::dondur_() {
    std::error_code ec;
    const auto boy = fs::file_size(yol_, ec);
    if (ec || boy < en_buyuk_) return;
    auto yedek = [this](int n) { return fs::path(yol_.string() + "." + std::to_string(n)); };
    // Highest number first: .2 replaces .3, then .1 becomes .2, which frees .1 for the live file.
    // The other way round, .1 would overwrite .2 before it had moved.
    for (int n = YEDEK_SAYISI - 1; n >= 1; --n)
        if (fs::exists(yedek(n), ec)) fs::rename(yedek(n), yedek(n + 1), ec);
    fs::rename(yol_, yedek(1), ec);
}

Json Denetim::son(std::size_t adet, const std::vector<std::string>& turler, std::optional<double> bas,
                  std::optional<double> bit) const {
    Json sonuc = Json::array();
    if (adet == 0) return sonuc;
    const std::set<std::string> istenen(turler.begin(), turler.end());
    for (int n = 0; n <= YEDEK_SAYISI; ++n) {
        const fs::path yol = n == 0 ? yol_ : fs::path(yol_.string() + "." + std::to_string(n));
        const auto metin = dosyayi_oku(yol);
        if (!metin) continue;
        std::size_t son = metin->size();
        while (son > 0) {
            // For the lines A and B, each ended by a newline, the first pass finds the empty piece
            // after the last newline, the next gives B, and the last gives A from position 0.
            const auto onceki = metin->rfind('\n', son - 1);
            const std::size_t bas_yer = onceki == std::string::npos ? 0 : onceki + 1;
            std::string_view satir(metin->data() + bas_yer, son - bas_yer);
            son = onceki == std::string::npos ? 0 : onceki;
            while (!satir.empty() && bosluk_mu(satir.front())) satir.remove_prefix(1);
            while (!satir.empty() && bosluk_mu(satir.back())) satir.remove_suffix(1);
            if (satir.empty()) continue;
            auto kayit = json::oku(satir);
            if (!kayit || !kayit->is_object()) continue;
            // Kinds are tested before times, so a record of an unwanted kind does not end the
            // reading through bas.
            if (!istenen.empty() && !istenen.count(json::metin(*kayit, "tur"))) continue;
            const auto z_it = kayit->find("z");
            const double z = z_it != kayit->end() && z_it->is_number() ? z_it->get<double>() : 0.0;
            // Ends the whole search, not just this file, since what lies further back was appended
            // earlier.
            if (bas && z < *bas) return sonuc;
            if (bit && z > *bit) continue;
            sonuc.push_back(std::move(*kayit));
            if (sonuc.size() >= adet) return sonuc;
        }
    }
    return sonuc;
}

std::size_t Denetim::say(const std::vector<std::string>& turler, std::optional<double> bas,
                         std::optional<double> bit) const {
    // The count cannot go above 1000000, the limit handed to son.
    return son(1000000, turler, bas, bit).size();
}

}  // namespace morvanta
