/*
 * Checks the short string's length limit and the text routines, mostly against literal results.
 * Padding and word splitting run from parameter tables, where one case feeds two related
 * functions, so that both must agree on it. Upper-casing is checked in two steps: the table is
 * compared with a separately written expectation, and then the routines that work on many bytes at
 * once are compared with the table. The remaining tests cover byte search, escaping of controls
 * and moves between overlapping areas.
 */
#include "textutil/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

TEST(ShortStringTest, KeepsAtMost255Bytes) {
    const std::string long_text(300, 'x');
    ShortString s(long_text);
    EXPECT_EQ(s.size(), 255U);
    s = ShortString(std::string(250, 'a'));
    // Only five of the ten bytes fit after the 250, so index 254 holds the last 'b' taken; the
    // further 'c' is dropped without replacing it.
    s += std::string(10, 'b');
    EXPECT_EQ(s.size(), 255U);
    EXPECT_EQ(s[254], 'b');
    s += 'c';
    EXPECT_EQ(s.size(), 255U);
    EXPECT_EQ(s[254], 'b');
}

// One text and width with both results expected of it: filled on the right only, and filled on
// both sides.
struct PadCase {
    std::string text;
    std::uint8_t width;
    std::string padded;
    std::string centred;
};

class PadAndCentre : public testing::TestWithParam<PadCase> {};

TEST_P(PadAndCentre, FillsOrLeavesUnchanged) {
    const PadCase& c = GetParam();
    EXPECT_EQ(PadRight(c.text, c.width), c.padded);
    EXPECT_EQ(Centre(c.text, c.width), c.centred);
}

// Texts as long as the width or longer must come back whole, not cut: 30 characters stay 30 at
// width 25. Where the spare room is odd, the right side gets the extra blank: "QUICK" in 38 leaves
// 33, so 16 go left and 17 right. Width 255 reaches the longest string that can be held.
INSTANTIATE_TEST_SUITE_P(
    Widths, PadAndCentre,
    testing::Values(PadCase{"abc", 5, "abc  ", " abc "}, PadCase{"abcd", 5, "abcd ", "abcd "},
                    PadCase{std::string(30, 'p'), 25, std::string(30, 'p'), std::string(30, 'p')},
                    PadCase{"abc", 0, "abc", "abc"}, PadCase{"", 4, "    ", "    "},
                    PadCase{"FIDO", 38, "FIDO" + std::string(34, ' '),
                            std::string(17, ' ') + "FIDO" + std::string(17, ' ')},
                    PadCase{"QUICK", 38, "QUICK" + std::string(33, ' '),
                            std::string(16, ' ') + "QUICK" + std::string(17, ' ')},
                    PadCase{"Finished!", 38, "Finished!" + std::string(29, ' '),
                            std::string(14, ' ') + "Finished!" + std::string(15, ' ')},
                    PadCase{"Creating Config.dog", 38, "Creating Config.dog" + std::string(19, ' '),
                            std::string(9, ' ') + "Creating Config.dog" + std::string(10, ' ')},
                    PadCase{std::string(38, 'w'), 38, std::string(38, 'w'), std::string(38, 'w')},
                    PadCase{"ab", 255, "ab" + std::string(253, ' '),
                            std::string(126, ' ') + "ab" + std::string(127, ' ')}));

TEST(CentreChar, UsesTheFill) {
    EXPECT_EQ(CentreChar("ab", '*', 5), "*ab**");
}

// The position is 1-based and 0 stands for no such word, in which case the word is empty.
struct WordCase {
    std::string text;
    std::uint8_t n;
    std::uint8_t position;
    std::string word;
};

class Words : public testing::TestWithParam<WordCase> {};

TEST_P(Words, FindsTheNthBlankSeparatedRun) {
    const WordCase& c = GetParam();
    EXPECT_EQ(WordPosition(c.n, c.text, BlankDelims), c.position);
    EXPECT_EQ(ExtractWord(c.n, c.text, BlankDelims), c.word);
}

// Word 0 is never found, because counting starts at 1. Leading, repeated and trailing blanks make
// no empty words, and a tab stays inside its word. The last case puts "z" at index 254, the last
// byte looked at, so its position of 255 is the highest there can be.
INSTANTIATE_TEST_SUITE_P(
    BlankDelims, Words,
    testing::Values(WordCase{"ZONE   1", 2, 8, "1"}, WordCase{"   lead word", 1, 4, "lead"},
                    WordCase{"two words", 3, 0, ""}, WordCase{"two words", 0, 0, ""},
                    WordCase{"ZONE\t1", 1, 1, "ZONE\t1"}, WordCase{"ZONE\t1", 2, 0, ""},
                    WordCase{"", 1, 0, ""}, WordCase{"a  b   ", 2, 4, "b"},
                    WordCase{"a  b   ", 3, 0, ""},
                    WordCase{std::string(255, 'q'), 1, 1, std::string(255, 'q')},
                    WordCase{std::string(255, 'q'), 2, 0, ""},
                    WordCase{std::string(250, 'q') + "     ", 2, 0, ""},
                    WordCase{std::string(253, 'q') + " z", 2, 255, "z"}));

// The blank is 20h, or 32: 32 / 8 picks byte 4 and 32 % 8 picks bit 0. At the other end FFh falls
// in byte 31, bit 7, which gives 80h there.
TEST(CharSetTest, BitLayout) {
    EXPECT_EQ(BlankDelims.bits[4], 0x01);
    for (std::size_t i = 0; i < BlankDelims.bits.size(); ++i) {
        if (i != 4) {
            EXPECT_EQ(BlankDelims.bits[i], 0) << i;
        }
    }
    const CharSet high = MakeCharSet(0xFF);
    EXPECT_EQ(high.bits[31], 0x80);
    EXPECT_TRUE(high.Contains(0xFF));
    EXPECT_FALSE(high.Contains(0xFE));
}

TEST(UpCase, WholeTable) {
    // Expected upper case for every code; start from "unchanged".
    std::array<std::uint8_t, 256> expected{};
    for (int c = 0; c < 256; ++c) {
        expected[c] = static_cast<std::uint8_t>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        expected[c] = static_cast<std::uint8_t>(c - 32);
    }
    // Written by result rather than by code, so a slip in AccentedUpper is not simply repeated
    // here. Codes that are in no group, such as 80h or 9Bh, must map to themselves.
    const std::pair<std::vector<int>, int> groups[] = {
        {{0x81}, 0x9A},
        {{0x82}, 0x90},
        {{0x84}, 0x8E},
        {{0x86}, 0x8F},
        {{0x87}, 0x80},
        {{0x91}, 0x92},
        {{0x94}, 0x99},
        {{0xA4}, 0xA5},
        {{0x83, 0x85, 0xA0, 0xA6}, 'A'},
        {{0x88, 0x89, 0x8A}, 'E'},
        {{0x8B, 0x8C, 0x8D, 0xA1}, 'I'},
        {{0x93, 0x95, 0xA2, 0xA7}, 'O'},
        {{0x96, 0x97, 0xA3}, 'U'},
        {{0x98}, 'Y'},
    };
    for (const auto& [codes, result] : groups) {
        for (const int code : codes) {
            expected[code] = static_cast<std::uint8_t>(result);
        }
    }
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(UpCaseChar(static_cast<std::uint8_t>(c)), expected[c]) << std::hex << c;
    }
}

TEST(UpCase, StringKeepsLength) {
    EXPECT_EQ(UpCaseString(""), "");
    // The expected literal is split after \x90 because a hex escape takes in all hex digits that
    // follow, and the 'A' would be read as one.
    EXPECT_EQ(UpCaseString("echo to \x82\x83\x98\xA6\x80{\xC9"),
              "ECHO TO \x90"
              "AYA\x80{\xC9");
}

// A string is upper-cased many characters at a time where it can be: every
// code, in every place of such a run and after it, in texts of every length
// around eight, sixteen and thirty-two, comes out as the table has it, whatever stands
// around it, in place and into another place, which gets those bytes only.
TEST(UpCase, EveryCodeInEveryPlaceAsTheTableHasIt) {
    // Up to 32 letters before the code and up to 8 characters after it give lengths from 1 to 41.
    // That reaches the wide pieces, the last piece taken over again, the eight-byte steps and the
    // single characters.
    for (int code = 0; code < 256; ++code) {
        for (std::size_t place = 0; place < 33; ++place) {
            for (std::size_t after = 0; after <= 8; ++after) {
                // The tail holds the neighbours of the letter ranges, '`' and '{' around the small
                // letters, '@' and '[' around the capitals, where a comparison off by one would
                // show.
                std::string text = std::string(place, 'q') + static_cast<char>(code) +
                                   std::string("Az`{@[ z").substr(0, after);
                ShortString upper(text);
                UpCase(upper);
                // The extra '#' at the end must survive, which shows that nothing is written past
                // the text's own length.
                std::string into(text.size() + 1, '#');
                UpCaseInto(text, into.data());
                // The text is turned into the expected result only now, after both calls have read
                // it in its first form.
                for (char& ch : text) {
                    ch = static_cast<char>(UpCaseChar(static_cast<std::uint8_t>(ch)));
                }
                ASSERT_EQ(upper, text) << "code " << code << " at " << place << ", " << after;
                ASSERT_EQ(into, text + "#") << "code " << code << " at " << place << ", " << after;
            }
        }
    }
}

// The first of a byte in a range, wherever it stands in one of every length
// around the pieces searched at once, and none when it stands only past the
// range's end.
TEST(FindByte, FirstInTheRangeOnly) {
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t place = 0; place <= size; ++place) {
            // Two more matching bytes stand just past the range, so a search that looks beyond its
            // end finds one of them. With place equal to size the range itself holds none, and
            // null is expected.
            std::string text(size + 2, 'x');
            text[place] = '\r';
            text[size] = '\r';
            text[size + 1] = '\r';
            const char* const found = FindByte(text.data(), text.data() + size, '\r');
            if (place == size) {
                ASSERT_EQ(found, nullptr) << size;
            } else {
                ASSERT_EQ(found, text.data() + place) << size << " at " << place;
            }
        }
    }
}

// What reaches a terminal from the configuration or a name: no control
// character goes raw, the rest stands as it was.
TEST(EscapeControls, ShowsEveryControlAsAnEscapeAndNothingElse) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // The text with a NUL inside is given its length of 7, as a plain literal would end at the
    // NUL. C2h 9Bh becomes two octal escapes, while C3h A9h and a lone C2h stay as they are.
    const Case cases[] = {
        {"C:\\FIDO\\MAIL\\", "C:\\FIDO\\MAIL\\"},
        {"\x1b]2;owned\a\x1b[2J", "\\033]2;owned\\a\\033[2J"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {std::string("nul\0end", 7), "nul\\000end"},
        {"\x7f\b\v\f", "\\177\\b\\v\\f"},
        // C1's CSI as UTF-8 encodes it; a code page 437 letter stays.
        {"\xc2\x9b"
         "2J \x82t\xc3\xa9",
         "\\302\\233"
         "2J \x82t\xc3\xa9"},
        {"\xc2", "\xc2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.text;
        // A second pass changes nothing because the escapes consist of printable characters and a
        // backslash is not itself escaped.
        EXPECT_EQ(EscapeControls(c.shown), c.shown) << "escaped twice: " << c.text;
    }
}

// The first move goes to a higher address and the second to a lower one, so copying in one fixed
// direction would spoil one of them. The bytes outside the destination keep their values: "ab" at
// the front, then "ef" at the end.
TEST(MoveBytesTest, OverlapBothWays) {
    std::string up = "abcdef";
    MoveBytes(up.data(), up.data() + 2, 4);
    EXPECT_EQ(up, "ababcd");
    std::string down = "abcdef";
    MoveBytes(down.data() + 2, down.data(), 4);
    EXPECT_EQ(down, "cdefef");
    // With a count of zero the pointers are not used, so null is allowed for both.
    MoveBytes(nullptr, nullptr, 0);
}

}  // namespace
}  // namespace kestrune
