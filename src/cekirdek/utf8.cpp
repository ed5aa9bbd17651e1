/*
 * Decodes UTF-8 one character at a time and builds repair, validation, cutting and filtering on
 * that single step. The text walkers call utf8_oku at an index and advance by the returned
 * uzunluk, which is at least 1 even for bad input, so they always finish. Because none of them
 * decodes for itself, they agree on where a bad run ends. Only kirp works on plain bytes.
 */
#include "cekirdek/utf8.h"

#include <utility>

namespace morvanta {

// One character at s[i]. A bad sequence yields gecerli=false and the length
// of its longest valid-looking start, so each bad run becomes one U+FFFD.
Karakter utf8_oku(std::string_view s, std::size_t i) {
    // The index must be below s.size(); it is not checked here, and the walkers' loop conditions
    // ensure it.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t n;
    char32_t kod;
    // These bounds are narrowed for the second byte only. E0 80 fails because 80 is below A0,
    // giving length 1; the 80 is then read again as a bad run of its own.
    unsigned char alt = 0x80, ust = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        kod = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        kod = b0 & 0x0F;
        if (b0 == 0xE0) alt = 0xA0;       // overlong
        else if (b0 == 0xED) ust = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        kod = b0 & 0x07;
        if (b0 == 0xF0) alt = 0x90;       // overlong
        else if (b0 == 0xF4) ust = 0x8F;  // above U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < alt || b > ust) return {0xFFFD, k, false};
        alt = 0x80;
        ust = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        kod = (kod << 6) | (b & 0x3F);
    }
    return {kod, n, true};
}

std::string utf8_onar(std::string_view s) {
    std::string sonuc;
    sonuc.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Karakter k = utf8_oku(s, i);
        if (k.gecerli) sonuc.append(s.substr(i, k.uzunluk));
        else sonuc += YEDEK_KARAKTER;
        i += k.uzunluk;
    }
    return sonuc;
}

bool utf8_gecerli(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Karakter k = utf8_oku(s, i);
        if (!k.gecerli) return false;
        i += k.uzunluk;
    }
    return true;
}

std::string utf8_kes(std::string_view s, std::size_t en_fazla) {
    // Repairing first means a bad run counts as one character and the cut falls on a character
    // boundary. The limit is in characters, so the result can hold more bytes than en_fazla.
    std::string t = utf8_onar(s);
    std::size_t i = 0;
    for (std::size_t n = 0; i < t.size() && n < en_fazla; ++n) i += utf8_oku(t, i).uzunluk;
    t.resize(i);
    return t;
}

bool gorunmez_mi(char32_t k) {
    if (k < 0x20 || (k >= 0x7F && k <= 0x9F)) return true;
    // General category Cf (Unicode 15) with U+2065 (unassigned, among the
    // invisible operators), and U+2028/U+2029, which break lines.
    static constexpr std::pair<char32_t, char32_t> ARALIKLAR[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& [bas, son] : ARALIKLAR)
        if (k >= bas && k <= son) return true;
    return false;
}

std::string gorunmezleri_at(std::string_view s, std::string_view yerine) {
    std::string sonuc;
    sonuc.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Karakter k = utf8_oku(s, i);
        if (!k.gecerli) sonuc += YEDEK_KARAKTER;
        else if (gorunmez_mi(k.kod)) sonuc += yerine;
        else sonuc.append(s.substr(i, k.uzunluk));
        i += k.uzunluk;
    }
    return sonuc;
}

// The result points into the caller's text and must not outlive it; text of blanks alone gives an
// empty view.
std::string_view kirp(std::string_view s) {
    auto bosluk = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && bosluk(s.back())) s.remove_suffix(1);
    while (!s.empty() && bosluk(s.front())) s.remove_prefix(1);
    return s;
}

}  // namespace morvanta
