#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The routines below take any text as a short string would hold it: only its
// first 255 bytes count. They read it where it stands, without a copy.
[[nodiscard]] ShortString PadRightChar(std::string_view s, char fill, std::uint8_t width);
[[nodiscard]] ShortString PadRight(std::string_view s, std::uint8_t width);
[[nodiscard]] ShortString CentreChar(std::string_view s, char fill, std::uint8_t width);
[[nodiscard]] ShortString Centre(std::string_view s, std::uint8_t width);

// Word n as it stands in s, empty when there is none, the words separated
// by the characters the test holds for; in one pass, and here so that a
// test known where it is called comes down to a comparison.
template <typename IsDelimiter>
[[nodiscard]] constexpr std::string_view WordWhere(std::uint8_t n, std::string_view s,
                                                   IsDelimiter isDelimiter) {
    s = s.substr(0, ShortString::MaxLength);
    std::size_t count = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && isDelimiter(static_cast<std::uint8_t>(s[i]))) {
            ++i;
        }
        if (i == s.size()) {
            return {};
        }
        const std::size_t start = i;
        while (i < s.size() && !isDelimiter(static_cast<std::uint8_t>(s[i]))) {
            ++i;
        }
        if (++count == n) {
            return s.substr(start, i - start);
        }
    }
}
[[nodiscard]] constexpr std::string_view WordIn(std::uint8_t n, std::string_view s,
                                                CharSet delims) {
    return WordWhere(n, s, [delims](std::uint8_t code) { return delims.Contains(code); });
}
// 1-based position of the first character of word n, or 0 when there is none.
[[nodiscard]] std::uint8_t WordPosition(std::uint8_t n, std::string_view s, CharSet delims);
[[nodiscard]] ShortString ExtractWord(std::uint8_t n, std::string_view s, CharSet delims);

// Upper case of the accented letters 81h to A7h; letters without a capital
// in the code page lose their accent.
inline constexpr std::array<std::uint8_t, 0xA7 - 0x81 + 1> AccentedUpper = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 81h-88h
    0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,  // 89h-90h
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 91h-98h
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41,  // 99h-A0h
    0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // A1h-A7h
};

// Every code's upper case: a line is upper-cased by one look-up a character,
// and the configuration's every line is upper-cased at least once a scan.
inline constexpr std::array<std::uint8_t, 256> UpperCase = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t code = 0; code < table.size(); ++code) {
        table[code] = static_cast<std::uint8_t>(code);
    }
    for (std::size_t code = 'a'; code <= 'z'; ++code) {
        table[code] = static_cast<std::uint8_t>(code - 0x20);
    }
    for (std::size_t i = 0; i < AccentedUpper.size(); ++i) {
        table[0x81 + i] = AccentedUpper[i];
    }
    return table;
}();

[[nodiscard]] constexpr std::uint8_t UpCaseChar(std::uint8_t ch) {
    return UpperCase[ch];
}
// Whether the text, upper-cased, begins with `upperPrefix`; only that much
// of it is looked at.
[[nodiscard]] constexpr bool BeginsUpperCased(std::string_view text, std::string_view upperPrefix) {
    if (text.size() < upperPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
        if (UpCaseChar(static_cast<std::uint8_t>(text[i])) !=
            static_cast<std::uint8_t>(upperPrefix[i])) {
            return false;
        }
    }
    return true;
}
[[nodiscard]] ShortString UpCaseString(ShortString s);
// The same in place.
void UpCase(ShortString& s);

// The text as a terminal may be shown it, as `ls -b` shows names: each
// control character (C0, DEL, and C1 as UTF-8 encodes it) written as a C
// escape (\t, \n, ...) or as \ and three octal digits; every other byte as
// it stands, the DOS path's backslash included. Escaping the result again
// changes nothing.
[[nodiscard]] std::string EscapeControls(std::string_view text);
// Eight characters as one number: when none of them is above 7Fh, only 'a'
// to 'z' change, each losing 20h, which a few operations on the eight do at
// once (no sum passes a byte's top); false, with nothing put, otherwise.
[[nodiscard]] inline bool UpCaseEight(const char* from, char* to) {
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Tops = 0x80 * Ones;
    std::uint64_t eight = 0;
    std::memcpy(&eight, from, sizeof eight);
    if ((eight & Tops) != 0) {
        return false;
    }
    const std::uint64_t fromA = (eight + (0x80 - 'a') * Ones) & Tops;
    const std::uint64_t pastZ = (eight + (0x80 - 'z' - 1) * Ones) & Tops;
    eight -= (fromA & ~pastZ) >> 2;
    std::memcpy(to, &eight, sizeof eight);
    return true;
}
// `size` characters a character at a time, through the table.
void UpCaseEach(const char* from, char* to, std::size_t size);

// The widest piece the processor upper-cases or searches at once: sixteen
// bytes where it compares them so, else the eight of a number.
#if defined(__SSE2__)
inline constexpr std::size_t WidePiece = 16;

// The same for sixteen characters in the processor's vector registers.
[[nodiscard]] inline bool UpCaseWide(const char* from, char* to) {
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (_mm_movemask_epi8(sixteen) != 0) {
        return false;
    }
    // Below 80h every byte compares the same signed or not.
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(sixteen, _mm_set1_epi8('a' - 1)),
                                          _mm_cmplt_epi8(sixteen, _mm_set1_epi8('z' + 1)));
    sixteen = _mm_sub_epi8(sixteen, _mm_and_si128(letters, _mm_set1_epi8(0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), sixteen);
    return true;
}

// The first `ch` in [from, to), or null, also when `to` does not come after
// `from`: sixteen bytes a comparison, as a configuration's lines are mostly
// shorter than the call to memchr costs.
[[nodiscard]] inline const char* FindByte(const char* from, const char* to, char ch) {
    const __m128i wanted = _mm_set1_epi8(ch);
    for (; to - from >= static_cast<std::ptrdiff_t>(WidePiece); from += WidePiece) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, wanted)); found != 0) {
            return from + __builtin_ctz(static_cast<unsigned>(found));
        }
    }
    return from < to ? static_cast<const char*>(
                           std::memchr(from, ch, static_cast<std::size_t>(to - from)))
                     : nullptr;
}

// The most bytes that ByteMask tells of.
inline constexpr std::size_t MaskedBytes = 64;

// Which of the `size` bytes at `at` (WidePiece to MaskedBytes of them) are
// `ch`: bit i set for byte i, the bits from `size` on clear. Only those
// bytes are read, the last piece where it ends.
[[nodiscard]] inline std::uint64_t ByteMask(const char* at, std::size_t size, char ch) {
    const __m128i wanted = _mm_set1_epi8(ch);
    const auto piece = [at, wanted](std::size_t offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        return std::uint64_t{found} << offset;
    };
    std::uint64_t mask = piece(size - WidePiece);
    for (std::size_t offset = 0; offset + WidePiece < size; offset += WidePiece) {
        mask |= piece(offset);
    }
    return mask;
}
#else
inline constexpr std::size_t WidePiece = sizeof(std::uint64_t);

[[nodiscard]] inline bool UpCaseWide(const char* from, char* to) {
    return UpCaseEight(from, to);
}

[[nodiscard]] inline const char* FindByte(const char* from, const char* to, char ch) {
    return from < to ? static_cast<const char*>(
                           std::memchr(from, ch, static_cast<std::size_t>(to - from)))
                     : nullptr;
}
#endif

// The upper case of the first 255 bytes of `s`, put at `to`, which has room
// for them and may be where they stand: a wide piece at a time while none of
// its characters is above 7Fh, the last piece taken over again where fewer
// are left (upper-casing twice changes nothing); then eight at a time the
// same way; the others, and a text shorter than eight, through the table.
// Here, as it is the whole of the work of some lines.
inline void UpCaseInto(std::string_view s, char* to) {
    constexpr std::size_t Eight = sizeof(std::uint64_t);
    const char* const from = s.data();
    const std::size_t size = std::min(s.size(), ShortString::MaxLength);
    std::size_t i = 0;
    if (size >= WidePiece) {
        while (i + WidePiece <= size && UpCaseWide(from + i, to + i)) {
            i += WidePiece;
        }
        if (i == size ||
            (i + WidePiece > size && UpCaseWide(from + size - WidePiece, to + size - WidePiece))) {
            return;
        }
    }
    if (size - i >= Eight) {
        while (i + Eight <= size && UpCaseEight(from + i, to + i)) {
            i += Eight;
        }
        if (i == size ||
            (i + Eight > size && UpCaseEight(from + size - Eight, to + size - Eight))) {
            return;
        }
    }
    UpCaseEach(from + i, to + i, size - i);
}

// Copies count bytes; overlapping areas come out right.
void MoveBytes(const void* src, void* dest, std::uint16_t count);

}  // namespace kestrune
