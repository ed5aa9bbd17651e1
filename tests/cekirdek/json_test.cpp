/*
 * Checks the JSON writers and the strict reader, mostly with tables in which one value is sent
 * through several output forms. `api`, `sayfa`, `satir` and `ayar` keep member order and differ in
 * escaping and layout, while `kanonik` sorts members and drops all spacing. `oku` returns an empty
 * optional for bad text instead of throwing, and it limits nesting depth. The round-trip tests at
 * the end join both halves by reading back what the writers produced.
 */
#include "cekirdek/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace morvanta {
namespace {

using namespace std::string_literals;

// U+FFFD as UTF-8: what the UTF-8 forms write for a bad byte run.
const std::string YEDEK = "\xEF\xBF\xBD";

// One string value in every form. The UTF-8 forms (ayar, satir, kanonik)
// escape a lone string the same way.
struct MetinOrnegi {
    // Used only as the trace label, since many of the inputs are not printable.
    const char* ad;
    std::string girdi;
    std::string api;
    std::string sayfa;
    std::string utf8;
};

// `api` and `sayfa` escape everything beyond ASCII, and `sayfa` also escapes <, > and &, so that
// text cannot close a script element in a page. Characters above U+FFFF need a surrogate pair:
// U+1F600 minus 0x10000 is 0xF600, whose upper ten bits give d83d and lower ten give de00.
TEST(JsonMetin, HerBicimdeKacislar) {
    // Bad bytes are replaced per maximal valid prefix. The cut-off euro sign, e2 82, is one such
    // prefix and gives one U+FFFD. In c0 af, ed a0 80 and f4 90 80 80 no byte can be joined to the
    // one before it, so each gives its own: two, three and four.
    const std::vector<MetinOrnegi> ornekler = {
        {"duz", "Oda 1", R"("Oda 1")", R"("Oda 1")", R"("Oda 1")"},
        {"bos", "", R"("")", R"("")", R"("")"},
        {"s cedilla", "\xC5\x9F", R"("\u015f")", R"("\u015f")", "\"\xC5\x9F\""},
        {"g breve", "A\xC4\x9F", R"("A\u011f")", R"("A\u011f")", "\"A\xC4\x9F\""},
        {"euro", "\xE2\x82\xAC" "5", R"("\u20ac5")", R"("\u20ac5")", "\"\xE2\x82\xAC" "5\""},
        {"U+0080", "\xC2\x80", R"("\u0080")", R"("\u0080")", "\"\xC2\x80\""},
        {"U+FFFF", "\xEF\xBF\xBF", R"("\uffff")", R"("\uffff")", "\"\xEF\xBF\xBF\""},
        {"emoji", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")", R"("\ud83d\ude00")",
         "\"\xF0\x9F\x98\x80\""},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")", R"("\udbff\udfff")",
         "\"\xF4\x8F\xBF\xBF\""},
        {"html", "</script>&", R"("</script>&")", R"("\u003c/script\u003e\u0026")",
         R"("</script>&")"},
        {"tirnak ve ters bolu", R"(a"b\c)", R"("a\"b\\c")", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"adli denetim", "\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {"diger denetim", "\0\x01\x0b\x1f"s, R"("\u0000\u0001\u000b\u001f")",
         R"("\u0000\u0001\u000b\u001f")", R"("\u0000\u0001\u000b\u001f")"},
        {"bolu ve DEL", "a/b\x7f", "\"a/b\x7f\"", "\"a/b\x7f\"", "\"a/b\x7f\""},
        {"gecersiz bayt", "a\xFF" "b", R"("a\ufffdb")", R"("a\ufffdb")", "\"a" + YEDEK + "b\""},
        {"tek devam bayti", "\x80", R"("\ufffd")", R"("\ufffd")", "\"" + YEDEK + "\""},
        {"yarim euro", "\xE2\x82", R"("\ufffd")", R"("\ufffd")", "\"" + YEDEK + "\""},
        {"yarim euro sonra harf", "\xE2\x82x", R"("\ufffdx")", R"("\ufffdx")",
         "\"" + YEDEK + "x\""},
        {"uzun kodlama", "\xC0\xAF", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")",
         "\"" + YEDEK + YEDEK + "\""},
        {"UTF-8 vekil", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")",
         "\"" + YEDEK + YEDEK + YEDEK + "\""},
        {"U+10FFFF ustu", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
         R"("\ufffd\ufffd\ufffd\ufffd")", "\"" + YEDEK + YEDEK + YEDEK + YEDEK + "\""},
        {"gercek U+FFFD", YEDEK, R"("\ufffd")", R"("\ufffd")", "\"" + YEDEK + "\""},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.ad);
        // The value stores the bytes unchecked; replacement happens only when it is written.
        const Json deger = o.girdi;
        EXPECT_EQ(json::api(deger), o.api);
        EXPECT_EQ(json::sayfa(deger), o.sayfa);
        EXPECT_EQ(json::satir(deger), o.utf8);
        // A lone string has no members to indent or sort, so `ayar` and `kanonik` give the same
        // text as `satir`.
        EXPECT_EQ(json::ayar(deger), o.utf8);
        EXPECT_EQ(json::kanonik(deger), o.utf8);
    }
}

TEST(JsonMetin, UyeAdlariDaKacilir) {
    // The name holds a letter beyond ASCII, an HTML character and a bad byte at once, to show that
    // names take the same escaping path as values.
    const Json deger = Json::object({{"\xC5\x9F<\xFF", "\n"}});
    EXPECT_EQ(json::api(deger), R"({"\u015f<\ufffd": "\n"})");
    EXPECT_EQ(json::sayfa(deger), R"({"\u015f\u003c\ufffd": "\n"})");
    EXPECT_EQ(json::satir(deger), "{\"\xC5\x9F<" + YEDEK + "\": \"\\n\"}");
    // The only difference from `satir` here is the missing space after the colon.
    EXPECT_EQ(json::kanonik(deger), "{\"\xC5\x9F<" + YEDEK + "\":\"\\n\"}");
}

// Members deliberately out of order, with empty containers and nesting.
Json ornek_yapi() {
    // Arrays and objects are spelled out because nlohmann guesses the type of a plain brace list:
    // one made only of pairs that start with a string would become an object.
    return Json::object({
        {"z", "son"},
        {"b", Json::array({1, 2})},
        {"a", Json::object({{"y", true}, {"x", nullptr}})},
        {"bos_nesne", Json::object()},
        {"bos_dizi", Json::array()},
        {"liste", Json::array({Json::object({{"k", false}, {"d", 1.5}}), Json::array(), -3})},
    });
}

TEST(JsonYapi, ApiSayfaSatirSirayiKorur) {
    // Nothing in this structure needs escaping, so the three one-line forms must agree character
    // for character.
    const std::string beklenen =
        R"({"z": "son", "b": [1, 2], "a": {"y": true, "x": null}, "bos_nesne": {}, )"
        R"("bos_dizi": [], "liste": [{"k": false, "d": 1.5}, [], -3]})";
    EXPECT_EQ(json::api(ornek_yapi()), beklenen);
    EXPECT_EQ(json::sayfa(ornek_yapi()), beklenen);
    EXPECT_EQ(json::satir(ornek_yapi()), beklenen);
}

// Each level adds two spaces and there is no final newline. Empty containers stay on one line, at
// whatever depth they occur.
TEST(JsonYapi, AyarIkiBoslukGirintili) {
    const std::string beklenen =
        "{\n"
        "  \"z\": \"son\",\n"
        "  \"b\": [\n"
        "    1,\n"
        "    2\n"
        "  ],\n"
        "  \"a\": {\n"
        "    \"y\": true,\n"
        "    \"x\": null\n"
        "  },\n"
        "  \"bos_nesne\": {},\n"
        "  \"bos_dizi\": [],\n"
        "  \"liste\": [\n"
        "    {\n"
        "      \"k\": false,\n"
        "      \"d\": 1.5\n"
        "    },\n"
        "    [],\n"
        "    -3\n"
        "  ]\n"
        "}";
    EXPECT_EQ(json::ayar(ornek_yapi()), beklenen);
}

TEST(JsonYapi, TekBasinaDegerler) {
    struct Ornek {
        Json deger;
        std::string beklenen;
    };
    const std::vector<Ornek> ornekler = {
        {Json::object(), "{}"}, {Json::array(), "[]"}, {nullptr, "null"},
        {true, "true"},         {false, "false"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.beklenen);
        EXPECT_EQ(json::api(o.deger), o.beklenen);
        EXPECT_EQ(json::sayfa(o.deger), o.beklenen);
        EXPECT_EQ(json::ayar(o.deger), o.beklenen);
        EXPECT_EQ(json::satir(o.deger), o.beklenen);
        EXPECT_EQ(json::kanonik(o.deger), o.beklenen);
    }
    // The outer array is not empty and therefore breaks over lines, while the empty one inside it
    // does not.
    EXPECT_EQ(json::ayar(Json::array({Json::array()})), "[\n  []\n]");
    EXPECT_EQ(json::ayar(Json::object({{"a", Json::object()}})), "{\n  \"a\": {}\n}");
}

TEST(JsonYapi, AyarUtf8OlduguGibi) {
    // Mixes two-, three- and four-byte characters, so that the indented form is shown to leave
    // every length unescaped.
    const Json deger = Json::object({{"ad", "\xC5\x9F\xC4\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"}});
    EXPECT_EQ(json::ayar(deger), "{\n  \"ad\": \"\xC5\x9F\xC4\x9F\xE2\x82\xAC\xF0\x9F\x98\x80\"\n}");
}

// The input is in exactly the reverse of the expected order, so a writer that merely kept the
// order would fail.
TEST(JsonKanonik, UyelerBaytSirasinda) {
    // Byte order: Z(5a) a(61) z(7a) é(c3) ş(c5) €(e2) Ａ(ef bc a1) 😀(f0).
    // UTF-16 order would put the emoji before the fullwidth A; signed bytes
    // would put every non-ASCII name before "Z".
    const Json deger = Json::object({
        {"\xF0\x9F\x98\x80", 1},
        {"\xEF\xBC\xA1", 2},
        {"\xE2\x82\xAC", 3},
        {"\xC5\x9F", 4},
        {"\xC3\xA9", 5},
        {"z", 6},
        {"a", 7},
        {"Z", 8},
    });
    EXPECT_EQ(json::kanonik(deger),
              "{\"Z\":8,\"a\":7,\"z\":6,\"\xC3\xA9\":5,\"\xC5\x9F\":4,\"\xE2\x82\xAC\":3,"
              "\"\xEF\xBC\xA1\":2,\"\xF0\x9F\x98\x80\":1}");
}

// Sorting also reaches objects inside arrays, where "d" moves before "k", but the elements of an
// array keep their places because their order carries meaning.
TEST(JsonKanonik, HerSeviyedeSiralanir) {
    EXPECT_EQ(json::kanonik(ornek_yapi()),
              R"({"a":{"x":null,"y":true},"b":[1,2],"bos_dizi":[],"bos_nesne":{},)"
              R"("liste":[{"d":1.5,"k":false},[],-3],"z":"son"})");
}

TEST(JsonKanonik, OnekKisaOlanOnce) {
    // The empty name sorts first and a name sorts before its own extensions. "a b" precedes "ab"
    // because a space (20) is less than b (62).
    const Json deger = Json::object({{"ab", 1}, {"a", 2}, {"", 3}, {"a b", 4}});
    EXPECT_EQ(json::kanonik(deger), R"({"":3,"a":2,"a b":4,"ab":1})");
}

// Sorting by the stored bytes would put ff last, after the emoji. Sorting by the written form
// keeps the output stable: reading it back and writing it again gives the same order.
TEST(JsonKanonik, BozukAdYazildigiBicimdeSiralanir) {
    // "\xFF" is written as U+FFFD (ef bf bd), which sorts between U+E000
    // (ee 80 80) and the emoji (f0 ...).
    const Json deger = Json::object({{"\xFF", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xEE\x80\x80", 3}});
    EXPECT_EQ(json::kanonik(deger),
              "{\"\xEE\x80\x80\":3,\"" + YEDEK + "\":1,\"\xF0\x9F\x98\x80\":2}");
}

// Numbers take the fewest digits that read back to the same double, which is why 0.1 + 0.2 shows
// all 17. Plain notation runs from 0.0001 up to just below 1e16; outside that range an exponent of
// at least two digits is used. Whole values keep ".0", and NaN and the infinities become null
// because JSON has no notation for them.
TEST(JsonSayi, OndaliklarPythonReprGibi) {
    struct Ornek {
        double deger;
        const char* beklenen;
    };
    const Ornek ornekler[] = {
        {7.5, "7.5"},
        {23.65, "23.65"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1734567890.123, "1734567890.123"},
        {100000.0, "100000.0"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1e-5, "1e-05"},
        {1.5e-5, "1.5e-05"},
        {-1e-7, "-1e-07"},
        {1.2345e20, "1.2345e+20"},
        {9223372036854775808.0, "9.223372036854776e+18"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.beklenen);
        const Json deger = o.deger;
        // Makes sure that values such as 1.0 are held as floats. If they had become integers, the
        // expected ".0" would not be testing the float path.
        ASSERT_TRUE(deger.is_number_float());
        EXPECT_EQ(json::api(deger), o.beklenen);
        EXPECT_EQ(json::sayfa(deger), o.beklenen);
        EXPECT_EQ(json::ayar(deger), o.beklenen);
        EXPECT_EQ(json::satir(deger), o.beklenen);
        EXPECT_EQ(json::kanonik(deger), o.beklenen);
    }
}

// The ends of both 64-bit ranges are the risky values: the signed minimum has no positive
// counterpart to negate into, and anything above the signed maximum must be written as unsigned.
TEST(JsonSayi, TamSayilar) {
    struct Ornek {
        Json deger;
        const char* beklenen;
    };
    const std::vector<Ornek> ornekler = {
        {0, "0"},
        {-1, "-1"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::uint64_t{9223372036854775808ULL}, "9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.beklenen);
        EXPECT_EQ(json::api(o.deger), o.beklenen);
        EXPECT_EQ(json::kanonik(o.deger), o.beklenen);
    }
    // A whole float keeps its ".0" next to an integer.
    EXPECT_EQ(json::api(Json::array({2.0, 2})), "[2.0, 2]");
}

TEST(JsonOku, GecerliMetinler) {
    struct Ornek {
        std::string metin;
        Json beklenen;
    };
    // The `s` suffix keeps the NUL inside the expected string, which a plain literal would end at.
    // The largest unsigned value must arrive exactly, not rounded to a double.
    const std::vector<Ornek> ornekler = {
        {"null", nullptr},
        {"true", true},
        {" \t\r\n1\n ", 1},
        {"-5", -5},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"1.5e3", 1500.0},
        {R"("\u015f")", "\xC5\x9F"},
        {"\"\xC5\x9F\"", "\xC5\x9F"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", "a\0b"s},
        {"[]", Json::array()},
        {"{}", Json::object()},
        {R"({"a": [1, {"b": null}]})", Json::object({{"a", Json::array({1, Json::object({{"b", nullptr}})})}})},
    };
    for (const auto& o : ornekler) {
        SCOPED_TRACE(o.metin);
        const auto deger = json::oku(o.metin);
        // Stops the test here on failure, since dereferencing an empty optional below would be
        // undefined.
        ASSERT_TRUE(deger.has_value());
        EXPECT_EQ(*deger, o.beklenen);
    }
}

// The repeated "a" takes the last value, 4, but stays at the position of its first occurrence.
TEST(JsonOku, UyeSirasiKorunurSonTekrarKazanir) {
    const auto deger = json::oku(R"({"b": 1, "a": 2, "c": 3, "a": 4})");
    ASSERT_TRUE(deger.has_value());
    EXPECT_EQ(json::api(*deger), R"({"b": 1, "a": 4, "c": 3})");
}

TEST(JsonOku, BozukMetinlerYok) {
    // The `s` suffix makes NUL bytes part of the input, so text after a NUL cannot be overlooked.
    // nlohmann's own parser skips a byte order mark, so refusing one takes extra care in `oku`. A
    // number such as 1e400 is well formed but too large for a double, and is refused rather than
    // read as infinity.
    const std::vector<std::pair<const char*, std::string>> ornekler = {
        {"bos", ""},
        {"yalniz bosluk", " \n"},
        {"dizide sondaki virgul", "[1,]"},
        {"nesnede sondaki virgul", R"({"a": 1,})"},
        {"sonda cop", "[1] x"},
        {"iki deger", "[1][2]"},
        {"iki sayi", "1 2"},
        {"kapanmamis dizi", "[1"},
        {"fazla kapanis", "[1]]"},
        {"yalniz kapanis", "]"},
        {"kapanmamis metin", R"("abc)"},
        {"degersiz uye", R"({"a"})"},
        {"tek tirnak", "{'a': 1}"},
        {"tirnaksiz ad", "{a: 1}"},
        {"gecersiz UTF-8", "\"\xFF\""},
        {"uzun kodlama", "\"\xC0\xAF\""},
        {"UTF-8 vekil", "\"\xED\xA0\x80\""},
        {"yarim karakter", "\"\xE2\x82\""},
        {"metin disinda UTF-8", "\xC5\x9F"},
        {"tek yuksek vekil", R"("\ud800")"},
        {"tek dusuk vekil", R"("\udc00")"},
        {"vekil sonra harf", R"("\ud800x")"},
        {"ters vekil cifti", R"("\ude00\ud83d")"},
        {"bilinmeyen kacis", R"("\x41")"},
        {"kisa u kacisi", R"("\u12")"},
        {"metinde denetim karakteri", "\"a\x01\""},
        {"metinde satir sonu", "\"a\nb\""},
        {"blok yorum", "[1 /* yorum */]"},
        {"satir yorumu", "// yorum\n1"},
        {"NaN", "NaN"},
        {"Infinity", "Infinity"},
        {"basta sifir", "01"},
        {"noktayla biten", "1."},
        {"noktayla baslayan", ".5"},
        {"arti isaret", "+1"},
        {"tasan sayi", "1e400"},
        {"eksik true", "tru"},
        {"buyuk harf", "True"},
        {"bayt sirasi isareti", "\xEF\xBB\xBF{}"},
        {"sonda NUL", "1\0"s},
        {"NUL sonrasi cop", "[1]\0 cop"s},
        {"metinde NUL", "\"a\0b\""s},
        {"NUL bosluk yerine", "[1,\0 2]"s},
    };
    for (const auto& [ad, metin] : ornekler) {
        SCOPED_TRACE(ad);
        std::optional<Json> deger;
        // Bad text must come back as an empty optional; an exception that escaped would be a
        // failure of its own kind.
        EXPECT_NO_THROW(deger = json::oku(metin));
        EXPECT_FALSE(deger.has_value());
    }
}

// The limit counts containers open at the same time, not their total. A limit of 0 admits only a
// single plain value. [[1], [2]] reaches depth 2, because its inner arrays are siblings, while
// [[1], [[2]]] reaches 3.
TEST(JsonOku, DerinlikSiniri) {
    EXPECT_TRUE(json::oku("1", 0).has_value());
    EXPECT_FALSE(json::oku("[]", 0).has_value());
    EXPECT_TRUE(json::oku("[[1], [2]]", 2).has_value());
    EXPECT_FALSE(json::oku("[[1], [[2]]]", 2).has_value());
    EXPECT_TRUE(json::oku(R"({"a": {"b": 1}})", 2).has_value());
    EXPECT_FALSE(json::oku(R"({"a": {"b": 1}})", 1).has_value());
    EXPECT_FALSE(json::oku(R"([{"a": 1}])", 1).has_value());
    // Brackets inside strings, also after an escaped quote, do not count.
    EXPECT_TRUE(json::oku(R"(["[[[{{{", "\"[[[", {"[[": "]]]]"}])", 2).has_value());

    // Builds n arrays nested in each other. It is used to pin the default limit, where 64 levels
    // pass and 65 do not.
    const auto ic_ice = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(json::oku(ic_ice(64)).has_value());
    EXPECT_FALSE(json::oku(ic_ice(65)).has_value());
}

TEST(JsonOku, CokDerinGirdiYigitiTasirmaz) {
    // Brackets that never close would drive a recursive reader 100000 calls deep before it noticed
    // the missing end.
    const std::string acik(100000, '[');
    std::optional<Json> deger;
    EXPECT_NO_THROW(deger = json::oku(acik));
    EXPECT_FALSE(deger.has_value());
    EXPECT_NO_THROW(deger = json::oku(acik + std::string(100000, ']')));
    EXPECT_FALSE(deger.has_value());
    EXPECT_NO_THROW(deger = json::oku(std::string(100000, '{')));
    EXPECT_FALSE(deger.has_value());
    // With the limit lifted the reader still holds: nlohmann builds and
    // frees the value without recursion.
    EXPECT_NO_THROW(deger = json::oku(acik + std::string(100000, ']'), 200000));
    // Checks only that a value exists. Comparing such a value with another would recurse once per
    // level.
    EXPECT_TRUE(deger.has_value());
}

TEST(JsonGidisDonus, OkunanYazilanaEsit) {
    // Contains only valid UTF-8 and finite numbers, because replaced bytes and a NaN written as
    // null could not come back equal. The numbers include the extremes of each type.
    const std::vector<Json> degerler = {
        ornek_yapi(),
        Json::object({
            {"\xC5\x9F\xC4\x9F", "\xE2\x82\xAC \xF0\x9F\x98\x80 </script> & \"\\\b\f\n\r\t\x01\x7f/"},
            {"sayilar", Json::array({7.5, 23.65, 1.0, 1734567890.123, 1e16, 1e-5, -0.0, 5e-324,
                                     std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::uint64_t>::max()})},
            {"ic", Json::array({Json::array({Json::object({{"", Json::array()}})})})},
        }),
        Json("yalniz metin"),
        Json(0.30000000000000004),
    };
    for (const Json& x : degerler) {
        SCOPED_TRACE(json::api(x));
        // These four forms keep member order and lose nothing, so the value read back must equal
        // the original.
        for (const std::string& metin : {json::api(x), json::sayfa(x), json::ayar(x), json::satir(x)}) {
            const auto geri = json::oku(metin);
            ASSERT_TRUE(geri.has_value()) << metin;
            EXPECT_EQ(*geri, x) << metin;
        }
        // Sorting moves members, so the result is compared through its canonical text instead of
        // with the original. Equal text also shows that writing it a second time changes nothing.
        const auto kanonik_geri = json::oku(json::kanonik(x));
        ASSERT_TRUE(kanonik_geri.has_value());
        EXPECT_EQ(json::kanonik(*kanonik_geri), json::kanonik(x));
    }
}

TEST(JsonGidisDonus, ApiCiktisiYalnizAscii) {
    // Puts non-ASCII and invalid bytes in both the name and the value, so that each output path is
    // covered.
    const Json deger = Json::object({{"\xC5\x9F\xFF", "\xF0\x9F\x98\x80\xE2\x82\xAC\x80"}});
    // The cast is essential: where plain char is signed, bytes from 0x80 up are negative and would
    // pass the comparison.
    for (char c : json::api(deger)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

}  // namespace
}  // namespace morvanta
