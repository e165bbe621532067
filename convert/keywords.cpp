#include "convert/keywords.h"

#include "textutil/text_routines.h"

namespace kestrune {

ShortString Prefix(const ShortString& s, std::size_t n) {
    return ShortString(s.view().substr(0, n));
}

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
    if (line.size() < text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (UpCaseChar(line[i]) != static_cast<std::uint8_t>(text[i])) {
            return false;
        }
    }
    return true;
}

ShortString KeywordValue(const ShortString& line, Keyword keyword) {
    const KeywordEntry& entry = Entry(keyword);
    const ShortString value = DeleteFirst(line, entry.valueStart);
    return entry.dropsLast ? RemoveLast(value) : value;
}

}  // namespace kestrune
