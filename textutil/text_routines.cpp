#include "textutil/text_routines.h"

#include <array>
#include <cstring>

namespace kestrune {

namespace {

[[nodiscard]] std::string_view AsShortString(std::string_view s) {
    return s.substr(0, ShortString::MaxLength);
}

}  // namespace

ShortString PadRightChar(std::string_view s, char fill, std::uint8_t width) {
    ShortString result(s);
    if (result.size() < width) {
        result.Resize(width, fill);
    }
    return result;
}

ShortString PadRight(std::string_view s, std::uint8_t width) {
    return PadRightChar(s, ' ', width);
}

ShortString CentreChar(std::string_view s, char fill, std::uint8_t width) {
    s = AsShortString(s);
    if (s.size() >= width) {
        return ShortString(s);
    }
    ShortString result;
    result.Resize(width, fill);
    const std::size_t left = (width - s.size()) / 2;
    MoveBytes(s.data(), result.data() + left, static_cast<std::uint16_t>(s.size()));
    return result;
}

ShortString Centre(std::string_view s, std::uint8_t width) {
    return CentreChar(s, ' ', width);
}

std::uint8_t WordPosition(std::uint8_t n, std::string_view s, CharSet delims) {
    s = AsShortString(s);
    std::size_t count = 0;
    std::size_t i = 0;
    const std::size_t length = s.size();
    while (i < length) {
        while (i < length && delims.Contains(static_cast<std::uint8_t>(s[i]))) {
            ++i;
        }
        if (i == length) {
            break;
        }
        if (++count == n) {
            return static_cast<std::uint8_t>(i + 1);
        }
        while (i < length && !delims.Contains(static_cast<std::uint8_t>(s[i]))) {
            ++i;
        }
    }
    return 0;
}

std::string_view WordIn(std::uint8_t n, std::string_view s, CharSet delims) {
    s = AsShortString(s);
    const std::size_t position = WordPosition(n, s, delims);
    if (position == 0) {
        return {};
    }
    std::size_t stop = position - 1;
    while (stop < s.size() && !delims.Contains(static_cast<std::uint8_t>(s[stop]))) {
        ++stop;
    }
    return s.substr(position - 1, stop - (position - 1));
}

ShortString ExtractWord(std::uint8_t n, std::string_view s, CharSet delims) {
    return ShortString(WordIn(n, s, delims));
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
