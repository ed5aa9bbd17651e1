#pragma once
// The central log: one rotating file in the data directory and, in console
// mode, standard output. Every component takes a `Gunluk` callback that
// defaults to `yaz`.
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace morvanta {

using Gunluk = std::function<void(const std::string&)>;

namespace gunluk {

inline constexpr std::size_t EN_BUYUK = 524288;  // bytes before rotation
inline constexpr int YEDEK = 3;                  // older files kept

// Sets the log up once; later calls change nothing. `dizin` absent means the
// data directory; `konsol` absent means: add the console when standard
// output exists and accepts a write.
void kur(std::optional<std::filesystem::path> dizin = {}, std::optional<bool> konsol = {});
void mesaj(const std::string& metin) noexcept;
// The line with every control or invisible formatting character (a line
// break, an escape, a C1 control, a bidirectional override, a zero-width
// character: gorunmez_mi) shown as "?", and bad UTF-8 as U+FFFD: text from
// the network can never forge, colour or visually reorder a log line.
std::string temiz(std::string_view satir);
// Logs one message; sets the log up with defaults on first use. Never throws.
// (Lines are cleaned with `temiz`.)
// Writes a line to the console only, never to the file (the first-run PIN).
void yalniz_konsola(const std::string& metin) noexcept;
// Closes every output and forgets the set-up.
void sifirla();
std::filesystem::path dosya_yolu(std::optional<std::filesystem::path> dizin = {});

}  // namespace gunluk

// Joins the parts with single spaces into one message and logs it.
template <class... Parcalar>
void yaz(const Parcalar&... parcalar) noexcept {
    try {
        std::ostringstream s;
        bool ilk = true;
        ((s << (ilk ? "" : " ") << parcalar, ilk = false), ...);
        gunluk::mesaj(s.str());
    } catch (...) {
        // The log is the last resort; there is nowhere to report its failure.
    }
}

// The default log callback for components.
inline Gunluk varsayilan_gunluk() {
    return [](const std::string& m) { gunluk::mesaj(m); };
}

}  // namespace morvanta
