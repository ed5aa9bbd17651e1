// The MJPEG reader of the whole-program benchmarks: multipart framing only.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace yayilim {

// multipart/x-mixed-replace, part by part: a "--<boundary>" line, header
// lines up to an empty one (Content-Length is required), then the body.
// Anything between parts is skipped, so a stream joined mid-part finds the
// next boundary on its own.
class Cozumleyici {
public:
    explicit Cozumleyici(std::string sinir) : sinir_("--" + std::move(sinir)) {}
    bool govdeyi_sakla = false;

    // Calls bitti(body) for every whole part; the body is empty unless kept.
    template <typename F>
    void besle(const char* p, size_t n, F&& bitti) {
        while (n) {
            if (durum_ == Durum::Govde) {
                const size_t al = std::min(n, kalan_);
                if (govdeyi_sakla) govde_.append(p, al);
                kalan_ -= al;
                p += al;
                n -= al;
                if (kalan_ == 0) {
                    bitti(std::string_view(govde_), uzunluk_);
                    govde_.clear();
                    durum_ = Durum::Sinir;
                }
                continue;
            }
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
            const size_t al = nl ? static_cast<size_t>(nl - p) + 1 : n;
            // Between parts a long run without a line end is body bytes of a
            // part we joined midway; only the tail could start a boundary.
            if (satir_.size() + al <= 512) satir_.append(p, al);
            else satir_.clear();
            p += al;
            n -= al;
            if (!nl) continue;
            std::string_view s(satir_);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
            if (durum_ == Durum::Sinir) {
                if (s == sinir_) {
                    durum_ = Durum::Baslik;
                    uzunluk_ = 0;
                    uzunluk_var_ = false;
                    kare_zamani_.reset();
                }
            } else if (s.empty()) {
                durum_ = uzunluk_var_ && uzunluk_ > 0 ? Durum::Govde : Durum::Sinir;
                kalan_ = uzunluk_;
            } else if (s.size() > 15 && strncasecmp(s.data(), "content-length:", 15) == 0) {
                uzunluk_ = std::strtoull(std::string(s.substr(15)).c_str(), nullptr, 10);
                uzunluk_var_ = true;
            } else if (s.size() > 14 && strncasecmp(s.data(), "x-kare-zamani:", 14) == 0) {
                kare_zamani_ = std::strtoll(std::string(s.substr(14)).c_str(), nullptr, 10);
            }
            satir_.clear();
        }
    }

    // The part's X-Kare-Zamani (capture time, Unix ms), if it had one; valid in bitti().
    std::optional<long long> kare_zamani() const { return kare_zamani_; }

private:
    enum class Durum { Sinir, Baslik, Govde };
    std::string sinir_;
    Durum durum_ = Durum::Sinir;
    std::string satir_, govde_;
    size_t uzunluk_ = 0, kalan_ = 0;
    bool uzunluk_var_ = false;
    std::optional<long long> kare_zamani_;
};

}  // namespace yayilim
