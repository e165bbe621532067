#include "convert/keywords.h"

#include <algorithm>

#include "textutil/text_routines.h"

namespace kestrune {

ShortString DeleteFirst(const ShortString& s, std::size_t k) {
    return k >= s.size() ? ShortString() : ShortString(s.view().substr(k));
}

ShortString RemoveLast(ShortString s) {
    if (!s.empty()) {
        s.Resize(s.size() - 1);
    }
    return s;
}

ShortString Word(std::uint8_t n, const ShortString& s) {
    return ExtractWord(n, s, BlankDelims);
}

bool HasKeyword(const ShortString& line, Keyword keyword) {
    const std::string_view text = Entry(keyword).text;
    const std::string_view prefix = line.view().substr(0, text.size());
    return prefix.size() == text.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char ch, char key) {
               return UpCaseChar(static_cast<std::uint8_t>(ch)) == static_cast<std::uint8_t>(key);
           });
}

ShortString KeywordValue(const ShortString& line, Keyword keyword) {
    const KeywordEntry& entry = Entry(keyword);
    const ShortString value = DeleteFirst(line, entry.valueStart);
    return entry.dropsLast ? RemoveLast(value) : value;
}

}  // namespace kestrune
