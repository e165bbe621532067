#include "convert/keywords.h"

#include <algorithm>

#include "textutil/text_routines.h"

namespace kestrune {

std::string_view DeleteFirst(std::string_view s, std::size_t k) {
    return k >= s.size() ? std::string_view() : s.substr(k);
}

std::string_view RemoveLast(std::string_view s) {
    return s.empty() ? s : s.substr(0, s.size() - 1);
}

std::string_view Word(std::uint8_t n, std::string_view s) {
    return WordIn(n, s, BlankDelims);
}

bool HasKeyword(std::string_view line, Keyword keyword) {
    const std::string_view text = Entry(keyword).text;
    return line.size() >= text.size() &&
           std::equal(text.begin(), text.end(), line.begin(), [](char key, char ch) {
               return UpCaseChar(static_cast<std::uint8_t>(ch)) == static_cast<std::uint8_t>(key);
           });
}

std::string_view KeywordValue(std::string_view line, Keyword keyword) {
    const KeywordEntry& entry = Entry(keyword);
    const std::string_view value = DeleteFirst(line, entry.valueStart);
    return entry.dropsLast ? RemoveLast(value) : value;
}

}  // namespace kestrune
