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

ShortString PadRight(ShortString s, std::uint8_t width) {
    return PadRightChar(s, ' ', width);
}

ShortString CentreChar(ShortString s, char fill, std::uint8_t width) {
    if (s.size() >= width) {
        return s;
    }
    ShortString result;
    result.Resize(width, fill);
    const std::size_t left = (width - s.size()) / 2;
    MoveBytes(s.data(), result.data() + left, static_cast<std::uint16_t>(s.size()));
    return result;
}

ShortString Centre(ShortString s, std::uint8_t width) {
    return CentreChar(s, ' ', width);
}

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

ShortString UpCaseString(ShortString s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.Set(i, UpCaseChar(s[i]));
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
