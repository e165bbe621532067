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

// A fresh console on the fake terminal, its record of calls emptied.
inline void StartTestConsole(bool hasColours = true) {
    ResetFakeTerminal(hasColours);
    InitConsole();
    InitWindows();
    FakeTerminal.calls.clear();
}

[[nodiscard]] inline std::uint8_t CodeAt(int column, int row) {
    return Video.cells[CellOffset(column - 1, row - 1)];
}
[[nodiscard]] inline std::uint8_t AttributeAt(int column, int row) {
    return Video.cells[CellOffset(column - 1, row - 1) + 1];
}

// The characters of one row from column `from` to column `to`.
[[nodiscard]] inline std::string RowText(int row, int from, int to) {
    std::string text;
    for (int column = from; column <= to; ++column) {
        text += static_cast<char>(CodeAt(column, row));
    }
    return text;
}

// A grid in which every cell differs from its neighbours in character and
// attribute, so that a moved, cleared or overwritten cell shows.
inline void FillPattern() {
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            Video.cells[CellOffset(column, row)] =
                static_cast<std::uint8_t>('A' + (column + 2 * row) % 26);
            Video.cells[CellOffset(column, row) + 1] = static_cast<std::uint8_t>(row + 1);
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
[[nodiscard]] inline int CursorColumn() {
    return Video.cursorColumn + 1;
}
[[nodiscard]] inline int CursorRow() {
    return Video.cursorRow + 1;
}

}  // namespace kestrune
