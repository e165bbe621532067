#include "convert/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

namespace kestrune {
namespace {

TEST(MatchingHelpers, CutAtCountsAndSpaces) {
    EXPECT_EQ(DeleteFirst("ALIAS 1:2/3", 5), " 1:2/3");
    EXPECT_EQ(DeleteFirst("ALIAS", 5), "");
    // A line shorter than the count gives an empty text, not an error.
    EXPECT_EQ(DeleteFirst("ALI", 5), "");
    EXPECT_EQ(RemoveLast("C:\\MAIL\\"), "C:\\MAIL");
    EXPECT_EQ(RemoveLast(""), "");
    // Only the blank separates words, so the TAB leaves the whole line as word 1.
    EXPECT_EQ(Word(2, "ZONE\t1"), "");
    EXPECT_EQ(Word(2, "ZONE   1"), "1");
}

// The words found in one scan are those Word finds one by one.
TEST(MatchingHelpers, FirstWordsAreTheWordsOneByOne) {
    const std::string cases[] = {
        "",
        "   ",
        "one",
        " 1 TECHTALK C:\\ECHO\\ ",
        "1   two\tthree  four",
        "a b",
        std::string(250, ' ') + "abcdefghij k",
        std::string(253, 'x') + " yz",
    };
    const auto check = [](const std::string& text) {
        const auto words = FirstWords<3>(text);
        for (std::uint8_t n = 1; n <= words.size(); ++n) {
            ASSERT_EQ(words[n - 1], Word(n, text)) << '"' << text << "\" word " << int{n};
        }
    };
    for (const std::string& text : cases) {
        check(text);
    }
    // Texts of every length around those read off the bits of their blanks,
    // blanks at their start, their end and between.
    for (std::size_t size = 0; size <= 70; ++size) {
        for (std::size_t step = 1; step <= 9; ++step) {
            std::string text(size, 'w');
            for (std::size_t i = step / 2; i < size; i += step) {
                text[i] = ' ';
            }
            check(text);
            if (size != 0) {
                text.front() = ' ';
                text.back() = ' ';
                check(text);
            }
        }
    }
}

// The prefix of the upper-cased copy, whether the line spells the keyword
// as it stands or in other letters: lower case, an accented capital.
TEST(Keywords, PrefixOfTheUpperCopyInAnyCase) {
    const std::tuple<std::string_view, Keyword, bool> cases[] = {
        {"SYSTEM NAME x", Keyword::SystemName, true},
        {" SYSTEM NAME x", Keyword::SystemName, false},
        {"SYSTEM NAM", Keyword::SystemName, false},
        {"ALIASES", Keyword::Alias, true},
        {"ECHO AREA 1", Keyword::EchoArPrefix, true},
        {"ECHO ARX", Keyword::EchoArea, false},
        {"ZONES", Keyword::Zone, true},
        {"zone 1", Keyword::Zone, true},
        {"Echo To 1/2", Keyword::EchoTo, true},
        {"network mail pat", Keyword::NetworkMailPath, false},
        {"\x82"
         "CHO TO",
         Keyword::EchoTo, false},
        {"\x88"
         "CHO TO",
         Keyword::EchoTo, true},
        {"ECHO TO", Keyword::EchoTo, true},
        {"ECHO T", Keyword::EchoTo, false},
        {"NETWORK MAIL PATH", Keyword::NetworkMailPath, true},
        {"NETWORK MAIL PATh", Keyword::NetworkMailPath, true},
        {"NETWORK MAIL PATI", Keyword::NetworkMailPath, false},
        // Compared eight characters at a time: a blank is only a blank, a
        // character past a short keyword is not looked at, and an accented
        // capital is found in any word.
        {std::string_view("ECHO\0TO 1/2", 11), Keyword::EchoTo, false},
        {"ECHO TO\x88", Keyword::EchoTo, true},
        {"Echo AReA 1", Keyword::EchoArea, true},
        {"ECHO AREB 1", Keyword::EchoArea, false},
        {"ECHO ARE", Keyword::EchoArea, false},
        {"SYSTEM NAM\x88 x", Keyword::SystemName, true},
        {"SYSTEM NAM\x82 x", Keyword::SystemName, false},
        {"N\x88TWORK MAIL PATH", Keyword::NetworkMailPath, true},
        {"NETWORK MAIL PATH\x88", Keyword::NetworkMailPath, true},
        {"inbound files path C:\\", Keyword::InboundFilesPath, true},
        {"INBOUND FILES PATX", Keyword::InboundFilesPath, false},
    };
    for (const auto& [line, keyword, matches] : cases) {
        EXPECT_EQ(HasKeyword(line, keyword), matches) << line;
    }
}

TEST(Keywords, ColumnValues) {
    EXPECT_EQ(KeywordValue("NETWORK MAIL PATH  C:\\MAIL\\", Keyword::NetworkMailPath), "C:\\MAIL");
    // The line is exactly 19 characters long, so nothing is left for the removal of the last
    // character.
    EXPECT_EQ(KeywordValue("NETWORK MAIL PATH x", Keyword::NetworkMailPath), "");
    // The last character goes even when it is no backslash: "c:\m" loses its m.
    EXPECT_EQ(KeywordValue("network mail path  c:\\m", Keyword::NetworkMailPath), "c:\\");
    EXPECT_EQ(KeywordValue("INBOUND FILES PATH C:\\IN\\", Keyword::InboundFilesPath), "C:\\IN");
    EXPECT_EQ(KeywordValue("SYSTEM NAME The Harbor", Keyword::SystemName), "The Harbor");
    EXPECT_EQ(KeywordValue("ECHO TO   1/2", Keyword::EchoTo), "   1/2");
    EXPECT_EQ(KeywordValue("ALIAS", Keyword::Alias), "");
}

}  // namespace
}  // namespace kestrune
