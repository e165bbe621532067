/*
 * Tests RenderScreen and PrintChangedRows, partly by the exact string they return and partly by
 * what a terminal shows once it has received it. In the second kind the output goes through a
 * TerminalView, and ShowsScreen compares that view with the Screen. A Renderer remembers what its
 * terminal shows, so it is paired with one view, and the strings must be fed in the order they
 * were made. Output that was dropped leaves the view behind until a repaint draws everything
 * again.
 */
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/cp437_glyphs.h"
#include "tests/terminal_view.h"

namespace kestrune {
namespace {

using test::TerminalCell;
using test::TerminalView;

// Writes the two cell bytes directly, code first and attribute after it. Nothing marks the cell as
// changed, so the renderer has to find the edit by comparison. Column and row are 0-based and
// unchecked: (79, 24) gives offset 3998, the last cell.
void Put(Screen& screen, int column, int row, std::uint8_t code, std::uint8_t attribute) {
    screen.cells[CellOffset(column, row)] = code;
    screen.cells[CellOffset(column, row) + 1] = attribute;
}

// A screen that uses every code and every attribute.
Screen EveryCodeAndAttribute() {
    Screen screen;
    // The 2000 cells run through the 256 codes more than seven times. Since 7 is odd, index * 7
    // modulo 256 also takes every value within 256 steps: index 37 gives 259, so attribute 3. A
    // given code therefore meets the same attribute each time, not every combination.
    for (int index = 0; index < ScreenColumns * ScreenRows; ++index) {
        Put(screen, index % ScreenColumns, index / ScreenColumns,
            static_cast<std::uint8_t>(index % 256), static_cast<std::uint8_t>((index * 7) % 256));
    }
    // A position in mid-screen, neither the origin nor the cell after the last one drawn, so the
    // render has to place the cursor on purpose.
    screen.cursorColumn = 17;
    screen.cursorRow = 9;
    return screen;
}

// How a cell should look on a terminal driven with these settings.
TerminalCell Expected(const Renderer& renderer, std::uint8_t code, std::uint8_t attribute) {
    TerminalCell cell;
    cell.glyph = renderer.utf8 ? Cp437Unicode[code] : static_cast<char32_t>(Cp437Ascii[code]);
    // Blink is read before the colour test because it is expected in monochrome too.
    cell.blink = (attribute & 0x80) != 0;
    // With colours, 0x9C splits into foreground 12, background 1 and blink. Without them, the
    // colours keep TerminalCell's defaults, the intensity bit turns into bold and any background
    // other than 0 into reverse, so 0x1F is expected as bold and reversed.
    if (renderer.colours) {
        cell.foreground = attribute & 0x0F;
        cell.background = (attribute >> 4) & 0x07;
    } else {
        cell.bold = (attribute & 0x08) != 0;
        cell.reverse = (attribute & 0x70) != 0;
    }
    return cell;
}

// Compares what the terminal shows with the screen, cell by cell; names the
// first few differences.
testing::AssertionResult ShowsScreen(const TerminalView& view, const Renderer& renderer,
                                     const Screen& screen) {
    int differences = 0;
    std::string report;
    // Only the part common to both grids is compared. A view of 60 by 20 is checked against the
    // screen's top-left corner, and cells beyond 80 by 25 are left to the caller.
    const int rows = std::min(view.rows, ScreenRows);
    const int columns = std::min(view.columns, ScreenColumns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::size_t offset = CellOffset(column, row);
            const TerminalCell want =
                Expected(renderer, screen.cells[offset], screen.cells[offset + 1]);
            const TerminalCell got = view.Cell(column, row);
            if (got.glyph == want.glyph && got.foreground == want.foreground &&
                got.background == want.background && got.bold == want.bold &&
                got.reverse == want.reverse && got.blink == want.blink) {
                continue;
            }
            // All differences are counted but only five are described, to keep the message
            // readable. A cell that differs just in bold, reverse or blink is listed with equal
            // glyph and colours on both sides.
            if (++differences <= 5) {
                report += "\n  cell " + std::to_string(column) + "," + std::to_string(row) +
                          ": glyph U+" + std::to_string(got.glyph) + " fg " +
                          std::to_string(got.foreground) + " bg " + std::to_string(got.background) +
                          ", want U+" + std::to_string(want.glyph) + " fg " +
                          std::to_string(want.foreground) + " bg " +
                          std::to_string(want.background);
            }
        }
    }
    // A cursor beyond a small terminal is expected in the nearest cell it has: (79, 24) on 60 by
    // 20 becomes (59, 19).
    const test::CellPosition cursor{.column = std::min<int>(screen.cursorColumn, view.columns - 1),
                                    .row = std::min<int>(screen.cursorRow, view.rows - 1)};
    if (view.Cursor() != cursor) {
        ++differences;
        report += "\n  cursor at " + std::to_string(view.Cursor().column) + "," +
                  std::to_string(view.Cursor().row);
    }
    // One flag says visible and the other hidden, so it is their being equal that is wrong.
    if (view.cursorVisible == CursorHidden(screen.cursorShape)) {
        ++differences;
        report += "\n  cursor visibility wrong";
    }
    // Checked apart from the cells, because the cells alone would not tell that lines had been
    // pushed off the top or that another screen buffer was in use.
    if (view.scrolledLines != 0 || view.alternateScreenUsed) {
        ++differences;
        report += "\n  the terminal scrolled or switched screens";
    }
    if (differences == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << differences << " differences:" << report;
}

// What a shell session leaves on a terminal before the take-over.
void ShellLeftovers(TerminalView& view) {
    // The prompt resets its own attributes, but the text after it leaves reverse and a red
    // foreground switched on and the cursor at row 5, column 10. A first render that assumed
    // default attributes or a cursor at home would draw wrongly.
    view.Feed("\x1b[1;4;33;44muser@host\x1b[0m:~$ ./kestrune\r\n\x1b[7mreverse\x1b[5;10H\x1b[31m");
}

// One way to drive the terminal; the name identifies the failing mode in SCOPED_TRACE.
struct Mode {
    const char* name;
    bool utf8;
    bool colours;
    bool backgroundErase;
};

// The second entry differs from the first in backgroundErase alone, which separates failures in
// clearing from failures in drawing.
constexpr Mode Modes[] = {
    {"UTF-8 colour", true, true, true},
    {"UTF-8 colour, erase in default colours", true, true, false},
    {"UTF-8 monochrome", true, false, true},
    {"ASCII colour", false, true, true},
    {"ASCII monochrome", false, false, false},
};

// Sets the three flags only. The default repaint stays on, so the first render with this renderer
// clears the terminal and draws the whole screen.
Renderer MakeRenderer(const Mode& mode) {
    Renderer renderer;
    renderer.utf8 = mode.utf8;
    renderer.colours = mode.colours;
    renderer.backgroundErase = mode.backgroundErase;
    return renderer;
}

TEST(Renderer, FirstRenderShowsTheWholeScreenOverWhateverWasThere) {
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        Renderer renderer = MakeRenderer(mode);
        TerminalView view;
        ShellLeftovers(view);
        const Screen screen = EveryCodeAndAttribute();
        const std::string out = RenderScreen(renderer, screen);
        view.Feed(out);
        EXPECT_TRUE(ShowsScreen(view, renderer, screen));
        // The prefix without its final letter matches both entering and leaving the alternate
        // screen.
        EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos);
        // The cast matters where char is signed: a UTF-8 byte would be negative there and pass as
        // less than 0x80.
        if (!mode.utf8) {
            for (const char ch : out) {
                ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "ASCII only";
            }
        }
        // The shell text had set colours of its own, so -1 everywhere also shows that none of them
        // survived the first render.
        if (!mode.colours) {
            for (int row = 0; row < ScreenRows; ++row) {
                for (int column = 0; column < ScreenColumns; ++column) {
                    ASSERT_EQ(view.Cell(column, row).foreground, -1) << "no colour is sent";
                    ASSERT_EQ(view.Cell(column, row).background, -1) << "no colour is sent";
                }
            }
        }
        EXPECT_EQ(RenderScreen(renderer, screen), "") << "nothing changed, nothing sent";
    }
}

// Random edits of the kinds the console makes (runs of cells, single cells,
// cursor moves, shape changes), each rendered and checked on the terminal.
TEST(Renderer, EveryUpdateLeavesTheTerminalShowingTheScreen) {
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        // The fixed seed makes a failure repeatable, and starting it anew for each mode gives all
        // modes the same edits.
        std::mt19937 random(42);
        Renderer renderer = MakeRenderer(mode);
        TerminalView view;
        Screen screen;
        // Uses up the initial repaint, so the steps below test updates that send differences only.
        view.Feed(RenderScreen(renderer, screen));
        ASSERT_TRUE(ShowsScreen(view, renderer, screen));
        for (int step = 0; step < 300; ++step) {
            // With 0 edits a step may change nothing but the cursor, which has to work without any
            // cell being drawn.
            const int edits = static_cast<int>(random() % 4);
            for (int edit = 0; edit < edits; ++edit) {
                const int start = static_cast<int>(random() % (ScreenColumns * ScreenRows));
                const int length = static_cast<int>(random() % 90);
                const auto attribute = static_cast<std::uint8_t>(random() % 256);
                // A run of up to 89 cells can cross row ends; the limit of 2000, which is 80 * 25,
                // stops it at the last cell.
                for (int index = start; index < std::min(start + length, 2000); ++index) {
                    // About three cells in four are blanks, which makes stretches where erasing
                    // could replace drawing.
                    const auto code =
                        static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 256 : ' ');
                    Put(screen, index % ScreenColumns, index / ScreenColumns, code, attribute);
                }
            }
            if (random() % 5 == 0) {
                // The corner cells, where a careless write scrolls or wraps.
                Put(screen, ScreenColumns - 1, ScreenRows - 1, 'Z', 0x1F);
                Put(screen, ScreenColumns - 1, static_cast<int>(random() % ScreenRows), 'Y', 0x4E);
            }
            screen.cursorColumn = static_cast<std::uint8_t>(random() % ScreenColumns);
            screen.cursorRow = static_cast<std::uint8_t>(random() % ScreenRows);
            screen.cursorShape = random() % 3 == 0 ? HiddenCursorShape : NormalCursorShape;
            // View and renderer live through all the steps, so a cell recorded wrongly in one step
            // can still show up in a later one.
            view.Feed(RenderScreen(renderer, screen));
            ASSERT_TRUE(ShowsScreen(view, renderer, screen)) << "after step " << step;
        }
    }
}

// Starts each test just after a first render, with the cursor at (10, 5) and the screen blank in
// 0x07. What a test then gets back is the difference alone. The first output is discarded, hence
// the cast on a nodiscard result.
class RendererOutput : public testing::Test {
  protected:
    void SetUp() override {
        screen.cursorColumn = 10;
        screen.cursorRow = 5;
        static_cast<void>(RenderScreen(renderer, screen));
    }
    Renderer renderer;
    Screen screen;
};

// The cursor already stands on the cell and the pen already has its attribute. Printing the letter
// moves the terminal's cursor to column 11, where the screen wants it, so no sequence is needed.
TEST_F(RendererOutput, EchoedKeyIsOneByte) {
    Put(screen, 10, 5, 'a', 0x07);
    screen.cursorColumn = 11;
    EXPECT_EQ(RenderScreen(renderer, screen), "a");
}

// Sequences count from 1 and put the row first, so column 11, row 6 becomes 7;12. The origin uses
// the short form without numbers.
TEST_F(RendererOutput, CursorMoveAndVisibilityAloneSendOneSequenceEach) {
    screen.cursorColumn = 11;
    screen.cursorRow = 6;
    EXPECT_EQ(RenderScreen(renderer, screen), "\x1b[7;12H");
    screen.cursorColumn = 0;
    screen.cursorRow = 0;
    EXPECT_EQ(RenderScreen(renderer, screen), "\x1b[H");
    screen.cursorShape = HiddenCursorShape;
    EXPECT_EQ(RenderScreen(renderer, screen), "\x1b[?25l");
    screen.cursorShape = NormalCursorShape;
    EXPECT_EQ(RenderScreen(renderer, screen), "\x1b[?25h");
}

// Column 21 is an unchanged blank between two changed cells. Sending it again takes one byte, less
// than any cursor sequence, and leaves the cursor at column 23 as wanted.
TEST_F(RendererOutput, ShortGapIsRedrawnInsteadOfMovingTheCursor) {
    Put(screen, 20, 3, 'x', 0x07);
    Put(screen, 22, 3, 'y', 0x07);
    screen.cursorColumn = 23;
    screen.cursorRow = 3;
    EXPECT_EQ(RenderScreen(renderer, screen), "\x1b[4;21Hx y");
}

// From 0x07, 0x0C changes the foreground, 0x1C adds a blue background, 0x9C adds blink and 0x1C
// takes it away again. Terminal colours number red and blue the other way round from PC
// attributes, so 12 is sent as 91 and background 1 as 44.
TEST_F(RendererOutput, ColourChangeSendsOnlyWhatDiffers) {
    Put(screen, 10, 5, 'a', 0x0C);
    Put(screen, 11, 5, 'b', 0x1C);
    Put(screen, 12, 5, 'c', 0x9C);
    Put(screen, 13, 5, 'd', 0x1C);
    screen.cursorColumn = 14;
    EXPECT_EQ(RenderScreen(renderer, screen), "\x1b[91ma\x1b[44mb\x1b[5mc\x1b[25md");
}

// Code 0 is drawn as a blank, like the space it replaces. The renderer compares glyphs as shown,
// so a changed byte with the same look sends nothing.
TEST_F(RendererOutput, BlanksThatLookAlikeAreNotRedrawn) {
    Put(screen, 30, 7, 0x00, 0x07);
    EXPECT_EQ(RenderScreen(renderer, screen), "");
}

TEST_F(RendererOutput, RepaintClearsInTheCommonestBlankAttribute) {
    for (int row = 9; row < 18; ++row) {
        for (int column = 19; column < 60; ++column) {
            Put(screen, column, row, ' ', 0x1F);
        }
    }
    renderer.repaint = true;
    // The first 19 bytes are 5 for the cursor style, 10 for the attribute and 4 for the clear. The
    // attribute must precede the clear, because erased cells take the background in force at that
    // moment.
    const std::string out = RenderScreen(renderer, screen);
    // 369 blue cells against 1631 black ones: the clear is black.
    EXPECT_EQ(out.substr(0, 19), std::string("\x1b[0 q\x1b[0;37;40m\x1b[2J"));
    TerminalView view;
    ShellLeftovers(view);
    view.Feed(out);
    EXPECT_TRUE(ShowsScreen(view, renderer, screen));
}

// The sizes cover one row too few, too few of both, and room to spare.
TEST(Renderer, SmallerAndLargerTerminalsShowWhatFits) {
    const struct {
        int rows;
        int columns;
    } sizes[] = {{24, 80}, {20, 60}, {30, 100}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        Renderer renderer;
        renderer.terminalRows = size.rows;
        renderer.terminalColumns = size.columns;
        TerminalView view(size.rows, size.columns);
        ShellLeftovers(view);
        Screen screen = EveryCodeAndAttribute();
        screen.cursorColumn = 79;
        screen.cursorRow = 24;
        view.Feed(RenderScreen(renderer, screen));
        EXPECT_TRUE(ShowsScreen(view, renderer, screen));
        // On 80 by 24 only the third of these cells is visible, and on 60 by 20 none is. Edits
        // outside the terminal must not appear in a cell that is inside it.
        Put(screen, 79, 24, 'q', 0x2E);
        Put(screen, 0, 24, 'r', 0x2E);
        Put(screen, 79, 0, 's', 0x2E);
        view.Feed(RenderScreen(renderer, screen));
        EXPECT_TRUE(ShowsScreen(view, renderer, screen));
        // The inner loop has cells to visit only on the 100-column terminal.
        for (int row = 0; row < size.rows; ++row) {
            for (int column = 80; column < size.columns; ++column) {
                ASSERT_EQ(view.Cell(column, row).glyph, U' ') << "beyond the screen stays blank";
            }
        }
    }
}

TEST(Renderer, RepaintRestoresAScrambledTerminal) {
    Renderer renderer;
    TerminalView view;
    const Screen screen = EveryCodeAndAttribute();
    view.Feed(RenderScreen(renderer, screen));
    // This reaches the terminal behind the renderer's back. Its record still matches the screen,
    // so without the repaint flag it would find no difference and send nothing.
    view.Feed("\x1b[H\x1b[2Jgarbage\x1b[?25l");
    renderer.repaint = true;
    view.Feed(RenderScreen(renderer, screen));
    EXPECT_TRUE(ShowsScreen(view, renderer, screen));
}

// Leading blanks stay and trailing ones go, with code 0 counting as a blank in both places: it is
// the space before b and vanishes after A. Row 6 holds nothing else, so its text is empty, equal
// to what the printer starts with, and no line is printed.
TEST(PlainPrint, FirstPrintsTheRowsWithContentThenOnlyChangedRows) {
    Screen screen;
    Put(screen, 2, 1, 0xC9, 0x1F);
    Put(screen, 3, 1, 0xCD, 0x1F);
    Put(screen, 4, 1, 'A', 0x1F);
    Put(screen, 5, 1, 0x00, 0x1F);
    Put(screen, 0, 3, 0x00, 0x07);
    Put(screen, 1, 3, 'b', 0x07);
    Put(screen, 6, 6, 0x00, 0x07);
    PlainPrinter printer;
    EXPECT_EQ(PrintChangedRows(printer, screen, true), "  \u2554\u2550A\n b\n");
    EXPECT_EQ(PrintChangedRows(printer, screen, true), "") << "nothing changed";

    // A colour alone changes nothing that plain text shows.
    Put(screen, 1, 3, 'b', 0x4E);
    EXPECT_EQ(PrintChangedRows(printer, screen, true), "");

    // Row 1 loses its last letter and row 3 its only one. Row 3 had been printed with text, so
    // becoming empty is a change and gives a bare newline.
    Put(screen, 4, 1, ' ', 0x07);
    Put(screen, 1, 3, ' ', 0x07);
    Put(screen, 0, 5, 'c', 0x07);
    Put(screen, 20, 20, 'd', 0x07);
    EXPECT_EQ(PrintChangedRows(printer, screen, true),
              "  \u2554\u2550\n\nc\n" + std::string(20, ' ') + "d\n")
        << "a row that was emptied prints as an empty line";

    // A new printer remembers nothing, so the emptied row 3 is no change for it and gives no line,
    // unlike above.
    PlainPrinter ascii;
    EXPECT_EQ(PrintChangedRows(ascii, screen, false), "  +=\nc\n" + std::string(20, ' ') + "d\n");
    PlainPrinter blank;
    EXPECT_EQ(PrintChangedRows(blank, Screen{}, true), "");
}

}  // namespace
}  // namespace kestrune
