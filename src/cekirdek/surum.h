/*
 * Compile-time constants for the product name and version, defined once.
 */
#pragma once
#include <string_view>

namespace morvanta {
inline constexpr std::string_view SURUM = "0.7.1";
inline constexpr std::string_view URUN = "Morvanta";
}  // namespace morvanta
