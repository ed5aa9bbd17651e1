#include "cekirdek/gunluk.h"

#include "cekirdek/dosya.h"
#include "cekirdek/kilit.h"
#include "cekirdek/utf8.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvanta::gunluk {
namespace {

namespace fs = std::filesystem;

// A file that rolls over to ".1" .. ".3" (".1" the newest) before a line
// would take it to EN_BUYUK bytes. The log tells who connected from where,
// so only its owner may read it: the file is created 0600 (never readable
// by others, not even for a moment) and one an older version left 0644 is
// tightened, backups too; a rename keeps the mode. The base sink's mutex_
// guards fd_ and boyut_: spdlog calls sink_it_ and flush_ under it, so
// writing and rolling are serialised and lines of different threads never
// interleave. Each line goes to the file with one write, unbuffered.
class DonerDosya final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit DonerDosya(fs::path yol) : yol_(std::move(yol)) {
        for (int i = 1; i <= YEDEK; ++i) ::chmod(ek_(i).c_str(), 0600);  // a missing backup is no error
        ac_();
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), yol_.string());
    }
    ~DonerDosya() override {
        if (fd_ >= 0) ::close(fd_);
    }
    DonerDosya(const DonerDosya&) = delete;
    DonerDosya& operator=(const DonerDosya&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t satir;
        formatter_->format(msg, satir);
        if (boyut_ > 0 && boyut_ + satir.size() >= EN_BUYUK) dondur_();
        if (fd_ < 0) return;  // the new file could not be made: lines are lost, the program goes on
        const char* p = satir.data();
        for (std::size_t kalan = satir.size(); kalan > 0;) {
            const ssize_t n = ::write(fd_, p, kalan);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            kalan -= static_cast<std::size_t>(n);
            boyut_ += static_cast<std::size_t>(n);
        }
    }
    void flush_() override {}

private:
    fs::path ek_(int i) const { return fs::path(yol_.string() + "." + std::to_string(i)); }

    void ac_() {
        fd_ = ::open(yol_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        ::fchmod(fd_, 0600);
        struct stat st {};
        boyut_ = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    }

    void dondur_() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::error_code e;
        fs::remove(ek_(YEDEK), e);
        for (int i = YEDEK - 1; i >= 1; --i) fs::rename(ek_(i), ek_(i + 1), e);
        fs::rename(yol_, ek_(1), e);
        ac_();
    }

    fs::path yol_;
    int fd_ = -1;
    std::size_t boyut_ = 0;
};

// The process's log. kilit guards which logger and console sink are set up;
// lines are written outside it, through the sinks' own locks.
struct Durum {
    Kilit kilit;
    std::shared_ptr<spdlog::logger> gunluk GUARDED_BY(kilit);
    std::shared_ptr<spdlog::sinks::sink> konsol GUARDED_BY(kilit);
};

Durum& durum() {
    static Durum d;
    return d;
}

bool stdout_yazilabilir() {
    return ::fcntl(STDOUT_FILENO, F_GETFD) != -1 && ::write(STDOUT_FILENO, "", 0) >= 0;
}

void kur_(Durum& d, std::optional<fs::path> dizin, std::optional<bool> konsol) REQUIRES(d.kilit) {
    if (d.gunluk) return;
    std::vector<spdlog::sink_ptr> ciktilar;
    try {
        auto yol = dosya_yolu(dizin);
        fs::create_directories(yol.parent_path());
        auto dosya = std::make_shared<DonerDosya>(yol);
        dosya->set_pattern("%Y-%m-%d %H:%M:%S  %v");
        ciktilar.push_back(dosya);
    } catch (...) {
        // No file output; the console still works.
    }
    d.konsol.reset();
    if (konsol.value_or(stdout_yazilabilir())) {
        try {
            auto k = std::make_shared<spdlog::sinks::stdout_sink_mt>();
            k->set_pattern("%v");
            d.konsol = k;
            ciktilar.push_back(k);
        } catch (...) {
            // No console output; the file still works.
        }
    }
    d.gunluk = std::make_shared<spdlog::logger>("morvanta", ciktilar.begin(), ciktilar.end());
    d.gunluk->set_level(spdlog::level::info);
    d.gunluk->flush_on(spdlog::level::info);
}

}  // namespace

std::string temiz(std::string_view satir) { return gorunmezleri_at(satir, "?"); }

fs::path dosya_yolu(std::optional<fs::path> dizin) {
    return dizin.value_or(dosya::veri_dizini()) / "morvanta.log";
}

void kur(std::optional<fs::path> dizin, std::optional<bool> konsol) {
    auto& d = durum();
    KilitTut l(d.kilit);
    kur_(d, std::move(dizin), konsol);
}

void mesaj(const std::string& metin) noexcept {
    try {
        auto& d = durum();
        std::shared_ptr<spdlog::logger> g;
        {
            KilitTut l(d.kilit);
            kur_(d, {}, {});
            g = d.gunluk;
        }
        g->info(temiz(metin));
    } catch (...) {
        // A full disk or a closed console loses this line, never the caller.
    }
}

void yalniz_konsola(const std::string& metin) noexcept {
    try {
        auto& d = durum();
        std::shared_ptr<spdlog::sinks::sink> k;
        {
            KilitTut l(d.kilit);
            kur_(d, {}, {});
            k = d.konsol;
        }
        if (!k) return;
        spdlog::details::log_msg m("morvanta", spdlog::level::info, metin);
        k->log(m);
        k->flush();
    } catch (...) {
        // As above: a line lost, the caller unharmed.
    }
}

void sifirla() {
    auto& d = durum();
    KilitTut l(d.kilit);
    if (d.gunluk) d.gunluk->flush();
    d.gunluk.reset();
    d.konsol.reset();
}

}  // namespace morvanta::gunluk
