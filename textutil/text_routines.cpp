#include "textutil/text_routines.h"

#include <array>
#include <cstring>

namespace kestrune {

ShortString PadRightChar(ShortString s, char fill, std::uint8_t width) {
    if (s.size() >= width) {
        return s;
    }
    ShortString result;
    result.Resize(width, fill);
    MoveBytes(s.data(), result.data(), static_cast<std::uint16_t>(s.size()));
    return result;
}

ShortString PadRight(ShortString s, std::uint8_t width) { return PadRightChar(s, ' ', width); }

ShortString CentreChar(ShortString s, char fill, std::uint8_t width) {
    if (s.size() >= width) {
        return s;
    }
    ShortString result;
    result.Resize(width, fill);
    const std::size_t left = (width - s.size()) / 2;
    MoveBytes(s.data(), result.data() + left,
              static_cast<std::uint16_t>(s.size()));
    return result;
}

ShortString Centre(ShortString s, std::uint8_t width) { return CentreChar(s, ' ', width); }

std::uint8_t WordPosition(std::uint8_t n, ShortString s, CharSet delims) {
    std::size_t count = 0;
    std::size_t i = 1;
    const std::size_t length = s.size();
    while (i <= length && count != n) {
        while (i <= length && delims.Contains(s[i - 1])) {
            ++i;
        }
        if (i <= length) {
            ++count;
        }
        if (count == n) {
            return static_cast<std::uint8_t>(i);
        }
        while (i <= length && !delims.Contains(s[i - 1])) {
            ++i;
        }
    }
    return 0;
}

ShortString ExtractWord(std::uint8_t n, ShortString s, CharSet delims) {
    const std::size_t start = WordPosition(n, s, delims);
    if (start == 0) {
        return {};
    }
    std::size_t stop = start;
    while (stop <= s.size() && !delims.Contains(s[stop - 1])) {
        ++stop;
    }
    return ShortString(s.view().substr(start - 1, stop - start));
}

namespace {

// Upper case of the accented letters 81h to A7h; letters without a capital
// in the code page lose their accent.
constexpr std::array<std::uint8_t, 0xA7 - 0x81 + 1> AccentedUpper = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 81h-88h
    0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,  // 89h-90h
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 91h-98h
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41,  // 99h-A0h
    0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // A1h-A7h
};

// Every code's upper case: a line is upper-cased by one look-up a character,
// and the configuration's every line is upper-cased at least once a scan.
constexpr std::array<std::uint8_t, 256> UpperCase = [] {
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

}  // namespace

std::uint8_t UpCaseChar(std::uint8_t ch) {
    return UpperCase[ch];
}

ShortString UpCaseString(ShortString s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.Set(i, UpperCase[s[i]]);
    }
    return s;
}

void MoveBytes(const void* src, void* dest, std::uint16_t count) {
    // memmove already picks the copy direction that keeps overlapping areas right.
    if (count != 0) {
        std::memmove(dest, src, count);
    }
}

}  // namespace kestrune
