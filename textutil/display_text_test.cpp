/*
 * Runs one table of inputs through EscapedForDisplay and compares each result with the exact text
 * expected, from plain ASCII through control characters to valid and malformed UTF-8.
 */
#include "textutil/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(EscapedForDisplay, ControlsAndBackslashesAreEscapedAsLsShowsThem) {
    // The text is a std::string so that the NUL row can give its length of 3; a plain literal
    // would end at the first byte. The CSI row splits its literal because \x9b would otherwise
    // take in the 2 as another hex digit.
    const struct {
        const char* title;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII, blanks included", "/srv/my bbs/AREAS.BBS", "/srv/my bbs/AREAS.BBS"},
        {"empty", "", ""},
        {"an escape sequence", "a\x1b[2Jb", "a\\033[2Jb"},
        {"the C escapes", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"NUL and the other controls", std::string("\0\x01\x1f", 3), "\\000\\001\\037"},
        {"delete", "x\x7fy", "x\\177y"},
        {"a backslash", "C:\\BBS", "C:\\\\BBS"},
        {"printable UTF-8", "d\xc3\xa9j\xc3\xa0 \xe2\x95\x94 \xf0\x9f\x90\xa6",
         "d\xc3\xa9j\xc3\xa0 \xe2\x95\x94 \xf0\x9f\x90\xa6"},
        {"a code page 437 byte, no UTF-8", "caf\x82", "caf\\202"},
        {"a C1 control in UTF-8 (CSI)",
         "\xc2\x9b"
         "2J",
         "\\302\\2332J"},
        {"an overlong slash", "\xc0\xaf", "\\300\\257"},
        {"a surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
        {"a sequence cut short at the end", "ok\xe2\x95", "ok\\342\\225"},
        {"a lead byte before ASCII", "\xc3x", "\\303x"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(EscapedForDisplay(c.text), c.shown);
    }
}

}  // namespace
}  // namespace kestrune
