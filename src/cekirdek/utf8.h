#pragma once
// Reading UTF-8 byte by byte, for text that strangers send.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvanta {

inline constexpr std::string_view YEDEK_KARAKTER = "\xEF\xBF\xBD";  // U+FFFD

struct Karakter {
    char32_t kod;
    std::size_t uzunluk;
    bool gecerli;
};

// One character at s[i]. A bad sequence yields gecerli=false and the length
// of its longest valid-looking start, so each bad run becomes one U+FFFD.
Karakter utf8_oku(std::string_view s, std::size_t i);
// The text with every bad UTF-8 run replaced by U+FFFD.
std::string utf8_onar(std::string_view s);
bool utf8_gecerli(std::string_view s);
// Repaired, then cut to at most `en_fazla` characters.
std::string utf8_kes(std::string_view s, std::size_t en_fazla);
// Without leading and trailing ASCII blanks.
std::string_view kirp(std::string_view s);

// A character that shows nothing of its own or changes how the text around
// it reads: C0 controls, DEL, C1 controls (U+0080-U+009F), the format
// characters of Unicode (category Cf: soft hyphen, zero-width characters,
// the bidirectional embeddings, overrides and isolates, U+FEFF, ...) and
// the line and paragraph separators U+2028 and U+2029.
bool bicim_karakteri_mi(char32_t kod);
// The text repaired, with each such character replaced by `yerine` (left
// out when `yerine` is empty). For names and lines that a person reads: a
// name "fatura", U+202E, "fdp.exe" must not show itself as "faturaexe.pdf".
std::string utf8_bicimsiz(std::string_view s, std::string_view yerine = {});

}  // namespace morvanta
