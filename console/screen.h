#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrune {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

inline constexpr std::size_t ScreenBytes = ScreenColumns * ScreenRows * 2;

[[nodiscard]] constexpr std::array<std::uint8_t, ScreenBytes> BlankCells(std::uint8_t attribute) {
    std::array<std::uint8_t, ScreenBytes> cells{};
    for (std::size_t i = 0; i < ScreenBytes; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = attribute;
    }
    return cells;
}

// Light grey on black: the colours of the screen at start-up.
inline constexpr std::uint8_t StartAttribute = 0x07;

// PC text video memory: 80 x 25 cells, row-major, each the code page 437
// character byte followed by the attribute byte. Beside it, the cursor as
// the display keeps it: 0-based position and shape (start scan line in the
// high byte, end in the low; bit 5 of the start hides it).
struct Screen {
    std::array<std::uint8_t, ScreenBytes> cells = BlankCells(StartAttribute);
    std::uint8_t cursorColumn = 0;
    std::uint8_t cursorRow = 0;
    std::uint16_t cursorShape = 0x0607;
};

inline constexpr std::uint16_t NormalCursorShape = 0x0607;
inline constexpr std::uint16_t HiddenCursorShape = 0x2000;

[[nodiscard]] constexpr std::size_t CellOffset(int column, int row) {
    return static_cast<std::size_t>(row * ScreenColumns + column) * 2;
}
[[nodiscard]] constexpr bool CursorHidden(std::uint16_t shape) {
    return (shape >> 8) & 0x20;
}

// The console's state, shared by its services, streams and windows. Window
// corners are 0-based, column in the low byte and row in the high byte.
struct ConsoleState {
    std::uint8_t textAttribute = StartAttribute;
    std::uint16_t windowTopLeft = 0x0000;
    std::uint16_t windowBottomRight = ((ScreenRows - 1) << 8) | (ScreenColumns - 1);
    std::uint16_t videoMode = 3;
    std::uint16_t columnCount = ScreenColumns;
    std::uint16_t rowCount = ScreenRows;
    std::uint8_t pendingScanCode = 0;
};

}  // namespace kestrune
