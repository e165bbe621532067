#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "console/screen.h"
#include "console/windows.h"

namespace kestrune {

// Helpers shared by the console's unit tests. Positions are 1-based, as the
// services take them.

// The console on the fake terminal started afresh, the terminal's record of
// calls emptied.
inline void StartTestConsole(Console& console, FakeTerminal& terminal, bool hasColours = true) {
    terminal.Reset(hasColours);
    InitConsole(console);
    InitWindows(console);
    terminal.calls.clear();
}

// A fixture's console: a fake terminal and a console on it, started.
struct TestConsole {
    FakeTerminal terminal;
    Console console{terminal};

    explicit TestConsole(bool hasColours = true) {
        StartTestConsole(console, terminal, hasColours);
    }
};

[[nodiscard]] inline std::uint8_t CodeAt(const Console& console, int column, int row) {
    return console.video.cells[CellOffset(column - 1, row - 1)];
}
[[nodiscard]] inline std::uint8_t AttributeAt(const Console& console, int column, int row) {
    return console.video.cells[CellOffset(column - 1, row - 1) + 1];
}

// The characters of one row from column `from` to column `to`.
[[nodiscard]] inline std::string RowText(const Console& console, int row, int from, int to) {
    std::string text;
    for (int column = from; column <= to; ++column) {
        text += static_cast<char>(CodeAt(console, column, row));
    }
    return text;
}

// A grid in which every cell differs from its neighbours in character and
// attribute, so that a moved, cleared or overwritten cell shows.
inline void FillPattern(Console& console) {
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            console.video.cells[CellOffset(column, row)] =
                static_cast<std::uint8_t>('A' + (column + 2 * row) % 26);
            console.video.cells[CellOffset(column, row) + 1] = static_cast<std::uint8_t>(row + 1);
        }
    }
}
[[nodiscard]] inline std::uint8_t PatternCode(int column, int row) {
    return static_cast<std::uint8_t>('A' + (column - 1 + 2 * (row - 1)) % 26);
}
[[nodiscard]] inline std::uint8_t PatternAttribute(int row) {
    return static_cast<std::uint8_t>(row);
}

// The 1-based cursor column and row.
[[nodiscard]] inline int CursorColumn(const Console& console) {
    return console.video.cursorColumn + 1;
}
[[nodiscard]] inline int CursorRow(const Console& console) {
    return console.video.cursorRow + 1;
}

}  // namespace kestrune
