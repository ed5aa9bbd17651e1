#pragma once
// Bringing frames down to a target width: a cheap integer box reduction
// first, then a bilinear resize for what is left.
#include "platform/ekran.h"
#include "platform/kare_havuzu.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace morvanta::medya {

// Width and height that olcekle gives a frame of en × boy for `hedef`.
std::pair<int, int> olcekli_boyut(int en, int boy, int hedef);

using platform::KareHavuzu;

// A rectangle of pixels, [x0, x1) × [y0, y1).
struct Bolge {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool bos() const { return x1 <= x0 || y1 <= y0; }
    int en() const { return x1 - x0; }
    int boy() const { return y1 - y0; }
    bool operator==(const Bolge&) const = default;
};

// Copies bolge of g into c (resized to it), and back.
void parca_al(const platform::Kare& g, const Bolge& bolge, platform::Kare& c);
void parca_yaz(const platform::Kare& parca, int x0, int y0, platform::Kare& c);

// Keeps its work buffers between calls; one per thread.
class Olcekleyici {
public:
    explicit Olcekleyici(KareHavuzu* havuz = nullptr) : havuz_(havuz) {}
    // The same pointer when hedef ≤ 0 or the frame is not wider than hedef;
    // else a new frame (from the pool when there is one).
    platform::KareP olcekle(const platform::KareP& kare, int hedef);
    // The same into `cikti`, which keeps its buffer when the size is right;
    // a plain copy when there is nothing to scale.
    void olcekle(const platform::Kare& kare, int hedef, platform::Kare& cikti);

    // Redoing part of a scaled frame after a few source pixels changed (the
    // cursor), without scaling the whole frame again. For a source of
    // en × boy going to hedef: the output pixels that read anything inside
    // `degisen`, and the source pixels that those output pixels read.
    struct Yama {
        Bolge cikti, kaynak;
    };
    Yama yama_alani(int en, int boy, int hedef, Bolge degisen);
    // Rewrites yama.cikti of `cikti` (the whole source scaled to hedef) from
    // `parca`, the source pixels of yama.kaynak; the result is exactly what
    // scaling the whole changed source would give.
    void yamala(const platform::Kare& parca, int en, int boy, int hedef, const Yama& yama, platform::Kare& cikti);

    // The two steps on their own; `c` comes with its size set. kutu: each
    // pixel the rounded average of a kat × kat block, edge blocks over the
    // pixels they have (c is ceil(en / kat) × ceil(boy / kat)). bilineer:
    // pixel centres aligned, positions clamped to the source.
    void kutu(const platform::Kare& g, int kat, platform::Kare& c);
    void bilineer(const platform::Kare& g, platform::Kare& c);

private:
    std::shared_ptr<platform::Kare> yeni(int en, int boy);
    // Output pixels `alan` of c, for a source of tam_en × tam_boy of which g
    // holds the part from (gx, gy) on.
    void bilineer(const platform::Kare& g, int gx, int gy, int tam_en, int tam_boy, platform::Kare& c,
                  const Bolge& alan);

    KareHavuzu* havuz_;
    platform::Kare ara_;                    // box result before the bilinear step
    platform::Kare yama_ara_;               // the same for a piece
    std::vector<std::uint32_t> toplam_;     // column sums of one block row
    std::vector<std::uint16_t> dikey_;      // one row blended vertically, ×256
    std::vector<std::uint16_t> sol_, sag_;  // left and right source of each output byte
    std::vector<std::uint32_t> x_konum_;    // left source byte of each column
    std::vector<std::uint16_t> x_agirlik_;  // left then right weights per output byte, ×65536
    int tablo_g_ = -1, tablo_c_ = -1;       // widths the column tables are for
};

// One-off form with buffers kept per thread.
platform::KareP olcekle(const platform::KareP& kare, int hedef);

}  // namespace morvanta::medya
