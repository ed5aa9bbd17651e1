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
// Characters that act without being seen: C0 controls, DEL, C1 controls,
// the Unicode format characters (general category Cf: bidirectional
// embeddings, overrides, isolates and marks, zero-width characters, the
// byte-order mark, tags) and the line and paragraph separators.
bool gorunmez_mi(char32_t kod);
// Repaired (each bad UTF-8 run as U+FFFD), with every character for which
// gorunmez_mi holds replaced by `yerine`; with an empty `yerine` they go.
// For names and lines a person reads: a name "fatura", U+202E, "fdp.exe"
// must not show itself as "faturaexe.pdf".
std::string gorunmezleri_at(std::string_view s, std::string_view yerine = {});
// Without leading and trailing ASCII blanks.
std::string_view kirp(std::string_view s);


}  // namespace morvanta
