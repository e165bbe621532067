/*
 * Pads, centres, splits, upper-cases and escapes text. PadRight and Centre pass a blank to the
 * forms that take a fill, and both word functions rest on WordIn, so they agree on where a word
 * begins. Upper-casing in place goes through UpCaseInto, which leaves to UpCaseEach what it cannot
 * take in wider pieces. EscapeControls returns a std::string, not a ShortString, since one byte
 * can become four.
 */
#include "textutil/text_routines.h"

#include <array>
#include <cstring>

namespace kestrune {

namespace {

[[nodiscard]] std::string_view AsShortString(std::string_view s) {
    return s.substr(0, ShortString::MaxLength);
}

// The first byte of the UTF-8 encoding of the C1 controls, 80h to 9Fh.
constexpr unsigned char C1Lead = 0xC2;
constexpr unsigned char C1First = 0x80;
constexpr unsigned char C1Last = 0x9F;
constexpr unsigned char Delete = 0x7F;

// Codes 07h to 0Dh are consecutive, so they index Letters directly. Others become three octal
// digits, high bits first: 1Bh gives 0, 3 and 3, hence \033.
void AppendEscaped(std::string& out, unsigned char code) {
    constexpr std::string_view Letters = "abtnvfr";
    if (code >= '\a' && code <= '\r') {
        out += '\\';
        out += Letters[code - '\a'];
        return;
    }
    out += '\\';
    out += static_cast<char>('0' + ((code >> 6) & 7));
    out += static_cast<char>('0' + ((code >> 3) & 7));
    out += static_cast<char>('0' + (code & 7));
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        // C2h counts as a control only with 80h to 9Fh after it; at the end of the text it stays
        // as it is.
        const bool c1 = code == C1Lead && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= C1First &&
                        static_cast<unsigned char>(text[i + 1]) <= C1Last;
        if (c1) {
            AppendEscaped(shown, code);
            AppendEscaped(shown, static_cast<unsigned char>(text[++i]));
        } else if (code < ' ' || code == Delete) {
            AppendEscaped(shown, code);
        } else {
            shown += text[i];
        }
    }
    return shown;
}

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
    // An odd spare column falls on the right: "ab" in 5 leaves 3, so 1 goes left and 2 right.
    const std::size_t left = (width - s.size()) / 2;
    MoveBytes(s.data(), result.data() + left, static_cast<std::uint16_t>(s.size()));
    return result;
}

ShortString Centre(std::string_view s, std::uint8_t width) {
    return CentreChar(s, ' ', width);
}

std::uint8_t WordPosition(std::uint8_t n, std::string_view s, CharSet delims) {
    const std::string_view word = WordIn(n, s, delims);
    // Emptiness is tested first, as a missing word does not point into s. A word starts at index
    // 254 at the latest, so the position fits a byte.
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
