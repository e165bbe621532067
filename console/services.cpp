#include "console/console.h"

#include "console/streams.h"
#include "console/terminal.h"
#include "textfile/break_request.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

bool started = false;
bool takenOver = false;

[[nodiscard]] std::uint8_t LowByte(std::uint16_t word) {
    return word & 0xFF;
}
[[nodiscard]] std::uint8_t HighByte(std::uint16_t word) {
    return word >> 8;
}

void MoveCursor(int column, int row) {
    Video.cursorColumn = static_cast<std::uint8_t>(column);
    Video.cursorRow = static_cast<std::uint8_t>(row);
    TerminalShow();
}

void SetCursorShape(std::uint16_t shape) {
    Video.cursorShape = shape;
    TerminalShow();
}

}  // namespace

void InitConsole() {
    TerminalStart();
    started = true;
    takenOver = false;
    ClearBreak();
    Console.PendingScanCode = 0;

    // A break while an output is being written must not leave it replaced.
    SetBeforeOutputFinal(BreakTest);

    BindDevice(ConsoleIn, "ConsoleIn", ConsoleDevice);
    OpenRead(ConsoleIn);
    BindDevice(ConsoleOut, "ConsoleOut", ConsoleDevice);
    OpenWrite(ConsoleOut);

    Console.VideoMode = TerminalHasColours() ? 3 : 2;
    Console.Columns = ScreenColumns;
    Console.Rows = ScreenRows;
    Console.WindowTopLeft = 0x0000;
    Console.WindowBottomRight = ((ScreenRows - 1) << 8) | (ScreenColumns - 1);
    Console.TextAttribute = StartAttribute;

    Video.cells = BlankCells(StartAttribute);
    Video.cursorColumn = 0;
    Video.cursorRow = 0;
    Video.cursorShape = NormalCursorShape;
}

bool IsColourDisplay() {
    const std::uint8_t mode = LowByte(Console.VideoMode);
    return mode != 0 && mode != 2 && mode != 7;
}

void SetForeground(std::uint8_t colour) {
    const std::uint8_t background = Console.TextAttribute & 0x70;
    if (colour & 0xF0) {
        Console.TextAttribute = background | (colour & 0x0F) | 0x80;
    } else {
        Console.TextAttribute = background | colour;
    }
}

void SetBackground(std::uint8_t colour) {
    Console.TextAttribute = (Console.TextAttribute & 0x8F) | ((colour & 0x07) << 4);
}

void ShowCursor() {
    SetCursorShape(NormalCursorShape);
}

void HideCursor() {
    SetCursorShape(HiddenCursorShape);
}

void CursorTo(std::uint8_t column, std::uint8_t row) {
    // A 0 argument wraps to 255 in 8 bits, which lies beyond any window; the
    // sums are kept wide, so an 8-bit overflow cannot wrap back inside.
    const int c = static_cast<std::uint8_t>(column - 1) + LowByte(Console.WindowTopLeft);
    const int r = static_cast<std::uint8_t>(row - 1) + HighByte(Console.WindowTopLeft);
    if (c > LowByte(Console.WindowBottomRight) || r > HighByte(Console.WindowBottomRight)) {
        return;
    }
    MoveCursor(c, r);
}

void PlaceCursor(std::uint8_t column, std::uint8_t row) {
    // A cursor off the grid would send the next write outside the screen.
    if (column < 1 || column > Console.Columns || row < 1 || row > Console.Rows) {
        return;
    }
    MoveCursor(column - 1, row - 1);
}

void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
    const std::uint8_t l = left - 1;
    const std::uint8_t t = top - 1;
    const std::uint8_t r = right - 1;
    const std::uint8_t b = bottom - 1;
    if (t > b || l > r || r >= Console.Columns || b >= Console.Rows) {
        return;
    }
    Console.WindowTopLeft = static_cast<std::uint16_t>((t << 8) | l);
    Console.WindowBottomRight = static_cast<std::uint16_t>((b << 8) | r);
    MoveCursor(l, t);
}

void ClearWindow() {
    const int left = LowByte(Console.WindowTopLeft);
    const int top = HighByte(Console.WindowTopLeft);
    const int right = LowByte(Console.WindowBottomRight);
    const int bottom = HighByte(Console.WindowBottomRight);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            Video.cells[CellOffset(column, row)] = ' ';
            Video.cells[CellOffset(column, row) + 1] = Console.TextAttribute;
        }
    }
    if (!takenOver && left == 0 && top == 0 && right == Console.Columns - 1 &&
        bottom == Console.Rows - 1) {
        TerminalTakeOver();
        takenOver = true;
    }
    MoveCursor(left, top);
}

void ToneOn(std::uint16_t frequency) {
    if (frequency >= 19) {
        TerminalBell();
    }
}

// The bell has no length to end.
void ToneOff() {}

void FlushKeyboard() {
    if (started) {
        TerminalFlushInput();
    }
}

bool ScreenTakenOver() {
    return takenOver;
}

}  // namespace kestrune
