/*
 * Drives the console streams through a fake terminal: keys are queued, text is written or lines
 * are read, and the tests then compare grid cells, the cursor and the terminal's recorded calls.
 * The fixture starts each test on a taken-over screen filled with a known pattern, so an untouched
 * cell can be told from a written or moved one. A second suite starts without the takeover, to see
 * text passed on to the shell. Coordinates in the tests count from 1.
 */
#include "console/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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
    // Declared before the console, which is constructed with it; members are constructed in the
    // order of their declaration.
    FakeTerminal terminal;
    Console console{terminal};
    void SetUp() override {
        StartTestConsole(console, terminal);
        // Clearing the full window is what takes the terminal over. It must come before the
        // pattern, which it would otherwise blank out.
        ClearWindow(console);
        FillPattern(console);
        // The clear itself showed the screen, so the record is emptied last; each test then finds
        // only what it caused.
        terminal.calls.clear();
        terminal.shows = 0;
    }
};

// Parentheses matter here: braces would choose the constructor that takes a list of characters.
std::string Repeat(char ch, std::size_t count) {
    return std::string(count, ch);
}

// Expects the window (left, top)-(right, bottom) to show the pattern moved up
// by `lines` rows, apart from its last `written` rows, and everything outside
// it untouched.
void ExpectScrolled(const Console& console, int left, int top, int right, int bottom, int lines,
                    int written) {
    // An ASSERT leaves only this function, so a bad scroll reports its first wrong cell instead of
    // a flood, and the calling test goes on.
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool inside = column >= left && column <= right && row >= top && row <= bottom;
            if (!inside) {
                ASSERT_EQ(CodeAt(console, column, row), PatternCode(column, row))
                    << column << "," << row;
                ASSERT_EQ(AttributeAt(console, column, row), PatternAttribute(row))
                    << column << "," << row;
            } else if (row <= bottom - written) {
                // With rows 3 to 8, one line and two written rows, rows 3 to 6 must show pattern
                // rows 4 to 7. `written` must be at least `lines`, or the expected rows would come
                // from below the window.
                ASSERT_EQ(CodeAt(console, column, row), PatternCode(column, row + lines))
                    << column << "," << row;
                ASSERT_EQ(AttributeAt(console, column, row), PatternAttribute(row + lines))
                    << column << "," << row;
            }
        }
    }
}

TEST_F(StreamsTest, WritingMovesTheCursor) {
    struct Corners {
        std::uint8_t left, top, right, bottom;
    };
    // Wrapping happens as soon as the right column is filled. From column 23 of a window ending at
    // 24, "abc" puts c in column 4 of the next row and leaves the cursor at 5. Twenty-one letters
    // from column 4 fill the row and wrap, so a line end after them moves down a second row, or on
    // the bottom row scrolls a second time.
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
        // SetWindow sends the cursor to the window's top left, so the start position has to be set
        // after it.
        SetWindow(console, c.window.left, c.window.top, c.window.right, c.window.bottom);
        PlaceCursor(console, c.column, c.row);
        WriteText(console.out, ShortString(c.text));
        if (c.lineEnd) {
            WriteLineEnd(console.out);
        }
        EXPECT_EQ(CursorColumn(console), c.endColumn) << c.name;
        EXPECT_EQ(CursorRow(console), c.endRow) << c.name;
    }
}

// The sixteen letters fill columns 5 to 20 exactly. P wraps on the bottom row, which scrolls once:
// the letters end up on row 7 and row 8 is blank. Both rows are therefore left out of the pattern
// check and compared on their own.
TEST_F(StreamsTest, FullRowFromTheBottomLeftScrollsTheWindowOnce) {
    SetWindow(console, 5, 3, 20, 8);
    PlaceCursor(console, 5, 8);
    console.state.textAttribute = 0x1E;
    WriteText(console.out, "ABCDEFGHIJKLMNOP");

    ExpectScrolled(console, 5, 3, 20, 8, 1, 2);
    EXPECT_EQ(RowText(console, 7, 5, 20), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(RowText(console, 8, 5, 20), Repeat(' ', 16));
    for (int column = 5; column <= 20; ++column) {
        EXPECT_EQ(AttributeAt(console, column, 7), 0x1E);
        EXPECT_EQ(AttributeAt(console, column, 8), 0x1E) << "new lines are blank in TextAttribute";
    }
    EXPECT_EQ(CursorColumn(console), 5);
    EXPECT_EQ(CursorRow(console), 8);
}

// The scroll comes with the character in the last cell, not with the next one written. Row 24 then
// holds the old row 25 apart from the X in its last column.
TEST_F(StreamsTest, BottomRightCellAlwaysScrolls) {
    PlaceCursor(console, 80, 25);
    WriteText(console.out, 'X');
    ExpectScrolled(console, 1, 1, 80, 25, 1, 2);
    for (int column = 1; column <= 79; ++column) {
        EXPECT_EQ(CodeAt(console, column, 24), PatternCode(column, 25)) << column;
    }
    EXPECT_EQ(CodeAt(console, 80, 24), 'X');
    EXPECT_EQ(RowText(console, 25, 1, 80), Repeat(' ', 80));
    EXPECT_EQ(CursorColumn(console), 1);
    EXPECT_EQ(CursorRow(console), 25);
}

// A line feed alone keeps its column, so the cursor stays at 35 while the rows move under it. Only
// the bottom row is new, hence one written row.
TEST_F(StreamsTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
    SetWindow(console, 30, 10, 50, 12);
    PlaceCursor(console, 35, 12);
    console.state.textAttribute = 0x2A;
    WriteText(console.out, '\n');
    ExpectScrolled(console, 30, 10, 50, 12, 1, 1);
    EXPECT_EQ(RowText(console, 12, 30, 50), Repeat(' ', 21));
    for (int column = 30; column <= 50; ++column) {
        EXPECT_EQ(AttributeAt(console, column, 12), 0x2A)
            << "the new line is blank in TextAttribute";
    }
    EXPECT_EQ(CursorColumn(console), 35);
    EXPECT_EQ(CursorRow(console), 12);
}

TEST_F(StreamsTest, ControlCodesOtherThanTheFourAreGlyphs) {
    // Built from a list of characters because a plain string literal would end at the leading zero
    // code. 1Bh and 7Fh erase the line when typed into the line editor, but are glyphs when
    // written.
    const std::string codes = {'\x00', '\x01', '\x06', '\x09', '\x0B', '\x0C',
                               '\x1A', '\x1B', '\x7F', '\x80', '\xFF'};
    PlaceCursor(console, 1, 3);
    console.state.textAttribute = 0x4F;
    WriteText(console.out, ShortString(codes));
    EXPECT_EQ(RowText(console, 3, 1, 11), codes);
    for (int column = 1; column <= 11; ++column) {
        EXPECT_EQ(AttributeAt(console, column, 3), 0x4F);
    }
    EXPECT_EQ(CursorColumn(console), 12);
    EXPECT_EQ(CodeAt(console, 12, 3), PatternCode(12, 3));
}

TEST_F(StreamsTest, BellLeavesCellsAndCursor) {
    PlaceCursor(console, 10, 5);
    const auto before = console.video.cells;
    WriteText(console.out, '\a');
    EXPECT_EQ(console.video.cells, before);
    EXPECT_EQ(CursorColumn(console), 10);
    EXPECT_EQ(CursorRow(console), 5);
    EXPECT_EQ(terminal.bells, 1);
}

// Backspace only moves the column, which is why the line editor has to echo backspace, blank,
// backspace to erase a character.
TEST_F(StreamsTest, BackspaceErasesNothing) {
    PlaceCursor(console, 10, 5);
    WriteText(console.out, "ab\b\b");
    EXPECT_EQ(RowText(console, 5, 10, 11), "ab");
    EXPECT_EQ(CursorColumn(console), 10);
}

TEST_F(StreamsTest, EveryWriteStatementIsShown) {
    WriteText(console.out, "abc");
    EXPECT_EQ(RowText(console, 1, 1, 3), "abc");
    EXPECT_EQ(terminal.shows, 1);
    WriteLineEnd(console.out);
    EXPECT_EQ(terminal.shows, 2);
    EXPECT_EQ(CursorRow(console), 2);
}

// The text is longer than the 128-byte buffer, so it reaches the screen in more than one piece.
// The pieces must join without a gap: 80 + 80 + 40 characters, with the cursor at column 41.
TEST_F(StreamsTest, LongWriteIsShownWhole) {
    const std::string text = Repeat('y', 200);
    WriteText(console.out, ShortString(text));
    EXPECT_EQ(RowText(console, 1, 1, 80) + RowText(console, 2, 1, 80) + RowText(console, 3, 1, 40),
              text);
    EXPECT_EQ(CursorColumn(console), 41);
    EXPECT_EQ(CursorRow(console), 3);
}

TEST(StreamsBeforeTakeOverTest, TextAlsoGoesToTheShellsCursor) {
    TestConsole test;
    FakeTerminal& terminal = test.terminal;
    Console& console = test.console;
    WriteText(console.out, "Critical");
    WriteLineEnd(console.out);
    EXPECT_EQ(terminal.passed, "Critical\r\n");
    EXPECT_EQ(RowText(console, 1, 1, 8), "Critical");
    EXPECT_EQ(CursorRow(console), 2);

    // This clear covers the full screen and so takes the terminal over; from here on text goes to
    // the grid only, and the passed text must not grow.
    ClearWindow(console);
    WriteText(console.out, "later");
    EXPECT_EQ(terminal.passed, "Critical\r\n");
    EXPECT_EQ(RowText(console, 1, 1, 5), "later");
}

TEST(StreamsBeforeTakeOverTest, BellsAreRungNotPassed) {
    TestConsole test;
    FakeTerminal& terminal = test.terminal;
    Console& console = test.console;
    WriteText(console.out, "ab\acd\a");
    // The text is cut at each bell, so the order of letters and rings is kept. Nothing follows the
    // last bell, so no empty piece is passed, and the grid is shown once at the end.
    const std::vector<std::string> expected = {"pass:ab", "bell", "pass:cd", "bell", "show"};
    EXPECT_EQ(terminal.calls, expected);
}

TEST_F(StreamsTest, BreakWritesTheMarkAndEndsWith255) {
    SetWindow(console, 4, 4, 24, 5);
    terminal.TypeAhead("typed ahead");
    RequestBreak();
    // Setting the window has already shown the screen, so the record is emptied again before the
    // write under test.
    terminal.calls.clear();
    try {
        WriteText(console.out, "x");
        FAIL() << "the break did not end the run";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 255);
    }
    EXPECT_EQ(RowText(console, 4, 4, 6), "x^C");
    EXPECT_EQ(CursorColumn(console), 4);
    EXPECT_EQ(CursorRow(console), 5);
    EXPECT_FALSE(BreakRequested());
    EXPECT_TRUE(terminal.keys.empty());
    // The first show is the x itself. The mark then discards the typed-ahead keys before it writes
    // and shows "^C".
    const std::vector<std::string> expected = {"show", "flush", "show"};
    EXPECT_EQ(terminal.calls, expected);
}

TEST_F(StreamsTest, TextBeforeABreakIsShownOnce) {
    RequestBreak();
    EXPECT_THROW(WriteText(console.out, "once"), ProgramExit);
    const auto after = console.video.cells;
    terminal.calls.clear();
    // The buffer must already count as written when the break is thrown; otherwise closing the
    // stream would put "once" on the screen again.
    CloseText(console.out);
    EXPECT_EQ(console.video.cells, after);
    EXPECT_TRUE(terminal.calls.empty());
}

TEST_F(StreamsTest, ReadKeyDeliversExtendedKeysInTwoHalves) {
    terminal.QueueExtendedKey(0x48);
    terminal.QueueKeys("a");
    // Code and scan both zero stand for the break key. No break request is standing, so the break
    // test after the read lets 03h through instead of ending the run.
    terminal.keys.push_back({{0, 0}, false});
    EXPECT_EQ(ReadKey(console), 0x00);
    EXPECT_EQ(console.state.pendingScanCode, 0x48);
    // The second half comes from the pending scan code without asking the terminal, so the queued
    // letter is still there for the third read.
    EXPECT_EQ(ReadKey(console), 0x48);
    EXPECT_EQ(console.state.pendingScanCode, 0);
    EXPECT_EQ(ReadKey(console), 'a');
    EXPECT_EQ(ReadKey(console), 0x03) << "the break key's code";
    EXPECT_EQ(terminal.readsPastEnd, 0);
}

TEST_F(StreamsTest, BreakWhileReadingEndsWith255) {
    SetWindow(console, 4, 4, 24, 5);
    terminal.QueueKeys("ab");
    terminal.QueueBreakKey();
    terminal.TypeAhead("cd\r");
    // The inner catch checks the status and throws again, so that EXPECT_THROW still sees the
    // exception and fails if none came.
    EXPECT_THROW(
        {
            try {
                static_cast<void>(ReadLine(console.in));
            } catch (const ProgramExit& exit) {
                EXPECT_EQ(exit.status, 255);
                throw;
            }
        },
        ProgramExit);
    EXPECT_EQ(RowText(console, 4, 4, 7), "ab^C");
    EXPECT_EQ(CursorColumn(console), 4);
    EXPECT_EQ(CursorRow(console), 5);
    EXPECT_TRUE(terminal.keys.empty()) << "keys typed after the break are discarded";
}

// The stream device returns the terminal's failures as numbers; the text-file
// layer reports them where the terminal placed them, whichever stream met
// them: a line read whose question cannot be printed fails at ConsoleOut.
TEST_F(StreamsTest, TerminalFailuresKeepTheirPlace) {
    const RunError screenFails{101, "ConsoleOut"};
    const RunError keysFail{5, "ConsoleIn"};
    const struct {
        const char* name;
        bool writeFails;
        bool reading;
        RunError expected;
    } cases[] = {
        {"a write", true, false, screenFails},
        {"a line read's start", true, true, screenFails},
        {"a key read", false, true, keysFail},
    };
    for (const auto& c : cases) {
        // The console is restarted for each case; the last case needs this, as it expects no
        // failed output after two cases in which writing failed.
        StartTestConsole(console, terminal);
        if (c.writeFails) {
            terminal.writeFailure = screenFails;
        } else {
            terminal.readFailure = keysFail;
        }
        try {
            if (c.reading) {
                // When writing fails, the read already stops at the announcement of its start,
                // before a key is read. The location is kept in the console, which both streams
                // share, so console.in can report ConsoleOut.
                static_cast<void>(ReadLine(console.in));
            } else {
                WriteText(console.out, "x");
            }
            ADD_FAILURE() << c.name << ": the failure went unreported";
        } catch (const RunError& error) {
            EXPECT_EQ(error.status, c.expected.status) << c.name;
            EXPECT_EQ(error.location, c.expected.location) << c.name;
        }
        EXPECT_EQ(terminal.OutputFailed(), c.writeFails) << c.name;
    }
}

// The run ends at the failure; there is no screen left to mark a break on.
TEST_F(StreamsTest, AFailedWriteGoesBeforeAStandingBreak) {
    RequestBreak();
    terminal.writeFailure = RunError{101, "ConsoleOut"};
    try {
        WriteText(console.out, "x");
        FAIL() << "the failure went unreported";
    } catch (const RunError& error) {
        EXPECT_EQ(error.status, ErrorDiskFull);
        EXPECT_EQ(error.location, "ConsoleOut");
    }
    // Showing the mark begins by flushing the input, so a count of 0 proves that the failed drain
    // was reported before the break was looked at.
    EXPECT_EQ(terminal.flushes, 0) << "no mark was tried";
}

// Each case types its lines one after the other (each ends with Enter) and
// looks at what the last one delivered.
TEST_F(StreamsTest, LineEditor) {
    const std::string x126 = Repeat('x', 126);
    // Some key strings are split because a hex escape takes every hex digit after it: \x13
    // followed directly by d would be read as one code. In the recall cases the buffer still holds
    // older text. After "abcdef" and "ab", typing "abcd" leaves "abcdef" in it again, but the
    // limit is 4, so two erasures and Ctrl-F give "abcd". When "abcdef" is typed on that line
    // itself, the limit has grown to 6 and Ctrl-F brings all of it back.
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
        // The restart keeps one case's text from being recalled in the next. Lines within a case
        // share the stream, which is what the recall keys depend on.
        StartTestConsole(console, terminal);
        ShortString line;
        for (const std::string& keys : c.lines) {
            terminal.QueueKeys(keys);
            line = ReadLine(console.in);
        }
        EXPECT_EQ(line.view(), c.result) << c.name;
        // Enter must end the line at once: the editor may not ask for another key after it.
        EXPECT_EQ(terminal.readsPastEnd, 0) << c.name;
        EXPECT_TRUE(terminal.keys.empty()) << c.name;
    }
}

TEST_F(StreamsTest, TypingEchoesAndEnterEndsTheLine) {
    PlaceCursor(console, 10, 5);
    terminal.QueueKeys("ab\r");
    EXPECT_EQ(ReadLine(console.in), "ab");
    EXPECT_EQ(RowText(console, 5, 10, 11), "ab");
    EXPECT_EQ(CursorColumn(console), 1);
    EXPECT_EQ(CursorRow(console), 6);
}

// Plain output prints the question when the line read starts, before the
// first key is waited for, and sends the echo as the editor writes it.
TEST_F(StreamsTest, ALineReadAnnouncesItsStartAndPassesItsEcho) {
    // Erasing leaves the b in the buffer and the limit at 2, so Ctrl-F finds it and echoes it a
    // second time.
    terminal.QueueKeys("ab\b\x06\r");
    EXPECT_EQ(ReadLine(console.in), "ab");
    std::vector<std::string> echoes;
    for (const std::string& call : terminal.calls) {
        if (call.starts_with("echo:")) {
            echoes.push_back(call.substr(5));
        }
    }
    ASSERT_FALSE(terminal.calls.empty());
    EXPECT_EQ(terminal.calls.front(), "line");
    EXPECT_EQ(std::count(terminal.calls.begin(), terminal.calls.end(), "line"), 1);
    const std::vector<std::string> expected = {"a", "b", "\b \b", "b", "\r\n"};
    EXPECT_EQ(echoes, expected);
    // The answer is announced once, as it stands typed: after the Enter is
    // read, before its line end is echoed.
    const auto answer = std::find(terminal.calls.begin(), terminal.calls.end(), "answer");
    ASSERT_NE(answer, terminal.calls.end());
    EXPECT_EQ(std::count(terminal.calls.begin(), terminal.calls.end(), "answer"), 1);
    EXPECT_EQ(*std::prev(answer), "read");
    // The first echo after the answer is also the last call recorded, so the line end is the only
    // thing echoed from there on.
    EXPECT_EQ(std::find_if(answer, terminal.calls.end(),
                           [](const std::string& call) { return call.starts_with("echo:"); }),
              terminal.calls.end() - 1);
}

// The question a line read hands over is what its window shows up to the
// cursor: blank rows before it left out, each row's trailing blanks dropped
// but on the cursor's row.
TEST_F(StreamsTest, ALineReadHandsOverItsWindowsTextUpToTheCursor) {
    const struct {
        const char* title;
        const char* written;
        std::string question;
    } cases[] = {
        {"two rows", "First?\r\nSecond ? ", "First?\r\nSecond ? "},
        {"a blank row first", "\r\nQ?", "Q?"},
        {"a blank row between", "A  \r\n\r\nB ", "A\r\n\r\nB "},
        {"the cursor at the start of its row", "Ask\r\n", "Ask\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetWindow(console, 10, 5, 30, 8);
        // The fill pattern would count as text of the question, so the window is blanked first;
        // this also puts the cursor back at its top left.
        ClearWindow(console);
        WriteText(console.out, c.written);
        terminal.lineReadQuestions.clear();
        terminal.QueueKeys("\r");
        EXPECT_EQ(ReadLine(console.in), "");
        EXPECT_EQ(terminal.lineReadQuestions, std::vector<std::string>{c.question});
    }
}

// The 127th character is dropped without an echo. The 126 kept ones take 80 cells on row 1 and 46
// on row 2, so column 47 must still show the pattern.
TEST_F(StreamsTest, OnlyTheKeptCharactersAreEchoed) {
    terminal.QueueKeys(Repeat('x', 127) + "\r");
    EXPECT_EQ(ReadLine(console.in).size(), 126U);
    EXPECT_EQ(RowText(console, 1, 1, 80), Repeat('x', 80));
    EXPECT_EQ(RowText(console, 2, 1, 46), Repeat('x', 46));
    EXPECT_EQ(CodeAt(console, 47, 2), PatternCode(47, 2));
    EXPECT_EQ(CursorColumn(console), 1);
    EXPECT_EQ(CursorRow(console), 3);
}

TEST_F(StreamsTest, ErasingAnEmptyLineEchoesNothing) {
    PlaceCursor(console, 10, 5);
    const auto before = console.video.cells;
    terminal.QueueKeys("\b\x13\x1b\x01\x7f\x04\x06\x09");
    // An extended key reads as code 0, which the editor ignores. Its scan code 4Bh is also the
    // letter K, which would be typed if it stayed pending.
    terminal.QueueExtendedKey(0x4B);
    terminal.QueueKeys("\r");
    EXPECT_EQ(ReadLine(console.in), "");
    EXPECT_EQ(console.video.cells, before);
    EXPECT_EQ(CursorColumn(console), 1);
    EXPECT_EQ(CursorRow(console), 6) << "only the line end moved the cursor";
}

TEST_F(StreamsTest, CursorKeysChangeNothing) {
    PlaceCursor(console, 10, 5);
    terminal.QueueKeys("a");
    // Each of these scan codes is also a printable character, such as 48h for H. The editor clears
    // the pending code before every key, or these would appear in the line.
    for (const std::uint8_t scan : {0x48, 0x50, 0x4B, 0x4D, 0x3B, 0x53}) {
        terminal.QueueExtendedKey(scan);
    }
    terminal.QueueKeys("b\r");
    EXPECT_EQ(ReadLine(console.in), "ab");
    EXPECT_EQ(RowText(console, 5, 10, 12),
              std::string("ab") + static_cast<char>(PatternCode(12, 5)));
    EXPECT_EQ(console.state.pendingScanCode, 0);
}

// The letters a and b fill columns 79 and 80, and c goes to column 1 of row 6. The first erasure
// blanks c. The second cannot step back over the left column, so it blanks the same cell again: b
// leaves the line but not the screen.
TEST_F(StreamsTest, BackspaceEchoAtTheLeftColumnStays) {
    PlaceCursor(console, 79, 5);
    terminal.QueueKeys("abc\b\b\r");
    EXPECT_EQ(ReadLine(console.in), "a");
    EXPECT_EQ(RowText(console, 5, 79, 80), "ab") << "the erased b stays on the row above";
    EXPECT_EQ(CodeAt(console, 1, 6), ' ');
    EXPECT_EQ(CursorColumn(console), 1);
    EXPECT_EQ(CursorRow(console), 7);
}

// The window is 21 columns wide, so 50 letters make rows of 21, 21 and 8. The second wrap scrolls
// the first row away, and the line end scrolls again, which leaves the last 8 letters on the top
// row.
TEST_F(StreamsTest, EchoesWrapAndScrollInsideTheWindow) {
    SetWindow(console, 4, 4, 24, 5);
    terminal.QueueKeys(Repeat('q', 50) + "\r");
    EXPECT_EQ(ReadLine(console.in).size(), 50U);
    EXPECT_EQ(RowText(console, 4, 4, 24), Repeat('q', 8) + Repeat(' ', 13));
    EXPECT_EQ(RowText(console, 5, 4, 24), Repeat(' ', 21));
    // The cells just left and right of the window must keep their pattern through both scrolls.
    EXPECT_EQ(CodeAt(console, 3, 4), PatternCode(3, 4));
    EXPECT_EQ(CodeAt(console, 25, 5), PatternCode(25, 5));
    EXPECT_EQ(CursorColumn(console), 4);
    EXPECT_EQ(CursorRow(console), 5);
}

}  // namespace
}  // namespace kestrune
