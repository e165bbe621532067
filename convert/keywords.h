#pragma once

#include <algorithm>
#include <array>
#include <bit>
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
[[nodiscard]] std::array<std::string_view, N> FirstWordsSearched(std::string_view s) {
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
        const char* const blank = FindByte(at, end, ' ');
        const char* const stop = blank == nullptr ? end : blank;
        word = std::string_view(at, static_cast<std::size_t>(stop - at));
        at = stop;
    }
    return words;
}

// The same; a text no longer than ByteMask tells of has its words read off
// the bits of its blanks, the place past its end counted a blank.
template <std::size_t N>
[[nodiscard, gnu::always_inline]] inline std::array<std::string_view, N> FirstWords(
    std::string_view s) {
#if defined(__SSE2__)
    if (s.size() >= WidePiece && s.size() < MaskedBytes) {
        const std::uint64_t blanks =
            ByteMask(s.data(), s.size(), ' ') | (~std::uint64_t{0} << s.size());
        std::array<std::string_view, N> words{};
        std::uint64_t rest = ~std::uint64_t{0};
        for (std::string_view& word : words) {
            const std::uint64_t letters = ~blanks & rest;
            if (letters == 0) {
                break;
            }
            const auto start = static_cast<std::size_t>(std::countr_zero(letters));
            const auto stop =
                static_cast<std::size_t>(std::countr_zero(blanks & (~std::uint64_t{0} << start)));
            word = std::string_view(s.data() + start, stop - start);
            rest = ~std::uint64_t{0} << stop;
        }
        return words;
    }
#endif
    return FirstWordsSearched<N>(s);
}

// A keyword compared eight characters at a time, as numbers: a line's
// character below 80h upper-cases to a keyword's letter when it equals the
// letter with 20h cleared, and to its blank only when it is one. The words
// stand at columns 1, 9 and so on, the last one ending with the keyword
// (overlapping the one before it), or at column 1 alone, its bytes past a
// shorter keyword ignored.
struct KeywordWords {
    static constexpr std::size_t Eight = sizeof(std::uint64_t);
    static constexpr std::uint64_t Tops = 0x8080808080808080;

    std::array<std::uint64_t, 3> text{};
    std::array<std::uint64_t, 3> mask{};
    std::array<std::uint8_t, 3> at{};
    std::uint8_t count = 0;
    // The line must be at least this long to be compared so.
    std::uint8_t lineLength = 0;

    constexpr KeywordWords() = default;
    constexpr explicit KeywordWords(std::string_view keyword) {
        const std::size_t size = keyword.size();
        count = static_cast<std::uint8_t>(size <= Eight ? 1 : (size + Eight - 1) / Eight);
        lineLength = static_cast<std::uint8_t>(std::max(size, Eight));
        for (std::size_t word = 0; word < count; ++word) {
            const std::size_t start =
                word + 1 == count && size > Eight ? size - Eight : word * Eight;
            at[word] = static_cast<std::uint8_t>(start);
            for (std::size_t i = 0; i < Eight && start + i < size; ++i) {
                const auto ch = static_cast<std::uint8_t>(keyword[start + i]);
                const std::uint64_t bits = ch == ' ' ? 0xFF : 0xDF;
                const std::size_t shift =
                    8 * (std::endian::native == std::endian::little ? i : Eight - 1 - i);
                text[word] |= std::uint64_t{ch} << shift;
                mask[word] |= bits << shift;
            }
        }
    }
};

inline constexpr std::array<KeywordWords, KeywordTable.size()> KeywordWordTable = [] {
    std::array<KeywordWords, KeywordTable.size()> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = KeywordWords(KeywordTable[i].text);
    }
    return table;
}();

// Whether the line carries the keyword: the prefix of its upper-cased copy,
// as wide as the keyword, equals it. Only that prefix is upper-cased, and
// that through the table only where a word of it did not compare and holds a
// character above 7Fh. Here, as every line is tested for one keyword or more.
[[nodiscard]] inline bool HasKeyword(std::string_view line, Keyword keyword) {
    const KeywordWords& words = KeywordWordTable[static_cast<std::size_t>(keyword)];
    if (line.size() >= words.lineLength) {
        for (std::size_t word = 0; word < words.count; ++word) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, line.data() + words.at[word], sizeof eight);
            if ((eight & words.mask[word]) != words.text[word]) {
                if ((eight & words.mask[word] & KeywordWords::Tops) == 0) {
                    return false;
                }
                break;
            }
            if (word + 1 == words.count) {
                return true;
            }
        }
    }
    return BeginsUpperCased(line, Entry(keyword).text);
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
