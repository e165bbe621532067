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

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101;
constexpr std::uint64_t Tops = 0x80 * Ones;

// Eight characters as one number: when none of them is above 7Fh, only 'a'
// to 'z' change, each losing 20h, which a few operations on the eight do at
// once (no sum passes a byte's top); false, with nothing put, otherwise.
[[nodiscard]] bool UpCaseEight(const char* from, char* to) {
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

// A character at a time, through the table: kept apart from the eights,
// which then need few registers.
[[gnu::noinline]] void UpCaseEach(const char* from, char* to, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = static_cast<char>(UpCaseChar(static_cast<std::uint8_t>(from[i])));
    }
}

}  // namespace

// Eight characters at a time while none of them is above 7Fh, the last
// eight taken over again where fewer are left (upper-casing twice changes
// nothing); the others, and a text shorter than eight, through the table.
void UpCaseInto(std::string_view s, char* to) {
    constexpr std::size_t Eight = sizeof(std::uint64_t);
    s = AsShortString(s);
    const char* const from = s.data();
    const std::size_t size = s.size();
    std::size_t i = 0;
    if (size >= Eight) {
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

void MoveBytes(const void* src, void* dest, std::uint16_t count) {
    // memmove already picks the copy direction that keeps overlapping areas right.
    if (count != 0) {
        std::memmove(dest, src, count);
    }
}

}  // namespace kestrune
