/*
 * Keeps a console's window, text attribute and cursor, and passes the results to its terminal.
 * Callers count columns and rows from 1, while the state and the grid hold them from 0. Cursor
 * moves and shape changes are shown at once; the attribute setters only affect cells written
 * later. InitConsole comes first, as it starts the terminal, opens both streams and sets the
 * window that the other functions work in.
 */
#include "console/console.h"

#include "console/streams.h"
#include "console/terminal.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

// Window corners pack the column in the low byte and the row in the high byte: 0x0409 is column 9,
// row 4, counted from 0.
[[nodiscard]] std::uint8_t LowByte(std::uint16_t word) {
    return word & 0xFF;
}
[[nodiscard]] std::uint8_t HighByte(std::uint16_t word) {
    return word >> 8;
}

void MoveCursor(Console& console, int column, int row) {
    console.video.cursorColumn = static_cast<std::uint8_t>(column);
    console.video.cursorRow = static_cast<std::uint8_t>(row);
    console.terminal.Show(console.video);
}

void SetCursorShape(Console& console, std::uint16_t shape) {
    console.video.cursorShape = shape;
    console.terminal.Show(console.video);
}

}  // namespace

// The terminal starts before it is asked about colours. Both streams keep this console's address
// as their owner, so the object must not move while they are in use.
void InitConsole(Console& console) {
    console.terminal.Start();
    console.started = true;
    console.takenOver = false;
    console.toneSounding = false;
    ClearBreak();
    ConsoleState& state = console.state;
    state.pendingScanCode = 0;

    BindDevice(console.in, ConsoleInName, ConsoleDevice(), &console);
    OpenRead(console.in);
    BindDevice(console.out, ConsoleOutName, ConsoleDevice(), &console);
    OpenWrite(console.out);

    state.videoMode = console.terminal.HasColours() ? 3 : 2;
    state.columnCount = ScreenColumns;
    state.rowCount = ScreenRows;
    state.windowTopLeft = 0x0000;
    state.windowBottomRight = ((ScreenRows - 1) << 8) | (ScreenColumns - 1);
    state.textAttribute = StartAttribute;

    console.video.cells = BlankCells(StartAttribute);
    console.video.cursorColumn = 0;
    console.video.cursorRow = 0;
    console.video.cursorShape = NormalCursorShape;
}

bool PlacesCursor(const Console& console) {
    return console.terminal.PlacesCursor();
}

bool IsColourDisplay(const Console& console) {
    const std::uint8_t mode = LowByte(console.state.videoMode);
    return mode != 0 && mode != 2 && mode != 7;
}

// A colour above 15 sets bit 7 and a lower one clears it; the background stays. Attribute 0x17
// with colour 0x1E gives 0x10 | 0x0E | 0x80 = 0x9E.
void SetForeground(Console& console, std::uint8_t colour) {
    std::uint8_t& attribute = console.state.textAttribute;
    const std::uint8_t background = attribute & 0x70;
    if (colour & 0xF0) {
        attribute = background | (colour & 0x0F) | 0x80;
    } else {
        attribute = background | colour;
    }
}

// Only three bits of the colour count, and bit 7 is kept: 0x9E with colour 12 becomes 0x8E | 0x40
// = 0xCE.
void SetBackground(Console& console, std::uint8_t colour) {
    std::uint8_t& attribute = console.state.textAttribute;
    attribute = (attribute & 0x8F) | ((colour & 0x07) << 4);
}

void ShowCursor(Console& console) {
    SetCursorShape(console, NormalCursorShape);
}

void HideCursor(Console& console) {
    SetCursorShape(console, HiddenCursorShape);
}

void CursorTo(Console& console, std::uint8_t column, std::uint8_t row) {
    const ConsoleState& state = console.state;
    // A 0 argument wraps to 255 in 8 bits, which lies beyond any window; the
    // sums are kept wide, so an 8-bit overflow cannot wrap back inside.
    const int c = static_cast<std::uint8_t>(column - 1) + LowByte(state.windowTopLeft);
    const int r = static_cast<std::uint8_t>(row - 1) + HighByte(state.windowTopLeft);
    if (c > LowByte(state.windowBottomRight) || r > HighByte(state.windowBottomRight)) {
        return;
    }
    MoveCursor(console, c, r);
}

// Takes screen coordinates, so unlike CursorTo it can put the cursor outside the current window.
void PlaceCursor(Console& console, std::uint8_t column, std::uint8_t row) {
    // A cursor off the grid would send the next write outside the screen.
    if (column < 1 || column > console.state.columnCount || row < 1 ||
        row > console.state.rowCount) {
        return;
    }
    MoveCursor(console, column - 1, row - 1);
}

// A left of 0 wraps to 255, so it either exceeds r or meets an r of 255, which the column test
// rejects; top works alike. A refused window changes nothing.
void SetWindow(Console& console, std::uint8_t left, std::uint8_t top, std::uint8_t right,
               std::uint8_t bottom) {
    ConsoleState& state = console.state;
    const std::uint8_t l = left - 1;
    const std::uint8_t t = top - 1;
    const std::uint8_t r = right - 1;
    const std::uint8_t b = bottom - 1;
    if (t > b || l > r || r >= state.columnCount || b >= state.rowCount) {
        return;
    }
    state.windowTopLeft = static_cast<std::uint16_t>((t << 8) | l);
    state.windowBottomRight = static_cast<std::uint16_t>((b << 8) | r);
    MoveCursor(console, l, t);
}

void ClearWindow(Console& console) {
    const ConsoleState& state = console.state;
    const int left = LowByte(state.windowTopLeft);
    const int top = HighByte(state.windowTopLeft);
    const int right = LowByte(state.windowBottomRight);
    const int bottom = HighByte(state.windowBottomRight);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            console.video.cells[CellOffset(column, row)] = ' ';
            console.video.cells[CellOffset(column, row) + 1] = state.textAttribute;
        }
    }
    // Only the first clear of the full screen takes the terminal over. It happens before the
    // cursor move, so the cleared grid is first shown on the taken-over terminal.
    if (!console.takenOver && left == 0 && top == 0 && right == state.columnCount - 1 &&
        bottom == state.rowCount - 1) {
        console.terminal.TakeOver();
        console.takenOver = true;
    }
    MoveCursor(console, left, top);
}

// A question's buzz is a tone and the pause that times it; a break during
// it shows its mark where the question's first write puts it, not before
// the question. Only a silent pause (the closing one) ends the run itself.
void PauseMs(Console& console, std::uint16_t milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    if (console.toneSounding) {
        console.terminal.Pause(milliseconds);
        return;
    }
    // A break already pending ends the run without the wait; one that comes during the wait is met
    // by the second test.
    BreakTest(console);
    console.terminal.Pause(milliseconds);
    BreakTest(console);
}

// The frequency only decides whether the bell rings. Below 19, toneSounding keeps its value, so a
// silent console still tests for breaks in PauseMs.
void ToneOn(Console& console, std::uint16_t frequency) {
    if (frequency >= 19) {
        console.terminal.Bell();
        console.toneSounding = true;
    }
}

// The bell has no length to end; the pause after it is no longer a tone's.
void ToneOff(Console& console) {
    console.toneSounding = false;
}

void FlushKeyboard(Console& console) {
    if (console.started) {
        console.terminal.FlushInput();
    }
}

bool ScreenTakenOver(const Console& console) {
    return console.takenOver;
}

}  // namespace kestrune
