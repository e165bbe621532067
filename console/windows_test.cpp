/*
 * Opens and closes windows on a fake terminal and compares the whole grid, the window bounds, the
 * colours and the cursor with what should be there. The fixture lays a pattern over the screen, so
 * that a cell wrongly moved, cleared or left behind is noticed. Tests take a snapshot before an
 * open and compare it after the matching close, or check the frame and the untouched cells around
 * it. Expected frame characters are written out here rather than read from FrameChars, so that a
 * wrong entry in that table fails.
 */
#include "console/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "console/screen.h"
#include "console/streams.h"
#include "console/test_console.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

// Everything a window's close must put back.
struct Snapshot {
    std::array<std::uint8_t, ScreenBytes> cells;
    std::uint16_t topLeft;
    std::uint16_t bottomRight;
    std::uint8_t attribute;
    std::uint8_t cursorColumn;
    std::uint8_t cursorRow;
    std::uint16_t cursorShape;

    // Good for telling that two snapshots differ; ExpectSame is used where they should match,
    // because it names the cell.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The values are matched to Snapshot's members by order alone. The two window corners have the
// same type, so swapping them would still compile.
Snapshot Take(const Console& console) {
    return {
        console.video.cells,         console.state.windowTopLeft, console.state.windowBottomRight,
        console.state.textAttribute, console.video.cursorColumn,  console.video.cursorRow,
        console.video.cursorShape};
}

// An ASSERT leaves only this helper, not the calling test: the first differing cell ends the
// comparison here, and the test goes on.
void ExpectSame(const Snapshot& actual, const Snapshot& expected) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::size_t at = CellOffset(column - 1, row - 1);
            ASSERT_EQ(actual.cells[at], expected.cells[at]) << "character " << column << "," << row;
            ASSERT_EQ(actual.cells[at + 1], expected.cells[at + 1])
                << "attribute " << column << "," << row;
        }
    }
    // EXPECT lets one run report each of these values that differs.
    EXPECT_EQ(actual.topLeft, expected.topLeft);
    EXPECT_EQ(actual.bottomRight, expected.bottomRight);
    EXPECT_EQ(actual.attribute, expected.attribute);
    EXPECT_EQ(actual.cursorColumn, expected.cursorColumn);
    EXPECT_EQ(actual.cursorRow, expected.cursorRow);
    EXPECT_EQ(actual.cursorShape, expected.cursorShape);
}

// The screen as the title window finds it: taken over, the pattern on it, a
// window, colours and cursor set, so that every restored value shows.
class WindowsTest : public ::testing::Test {
  protected:
    // Declared before the console, which is built on it, since members are initialised in order of
    // declaration.
    FakeTerminal terminal;
    Console console{terminal};
    // Tests that loop over cases call this again to start each round afresh, so it must undo
    // whatever the last round left, open windows included.
    void SetUp() override {
        StartTestConsole(console, terminal);
        ClearWindow(console);
        // The pattern comes after the clear, which would wipe it, and before the smaller window is
        // set.
        FillPattern(console);
        SetWindow(console, 2, 2, 70, 22);
        // Differs from the attributes the tests open windows with, 0x1F and 0x4F, so a colour that
        // is not restored shows.
        console.state.textAttribute = 0x1E;
        PlaceCursor(console, 33, 14);
        // With the shape hidden, a ShowCursor inside a window is a change the close has to undo.
        HideCursor(console);
    }
};

struct Frame {
    std::uint8_t h, v, topLeft, topRight, bottomLeft, bottomRight;
};

// Expects the frame of (left, top)-(right, bottom) in `attribute`, the
// inside blank, and the inside as the current window with the cursor at
// its top-left.
void ExpectFramedWindow(const Console& console, int left, int top, int right, int bottom,
                        const Frame& frame, std::uint8_t attribute) {
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            std::uint8_t code = ' ';
            // The top and bottom rows are decided before the sides, because a corner cell lies on
            // both.
            if (row == top) {
                code = column == left ? frame.topLeft : column == right ? frame.topRight : frame.h;
            } else if (row == bottom) {
                code = column == left    ? frame.bottomLeft
                       : column == right ? frame.bottomRight
                                         : frame.h;
            } else if (column == left || column == right) {
                code = frame.v;
            }
            ASSERT_EQ(CodeAt(console, column, row), code) << column << "," << row;
            ASSERT_EQ(AttributeAt(console, column, row), attribute) << column << "," << row;
        }
    }
    // The console keeps 0-based corners, so the first inside column, left + 1, is stored as left:
    // a frame from 3,3 gives 0x0303.
    EXPECT_EQ(console.state.windowTopLeft, ((top << 8) | left));
    // The last inside column, right - 1, is stored as right - 2: a frame ending at 25,6 gives row
    // 4 and column 23, 0x0417.
    EXPECT_EQ(console.state.windowBottomRight, (((bottom - 2) << 8) | (right - 2)));
    EXPECT_EQ(console.state.textAttribute, attribute);
    EXPECT_EQ(CursorColumn(console), left + 1);
    EXPECT_EQ(CursorRow(console), top + 1);
}

// Holds only while nothing but the window has been drawn since FillPattern.
void ExpectOutsideUntouched(const Console& console, int left, int top, int right, int bottom) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (column >= left && column <= right && row >= top && row <= bottom) {
                continue;
            }
            ASSERT_EQ(CodeAt(console, column, row), PatternCode(column, row))
                << column << "," << row;
            ASSERT_EQ(AttributeAt(console, column, row), PatternAttribute(row))
                << column << "," << row;
        }
    }
}

TEST_F(WindowsTest, EveryStyleDrawsItsFrame) {
    const struct {
        std::int8_t style;
        Frame frame;
    } cases[] = {
        {1, {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9}}, {2, {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC}},
        {3, {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE}}, {4, {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD}},
        {5, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << int{c.style});
        // Brings back the pattern and drops the window opened for the style before.
        SetUp();
        OpenWindow(console, 3, 3, 25, 6, 15, 4, c.style);
        // Foreground 15 fills the low half of the attribute and background 4 the high half: 4 * 16
        // + 15 is 0x4F.
        ExpectFramedWindow(console, 3, 3, 25, 6, c.frame, 0x4F);
        ExpectOutsideUntouched(console, 3, 3, 25, 6);
        EXPECT_EQ(console.video.cursorShape, HiddenCursorShape) << "the open leaves the shape";
    }
}

TEST_F(WindowsTest, TitleWindowInWhiteOnBlue) {
    OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
    ExpectFramedWindow(console, 20, 10, 60, 18, {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC}, 0x1F);
    // Row 10 and column 20, counted from 0: the inside starts at column 21, row 11 of the screen.
    EXPECT_EQ(console.state.windowTopLeft, 0x0A14);
    // Row 16 and column 58, counted from 0: the inside ends at column 59, row 17.
    EXPECT_EQ(console.state.windowBottomRight, 0x103A);
    ExpectOutsideUntouched(console, 20, 10, 60, 18);
}

TEST_F(WindowsTest, OnlyTheLowBytesOfTheColoursCount) {
    // The low bytes are 0x0F and 0x04, the same colours as 15 on 4.
    OpenWindow(console, 3, 3, 25, 6, 0x010F, 0x0204, 1);
    EXPECT_EQ(AttributeAt(console, 3, 3), 0x4F);
}

TEST_F(WindowsTest, TouchingTheLastColumnAndRowOpensWithoutScrolling) {
    // The bottom-right corner falls on the last cell of the screen. A scroll there would shift the
    // pattern, which the check of the outside catches.
    OpenWindow(console, 60, 20, 80, 25, 15, 1, 1);
    ExpectFramedWindow(console, 60, 20, 80, 25, {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9}, 0x1F);
    ExpectOutsideUntouched(console, 60, 20, 80, 25);
}

TEST_F(WindowsTest, CloseUndoesEverythingTheWindowDid) {
    const Snapshot before = Take(console);
    OpenWindow(console, 3, 3, 25, 6, 15, 4, 1);
    // From here to the cursor move, the steps disturb each thing a close restores: shape, colours,
    // cells and cursor position.
    ShowCursor(console);
    SetForeground(console, 14);
    // The inside is 21 columns by 2 rows, so five lines of 35 characters overrun it in both
    // directions.
    for (int line = 0; line < 5; ++line) {
        WriteText(console.out, "AREAS.BBS Exists! Overwrite <Y/n> ?");
        WriteLineEnd(console.out);
    }
    SetBackground(console, 2);
    ClearWindow(console);
    // Forty characters are more than one inside row holds; the carriage return ends the read.
    terminal.QueueKeys(std::string(40, 'y') + "\r");
    // What was read does not matter, only that a line read took place in the window.
    static_cast<void>(ReadLine(console.in));
    CursorTo(console, 3, 2);
    // Makes sure the steps changed something, or the comparison after the close would prove
    // nothing.
    EXPECT_NE(Take(console), before);

    CloseWindow(console);
    ExpectSame(Take(console), before);
    EXPECT_EQ(console.windows.top, nullptr);
    ASSERT_FALSE(terminal.calls.empty());
    // The close shows the screen as its last act, after the state is back.
    EXPECT_EQ(terminal.calls.back(), "show");
}

TEST_F(WindowsTest, NestedWindowsCloseInReverseOrder) {
    const Snapshot start = Take(console);
    OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
    WriteText(console.out, "Title line");
    WriteLineEnd(console.out);
    // Taken after the title is written, so that the inner close must bring the text back as well
    // as the frame.
    const Snapshot title = Take(console);

    // Overlaps the title window's top-left corner in columns 20 to 37, rows 10 and 11, and the
    // pattern elsewhere, so the saved cells come from both.
    OpenWindow(console, 15, 8, 37, 11, 15, 4, 1);
    ASSERT_NE(console.windows.top->below, nullptr);
    EXPECT_EQ(console.windows.top->below->left, 20);
    ShowCursor(console);
    WriteText(console.out, "Overwrite <Y/n> ? ");

    CloseWindow(console);
    ExpectSame(Take(console), title);
    ASSERT_NE(console.windows.top, nullptr);
    // The left edge tells which record is on top: 20 is the title window, 15 was the inner one.
    EXPECT_EQ(console.windows.top->left, 20);

    CloseWindow(console);
    ExpectSame(Take(console), start);
    EXPECT_EQ(console.windows.top, nullptr);
}

// Plain output prints what stands before a window is drawn over it.
TEST_F(WindowsTest, AWindowIsAnnouncedBeforeItIsDrawn) {
    // Drops the calls made by the set-up, so that the first one recorded belongs to the open.
    terminal.calls.clear();
    OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
    ASSERT_FALSE(terminal.calls.empty());
    EXPECT_EQ(terminal.calls.front(), "window");
    EXPECT_EQ(std::count(terminal.calls.begin(), terminal.calls.end(), "window"), 1);
}

TEST_F(WindowsTest, CloseOnAnEmptyStackChangesNothing) {
    const Snapshot before = Take(console);
    terminal.calls.clear();
    CloseWindow(console);
    ExpectSame(Take(console), before);
    EXPECT_EQ(console.windows.top, nullptr);
    // A close with nothing open returns before it shows the screen.
    EXPECT_TRUE(terminal.calls.empty());
}

TEST_F(WindowsTest, InitWindowsEmptiesTheStack) {
    OpenWindow(console, 3, 3, 25, 6, 15, 4, 1);
    // A second window gives the stack a record below the top for the reset to release.
    OpenWindow(console, 5, 5, 30, 10, 15, 4, 1);
    InitWindows(console);
    EXPECT_EQ(console.windows.top, nullptr);
}

// Styles outside the table draw no frame: the whole screen is cleared in the
// colours given and stays the window; the close restores the rectangle only.
TEST_F(WindowsTest, FrameOutsideTheTable) {
    // 0 and 6 lie just outside the valid 1 to 5, -1 is a negative style, and 127 is the largest
    // value the type holds.
    for (const std::int8_t style : {0, -1, 6, 127}) {
        SCOPED_TRACE(testing::Message() << "style " << int{style});
        SetUp();
        const Snapshot before = Take(console);
        OpenWindow(console, 3, 3, 25, 6, 15, 4, style);
        // Blank across the whole grid, even outside the rectangle passed to the open.
        EXPECT_EQ(console.video.cells, BlankCells(0x4F));
        EXPECT_EQ(console.state.windowTopLeft, 0x0000);
        // Row 24 and column 79 counted from 0, the last cell of the screen.
        EXPECT_EQ(console.state.windowBottomRight, 0x184F);
        EXPECT_EQ(CursorColumn(console), 1);
        EXPECT_EQ(CursorRow(console), 1);

        CloseWindow(console);
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const bool inside = column >= 3 && column <= 25 && row >= 3 && row <= 6;
                const std::size_t at = CellOffset(column - 1, row - 1);
                // Only the 23 by 4 cells of the rectangle were saved, so the pattern returns there
                // and the rest stays blank.
                ASSERT_EQ(console.video.cells[at], inside ? before.cells[at] : ' ')
                    << column << "," << row;
            }
        }
        EXPECT_EQ(console.state.windowTopLeft, before.topLeft);
        EXPECT_EQ(console.state.textAttribute, before.attribute);
    }
}

// A rectangle that does not fit is refused, but still pushed, so that the
// close paired with it leaves the window below open.
TEST_F(WindowsTest, RefusedRectangles) {
    // Each case breaks a single limit. The last one, 300, would pass as column 44 if it were cut
    // to a byte before the test.
    const struct {
        const char* name;
        std::int16_t left, top, right, bottom;
    } cases[] = {
        {"left 0", 0, 3, 25, 6},
        {"top 0", 3, 0, 25, 6},
        {"column 81", 60, 3, 81, 6},
        {"row 26", 3, 20, 25, 26},
        {"no inside column", 3, 3, 4, 6},
        {"no inside row", 3, 3, 25, 4},
        {"right left of left", 25, 3, 3, 6},
        {"beyond a byte", 3, 3, 300, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A proper window lies beneath, so that a close that popped one record too many would be
        // noticed.
        OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
        const Snapshot title = Take(console);
        OpenWindow(console, c.left, c.top, c.right, c.bottom, 15, 4, 1);
        // The refused open leaves cells, window, colours and cursor alone, yet the stack has grown
        // by one.
        ExpectSame(Take(console), title);
        ASSERT_NE(console.windows.top->below, nullptr);

        // Changes the shape after the refused open: the close must restore the console state even
        // though the record has no cells.
        ShowCursor(console);
        CloseWindow(console);
        ExpectSame(Take(console), title);
        ASSERT_NE(console.windows.top, nullptr);
        EXPECT_EQ(console.windows.top->left, 20);
        // Only the title window is left, so the close removed exactly the refused record.
        EXPECT_EQ(console.windows.top->below, nullptr);
    }
}

}  // namespace
}  // namespace kestrune
