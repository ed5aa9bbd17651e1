/*
 * Translates between raw text and the encoded forms used in addresses, queries and cookies. Both
 * parsers cut their input with bol, which hands out views, and copy the pieces into their maps.
 * Query values go through yuzde_coz on the way, while cookies are only trimmed. In the other
 * direction form_kodla builds on yuzde_kodla.
 */
#include "web/kodlama.h"

#include "cekirdek/utf8.h"

namespace morvanta::web {
namespace {

int onaltilik(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ayrilmamis(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Calls `parca` for each piece of `metin` between separators.
template <class F>
void bol(std::string_view metin, char ayirac, F parca) {
    // Empty pieces are passed on as well: "a&&b" gives "a", "" and "b", and an empty text gives
    // one empty piece. The callers drop them because they hold no "=".
    while (true) {
        auto yer = metin.find(ayirac);
        parca(metin.substr(0, yer));
        if (yer == std::string_view::npos) return;
        metin.remove_prefix(yer + 1);
    }
}

}  // namespace

Sorgu sorgu_ayikla(std::string_view hedef) {
    Sorgu sonuc;
    auto soru = hedef.find('?');
    if (soru == std::string_view::npos) return sonuc;
    // Splitting comes before decoding, so an encoded "%26" inside a value becomes "&" without
    // starting a new pair. "a=b=c" gives the name "a" and the value "b=c".
    bol(hedef.substr(soru + 1), '&', [&](std::string_view parca) {
        auto esit = parca.find('=');
        if (esit != std::string_view::npos)
            sonuc[std::string(parca.substr(0, esit))] = yuzde_coz(parca.substr(esit + 1));
    });
    return sonuc;
}

std::map<std::string, std::string> cerez_ayikla(std::string_view baslik) {
    std::map<std::string, std::string> sonuc;
    bol(baslik, ';', [&](std::string_view parca) {
        auto esit = parca.find('=');
        if (esit != std::string_view::npos)
            sonuc[std::string(kirp(parca.substr(0, esit)))] = std::string(kirp(parca.substr(esit + 1)));
    });
    return sonuc;
}

std::string yuzde_coz(std::string_view metin) {
    std::string bayt;
    bayt.reserve(metin.size());
    for (size_t i = 0; i < metin.size(); ++i) {
        // Two more characters must follow the "%". "%41%zz" gives "A%zz": the second escape has no
        // hex digits and is copied as it stands.
        if (metin[i] == '%' && i + 2 < metin.size()) {
            int h = onaltilik(metin[i + 1]), l = onaltilik(metin[i + 2]);
            if (h >= 0 && l >= 0) {
                bayt += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        bayt += metin[i];
    }
    // Checked only on the complete result, since one character may span several escapes, as
    // "%C3%A7" does.
    return utf8_gecerli(bayt) ? bayt : utf8_onar(bayt);
}

std::string yuzde_kodla(std::string_view metin, std::string_view guvenli) {
    static const char* HEX = "0123456789ABCDEF";
    std::string sonuc;
    // Unsigned, so that a byte from 0x80 up gives an index of 8 to 15 in the shift below and not a
    // negative one.
    for (unsigned char c : metin) {
        if (ayrilmamis(c) || guvenli.find(static_cast<char>(c)) != std::string_view::npos) {
            sonuc += static_cast<char>(c);
        } else {
            sonuc += '%';
            sonuc += HEX[c >> 4];
            sonuc += HEX[c & 15];
        }
    }
    return sonuc;
}

std::string form_kodla(const std::vector<std::pair<std::string, std::string>>& ciftler) {
    auto kodla = [](const std::string& s) {
        // Blanks pass through unencoded and then become "+"; a real "+" is already "%2B" by then,
        // so the two stay distinct: "a b+c" gives "a+b%2Bc".
        std::string k = yuzde_kodla(s, " ");
        for (char& c : k)
            if (c == ' ') c = '+';
        return k;
    };
    std::string sonuc;
    for (const auto& [ad, deger] : ciftler) {
        if (!sonuc.empty()) sonuc += '&';
        sonuc += kodla(ad) + "=" + kodla(deger);
    }
    return sonuc;
}

}  // namespace morvanta::web
