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
    const std::string_view word = WordIn(n, s, delims);
    return word.empty() ? 0 : static_cast<std::uint8_t>(word.data() - s.data() + 1);
}

ShortString ExtractWord(std::uint8_t n, std::string_view s, CharSet delims) {
    return ShortString(WordIn(n, s, delims));
}

ShortString UpCaseString(ShortString s) {
    UpCase(s);
    return s;
}

void UpCase(ShortString& s) {
    UpCaseInto(s, s.data());
}

void UpCaseEach(const char* from, char* to, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = static_cast<char>(UpCaseChar(static_cast<std::uint8_t>(from[i])));
    }
}

void MoveBytes(const void* src, void* dest, std::uint16_t count) {
    // memmove already picks the copy direction that keeps overlapping areas right.
    if (count != 0) {
        std::memmove(dest, src, count);
    }
}

}  // namespace kestrune
