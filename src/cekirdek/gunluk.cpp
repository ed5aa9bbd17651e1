#include "cekirdek/gunluk.h"

#include "cekirdek/dosya.h"
#include "cekirdek/kilit.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace morvanta::gunluk {
namespace {

namespace fs = std::filesystem;

// A file that rolls over to ".1" .. ".3" (".1" the newest) before a line
// would take it to EN_BUYUK bytes. The base sink's mutex_ guards dosya_ and
// boyut_: spdlog calls sink_it_ and flush_ under it, so writing and rolling
// are serialised and lines of different threads never interleave.
class DonerDosya final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit DonerDosya(fs::path yol) : yol_(std::move(yol)) {
        dosya_.open(yol_.string(), false);
        boyut_ = dosya_.size();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t satir;
        formatter_->format(msg, satir);
        if (boyut_ > 0 && boyut_ + satir.size() >= EN_BUYUK) dondur_();
        dosya_.write(satir);
        boyut_ += satir.size();
        dosya_.flush();
    }
    void flush_() override { dosya_.flush(); }

private:
    void dondur_() {
        dosya_.close();
        std::error_code e;
        auto ek = [&](int i) { return fs::path(yol_.string() + "." + std::to_string(i)); };
        fs::remove(ek(YEDEK), e);
        for (int i = YEDEK - 1; i >= 1; --i) fs::rename(ek(i), ek(i + 1), e);
        fs::rename(yol_, ek(1), e);
        dosya_.open(yol_.string(), true);
        boyut_ = 0;
    }

    fs::path yol_;
    spdlog::details::file_helper dosya_;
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

std::string temiz(std::string_view satir) {
    std::string s(satir);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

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
