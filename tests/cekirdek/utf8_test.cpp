// Characters that show nothing or turn the text around them: which ones go,
// and that everything a reader sees stays.
#include "cekirdek/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanta {
namespace {

using namespace std::string_literals;

TEST(Utf8Gorunmez, GorunmezVeYonDegistirenKarakterlerGider) {
    const struct {
        std::string girdi, beklenen;
    } tablo[] = {
        {"fatura\u202Efdp.exe", "faturafdp.exe"},      // right-to-left override
        {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},    // embeddings and the pop
        {"\u2066x\u2067y\u2068z\u2069", "xyz"},        // isolates
        {"s\u200Bi\u200Cf\u200Di\u200Er\u200F", "sifir"},  // zero-width and marks
        {"\uFEFFbom.txt", "bom.txt"},
        {"ara\u00ADlik", "aralik"},                   // soft hyphen
        {"\u061Carap", "arap"},
        {"\u2060\u2064\u2065\u206F", ""},
        {"sat\u2028ir\u2029", "satir"},
        {"\U000E0001\U000E0041etiket\U000E007F", "etiket"},  // tag characters
        {"\x7F" "del", "del"},
        {"c1\xC2\x80\xC2\x85\xC2\x9F", "c1"},
        {"kontrol\x01\n\t\x1F", "kontrol"},
        {"a\tb\nc\x1b[0m\x7f", "abc[0m"},
        {"\0sifir"s, "sifir"},
        // What a reader sees stays, also right next to the ranges above.
        {"ödev şğüçİı €", "ödev şğüçİı €"},
        {"\u00A0\u00AC\u00AE\u200A\u2010\u2027\u2030\u2070\uFEFE\uFFFC", "\u00A0\u00AC\u00AE\u200A\u2010\u2027\u2030\u2070\uFEFE\uFFFC"},
        {"עברית العربية", "עברית العربية"},
        {"😀", "😀"},
        // A cut sequence is repaired, not dropped.
        {"bozuk\xFF", "bozuk\xEF\xBF\xBD"},
        {"\xc3", "\ufffd"},
    };
    for (const auto& k : tablo) EXPECT_EQ(gorunmezleri_at(k.girdi), k.beklenen) << k.girdi;
    EXPECT_EQ(gorunmezleri_at("a\u202Eb\x01" "c", "_"), "a_b_c");
    EXPECT_FALSE(gorunmez_mi(U' '));
    EXPECT_FALSE(gorunmez_mi(U'\u200a'));  // hair space: a visible blank
    EXPECT_TRUE(gorunmez_mi(U'\u206f'));
}

}  // namespace
}  // namespace morvanta
