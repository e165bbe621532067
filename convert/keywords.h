#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textutil/text_routines.h"

namespace kestrune {

// Every configuration line the program recognises. A line carries a keyword
// when the upper-cased copy of the line begins with it in column 1.
enum class Keyword : std::uint8_t {
    SystemName,
    NetworkMailPath,
    EchoArea,
    EchoTo,
    // Prefixes of ECHO AREA and SECURITY: an area block ends at any line
    // beginning with one.
    EchoArPrefix,
    SecuritPrefix,
    Zone,
    InboundFilesPath,
    Alias,
};

struct KeywordEntry {
    Keyword keyword;
    std::string_view text;
    // Characters deleted from the line before its value begins; the word
    // values (ZONE and the words of ECHO AREA) are taken after it.
    std::uint8_t valueStart;
    // The value's last character is removed, whatever it is.
    bool dropsLast;
};

inline constexpr std::array<KeywordEntry, 9> KeywordTable = {{
    {Keyword::SystemName, "SYSTEM NAME", 12, false},
    {Keyword::NetworkMailPath, "NETWORK MAIL PATH", 19, true},
    {Keyword::EchoArea, "ECHO AREA", 9, false},
    {Keyword::EchoTo, "ECHO TO", 7, false},
    {Keyword::EchoArPrefix, "ECHO AR", 7, false},
    {Keyword::SecuritPrefix, "SECURIT", 7, false},
    {Keyword::Zone, "ZONE", 4, false},
    {Keyword::InboundFilesPath, "INBOUND FILES PATH", 19, true},
    {Keyword::Alias, "ALIAS", 5, false},
}};

// The line after SYSTEM NAME yields its text from column 15.
inline constexpr std::uint8_t SystemNameNextLineStart = 14;
// The BBS type stands from column 20 of its line.
inline constexpr std::uint8_t TypeLineStart = 19;

[[nodiscard]] constexpr const KeywordEntry& Entry(Keyword keyword) {
    return KeywordTable[static_cast<std::size_t>(keyword)];
}

// These read a line where it stands: what they give is part of the text
// they were handed and lasts as long as it does.
[[nodiscard]] constexpr std::string_view DeleteFirst(std::string_view s, std::size_t k) {
    return k >= s.size() ? std::string_view() : s.substr(k);
}
[[nodiscard]] constexpr std::string_view RemoveLast(std::string_view s) {
    return s.empty() ? s : s.substr(0, s.size() - 1);
}
// Word n of s, only the blank separating words.
[[nodiscard]] std::string_view Word(std::uint8_t n, std::string_view s);
// Words 1 to N of s as Word gives each, empty past the last, in one scan:
// the end of a word is searched for, not tested for character by character.
template <std::size_t N>
[[nodiscard]] std::array<std::string_view, N> FirstWords(std::string_view s) {
    std::array<std::string_view, N> words{};
    const char* at = s.data();
    const char* const end = at + std::min(s.size(), ShortString::MaxLength);
    for (std::string_view& word : words) {
        while (at != end && *at == ' ') {
            ++at;
        }
        if (at == end) {
            break;
        }
        const auto* blank =
            static_cast<const char*>(std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
        const char* const stop = blank == nullptr ? end : blank;
        word = std::string_view(at, static_cast<std::size_t>(stop - at));
        at = stop;
    }
    return words;
}

// Whether the line carries the keyword: the prefix of its upper-cased copy,
// as wide as the keyword, equals it. Only that prefix is upper-cased. Here,
// as every line is tested for one keyword or more.
[[nodiscard]] inline bool HasKeyword(std::string_view line, Keyword keyword) {
    return BeginsUpperCasedOrSpelled(line, Entry(keyword).text);
}

// The value of a line that carries a column keyword, cut from the line as
// given: its first valueStart characters deleted and, for the paths, the
// last character removed.
[[nodiscard]] constexpr std::string_view KeywordValue(std::string_view line, Keyword keyword) {
    const KeywordEntry& entry = Entry(keyword);
    const std::string_view value = DeleteFirst(line, entry.valueStart);
    return entry.dropsLast ? RemoveLast(value) : value;
}

}  // namespace kestrune
