/*
 * Cuts values out of configuration lines by column counts and blanks; KeywordValue takes its
 * counts from the keyword table and combines the two deletions.
 */
#include "convert/keywords.h"

#include "textutil/text_routines.h"

namespace kestrune {

std::string_view DeleteFirst(std::string_view s, std::size_t k) {
    // substr throws when k is past the end, so a line that is too short gives an empty value
    // instead.
    return k >= s.size() ? std::string_view() : s.substr(k);
}

std::string_view RemoveLast(std::string_view s) {
    return s.empty() ? s : s.substr(0, s.size() - 1);
}

std::string_view Word(std::uint8_t n, std::string_view s) {
    return WordWhere(n, s, [](std::uint8_t code) { return code == ' '; });
}

std::string_view KeywordValue(std::string_view line, Keyword keyword) {
    const KeywordEntry& entry = Entry(keyword);
    const std::string_view value = DeleteFirst(line, entry.valueStart);
    return entry.dropsLast ? RemoveLast(value) : value;
}

}  // namespace kestrune
