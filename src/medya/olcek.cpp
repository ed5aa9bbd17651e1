// Built at -O3 (see CMakeLists.txt): the inner loops are written so that g++
// vectorises them, so keep them plain.
#include "medya/olcek.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace morvanta::medya {

using platform::Kare;
using platform::KareP;

namespace {

int yukari_bol(int a, int b) { return (a + b - 1) / b; }

// Gives k the size en × boy, keeping its buffer when it is big enough.
void boyutla(Kare& k, int en, int boy) {
    if (k.en == en && k.boy == boy) return;
    k.en = en;
    k.boy = boy;
    k.piksel.resize(static_cast<std::size_t>(en) * boy * 4);
}

// h × hedef / w to the nearest integer, halves to even.
int yuvarla_cift(long long pay, long long payda) {
    long long b = pay / payda, k = pay % payda;
    if (2 * k > payda || (2 * k == payda && (b & 1))) ++b;
    return static_cast<int>(b);
}

int bilineer_boy(int en, int boy, int hedef) {
    return std::max(1, yuvarla_cift(static_cast<long long>(boy) * hedef, en));
}

// Source position of output column (or row) o in 1/256 pixels: pixel
// centres aligned, (o + 0.5) × g / c − 0.5, clamped to the source.
int konum256(int o, int g, int c) {
    long long pay = (static_cast<long long>(2 * o + 1) * g - c) * 256;
    long long payda = 2LL * c;
    long long k = pay <= 0 ? 0 : (pay + c) / payda;
    return static_cast<int>(std::min<long long>(k, (g - 1) * 256LL));
}

// Left (or upper) source index and the weight of its neighbour, 0 .. 255.
// The last position has weight 0: its neighbour is never used.
void bol(int k, int& sol, int& agirlik) {
    sol = k >> 8;
    agirlik = k & 255;
}

// (s + n/2) / n without a division in the loop: exact while s < 256 n and
// n < 65536 (a block under 256 × 256).
struct Bolen {
    std::uint64_t carpan;
    std::uint32_t yarim;
    explicit Bolen(std::uint32_t n) : carpan(((std::uint64_t{1} << 40) + n - 1) / n), yarim(n / 2) {}
    std::uint8_t operator()(std::uint32_t s) const {
        return static_cast<std::uint8_t>(((s + yarim) * carpan) >> 40);
    }
};

// The steps for a source of en × boy going to hedef: box reduction by kat
// (1: none) to ara_en × ara_boy, then bilinear to son_en × son_boy if bil.
struct Plan {
    int kat = 1, ara_en = 0, ara_boy = 0;
    bool bil = false;
    int son_en = 0, son_boy = 0;
};

Plan plan_yap(int en, int boy, int hedef) {
    Plan p{1, en, boy, false, en, boy};
    if (hedef <= 0 || en <= hedef) return p;
    if (en / hedef >= 2) {
        p.kat = en / hedef;
        p.ara_en = p.son_en = yukari_bol(en, p.kat);
        p.ara_boy = p.son_boy = yukari_bol(boy, p.kat);
    }
    if (p.ara_en > hedef) {
        p.bil = true;
        p.son_en = hedef;
        p.son_boy = bilineer_boy(p.ara_en, p.ara_boy, hedef);
    }
    return p;
}

// The outputs among c whose two taps (one when the weight is 0) reach into
// [ilk, son) of g, and the taps that those outputs read.
void etkilenen(int g, int c, int ilk, int son, int& c0, int& c1, int& g0, int& g1) {
    c0 = g0 = std::numeric_limits<int>::max();
    c1 = g1 = -1;
    for (int o = 0; o < c; ++o) {
        int sol, f;
        bol(konum256(o, g, c), sol, f);
        const int sag = f ? sol + 1 : sol;
        if (sag < ilk || sol >= son) continue;
        c0 = std::min(c0, o);
        c1 = std::max(c1, o + 1);
        g0 = std::min(g0, sol);
        g1 = std::max(g1, sag + 1);
    }
}

}  // namespace

std::pair<int, int> olcekli_boyut(int en, int boy, int hedef) {
    const Plan p = plan_yap(en, boy, hedef);
    return {p.son_en, p.son_boy};
}

void parca_al(const Kare& g, const Bolge& b, Kare& c) {
    boyutla(c, b.en(), b.boy());
    for (int y = 0; y < b.boy(); ++y)
        std::memcpy(c.satir(y), g.satir(b.y0 + y) + static_cast<std::size_t>(b.x0) * 4,
                    static_cast<std::size_t>(b.en()) * 4);
}

void parca_yaz(const Kare& p, int x0, int y0, Kare& c) {
    for (int y = 0; y < p.boy; ++y)
        std::memcpy(c.satir(y0 + y) + static_cast<std::size_t>(x0) * 4, p.satir(y), static_cast<std::size_t>(p.en) * 4);
}

// ---- scaling -------------------------------------------------------------

std::shared_ptr<Kare> Olcekleyici::yeni(int en, int boy) {
    return havuz_ ? havuz_->al(en, boy) : std::make_shared<Kare>(en, boy);
}

KareP Olcekleyici::olcekle(const KareP& kare, int hedef) {
    if (!kare || hedef <= 0 || kare->en <= hedef || kare->boy <= 0) return kare;
    const auto [en, boy] = olcekli_boyut(kare->en, kare->boy, hedef);
    auto cikti = yeni(en, boy);
    olcekle(*kare, hedef, *cikti);
    return cikti;
}

void Olcekleyici::olcekle(const Kare& kare, int hedef, Kare& cikti) {
    const Plan p = plan_yap(kare.en, kare.boy, hedef);
    boyutla(cikti, p.son_en, p.son_boy);
    if (p.kat < 2 && !p.bil) {
        cikti.piksel = kare.piksel;
    } else if (!p.bil) {
        kutu(kare, p.kat, cikti);
    } else if (p.kat < 2) {
        bilineer(kare, cikti);
    } else {
        boyutla(ara_, p.ara_en, p.ara_boy);
        kutu(kare, p.kat, ara_);
        bilineer(ara_, cikti);
    }
}

Olcekleyici::Yama Olcekleyici::yama_alani(int en, int boy, int hedef, Bolge d) {
    d = {std::max(d.x0, 0), std::max(d.y0, 0), std::min(d.x1, en), std::min(d.y1, boy)};
    if (d.bos()) return {};
    const Plan p = plan_yap(en, boy, hedef);
    // In box pixels: the blocks that hold a changed pixel.
    const Bolge a{d.x0 / p.kat, d.y0 / p.kat, yukari_bol(d.x1, p.kat), yukari_bol(d.y1, p.kat)};
    Yama y;
    Bolge okunan = a;
    if (p.bil) {
        etkilenen(p.ara_en, p.son_en, a.x0, a.x1, y.cikti.x0, y.cikti.x1, okunan.x0, okunan.x1);
        etkilenen(p.ara_boy, p.son_boy, a.y0, a.y1, y.cikti.y0, y.cikti.y1, okunan.y0, okunan.y1);
        if (y.cikti.bos()) return {};
    } else {
        y.cikti = a;
    }
    y.kaynak = {okunan.x0 * p.kat, okunan.y0 * p.kat, std::min(en, okunan.x1 * p.kat),
                std::min(boy, okunan.y1 * p.kat)};
    return y;
}

void Olcekleyici::yamala(const Kare& parca, int en, int boy, int hedef, const Yama& yama, Kare& cikti) {
    if (yama.cikti.bos()) return;
    const Plan p = plan_yap(en, boy, hedef);
    // The piece starts on a block boundary and ends on one or at the edge of
    // the source, so its blocks are the source's blocks.
    const Kare* g = &parca;
    if (p.kat >= 2) {
        const int e = yukari_bol(parca.en, p.kat), b = yukari_bol(parca.boy, p.kat);
        boyutla(yama_ara_, e, b);
        kutu(parca, p.kat, yama_ara_);
        g = &yama_ara_;
    }
    if (p.bil)
        bilineer(*g, yama.kaynak.x0 / p.kat, yama.kaynak.y0 / p.kat, p.ara_en, p.ara_boy, cikti, yama.cikti);
    else
        parca_yaz(*g, yama.cikti.x0, yama.cikti.y0, cikti);
}

void Olcekleyici::kutu(const Kare& g, int kat, Kare& c) {
    const int w = g.en, h = g.boy;
    if (kat == 2) {
        // A missing row or column is the one before it again: (2s + 2) / 4
        // is (s + 1) / 2, the average of the two pixels that exist.
        const int tam = w / 2;
        for (int oy = 0; oy < c.boy; ++oy) {
            const std::uint8_t* a = g.satir(2 * oy);
            const std::uint8_t* b = 2 * oy + 1 < h ? g.satir(2 * oy + 1) : a;
            std::uint8_t* d = c.satir(oy);
            for (int ox = 0; ox < tam; ++ox) {
                const std::uint8_t* p = a + ox * 8;
                const std::uint8_t* q = b + ox * 8;
                std::uint8_t* r = d + ox * 4;
                for (int k = 0; k < 4; ++k)
                    r[k] = static_cast<std::uint8_t>((p[k] + p[k + 4] + q[k] + q[k + 4] + 2) >> 2);
            }
            if (w & 1) {
                const std::uint8_t* p = a + tam * 8;
                const std::uint8_t* q = b + tam * 8;
                std::uint8_t* r = d + tam * 4;
                for (int k = 0; k < 4; ++k) r[k] = static_cast<std::uint8_t>((p[k] + q[k] + 1) >> 1);
            }
        }
        return;
    }
    // Any factor: column sums over the block's rows, then across the block.
    const std::size_t bayt = static_cast<std::size_t>(w) * 4;
    toplam_.resize(bayt);
    const int tam = w / kat, artan = w - tam * kat;
    for (int oy = 0; oy < c.boy; ++oy) {
        const int y0 = oy * kat, satirlar = std::min(kat, h - y0);
        const std::uint8_t* ilk = g.satir(y0);
        std::uint32_t* t = toplam_.data();
        for (std::size_t i = 0; i < bayt; ++i) t[i] = ilk[i];
        for (int y = 1; y < satirlar; ++y) {
            const std::uint8_t* s = g.satir(y0 + y);
            for (std::size_t i = 0; i < bayt; ++i) t[i] += s[i];
        }
        std::uint8_t* d = c.satir(oy);
        if (kat < 256) {
            const Bolen tam_blok(static_cast<std::uint32_t>(satirlar * kat));
            for (int ox = 0; ox < tam; ++ox) {
                const std::uint32_t* p = t + static_cast<std::size_t>(ox) * kat * 4;
                std::uint32_t s[4] = {0, 0, 0, 0};
                for (int x = 0; x < kat; ++x)
                    for (int k = 0; k < 4; ++k) s[k] += p[x * 4 + k];
                for (int k = 0; k < 4; ++k) d[ox * 4 + k] = tam_blok(s[k]);
            }
        } else {
            const std::uint32_t n = static_cast<std::uint32_t>(satirlar) * kat;
            for (int ox = 0; ox < tam; ++ox) {
                const std::uint32_t* p = t + static_cast<std::size_t>(ox) * kat * 4;
                std::uint64_t s[4] = {0, 0, 0, 0};
                for (int x = 0; x < kat; ++x)
                    for (int k = 0; k < 4; ++k) s[k] += p[x * 4 + k];
                for (int k = 0; k < 4; ++k) d[ox * 4 + k] = static_cast<std::uint8_t>((s[k] + n / 2) / n);
            }
        }
        if (artan) {
            const std::uint32_t* p = t + static_cast<std::size_t>(tam) * kat * 4;
            const std::uint64_t n = static_cast<std::uint64_t>(satirlar) * artan;
            std::uint64_t s[4] = {0, 0, 0, 0};
            for (int x = 0; x < artan; ++x)
                for (int k = 0; k < 4; ++k) s[k] += p[x * 4 + k];
            for (int k = 0; k < 4; ++k) d[tam * 4 + k] = static_cast<std::uint8_t>((s[k] + n / 2) / n);
        }
    }
}

void Olcekleyici::bilineer(const Kare& g, Kare& c) { bilineer(g, 0, 0, g.en, g.boy, c, {0, 0, c.en, c.boy}); }

void Olcekleyici::bilineer(const Kare& g, int gx, int gy, int tam_en, int tam_boy, Kare& c, const Bolge& alan) {
    // Rows first: the two source rows of an output row blended into one row
    // of 16-bit values (×256, exact); only output rows are ever blended, so
    // this pass is cheap. Then each output pixel from two pixels of that
    // row: their values are gathered side by side, and whole rows blended
    // with the high half of 16 × 16-bit products (weights ×65536), which
    // g++ vectorises. One rounding at the end.
    const int cw = c.en, ch = c.boy;
    const std::size_t c_bayt = static_cast<std::size_t>(cw) * 4;
    if (tablo_g_ != tam_en || tablo_c_ != cw) {
        x_konum_.resize(cw);
        x_agirlik_.resize(2 * c_bayt);
        for (int ox = 0; ox < cw; ++ox) {
            int sol, f;
            bol(konum256(ox, tam_en, cw), sol, f);
            x_konum_[ox] = static_cast<std::uint32_t>(sol) * 4;
            // 256 × 256 does not fit: a weight of 1 is 65535, off by 1/65536.
            const auto wa = static_cast<std::uint16_t>(std::min(65535, (256 - f) * 256));
            const auto wb = static_cast<std::uint16_t>(f * 256);
            for (int k = 0; k < 4; ++k) {
                x_agirlik_[ox * 4 + k] = wa;
                x_agirlik_[c_bayt + ox * 4 + k] = wb;
            }
        }
        tablo_g_ = tam_en;
        tablo_c_ = cw;
    }
    const std::size_t bayt = static_cast<std::size_t>(g.en) * 4, a_bayt = static_cast<std::size_t>(alan.en()) * 4;
    dikey_.assign(bayt + 4, 0);  // + the right neighbour of the last pixel, weight 0
    sol_.resize(a_bayt);
    sag_.resize(a_bayt);
    std::uint16_t* v = dikey_.data();
    std::uint16_t* sl = sol_.data();
    std::uint16_t* sg = sag_.data();
    const std::uint32_t* xk = x_konum_.data() + alan.x0;
    const std::uint16_t* xa = x_agirlik_.data() + static_cast<std::size_t>(alan.x0) * 4;
    const std::uint16_t* xb = xa + c_bayt;
    const std::uint32_t kay = static_cast<std::uint32_t>(gx) * 4;
    for (int oy = alan.y0; oy < alan.y1; ++oy) {
        int ust, fy;
        bol(konum256(oy, tam_boy, ch), ust, fy);
        const std::uint8_t* a = g.satir(ust - gy);
        const std::uint8_t* b = fy ? g.satir(ust + 1 - gy) : a;
        const int wb = fy, wa = 256 - fy;
        for (std::size_t i = 0; i < bayt; ++i)  // at most 255 × 256
            v[i] = static_cast<std::uint16_t>(a[i] * wa + b[i] * wb);
        for (int ox = 0; ox < alan.en(); ++ox) {
            std::memcpy(sl + ox * 4, v + (xk[ox] - kay), 8);
            std::memcpy(sg + ox * 4, v + (xk[ox] - kay) + 4, 8);
        }
        std::uint8_t* d = c.satir(oy) + static_cast<std::size_t>(alan.x0) * 4;
        for (std::size_t i = 0; i < a_bayt; ++i) {
            const auto sol = static_cast<std::uint16_t>((static_cast<std::uint32_t>(sl[i]) * xa[i]) >> 16);
            const auto sag = static_cast<std::uint16_t>((static_cast<std::uint32_t>(sg[i]) * xb[i]) >> 16);
            d[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sol + sag + 128) >> 8);
        }
    }
}

KareP olcekle(const KareP& kare, int hedef) {
    thread_local Olcekleyici olcekleyici;
    return olcekleyici.olcekle(kare, hedef);
}

}  // namespace morvanta::medya
