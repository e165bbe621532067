#pragma once

#include <array>

namespace kestrune {

// Each code page 437 code's glyph in Unicode (00h shows as a blank), and the
// ASCII character that stands in for it where the locale cannot show it.
extern const std::array<char32_t, 256> Cp437Unicode;
extern const std::array<char, 256> Cp437Ascii;

}  // namespace kestrune
