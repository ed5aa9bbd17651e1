#include "cekirdek/utf8.h"

#include <gtest/gtest.h>

using namespace morvanta;

// Dropped: what acts without being seen. Kept: every visible character,
// blanks among them.
TEST(Utf8, GorunmezleriAt) {
    const struct {
        std::string girdi, beklenen;
    } durumlar[] = {
        {"a\tb\nc\x1b[0m\x7f", "abc[0m"},
        {"\u0085\u009f\u00a0", "\u00a0"},  // C1 goes, a no-break space stays
        {"\u202a\u202b\u202c\u202d\u202e\u200e\u200f\u061c", ""},
        {"\u2066x\u2069\u200b\u200c\u200d\u2060\ufeff\u00ad", "x"},
        {"\u2028\u2029\U000e0041\U000e007f", ""},  // separators, tag characters
        {"\xc3", "\ufffd"},  // a cut sequence is repaired, not dropped
        {"\u015fehir \u20ac \U0001f600", "\u015fehir \u20ac \U0001f600"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(gorunmezleri_at(d.girdi), d.beklenen) << d.girdi;
    EXPECT_EQ(gorunmezleri_at("a\u202eb\nc", "?"), "a?b?c");
    EXPECT_FALSE(gorunmez_mi(U' '));
    EXPECT_FALSE(gorunmez_mi(U'\u200a'));  // hair space: a visible blank
    EXPECT_TRUE(gorunmez_mi(U'\u206f'));
}
