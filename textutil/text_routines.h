#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textutil/short_string.h"

namespace kestrune {

// 256 possible members in 32 bytes: code c is a member when bit (c mod 8) of
// byte (c div 8) is set.
struct CharSet {
    std::array<std::uint8_t, 32> bits{};

    [[nodiscard]] constexpr bool Contains(std::uint8_t code) const {
        return (bits[code / 8] >> (code % 8)) & 1U;
    }
};

[[nodiscard]] constexpr CharSet MakeCharSet(std::uint8_t member) {
    CharSet set;
    set.bits[member / 8] = static_cast<std::uint8_t>(1U << (member % 8));
    return set;
}

// Only the blank separates words; a tab is part of a word.
inline constexpr CharSet BlankDelims = MakeCharSet(' ');

[[nodiscard]] ShortString PadRightChar(ShortString s, char fill, std::uint8_t width);
[[nodiscard]] ShortString PadRight(ShortString s, std::uint8_t width);
[[nodiscard]] ShortString CentreChar(ShortString s, char fill, std::uint8_t width);
[[nodiscard]] ShortString Centre(ShortString s, std::uint8_t width);

// 1-based position of the first character of word n, or 0 when there is none.
[[nodiscard]] std::uint8_t WordPosition(std::uint8_t n, ShortString s, CharSet delims);
[[nodiscard]] ShortString ExtractWord(std::uint8_t n, ShortString s, CharSet delims);

[[nodiscard]] std::uint8_t UpCaseChar(std::uint8_t ch);
[[nodiscard]] ShortString UpCaseString(ShortString s);

// Copies count bytes; overlapping areas come out right.
void MoveBytes(const void* src, void* dest, std::uint16_t count);

}  // namespace kestrune
