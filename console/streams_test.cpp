#include "console/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "console/screen.h"
#include "console/test_console.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

// The console as the run sees it after its first clear: taken over, the
// grid showing the pattern so that moved and overwritten cells show.
class StreamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTestConsole();
        ClearWindow();
        FillPattern();
        FakeTerminal.calls.clear();
        FakeTerminal.shows = 0;
    }
};

std::string Repeat(char ch, std::size_t count) {
    return std::string(count, ch);
}

// Expects the window (left, top)-(right, bottom) to show the pattern moved up
// by `lines` rows, apart from its last `written` rows, and everything outside
// it untouched.
void ExpectScrolled(int left, int top, int right, int bottom, int lines, int written) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool inside = column >= left && column <= right && row >= top && row <= bottom;
            if (!inside) {
                ASSERT_EQ(CodeAt(column, row), PatternCode(column, row)) << column << "," << row;
                ASSERT_EQ(AttributeAt(column, row), PatternAttribute(row)) << column << "," << row;
            } else if (row <= bottom - written) {
                ASSERT_EQ(CodeAt(column, row), PatternCode(column, row + lines))
                    << column << "," << row;
                ASSERT_EQ(AttributeAt(column, row), PatternAttribute(row + lines))
                    << column << "," << row;
            }
        }
    }
}

TEST_F(StreamsTest, WritingMovesTheCursor) {
    struct Corners {
        std::uint8_t left, top, right, bottom;
    };
    const struct {
        const char* name;
        Corners window;
        int column, row;  // start, in the window's screen coordinates
        std::string text;
        bool lineEnd;
        int endColumn, endRow;
    } cases[] = {
        {"plain text", {1, 1, 80, 25}, 10, 5, "abc", false, 13, 5},
        {"line feed keeps the column", {1, 1, 80, 25}, 10, 5, "\n", false, 10, 6},
        {"carriage return keeps the row", {4, 4, 24, 10}, 10, 5, "\r", false, 4, 5},
        {"backspace", {4, 4, 24, 10}, 10, 5, "\b", false, 9, 5},
        {"backspace at the left column", {4, 4, 24, 10}, 4, 5, "\b\b", false, 4, 5},
        {"line end", {4, 4, 24, 10}, 10, 5, "", true, 4, 6},
        {"wrap at the right column", {4, 4, 24, 10}, 23, 5, "abc", false, 5, 6},
        {"write-line ending in the right column moves two rows",
         {4, 4, 24, 10},
         4,
         5,
         Repeat('x', 21),
         true,
         4,
         7},
        {"a wrapped line end on the bottom row scrolls twice",
         {4, 4, 24, 10},
         4,
         10,
         Repeat('x', 21),
         true,
         4,
         10},
    };
    for (const auto& c : cases) {
        SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
        PlaceCursor(c.column, c.row);
        WriteText(ConsoleOut, ShortString(c.text));
        if (c.lineEnd) {
            WriteLineEnd(ConsoleOut);
        }
        EXPECT_EQ(CursorColumn(), c.endColumn) << c.name;
        EXPECT_EQ(CursorRow(), c.endRow) << c.name;
    }
}

TEST_F(StreamsTest, FullRowFromTheBottomLeftScrollsTheWindowOnce) {
    SetWindow(5, 3, 20, 8);
    PlaceCursor(5, 8);
    Console.TextAttribute = 0x1E;
    WriteText(ConsoleOut, "ABCDEFGHIJKLMNOP");

    ExpectScrolled(5, 3, 20, 8, 1, 2);
    EXPECT_EQ(RowText(7, 5, 20), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(RowText(8, 5, 20), Repeat(' ', 16));
    for (int column = 5; column <= 20; ++column) {
        EXPECT_EQ(AttributeAt(column, 7), 0x1E);
        EXPECT_EQ(AttributeAt(column, 8), 0x1E) << "new lines are blank in TextAttribute";
    }
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(CursorRow(), 8);
}

TEST_F(StreamsTest, BottomRightCellAlwaysScrolls) {
    PlaceCursor(80, 25);
    WriteText(ConsoleOut, 'X');
    ExpectScrolled(1, 1, 80, 25, 1, 2);
    for (int column = 1; column <= 79; ++column) {
        EXPECT_EQ(CodeAt(column, 24), PatternCode(column, 25)) << column;
    }
    EXPECT_EQ(CodeAt(80, 24), 'X');
    EXPECT_EQ(RowText(25, 1, 80), Repeat(' ', 80));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 25);
}

TEST_F(StreamsTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
    SetWindow(30, 10, 50, 12);
    PlaceCursor(35, 12);
    Console.TextAttribute = 0x2A;
    WriteText(ConsoleOut, '\n');
    ExpectScrolled(30, 10, 50, 12, 1, 1);
    EXPECT_EQ(RowText(12, 30, 50), Repeat(' ', 21));
    for (int column = 30; column <= 50; ++column) {
        EXPECT_EQ(AttributeAt(column, 12), 0x2A) << "the new line is blank in TextAttribute";
    }
    EXPECT_EQ(CursorColumn(), 35);
    EXPECT_EQ(CursorRow(), 12);
}

TEST_F(StreamsTest, ControlCodesOtherThanTheFourAreGlyphs) {
    const std::string codes = {'\x00', '\x01', '\x06', '\x09', '\x0B', '\x0C',
                               '\x1A', '\x1B', '\x7F', '\x80', '\xFF'};
    PlaceCursor(1, 3);
    Console.TextAttribute = 0x4F;
    WriteText(ConsoleOut, ShortString(codes));
    EXPECT_EQ(RowText(3, 1, 11), codes);
    for (int column = 1; column <= 11; ++column) {
        EXPECT_EQ(AttributeAt(column, 3), 0x4F);
    }
    EXPECT_EQ(CursorColumn(), 12);
    EXPECT_EQ(CodeAt(12, 3), PatternCode(12, 3));
}

TEST_F(StreamsTest, BellLeavesCellsAndCursor) {
    PlaceCursor(10, 5);
    const auto before = Video.cells;
    WriteText(ConsoleOut, '\a');
    EXPECT_EQ(Video.cells, before);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(FakeTerminal.bells, 1);
}

TEST_F(StreamsTest, BackspaceErasesNothing) {
    PlaceCursor(10, 5);
    WriteText(ConsoleOut, "ab\b\b");
    EXPECT_EQ(RowText(5, 10, 11), "ab");
    EXPECT_EQ(CursorColumn(), 10);
}

TEST_F(StreamsTest, EveryWriteStatementIsShown) {
    WriteText(ConsoleOut, "abc");
    EXPECT_EQ(RowText(1, 1, 3), "abc");
    EXPECT_EQ(FakeTerminal.shows, 1);
    WriteLineEnd(ConsoleOut);
    EXPECT_EQ(FakeTerminal.shows, 2);
    EXPECT_EQ(CursorRow(), 2);
}

TEST_F(StreamsTest, LongWriteIsShownWhole) {
    const std::string text = Repeat('y', 200);
    WriteText(ConsoleOut, ShortString(text));
    EXPECT_EQ(RowText(1, 1, 80) + RowText(2, 1, 80) + RowText(3, 1, 40), text);
    EXPECT_EQ(CursorColumn(), 41);
    EXPECT_EQ(CursorRow(), 3);
}

TEST(StreamsBeforeTakeOverTest, TextAlsoGoesToTheShellsCursor) {
    StartTestConsole();
    WriteText(ConsoleOut, "Critical");
    WriteLineEnd(ConsoleOut);
    EXPECT_EQ(FakeTerminal.passed, "Critical\r\n");
    EXPECT_EQ(RowText(1, 1, 8), "Critical");
    EXPECT_EQ(CursorRow(), 2);

    ClearWindow();
    WriteText(ConsoleOut, "later");
    EXPECT_EQ(FakeTerminal.passed, "Critical\r\n");
    EXPECT_EQ(RowText(1, 1, 5), "later");
}

TEST(StreamsBeforeTakeOverTest, BellsAreRungNotPassed) {
    StartTestConsole();
    WriteText(ConsoleOut, "ab\acd\a");
    const std::vector<std::string> expected = {"pass:ab", "bell", "pass:cd", "bell", "show"};
    EXPECT_EQ(FakeTerminal.calls, expected);
}

TEST_F(StreamsTest, BreakWritesTheMarkAndEndsWith255) {
    SetWindow(4, 4, 24, 5);
    QueueKeys("typed ahead");
    RequestBreak();
    FakeTerminal.calls.clear();
    try {
        WriteText(ConsoleOut, "x");
        FAIL() << "the break did not end the run";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 255);
    }
    EXPECT_EQ(RowText(4, 4, 6), "x^C");
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_FALSE(BreakRequested());
    EXPECT_TRUE(FakeTerminal.keys.empty());
    const std::vector<std::string> expected = {"show", "flush", "show"};
    EXPECT_EQ(FakeTerminal.calls, expected);
}

TEST_F(StreamsTest, TextBeforeABreakIsShownOnce) {
    RequestBreak();
    EXPECT_THROW(WriteText(ConsoleOut, "once"), ProgramExit);
    const auto after = Video.cells;
    FakeTerminal.calls.clear();
    CloseText(ConsoleOut);
    EXPECT_EQ(Video.cells, after);
    EXPECT_TRUE(FakeTerminal.calls.empty());
}

TEST_F(StreamsTest, ReadKeyDeliversExtendedKeysInTwoHalves) {
    QueueExtendedKey(0x48);
    QueueKeys("a");
    FakeTerminal.keys.push_back({{0, 0}, false});
    EXPECT_EQ(ReadKey(), 0x00);
    EXPECT_EQ(Console.PendingScanCode, 0x48);
    EXPECT_EQ(ReadKey(), 0x48);
    EXPECT_EQ(Console.PendingScanCode, 0);
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 0x03) << "the break key's code";
    EXPECT_EQ(FakeTerminal.readsPastEnd, 0);
}

TEST_F(StreamsTest, BreakWhileReadingEndsWith255) {
    SetWindow(4, 4, 24, 5);
    QueueKeys("ab");
    QueueBreakKey();
    QueueKeys("cd\r");
    EXPECT_THROW(
        {
            try {
                static_cast<void>(ReadLine(ConsoleIn));
            } catch (const ProgramExit& exit) {
                EXPECT_EQ(exit.status, 255);
                throw;
            }
        },
        ProgramExit);
    EXPECT_EQ(RowText(4, 4, 7), "ab^C");
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_TRUE(FakeTerminal.keys.empty()) << "keys typed after the break are discarded";
}

// Each case types its lines one after the other (each ends with Enter) and
// looks at what the last one delivered.
TEST_F(StreamsTest, LineEditor) {
    const std::string x126 = Repeat('x', 126);
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string result;
    } cases[] = {
        {"plain", {"abc\r"}, "abc"},
        {"127 characters keep 126", {Repeat('x', 127) + "\r"}, x126},
        {"code page 437 letters", {"\x80\x84\xE1\xFF\r"}, "\x80\x84\xE1\xFF"},
        {"backspace and Ctrl-S remove one",
         {"abc\b\x13"
          "d\r"},
         "ad"},
        {"Esc, Ctrl-A and 7Fh remove all",
         {"ab\x1b"
          "cd\x01"
          "ef\x7f"
          "gh\r"},
         "gh"},
        {"erasing an empty line",
         {"\b\x13\x1b\x01\x7f"
          "a\r"},
         "a"},
        {"ignored codes",
         {"a\t\x1a\x03\x1c\x02"
          "b\r"},
         "ab"},
        {"Ctrl-D and Ctrl-F on the first line",
         {"\x04\x06"
          "ab\r"},
         "ab"},
        {"Ctrl-F recalls the previous line", {"abc\r", "\x06\r"}, "abc"},
        {"Ctrl-F after one letter", {"abc\r", "x\x06\r"}, "xbc"},
        {"Ctrl-D recalls one at a time", {"abc\r", "\x04\x04\r"}, "ab"},
        {"recall stops at the previous line's end", {"abc\r", "\x06\x04\x06\r"}, "abc"},
        {"recall stops at the limit, not at older text",
         {"abcdef\r", "ab\r", "abcd\b\b\x06\r"},
         "abcd"},
        {"erased characters can be recalled", {"abc\b\b\x06\r"}, "abc"},
        {"the limit grows with the line", {"ab\r", "abcdef\b\b\x06\r"}, "abcdef"},
        {"recall of the longest line", {Repeat('x', 130) + "\r", "\x06\r"}, x126},
        {"recall then typing",
         {"abc\r",
          "\x06"
          "d\r"},
         "abcd"},
        {"empty line", {"\r"}, ""},
    };
    for (const auto& c : cases) {
        StartTestConsole();
        ShortString line;
        for (const std::string& keys : c.lines) {
            QueueKeys(keys);
            line = ReadLine(ConsoleIn);
        }
        EXPECT_EQ(line.view(), c.result) << c.name;
        EXPECT_EQ(FakeTerminal.readsPastEnd, 0) << c.name;
        EXPECT_TRUE(FakeTerminal.keys.empty()) << c.name;
    }
}

TEST_F(StreamsTest, TypingEchoesAndEnterEndsTheLine) {
    PlaceCursor(10, 5);
    QueueKeys("ab\r");
    EXPECT_EQ(ReadLine(ConsoleIn), "ab");
    EXPECT_EQ(RowText(5, 10, 11), "ab");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 6);
}

// Plain output prints the question when the line read starts, before the
// first key is waited for, and sends the echo as the editor writes it.
TEST_F(StreamsTest, ALineReadAnnouncesItsStartAndPassesItsEcho) {
    QueueKeys("ab\b\x06\r");
    EXPECT_EQ(ReadLine(ConsoleIn), "ab");
    std::vector<std::string> echoes;
    for (const std::string& call : FakeTerminal.calls) {
        if (call.starts_with("echo:")) {
            echoes.push_back(call.substr(5));
        }
    }
    ASSERT_FALSE(FakeTerminal.calls.empty());
    EXPECT_EQ(FakeTerminal.calls.front(), "line");
    EXPECT_EQ(std::count(FakeTerminal.calls.begin(), FakeTerminal.calls.end(), "line"), 1);
    const std::vector<std::string> expected = {"a", "b", "\b \b", "b", "\r\n"};
    EXPECT_EQ(echoes, expected);
}

TEST_F(StreamsTest, OnlyTheKeptCharactersAreEchoed) {
    QueueKeys(Repeat('x', 127) + "\r");
    EXPECT_EQ(ReadLine(ConsoleIn).size(), 126U);
    EXPECT_EQ(RowText(1, 1, 80), Repeat('x', 80));
    EXPECT_EQ(RowText(2, 1, 46), Repeat('x', 46));
    EXPECT_EQ(CodeAt(47, 2), PatternCode(47, 2));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 3);
}

TEST_F(StreamsTest, ErasingAnEmptyLineEchoesNothing) {
    PlaceCursor(10, 5);
    const auto before = Video.cells;
    QueueKeys("\b\x13\x1b\x01\x7f\x04\x06\x09");
    QueueExtendedKey(0x4B);
    QueueKeys("\r");
    EXPECT_EQ(ReadLine(ConsoleIn), "");
    EXPECT_EQ(Video.cells, before);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 6) << "only the line end moved the cursor";
}

TEST_F(StreamsTest, CursorKeysChangeNothing) {
    PlaceCursor(10, 5);
    QueueKeys("a");
    for (const std::uint8_t scan : {0x48, 0x50, 0x4B, 0x4D, 0x3B, 0x53}) {
        QueueExtendedKey(scan);
    }
    QueueKeys("b\r");
    EXPECT_EQ(ReadLine(ConsoleIn), "ab");
    EXPECT_EQ(RowText(5, 10, 12), std::string("ab") + static_cast<char>(PatternCode(12, 5)));
    EXPECT_EQ(Console.PendingScanCode, 0);
}

TEST_F(StreamsTest, BackspaceEchoAtTheLeftColumnStays) {
    PlaceCursor(79, 5);
    QueueKeys("abc\b\b\r");
    EXPECT_EQ(ReadLine(ConsoleIn), "a");
    EXPECT_EQ(RowText(5, 79, 80), "ab") << "the erased b stays on the row above";
    EXPECT_EQ(CodeAt(1, 6), ' ');
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 7);
}

TEST_F(StreamsTest, EchoesWrapAndScrollInsideTheWindow) {
    SetWindow(4, 4, 24, 5);
    QueueKeys(Repeat('q', 50) + "\r");
    EXPECT_EQ(ReadLine(ConsoleIn).size(), 50U);
    EXPECT_EQ(RowText(4, 4, 24), Repeat('q', 8) + Repeat(' ', 13));
    EXPECT_EQ(RowText(5, 4, 24), Repeat(' ', 21));
    EXPECT_EQ(CodeAt(3, 4), PatternCode(3, 4));
    EXPECT_EQ(CodeAt(25, 5), PatternCode(25, 5));
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 5);
}

}  // namespace
}  // namespace kestrune
