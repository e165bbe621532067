/*
 * Walks the text once from left to right; each step copies a character or writes an escape, then
 * moves past the bytes it consumed. Backslash and printable ASCII are settled first. Bytes above
 * Del go to the UTF-8 decoder, and what it rejects falls through to the escapes. Nothing is kept
 * between calls.
 */
#include "textutil/display_text.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrune {

namespace {

// Small codes keep their leading zeros, so a digit that follows in the text cannot be read as part
// of the escape: 0x1B gives 0, 3, 3.
void AppendOctal(std::string& shown, std::uint8_t code) {
    shown += '\\';
    shown += static_cast<char>('0' + (code >> 6));
    shown += static_cast<char>('0' + ((code >> 3) & 7));
    shown += static_cast<char>('0' + (code & 7));
}

// The C escape of a control character, or 0 when it has none.
char CEscape(std::uint8_t code) {
    switch (code) {
        case '\a':
            return 'a';
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\v':
            return 'v';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return 0;
    }
}

// The length of the valid UTF-8 sequence of a printable character (U+00A0
// on) that starts at `at`, or 0.
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07U;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the bytes after the lead without checking for the
    // end.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0U) != 0x80U) {
            return 0;
        }
        point = (point << 6) | (byte(at + i) & 0x3FU);
    }
    // Indexed by length: a smaller point would have fitted a shorter form, as E0 80 AF decodes to
    // 0x2F, below 0x800.
    constexpr std::array<std::uint32_t, 5> Smallest = {0, 0, 0x80, 0x800, 0x10000};
    const bool overlong = point < Smallest[length];
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    const bool control = point < 0xA0;
    return overlong || surrogate || control || point > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string EscapedForDisplay(std::string_view text) {
    constexpr std::uint8_t Delete = 0x7F;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto code = static_cast<std::uint8_t>(text[at]);
        if (code == '\\') {
            shown += "\\\\";
            ++at;
        } else if (code >= 0x20 && code < Delete) {
            shown += static_cast<char>(code);
            ++at;
        } else if (const std::size_t length = code > Delete ? PrintableSequence(text, at) : 0;
                   length != 0) {
            shown += text.substr(at, length);
            at += length;
        } else if (const char escape = CEscape(code); escape != 0) {
            shown += '\\';
            shown += escape;
            ++at;
        } else {
            // One byte is consumed, so the rest of a rejected sequence is examined afresh: C2 9B
            // becomes \302, then \233.
            AppendOctal(shown, code);
            ++at;
        }
    }
    return shown;
}

}  // namespace kestrune
