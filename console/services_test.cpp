/*
 * Tests the console operations against a FakeTerminal, which counts and logs the calls it receives
 * and can produce a break during a pause. A test changes the console through the public functions,
 * then checks the stored state, the cells and the calls that reached the terminal. Positions
 * passed in and read back through the helpers count from 1, while the packed window corners count
 * from 0. Many tests first put the console in a state that differs from the expected one, so that
 * an operation doing nothing cannot pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "console/screen.h"
#include "console/streams.h"
#include "console/test_console.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

// The terminal is declared first because the console is built from it. SetUp leaves a started
// colour console with the show count at 0, which the tests rely on when they compare counts with
// small fixed numbers.
class ServicesTest : public ::testing::Test {
  protected:
    FakeTerminal terminal;
    Console console{terminal};
    void SetUp() override { StartTestConsole(console, terminal); }
};

TEST_F(ServicesTest, StartUpStateIsTheDosPromptOnTheWholeScreen) {
    // Spoils the values that starting has to reset; left at their defaults, they would pass even
    // if InitConsole skipped them.
    console.state.textAttribute = 0x4E;
    console.state.windowTopLeft = 0x0505;
    RequestBreak();
    console.state.pendingScanCode = 0x48;
    FillPattern(console);
    console.video.cursorColumn = 12;
    console.video.cursorShape = HiddenCursorShape;

    // The last argument asks for a terminal without colours, hence video mode 2 below. The console
    // has been started once by SetUp, yet starts is expected to be 1: the count covers the latest
    // start only.
    StartTestConsole(console, terminal, false);

    EXPECT_EQ(terminal.starts, 1);
    EXPECT_EQ(console.state.videoMode, 2);
    EXPECT_EQ(console.state.columnCount, 80);
    EXPECT_EQ(console.state.rowCount, 25);
    EXPECT_FALSE(BreakRequested());
    EXPECT_EQ(console.state.pendingScanCode, 0);
    EXPECT_EQ(console.state.windowTopLeft, 0x0000);
    // Row 24 in the high byte and column 79 in the low byte, the last cell of the screen.
    EXPECT_EQ(console.state.windowBottomRight, 0x184F);
    EXPECT_EQ(console.state.textAttribute, 0x07);
    EXPECT_EQ(console.video.cells, BlankCells(0x07));
    EXPECT_EQ(console.video.cursorColumn, 0);
    EXPECT_EQ(console.video.cursorRow, 0);
    EXPECT_EQ(console.video.cursorShape, 0x0607);
    EXPECT_FALSE(ScreenTakenOver(console));

    EXPECT_EQ(console.in.mode, FileMode::Input);
    EXPECT_EQ(console.in.name, "ConsoleIn");
    EXPECT_EQ(console.in.device, &ConsoleDevice());
    EXPECT_EQ(console.out.mode, FileMode::Output);
    EXPECT_EQ(console.out.name, "ConsoleOut");
    EXPECT_EQ(console.out.device, &ConsoleDevice());
    EXPECT_EQ(console.in.owner, &console);
    EXPECT_EQ(console.out.owner, &console);
}

TEST_F(ServicesTest, ColourTerminalGivesModeThree) {
    EXPECT_EQ(console.state.videoMode, 3);
    EXPECT_TRUE(IsColourDisplay(console));
    // Starting again has to replace the mode, not keep the 3 from the first start.
    StartTestConsole(console, terminal, false);
    EXPECT_FALSE(IsColourDisplay(console));
}

enum class Ink { Foreground, Background };

// The steps of a case build on each other: 0x07 takes background 1 to 0x17, foreground 15 to 0x1F
// and foreground 12 to 0x1C. Each attribute is checked after its own step, so the failing one is
// named.
TEST_F(ServicesTest, ColourRules) {
    struct Step {
        Ink ink;
        std::uint8_t colour;
        std::uint8_t attribute;
    };
    const struct {
        const char* name;
        std::uint8_t start;
        std::vector<Step> steps;
    } cases[] = {
        {"white on blue, then light red",
         0x07,
         {{Ink::Background, 1, 0x17}, {Ink::Foreground, 15, 0x1F}, {Ink::Foreground, 12, 0x1C}}},
        {"16 and above blink, below does not",
         0x1F,
         {{Ink::Foreground, 20, 0x94}, {Ink::Foreground, 14, 0x1E}}},
        {"only bits 4 to 7 decide the blink", 0x07, {{Ink::Foreground, 0xFF, 0x8F}}},
        {"background keeps three bits", 0x07, {{Ink::Background, 12, 0x47}}},
        {"background keeps blink and foreground", 0x94, {{Ink::Background, 2, 0xA4}}},
    };
    for (const auto& c : cases) {
        console.state.textAttribute = c.start;
        for (const Step& step : c.steps) {
            if (step.ink == Ink::Foreground) {
                SetForeground(console, step.colour);
            } else {
                SetBackground(console, step.colour);
            }
            // The conversion to int prints the colour as a number; a uint8_t would come out as a
            // character.
            EXPECT_EQ(console.state.textAttribute, step.attribute)
                << c.name << ", colour " << int{step.colour};
        }
    }
    EXPECT_EQ(terminal.shows, 0) << "colours alone change nothing on the screen";
}

// Bit 5 of the high byte hides the cursor, so 0x2000 is hidden and 0x0607 visible. Each change is
// shown at once.
TEST_F(ServicesTest, CursorShapes) {
    HideCursor(console);
    EXPECT_EQ(console.video.cursorShape, 0x2000);
    EXPECT_EQ(terminal.shows, 1);
    ShowCursor(console);
    EXPECT_EQ(console.video.cursorShape, 0x0607);
    EXPECT_EQ(terminal.shows, 2);
}

// Screen positions counted from 1, in the order SetWindow takes them.
struct Corners {
    std::uint8_t left, top, right, bottom;
};

// In the window from (4, 4) to (24, 5), position (21, 2) lands on (24, 5), its last cell. The 255
// case adds 254 to a left edge of 9: the sum 263 is beyond the window, whereas in 8 bits it would
// be 7 and pass the test against the right edge.
TEST_F(ServicesTest, CursorToStaysInsideTheWindow) {
    const struct {
        const char* name;
        Corners window;
        std::uint8_t x, y;
        int column, row;  // 0 when the cursor must stay
    } cases[] = {
        {"top-left of the window", {4, 4, 24, 5}, 1, 1, 4, 4},
        {"bottom-right of the window", {4, 4, 24, 5}, 21, 2, 24, 5},
        {"row 19 of a two-row window", {4, 4, 24, 5}, 2, 19, 0, 0},
        {"one right of the window", {4, 4, 24, 5}, 22, 1, 0, 0},
        {"column 0", {1, 1, 80, 25}, 0, 1, 0, 0},
        {"row 0", {1, 1, 80, 25}, 1, 0, 0, 0},
        {"column 0 in an inner window", {4, 4, 24, 5}, 0, 1, 0, 0},
        {"255 overflows the column byte", {10, 1, 80, 25}, 255, 1, 0, 0},
        {"last cell of the screen", {1, 1, 80, 25}, 80, 25, 80, 25},
    };
    for (const auto& c : cases) {
        SetWindow(console, c.window.left, c.window.top, c.window.right, c.window.bottom);
        // PlaceCursor ignores the window, so the cursor can start at (7, 9) even outside it. No
        // case has that as its target, which makes a refused move easy to tell from an accepted
        // one.
        PlaceCursor(console, 7, 9);
        // Read only now, because SetWindow and PlaceCursor have each caused a show. A refused move
        // must add none.
        const int shows = terminal.shows;
        CursorTo(console, c.x, c.y);
        if (c.column == 0) {
            EXPECT_EQ(CursorColumn(console), 7) << c.name;
            EXPECT_EQ(CursorRow(console), 9) << c.name;
            EXPECT_EQ(terminal.shows, shows) << c.name;
        } else {
            EXPECT_EQ(CursorColumn(console), c.column) << c.name;
            EXPECT_EQ(CursorRow(console), c.row) << c.name;
            EXPECT_EQ(terminal.shows, shows + 1) << c.name;
        }
    }
}

// Row 24 lies far below the two-row window, yet the move is accepted and the window stays as it
// was.
TEST_F(ServicesTest, PlaceCursorIgnoresTheWindowButNotTheScreen) {
    SetWindow(console, 4, 4, 24, 5);
    PlaceCursor(console, 1, 24);
    EXPECT_EQ(CursorColumn(console), 1);
    EXPECT_EQ(CursorRow(console), 24);
    EXPECT_EQ(console.state.windowTopLeft, 0x0303);
    EXPECT_EQ(console.state.windowBottomRight, 0x0417);

    // Each pair breaks one limit by a single step, so each of the four comparisons is tested by
    // itself.
    const struct { std::uint8_t x, y; } offScreen[] = {{0, 5}, {5, 0}, {81, 5}, {5, 26}};
    for (const auto& c : offScreen) {
        PlaceCursor(console, c.x, c.y);
        EXPECT_EQ(CursorColumn(console), 1) << int{c.x} << "," << int{c.y};
        EXPECT_EQ(CursorRow(console), 24) << int{c.x} << "," << int{c.y};
    }
}

TEST_F(ServicesTest, SetWindowRejectsInvalidWindows) {
    const struct {
        const char* name;
        Corners window;
        bool valid;
        std::uint16_t topLeft, bottomRight;
    } cases[] = {
        {"whole screen", {1, 1, 80, 25}, true, 0x0000, 0x184F},
        {"one cell", {10, 5, 10, 5}, true, 0x0409, 0x0409},
        {"the title window's inside", {21, 11, 59, 17}, true, 0x0A14, 0x103A},
        {"left 0", {0, 1, 10, 10}, false, 0, 0},
        {"top 0", {1, 0, 10, 10}, false, 0, 0},
        {"left beyond right", {5, 5, 4, 10}, false, 0, 0},
        {"top beyond bottom", {5, 11, 10, 10}, false, 0, 0},
        {"column 81", {1, 1, 81, 25}, false, 0, 0},
        {"row 26", {1, 1, 80, 26}, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Every case starts from the same valid window and a cursor away from its corner. A
        // rejected call must leave all of it: 0x0201 is row 2, column 1, and 0x0B1D is row 11,
        // column 29, counted from 0.
        SetWindow(console, 2, 3, 30, 12);
        PlaceCursor(console, 5, 6);
        SetWindow(console, c.window.left, c.window.top, c.window.right, c.window.bottom);
        if (c.valid) {
            EXPECT_EQ(console.state.windowTopLeft, c.topLeft) << c.name;
            EXPECT_EQ(console.state.windowBottomRight, c.bottomRight) << c.name;
            // An accepted window also takes the cursor to its top-left corner, given here in the
            // caller's counting from 1.
            EXPECT_EQ(CursorColumn(console), c.window.left) << c.name;
            EXPECT_EQ(CursorRow(console), c.window.top) << c.name;
        } else {
            EXPECT_EQ(console.state.windowTopLeft, 0x0201) << c.name;
            EXPECT_EQ(console.state.windowBottomRight, 0x0B1D) << c.name;
            EXPECT_EQ(CursorColumn(console), 5) << c.name;
            EXPECT_EQ(CursorRow(console), 6) << c.name;
        }
    }
}

// The pattern gives the surrounding cells known contents, so a clear that runs over an edge of the
// window is noticed at the exact cell.
TEST_F(ServicesTest, ClearWindowBlanksOnlyTheWindow) {
    FillPattern(console);
    SetWindow(console, 4, 4, 24, 5);
    // Takes the cursor out of the window again. SetWindow had already put it at (4, 4), so without
    // this the final position would prove nothing about ClearWindow.
    PlaceCursor(console, 40, 20);
    console.state.textAttribute = 0x4F;
    ClearWindow(console);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool inside = column >= 4 && column <= 24 && row >= 4 && row <= 5;
            EXPECT_EQ(CodeAt(console, column, row), inside ? ' ' : PatternCode(column, row))
                << column << "," << row;
            EXPECT_EQ(AttributeAt(console, column, row), inside ? 0x4F : PatternAttribute(row))
                << column << "," << row;
        }
    }
    EXPECT_EQ(CursorColumn(console), 4);
    EXPECT_EQ(CursorRow(console), 4);
    EXPECT_EQ(terminal.takeOvers, 0) << "only a clear of the whole screen takes over";
    EXPECT_FALSE(ScreenTakenOver(console));
}

// The window still covers the whole screen from start-up, which is the condition for taking over.
// The background set first shows that the clear uses the current attribute: 0x07 becomes 0x17.
TEST_F(ServicesTest, FirstWholeScreenClearTakesTheTerminalOver) {
    FillPattern(console);
    SetBackground(console, 1);
    ClearWindow(console);
    EXPECT_EQ(console.video.cells, BlankCells(0x17));
    EXPECT_EQ(terminal.takeOvers, 1);
    EXPECT_TRUE(ScreenTakenOver(console));
    ASSERT_FALSE(terminal.calls.empty());
    EXPECT_EQ(terminal.calls.back(), "show") << "the clear is shown after the take-over";

    // The screen is taken over by now, so a second full clear only blanks the cells and shows
    // them.
    ClearWindow(console);
    EXPECT_EQ(terminal.takeOvers, 1);
}

// 18 and 19 lie on either side of the limit. The count is taken after ToneOff, so it also shows
// that ending a tone rings nothing.
TEST_F(ServicesTest, ToneIsOneBellFrom19Hz) {
    const struct {
        std::uint16_t frequency;
        int bells;
    } cases[] = {{0, 0}, {18, 0}, {19, 1}, {75, 1}, {65535, 1}};
    for (const auto& c : cases) {
        terminal.bells = 0;
        ToneOn(console, c.frequency);
        ToneOff(console);
        EXPECT_EQ(terminal.bells, c.bells) << c.frequency << " Hz";
    }
}

TEST_F(ServicesTest, FlushKeyboardLeavesThePendingScanCode) {
    // Keys from TypeAhead count as already typed and are flushed; the one from QueueKeys is still
    // to come and has to survive.
    terminal.TypeAhead("abc");
    terminal.QueueKeys("d");
    console.state.pendingScanCode = 0x48;
    FlushKeyboard(console);
    EXPECT_EQ(terminal.flushes, 1);
    ASSERT_EQ(terminal.keys.size(), 1U) << "a key not yet typed is not discarded";
    EXPECT_EQ(terminal.keys.front().key.code, 'd');
    // The scan code belongs to the console's state, not to the terminal's input, so the flush does
    // not reach it.
    EXPECT_EQ(console.state.pendingScanCode, 0x48);
}

// The converters' tests call FlushKeyboard on a console never started.
TEST(ServicesWithoutConsoleTest, FlushKeyboardDoesNothing) {
    FakeTerminal terminal;
    Console console(terminal);
    terminal.TypeAhead("abc");
    FlushKeyboard(console);
    EXPECT_EQ(terminal.flushes + terminal.starts, 0);
    EXPECT_EQ(terminal.keys.size(), 3U);
}

// A pause of 0 returns before it reaches the terminal, so only two are recorded and they add up to
// 2100. With no break pending, a pause shows nothing either.
TEST_F(ServicesTest, PausesGoToTheTerminalsClock) {
    PauseMs(console, 0);
    PauseMs(console, 100);
    PauseMs(console, 2000);
    const std::vector<std::uint16_t> expected = {100, 2000};
    EXPECT_EQ(terminal.pauses, expected) << "0 returns at once";
    EXPECT_EQ(terminal.pausedMs, 2100U);
    EXPECT_EQ(terminal.shows, 0);
}

// The break comes while the terminal is pausing, so it is the BreakTest after the pause that finds
// it. The status starts at 0, so a pause that returned normally would fail the check.
TEST_F(ServicesTest, ABreakDuringThePauseEndsItWith255) {
    terminal.breaksInPause = true;
    terminal.TypeAhead("typed ahead");
    int status = 0;
    try {
        PauseMs(console, 2000);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 255);
    EXPECT_EQ(RowText(console, 1, 1, 2), "^C");
    // The mark is followed by a line end, which takes the cursor to row 2.
    EXPECT_EQ(CursorRow(console), 2);
    EXPECT_FALSE(BreakRequested());
    EXPECT_TRUE(terminal.keys.empty());
    // The order matters: what was typed ahead is dropped before the mark goes out, and the picture
    // is shown last.
    const std::vector<std::string> expected = {"pause:2000", "flush", "pass:^C\r\n", "show"};
    EXPECT_EQ(terminal.calls, expected);
}

// The pause that times a tone leaves a break to the next console write,
// which shows the mark after its text; once the tone is off, a pause ends
// the run again.
TEST_F(ServicesTest, ABreakDuringATonesPauseIsLeftToTheNextWrite) {
    terminal.breaksInPause = true;
    ToneOn(console, 75);
    PauseMs(console, 100);
    ToneOff(console);
    // While the tone is on, PauseMs skips both break tests, so the request is still there and
    // nothing has been written.
    EXPECT_TRUE(BreakRequested());
    EXPECT_EQ(terminal.pauses, std::vector<std::uint16_t>{100});
    EXPECT_EQ(RowText(console, 1, 1, 2), "  ");
    // The write puts out its text before it acts on the break, so the mark follows the question.
    EXPECT_THROW(WriteText(console.out, "Exists!"), ProgramExit);
    EXPECT_EQ(RowText(console, 1, 1, 9), "Exists!^C");
    EXPECT_FALSE(BreakRequested());

    // The terminal still breaks in each pause, but with the tone off PauseMs tests for it again.
    // The earlier mark ended its line, so this one is on row 2.
    EXPECT_THROW(PauseMs(console, 2000), ProgramExit);
    EXPECT_EQ(RowText(console, 2, 1, 2), "^C");
}

// The test before the pause throws, so the terminal is never asked to wait.
TEST_F(ServicesTest, ABreakBeforeThePauseEndsTheRunWithoutIt) {
    RequestBreak();
    EXPECT_THROW(PauseMs(console, 2000), ProgramExit);
    EXPECT_TRUE(terminal.pauses.empty());
    EXPECT_EQ(RowText(console, 1, 1, 2), "^C");
}

}  // namespace
}  // namespace kestrune
