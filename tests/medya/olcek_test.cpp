/*
 * Checks the frame scaler against values worked out by hand and against slow, plain calculations
 * on random pictures. Scaling runs in two steps, a box average by a whole factor and then bilinear
 * resampling for what is left, and the tests cover each step alone and both together. The rest
 * deals with the pool that recycles output frames, and with patching: redoing just the area around
 * the cursor must give the same bytes as scaling the whole frame again.
 */
#include "medya/olcek.h"

#include "medya/imlec.h"

#include "medya/medya_ortak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace morvanta;
using medya::Olcekleyici;
using platform::Kare;
using platform::KareP;

namespace {

// A gray frame from rows of values (R = G = B, X = 255).
std::shared_ptr<Kare> gri(const std::vector<std::vector<int>>& satirlar) {
    // The width is taken from the first row, so there must be at least one row and all must be
    // equally long.
    auto k = std::make_shared<Kare>(static_cast<int>(satirlar[0].size()), static_cast<int>(satirlar.size()));
    for (int y = 0; y < k->boy; ++y)
        for (int x = 0; x < k->en; ++x) {
            auto v = static_cast<std::uint8_t>(satirlar[y][x]);
            test::boya(*k, x, y, {v, v, v});
        }
    return k;
}

// Returns the red values, after checking that green and blue agree with them; a scaler that treats
// the channels differently fails here.
std::vector<std::vector<int>> gri_degerler(const Kare& k) {
    std::vector<std::vector<int>> d(k.boy, std::vector<int>(k.en));
    for (int y = 0; y < k.boy; ++y)
        for (int x = 0; x < k.en; ++x) {
            auto r = test::renk(k, x, y);
            EXPECT_TRUE(r[0] == r[1] && r[1] == r[2]) << x << "," << y;
            d[y][x] = r[0];
        }
    return d;
}

std::shared_ptr<Kare> rastgele(int en, int boy, unsigned tohum) {
    auto k = std::make_shared<Kare>(en, boy);
    std::mt19937 r(tohum);
    // Fills the fourth byte too, so comparisons over four channels have something to find there.
    // The same seed gives the same picture on each run.
    for (auto& b : k->piksel) b = static_cast<std::uint8_t>(r());
    return k;
}

}  // namespace

TEST(OlcekTest, GerekmeyinceAyniKareDoner) {
    KareP k = test::duz_kare(640, 360);
    // Compares pointers, not pixels: with no target, or one at least as wide as the frame, the
    // caller gets its own frame back without a copy.
    for (int hedef : {0, -1, 640, 641, 5000}) EXPECT_EQ(medya::olcekle(k, hedef), k) << hedef;
    EXPECT_EQ(medya::olcekle(nullptr, 100), nullptr);
}

TEST(OlcekTest, CiktiBoyutlari) {
    struct Durum {
        int en, boy, hedef, beklenen_en, beklenen_boy;
    };
    // The height is rounded from what the box step leaves, not from the source. 1001 × 3 to 500 is
    // first a box by 2 to 501 × 2, and 2 × 500 / 501 rounds to 2; straight from the source, 3 ×
    // 500 / 1001 would round to 1.
    const Durum durumlar[] = {
        {3840, 2160, 1920, 1920, 1080},  // box by 2 only
        {3840, 2160, 1280, 1280, 720},   // box by 3 only
        {2560, 1440, 1920, 1920, 1080},  // bilinear only
        {2560, 1440, 1280, 1280, 720},   // box by 2 only
        {1920, 1080, 1280, 1280, 720},
        {7, 5, 3, 3, 2},     // box 4 × 3, then 3 × round(2.25)
        {5, 3, 2, 2, 1},     // box 3 × 2, then 2 × round(1.33)
        {4, 6, 3, 3, 4},     // 4.5 → 4
        {4, 2, 3, 3, 2},     // 1.5 → 2
        {4, 10, 3, 3, 8},    // 7.5 → 8
        {1001, 3, 500, 500, 2},
        {100, 1, 30, 30, 1},
        {9, 9, 4, 4, 4},     // box by 2 to 5 × 5, still wider: bilinear
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(std::to_string(d.en) + "x" + std::to_string(d.boy) + " -> " + std::to_string(d.hedef));
        // The size is predicted without scaling anything, and the frame made below has to agree
        // with it.
        auto [en, boy] = medya::olcekli_boyut(d.en, d.boy, d.hedef);
        EXPECT_EQ(en, d.beklenen_en);
        EXPECT_EQ(boy, d.beklenen_boy);
        KareP k = medya::olcekle(test::duz_kare(d.en, d.boy), d.hedef);
        EXPECT_EQ(k->en, en);
        EXPECT_EQ(k->boy, boy);
        EXPECT_EQ(k->piksel.size(), static_cast<std::size_t>(en) * boy * 4);
    }
}

TEST(OlcekTest, KutuOrtalamalariKenarBloklariDahil) {
    struct Durum {
        const char* ad;
        int kat;
        std::vector<std::vector<int>> girdi, cikti;
    };
    // Blocks cut off by the right or bottom edge average just the pixels they have, and halves
    // round up. In "kenarlar" the first block is (10 + 20 + 11 + 21) / 4 = 15.5, so 16, while the
    // bottom right block is the single pixel 255.
    const std::vector<Durum> durumlar = {
        {"yuvarlama", 2, {{0, 1, 2, 3}, {1, 1, 2, 3}}, {{1, 3}}},  // 0.75 → 1, 2.5 → 3
        {"kenarlar", 2,
         {{10, 20, 30, 40, 50}, {11, 21, 31, 41, 51}, {0, 1, 2, 3, 255}},
         {{16, 36, 51}, {1, 3, 255}}},  // 15.5, 35.5, 50.5 (two pixels), 0.5, 2.5, one pixel
        {"kat 3", 3,
         {{9, 9, 9, 1, 2}, {9, 9, 9, 3, 4}, {9, 9, 0, 5, 6}, {200, 100, 0, 7, 7}},
         {{8, 4}, {100, 7}}},  // 72/9, 21/6 = 3.5 → 4, 300/3, 14/2
        {"kat 4 tek satir", 4, {{1, 2, 3, 4, 5, 6}}, {{3, 6}}},  // 2.5 → 3, 5.5 → 6
    };
    // One scaler serves all cases, so anything it keeps from an earlier factor or width would show
    // in the next.
    Olcekleyici o;
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto g = gri(d.girdi);
        Kare c(static_cast<int>(d.cikti[0].size()), static_cast<int>(d.cikti.size()));
        o.kutu(*g, d.kat, c);
        EXPECT_EQ(gri_degerler(c), d.cikti);
    }
}

TEST(OlcekTest, KutuRastgeleKarelerdeTamOrtalama) {
    // Every factor and ragged edge against a plain average per block.
    Olcekleyici o;
    unsigned tohum = 1;
    for (int kat : {2, 3, 4, 5, 7, 16})
        for (auto [en, boy] : {std::pair{kat * 5, kat * 3}, std::pair{kat * 5 + 1, kat * 2 + kat - 1}}) {
            SCOPED_TRACE("kat " + std::to_string(kat) + " " + std::to_string(en) + "x" + std::to_string(boy));
            auto g = rastgele(en, boy, tohum++);
            // The caller sizes the output, rounding up so that partial blocks get a pixel: 16 × 8
            // by 3 gives 6 × 3.
            Kare c((en + kat - 1) / kat, (boy + kat - 1) / kat);
            o.kutu(*g, kat, c);
            int hatali = 0;
            for (int oy = 0; oy < c.boy; ++oy)
                for (int ox = 0; ox < c.en; ++ox)
                    for (int k = 0; k < 4; ++k) {
                        long toplam = 0, n = 0;
                        for (int y = oy * kat; y < std::min(boy, oy * kat + kat); ++y)
                            for (int x = ox * kat; x < std::min(en, ox * kat + kat); ++x, ++n)
                                toplam += g->satir(y)[x * 4 + k];
                        // n counts just the pixels inside the frame, so a cut block is divided by
                        // its real size. Adding 0.5 and rounding down sends halves up, 3.5 to 4.
                        const int beklenen = static_cast<int>(std::floor(static_cast<double>(toplam) / n + 0.5));
                        hatali += c.satir(oy)[ox * 4 + k] != beklenen;
                    }
            EXPECT_EQ(hatali, 0);
        }
}

TEST(OlcekTest, BilineerSabitVeEgim) {
    struct Durum {
        const char* ad;
        std::vector<std::vector<int>> girdi;
        int hedef;
        std::vector<std::vector<int>> cikti;
    };
    // The widths are less than twice the target, so no box step comes first. Output pixel o reads
    // the source at (o + 0.5) × 4 / 3 - 0.5; on a slope of 10 per pixel that gives 1.67, 15 and
    // 28.3, stored as 2, 15 and 28.
    const std::vector<Durum> durumlar = {
        // Sources at 1/6, 3/2 and 17/6 of a pixel.
        {"yatay egim", {{0, 10, 20, 30}}, 3, {{2, 15, 28}}},
        {"dikey egim", {{0, 0, 0, 0}, {20, 20, 20, 20}, {40, 40, 40, 40}, {60, 60, 60, 60}}, 3,
         {{3, 3, 3}, {30, 30, 30}, {57, 57, 57}}},
        {"iki yonlu egim", {{0, 10, 20, 30}, {20, 30, 40, 50}, {40, 50, 60, 70}, {60, 70, 80, 90}}, 3,
         {{5, 18, 32}, {32, 45, 58}, {58, 72, 85}}},
        {"sabit", {{77, 77, 77, 77, 77}, {77, 77, 77, 77, 77}, {77, 77, 77, 77, 77}}, 3, {{77, 77, 77}, {77, 77, 77}}},
        {"bes sutundan dorde", {{0, 0, 0, 255, 255}}, 4, {{0, 0, 159, 255}}},  // 2.625 → 159.4
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        KareP c = medya::olcekle(gri(d.girdi), d.hedef);
        EXPECT_EQ(gri_degerler(*c), d.cikti);
    }
}

TEST(OlcekTest, SabitRenkHerYoldaAyniKalir) {
    // Box only, bilinear only, box then bilinear; channels stay apart.
    const test::Renk r{12, 200, 77};
    for (auto [en, boy, hedef] : {std::tuple{12, 6, 4}, {5, 3, 3}, {7, 5, 3}, {1001, 7, 400}}) {
        KareP c = medya::olcekle(test::duz_kare(en, boy, r), hedef);
        int farkli = 0;
        for (int y = 0; y < c->boy; ++y)
            for (int x = 0; x < c->en; ++x) farkli += test::renk(*c, x, y) != r;
        EXPECT_EQ(farkli, 0) << en << "x" << boy << " -> " << hedef;
    }
}

TEST(OlcekTest, KutuKatinaBolunenGenislikteBilineerYapilmaz) {
    // 12 × 6 to 4 is a box by 3: a block with one bright corner averages to
    // 20; resampling would land on the block centre (10).
    auto g = test::duz_kare(12, 6, {10, 10, 10});
    // One bright pixel at the top left of each 3 × 3 block: (100 + 8 × 10) / 9 = 20.
    for (int y = 0; y < 6; y += 3)
        for (int x = 0; x < 12; x += 3) test::boya(*g, x, y, {100, 100, 100});
    KareP c = medya::olcekle(g, 4);
    EXPECT_EQ(gri_degerler(*c), (std::vector<std::vector<int>>{{20, 20, 20, 20}, {20, 20, 20, 20}}));
}

TEST(OlcekTest, BilineerRastgeleKareKayanNoktaliHesabaYakin) {
    // Weights are kept to 1/256: at most one level off the exact value.
    struct Durum {
        int en, boy, c_en, c_boy;
    };
    Olcekleyici o;
    unsigned tohum = 7;
    // The bilinear step is called directly, so the two axes may shrink by different amounts, as in
    // 8 × 8 to 3 × 5, and by more than a factor of two.
    for (const auto& d : {Durum{1920, 9, 1280, 6}, Durum{37, 23, 20, 11}, Durum{50, 1, 33, 1}, Durum{8, 8, 3, 5}}) {
        SCOPED_TRACE(std::to_string(d.en) + "x" + std::to_string(d.boy));
        auto g = rastgele(d.en, d.boy, tohum++);
        Kare c(d.c_en, d.c_boy);
        o.bilineer(*g, c);
        // Maps the centre of output pixel o to a source position, split into a left neighbour i
        // and a fraction f. From 1920 to 1280, o = 0 lands on 0.25, so i = 0 and f = 0.25; o =
        // 1279 lands on 1918.75. Capping i at g - 2 keeps i + 1 inside the source.
        auto konum = [](int o, int g, int c, int& i, double& f) {
            double p = std::clamp((o + 0.5) * g / c - 0.5, 0.0, g - 1.0);
            i = std::min(static_cast<int>(p), std::max(0, g - 2));
            f = p - i;
        };
        int en_buyuk_fark = 0;
        for (int oy = 0; oy < c.boy; ++oy)
            for (int ox = 0; ox < c.en; ++ox) {
                int x0, y0;
                double fx, fy;
                konum(ox, d.en, d.c_en, x0, fx);
                konum(oy, d.boy, d.c_boy, y0, fy);
                // A source one row high has no row below: y0 is 0 there, and this holds y1 at 0 as
                // well.
                const int y1 = std::min(y0 + 1, d.boy - 1);
                for (int k = 0; k < 4; ++k) {
                    auto p = [&](int x, int y) { return static_cast<double>(g->satir(y)[x * 4 + k]); };
                    double ust = p(x0, y0) * (1 - fx) + p(x0 + 1, y0) * fx;
                    double alt = p(x0, y1) * (1 - fx) + p(x0 + 1, y1) * fx;
                    double v = ust * (1 - fy) + alt * fy;
                    // Both sides are whole levels when compared, so the allowed difference of 1 is
                    // one step in a channel.
                    en_buyuk_fark = std::max(en_buyuk_fark, std::abs(c.satir(oy)[ox * 4 + k] - static_cast<int>(std::lround(v))));
                }
            }
        EXPECT_LE(en_buyuk_fark, 1);
    }
}

TEST(OlcekTest, HavuzKareleriGeriAlirVeSiniriTutar) {
    medya::KareHavuzu havuz(2);
    Kare* ilk;
    {
        auto a = havuz.al(8, 4);
        // Kept just to compare addresses; the frame itself goes back to the pool when a leaves
        // this block.
        ilk = a.get();
        EXPECT_EQ(a->piksel.size(), 8u * 4 * 4);
    }
    EXPECT_EQ(havuz.bos(), 1u);
    auto b = havuz.al(8, 4);
    EXPECT_EQ(b.get(), ilk);  // the same frame again
    EXPECT_EQ(havuz.bos(), 0u);
    {
        std::vector<std::shared_ptr<Kare>> cok;
        // Five frames are out at once although the limit is 2: the limit applies to idle frames,
        // not to those in use. When the vector goes, two are kept and the others freed.
        for (int i = 0; i < 5; ++i) cok.push_back(havuz.al(3, 3));
    }
    EXPECT_EQ(havuz.bos(), 2u);
    auto c = havuz.al(5, 7);  // another size: a new frame
    EXPECT_EQ(c->en, 5);
    EXPECT_EQ(c->boy, 7);
    EXPECT_EQ(c->piksel.size(), 5u * 7 * 4);
    // Neither idle 3 × 3 frame fits the request, so both stay where they are.
    EXPECT_EQ(havuz.bos(), 2u);
    c.reset();  // the oldest idle frame makes room
    EXPECT_EQ(havuz.bos(), 2u);
    // Finds the 5 × 7 frame just handed back, so that one was kept when room was made. The
    // temporary returns to the pool at the end of the statement.
    EXPECT_EQ(havuz.al(5, 7)->en, 5);
    havuz.bosalt();
    EXPECT_EQ(havuz.bos(), 0u);
}

TEST(OlcekTest, KareHavuzdanUzunYasar) {
    std::shared_ptr<Kare> k;
    {
        medya::KareHavuzu havuz;
        // The frame is released after its pool has been destroyed, so giving it back must not
        // depend on the pool still being there.
        k = havuz.al(4, 4);
    }
    // The frame is still whole (AddressSanitizer would see a freed one).
    k->piksel[0] = 1;
    EXPECT_EQ(k->piksel[0], 1);
    EXPECT_EQ(k->piksel.size(), 4u * 4 * 4);
    k.reset();  // the pool is gone: the frame is simply freed
}

TEST(OlcekTest, HavuzluOlcekleyiciYenidenKullanilanKareyiTamYazar) {
    // A reused frame still holds the previous picture; every pixel must be
    // written again.
    medya::KareHavuzu havuz;
    Olcekleyici o(&havuz);
    for (auto [en, boy, hedef] : {std::tuple{64, 32, 32}, {60, 30, 40}, {64, 32, 32}}) {
        const Kare* onceki = nullptr;
        // White comes first and a dark colour second, so a pixel left over from the first picture
        // stands out as 255.
        for (test::Renk r : {test::Renk{255, 255, 255}, test::Renk{3, 4, 5}}) {
            // c is released at the end of each round, which is what lets the next round get the
            // same frame; the raw pointer kept below is compared and not read through.
            KareP c = o.olcekle(test::duz_kare(en, boy, r), hedef);
            if (onceki) {
                EXPECT_EQ(c.get(), onceki);
            }
            onceki = c.get();
            int farkli = 0;
            for (int y = 0; y < c->boy; ++y)
                for (int x = 0; x < c->en; ++x) farkli += test::renk(*c, x, y) != r;
            EXPECT_EQ(farkli, 0);
        }
    }
}

TEST(OlcekYamaTest, YamaTumKareyiYenidenOlceklemekleAyni) {
    // The loop redoes only the pixels around the cursor; they must come out
    // exactly as if the whole frame with the cursor had been scaled.
    struct Durum {
        const char* ad;
        int en, boy, hedef;
    };
    const Durum durumlar[] = {
        {"olceksiz", 30, 20, 0},
        {"kutu 2", 64, 40, 32},
        {"kutu 3, tek satir kenari", 90, 50, 30},
        {"bilineer", 60, 41, 45},
        {"kutu ve bilineer", 101, 59, 40},
    };
    const double olcek = 1.6;
    // Two scalers, so that scaling the whole frame for the expected picture can't disturb or help
    // the one that patches.
    Olcekleyici tam, yamaci;
    unsigned tohum = 11;
    for (const auto& d : durumlar) {
        auto temiz = rastgele(d.en, d.boy, tohum++);
        std::mt19937 r(tohum);
        // Corners and edges come first, where the arrow is cut off and the patch is clipped. The
        // random tips added below are in tenths of a pixel and stay inside the frame: for a width
        // of 30 they run from 0.0 to 29.9.
        std::vector<std::pair<double, double>> uclar = {
            {0, 0}, {d.en - 1.0, d.boy - 1.0}, {d.en - 3.5, 2}, {1, d.boy - 4.2}, {d.en / 2.0, d.boy / 2.0}};
        for (int i = 0; i < 10; ++i) uclar.emplace_back(r() % (d.en * 10) / 10.0, r() % (d.boy * 10) / 10.0);
        Kare olcekli;
        // The clean picture is scaled once per case, and each cursor position then patches a copy
        // of it.
        yamaci.olcekle(*temiz, d.hedef, olcekli);
        for (auto [x, y] : uclar) {
            SCOPED_TRACE(std::string(d.ad) + " at " + std::to_string(x) + "," + std::to_string(y));
            Kare imlecli = *temiz;
            medya::imlec_ciz(imlecli, x, y, olcek);
            Kare beklenen;
            tam.olcekle(imlecli, d.hedef, beklenen);

            // A fresh copy each time, so the arrow from the previous position is not still there.
            Kare yamali = olcekli;
            const auto [x0, y0, x1, y1] = medya::imlec_alani(x, y, olcek);
            // Turns the cursor's box into two regions: cikti, the output pixels to be redone, and
            // kaynak, the source pixels needed to compute them.
            const auto yama = yamaci.yama_alani(d.en, d.boy, d.hedef, {x0, y0, x1, y1});
            ASSERT_FALSE(yama.cikti.bos());
            Kare parca;
            // The order matters: cut the clean source, draw the arrow on that piece, then scale
            // the piece into the output. The corner of kaynak goes to imlec_ciz so that the arrow
            // lands where it would in the whole frame.
            medya::parca_al(*temiz, yama.kaynak, parca);
            medya::imlec_ciz(parca, x, y, olcek, yama.kaynak.x0, yama.kaynak.y0);
            // Gets the whole frame's size as well as the piece, because the scale factors and
            // sample positions follow from the whole frame and not from the piece.
            yamaci.yamala(parca, d.en, d.boy, d.hedef, yama, yamali);
            ASSERT_EQ(yamali.en, beklenen.en);
            ASSERT_EQ(yamali.boy, beklenen.boy);
            // Exact equality over all four bytes, with no tolerance. The source is random, so even
            // a shift by one pixel would show.
            EXPECT_TRUE(yamali.piksel == beklenen.piksel);
            // And it stays local: outside the patch nothing moved.
            int disarida = 0;
            for (int yy = 0; yy < yamali.boy; ++yy)
                for (int xx = 0; xx < yamali.en; ++xx) {
                    // x1 and y1 are one past the last pixel of the region.
                    const bool icinde = xx >= yama.cikti.x0 && xx < yama.cikti.x1 && yy >= yama.cikti.y0 &&
                                        yy < yama.cikti.y1;
                    if (!icinde) disarida += std::memcmp(yamali.satir(yy) + xx * 4, olcekli.satir(yy) + xx * 4, 4) != 0;
                }
            EXPECT_EQ(disarida, 0);
            EXPECT_LT(yama.cikti.en(), yamali.en);  // not the whole frame
        }
    }
}

TEST(OlcekYamaTest, CerceveDisindakiDegisiklikYamaVermez) {
    Olcekleyici o;
    // The right edge is exclusive, so a box ending at 0 covers no column of the frame. The next
    // one starts at 100, one past the last column, 99.
    EXPECT_TRUE(o.yama_alani(100, 50, 40, {-20, -20, 0, 10}).cikti.bos());
    EXPECT_TRUE(o.yama_alani(100, 50, 40, {100, 0, 120, 10}).cikti.bos());
    // Clipped to the source otherwise.
    const auto y = o.yama_alani(100, 50, 0, {-5, -5, 3, 2});
    EXPECT_EQ(y.cikti, (medya::Bolge{0, 0, 3, 2}));
    EXPECT_EQ(y.kaynak, (medya::Bolge{0, 0, 3, 2}));
}
