/*
 * Writes JSON values as text in five fixed layouts and reads text back under a nesting limit. Each
 * public writer hands one constant Bicim to yaz, which starts deger_yaz at level 0; that picks a
 * writer by the value's type and recurses through dizi_yaz and nesne_yaz, all appending to one
 * string. Text values and member names both pass through metin_yaz, so escaping and UTF-8 repair
 * are the same for both. Reading checks the raw text first, so the parser only gets text within
 * the limit.
 */
#include "cekirdek/json.h"

#include "cekirdek/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace morvanta::json {

namespace {

struct Bicim {
    std::string_view oge_ayiraci;  // between items; ayar adds its own line break
    std::string_view ad_ayiraci;   // after a member name
    bool girintili = false;        // ayar: one item per line, indented by 2
    bool ascii = false;            // non-ASCII as \uxxxx
    bool html = false;             // < > & as \u003c \u003e \u0026
    bool sirali = false;           // members sorted by their bytes
};

// The values are positional and follow the field order of Bicim; reordering its fields means
// changing all five constants.
constexpr Bicim API{", ", ": ", false, true, false, false};
constexpr Bicim SAYFA{", ", ": ", false, true, true, false};
constexpr Bicim AYAR{",", ": ", true, false, false, false};
constexpr Bicim SATIR{", ", ": ", false, false, false, false};
constexpr Bicim KANONIK{",", ":", false, false, false, true};

void u_kacis(std::string& cikti, unsigned deger) {
    static constexpr char HANE[] = "0123456789abcdef";
    cikti += "\\u";
    cikti += HANE[(deger >> 12) & 0xF];
    cikti += HANE[(deger >> 8) & 0xF];
    cikti += HANE[(deger >> 4) & 0xF];
    cikti += HANE[deger & 0xF];
}

void metin_yaz(std::string& cikti, std::string_view s, const Bicim& b) {
    cikti += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const Karakter k = utf8_oku(s, i);
            if (!b.ascii) {
                if (k.gecerli) cikti.append(s.substr(i, k.uzunluk));
                else cikti += YEDEK_KARAKTER;
            } else if (k.kod > 0xFFFF) {
                // Splits the code into a surrogate pair: U+1F600 leaves v = 0xF600, so the halves
                // are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
                const char32_t v = k.kod - 0x10000;
                u_kacis(cikti, 0xD800 + (v >> 10));
                u_kacis(cikti, 0xDC00 + (v & 0x3FF));
            } else {
                u_kacis(cikti, k.kod);
            }
            i += k.uzunluk;
            continue;
        }
        switch (c) {
            case '"': cikti += "\\\""; break;
            case '\\': cikti += "\\\\"; break;
            case '\b': cikti += "\\b"; break;
            case '\f': cikti += "\\f"; break;
            case '\n': cikti += "\\n"; break;
            case '\r': cikti += "\\r"; break;
            case '\t': cikti += "\\t"; break;
            case '<':
            case '>':
            case '&':
                if (b.html) u_kacis(cikti, c);
                else cikti += static_cast<char>(c);
                break;
            default:
                // The remaining control characters have no short escape and JSON forbids them raw;
                // 0x7F is allowed and stays as it is.
                if (c < 0x20) u_kacis(cikti, c);
                else cikti += static_cast<char>(c);
        }
        ++i;
    }
    cikti += '"';
}

template <typename Tam>
void tam_yaz(std::string& cikti, Tam deger) {
    // The longest 64-bit values take 20 characters, for example -9223372036854775808, so to_chars
    // has enough room.
    char tampon[24];
    const auto sonuc = std::to_chars(tampon, tampon + sizeof tampon, deger);
    cikti.append(tampon, sonuc.ptr);
}

// As Python's repr(float): the shortest digits that read back to the same
// double, fixed notation for decimal exponents -4..15, otherwise 1.5e-05.
void ondalik_yaz(std::string& cikti, double deger) {
    // JSON has no form for NaN or infinity. Past this check the text is always digits and an
    // exponent, which the splitting below relies on.
    if (!std::isfinite(deger)) {
        cikti += "null";
        return;
    }
    char tampon[40];
    const auto sonuc =
        std::to_chars(tampon, tampon + sizeof tampon, deger, std::chars_format::scientific);
    std::string_view t(tampon, static_cast<std::size_t>(sonuc.ptr - tampon));
    // t: [-]d[.ddd]e(+|-)dd[d]
    if (t.front() == '-') {
        cikti += '-';
        t.remove_prefix(1);
    }
    const std::size_t e_yeri = t.find('e');
    std::string rakamlar(1, t[0]);
    // A single digit comes without a point: "5e+00" has e_yeri 1 and nothing to append, while
    // "1.25e+02" gives the digits 125 and us 2.
    if (e_yeri > 1) rakamlar.append(t.substr(2, e_yeri - 2));
    int us = 0;
    for (char c : t.substr(e_yeri + 2)) us = us * 10 + (c - '0');
    if (t[e_yeri + 1] == '-') us = -us;

    const auto n = static_cast<int>(rakamlar.size());
    if (us >= -4 && us <= 15) {
        if (us < 0) {
            cikti += "0.";
            // 0.00123 has the digits 123 and us -3, so two zeros follow the point.
            cikti.append(static_cast<std::size_t>(-us - 1), '0');
            cikti += rakamlar;
        } else if (n <= us + 1) {
            // 1500 has the digits 15 and us 3, so two zeros are added. The ".0" keeps a whole
            // number a float when it is read back.
            cikti += rakamlar;
            cikti.append(static_cast<std::size_t>(us + 1 - n), '0');
            cikti += ".0";
        } else {
            // 123.45 has us 2, so three digits go before the point.
            cikti.append(rakamlar, 0, static_cast<std::size_t>(us + 1));
            cikti += '.';
            cikti.append(rakamlar, static_cast<std::size_t>(us + 1));
        }
        return;
    }
    cikti += rakamlar[0];
    if (n > 1) {
        cikti += '.';
        cikti.append(rakamlar, 1);
    }
    cikti += 'e';
    cikti += us < 0 ? '-' : '+';
    const int mutlak = std::abs(us);
    // The exponent has at least two digits, as in 1e-05; 1e+16 and 1e-300 need no padding.
    if (mutlak < 10) cikti += '0';
    tam_yaz(cikti, mutlak);
}

void satir_basi(std::string& cikti, int seviye) {
    cikti += '\n';
    cikti.append(static_cast<std::size_t>(seviye) * 2, ' ');
}

// Declared early because the array and object writers call it and it calls them.
void deger_yaz(std::string& cikti, const Json& deger, const Bicim& b, int seviye);

void dizi_yaz(std::string& cikti, const Json::array_t& dizi, const Bicim& b, int seviye) {
    // Returning here keeps an empty list on one line in the indented layout too.
    if (dizi.empty()) {
        cikti += "[]";
        return;
    }
    cikti += '[';
    bool ilk = true;
    for (const Json& oge : dizi) {
        if (!ilk) cikti += b.oge_ayiraci;
        ilk = false;
        if (b.girintili) satir_basi(cikti, seviye + 1);
        deger_yaz(cikti, oge, b, seviye + 1);
    }
    // The closing bracket lines up with the line that opened it, one level above the items.
    if (b.girintili) satir_basi(cikti, seviye);
    cikti += ']';
}

void nesne_yaz(std::string& cikti, const Json::object_t& nesne, const Bicim& b, int seviye) {
    if (nesne.empty()) {
        cikti += "{}";
        return;
    }
    cikti += '{';
    using Uye = Json::object_t::value_type;
    auto uye_yaz = [&](std::string_view ad, const Json& deger, bool ilk) {
        if (!ilk) cikti += b.oge_ayiraci;
        if (b.girintili) satir_basi(cikti, seviye + 1);
        metin_yaz(cikti, ad, b);
        cikti += b.ad_ayiraci;
        deger_yaz(cikti, deger, b, seviye + 1);
    };
    if (b.sirali) {
        // Sorted by the bytes actually written, so a reader who sorts again
        // gets the same text even when a name held bad UTF-8.
        std::vector<std::pair<std::string, const Uye*>> sira;
        sira.reserve(nesne.size());
        // The pointers into nesne stay valid because it is const here and outlives sira; only the
        // names are copied, already repaired.
        for (const Uye& uye : nesne) sira.emplace_back(utf8_onar(uye.first), &uye);
        // Bytes are compared as unsigned, since with a signed char a name starting with 0xC3 would
        // sort before "a". The stable sort keeps names that become equal after repair in their
        // stored order.
        std::stable_sort(sira.begin(), sira.end(), [](const auto& x, const auto& y) {
            return std::lexicographical_compare(
                x.first.begin(), x.first.end(), y.first.begin(), y.first.end(),
                [](char p, char q) {
                    return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
                });
        });
        bool ilk = true;
        for (const auto& [ad, uye] : sira) {
            uye_yaz(ad, uye->second, ilk);
            ilk = false;
        }
    } else {
        bool ilk = true;
        for (const Uye& uye : nesne) {
            uye_yaz(uye.first, uye.second, ilk);
            ilk = false;
        }
    }
    if (b.girintili) satir_basi(cikti, seviye);
    cikti += '}';
}

void deger_yaz(std::string& cikti, const Json& deger, const Bicim& b, int seviye) {
    switch (deger.type()) {
        case Json::value_t::object:
            nesne_yaz(cikti, *deger.get_ptr<const Json::object_t*>(), b, seviye);
            break;
        case Json::value_t::array:
            dizi_yaz(cikti, *deger.get_ptr<const Json::array_t*>(), b, seviye);
            break;
        case Json::value_t::string:
            metin_yaz(cikti, *deger.get_ptr<const Json::string_t*>(), b);
            break;
        case Json::value_t::boolean:
            cikti += deger.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            tam_yaz(cikti, deger.get<std::int64_t>());
            break;
        // Kept apart from the signed case because values above 9223372036854775807 do not fit
        // std::int64_t.
        case Json::value_t::number_unsigned:
            tam_yaz(cikti, deger.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            ondalik_yaz(cikti, deger.get<double>());
            break;
        case Json::value_t::binary: {
            // Not made by the reader; written as a list of byte values.
            const auto& baytlar = *deger.get_ptr<const Json::binary_t*>();
            dizi_yaz(cikti, Json::array_t(baytlar.begin(), baytlar.end()), b, seviye);
            break;
        }
        // A discarded value, the mark of a failed parse, also becomes null, so the output stays
        // valid JSON.
        case Json::value_t::null:
        case Json::value_t::discarded:
        default:
            cikti += "null";
    }
}

std::string yaz(const Json& deger, const Bicim& b) {
    std::string cikti;
    deger_yaz(cikti, deger, b, 0);
    return cikti;
}

// Deepest nesting of arrays and objects, counting brackets outside strings;
// stops as soon as it passes `sinir`. Exact for well-formed text, and the
// parser rejects the rest anyway.
bool derinlik_asar(std::string_view metin, int sinir) {
    // A plain value has depth 0 and "[[1]]" has depth 2; with a limit of 1 the second bracket ends
    // the scan.
    int derinlik = 0;
    bool metinde = false;
    bool kacis = false;
    for (char c : metin) {
        if (metinde) {
            // A backslash covers just the next character: in "\\" the second backslash is consumed
            // here, so the closing quote still ends the string.
            if (kacis) kacis = false;
            else if (c == '\\') kacis = true;
            else if (c == '"') metinde = false;
            continue;
        }
        switch (c) {
            case '"': metinde = true; break;
            case '[':
            case '{':
                if (++derinlik > sinir) return true;
                break;
            case ']':
            case '}': --derinlik; break;
            default: break;
        }
    }
    return false;
}

}  // namespace

std::string api(const Json& deger) { return yaz(deger, API); }
std::string sayfa(const Json& deger) { return yaz(deger, SAYFA); }
std::string ayar(const Json& deger) { return yaz(deger, AYAR); }
std::string satir(const Json& deger) { return yaz(deger, SATIR); }
std::string kanonik(const Json& deger) { return yaz(deger, KANONIK); }

std::optional<Json> oku(std::string_view metin, int en_derin) {
    if (en_derin < 0) return std::nullopt;
    // nlohmann skips a leading byte order mark; JSON text has none.
    if (metin.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // nlohmann stops at a NUL byte as if the text ended there; a raw NUL is
    // never valid JSON, so what follows it must not be ignored.
    if (metin.find('\0') != std::string_view::npos) return std::nullopt;
    // Besides limiting the parser's input, this bounds how deep deger_yaz recurses if the value is
    // written out again.
    if (derinlik_asar(metin, en_derin)) return std::nullopt;
    try {
        // The arguments mean no callback, no exceptions and no comments accepted, so a syntax
        // error or invalid UTF-8 comes back as a discarded value.
        Json deger = Json::parse(metin.begin(), metin.end(), nullptr, false, false);
        if (deger.is_discarded()) return std::nullopt;
        return deger;
    } catch (...) {
        return std::nullopt;  // only allocation failures can get here
    }
}

// Nothing is converted: asking {"a": 5} for "a" gives yoksa, just as a missing member does.
std::string metin(const Json& nesne, const char* ad, const std::string& yoksa) {
    if (!nesne.is_object()) return yoksa;
    auto it = nesne.find(ad);
    return it != nesne.end() && it->is_string() ? it->get<std::string>() : yoksa;
}

}  // namespace morvanta::json
