#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune {

struct Console;

// Framed pop-up windows, stacked: opening one saves the cells of its
// rectangle and the console state it will change; closing the latest one
// puts both back, so windows close without trace in the reverse order.

// One open window. Positions are the 1-based screen columns and rows of the
// frame; the saved words are packed as the console keeps them (column or end
// scan line in the low byte).
struct SavedWindow {
    // The rectangle's cells row after row, character then attribute; empty
    // for a rectangle that was refused (see OpenWindow).
    std::vector<std::uint8_t> cells;
    std::uint8_t left = 0;
    std::uint8_t top = 0;
    std::uint8_t right = 0;
    std::uint8_t bottom = 0;
    std::uint16_t savedTopLeft = 0;
    std::uint16_t savedBottomRight = 0;
    std::uint16_t savedAttribute = 0;
    std::uint16_t savedCursor = 0;
    std::uint16_t savedShape = 0;
    std::unique_ptr<SavedWindow> below;
};

// A window is open while top is set.
struct WindowStackState {
    std::unique_ptr<SavedWindow> top;
};

// Each style: horizontal, vertical, then the corners top-left, top-right,
// bottom-left and bottom-right.
using FrameStyle = std::array<std::uint8_t, 6>;
inline constexpr std::array<FrameStyle, 5> FrameChars = {{
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},  // single
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},  // double
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},  // double horizontal
    {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD},  // double vertical
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // blank
}};

// The frame argument of OpenWindow is the style's place in FrameChars, from 1.
inline constexpr std::int8_t SingleFrame = 1;
inline constexpr std::int8_t DoubleFrame = 2;

// Once at start-up: the stack is empty.
void InitWindows(Console& console);

// Saves the rectangle (left, top)-(right, bottom) and the console state,
// draws the frame of style `frame` in the colours given (only the low bytes
// count) and makes the cleared inside the current window.
//
// A frame outside 1 to 5 draws no frame and sets no inner window: the whole
// screen is cleared, and the close restores only the rectangle.
//
// A rectangle that does not fit the screen or has no inside (left < 1,
// top < 1, right > 80, bottom > 25, right < left + 2 or bottom < top + 2) is
// not drawn and changes nothing, but is still pushed, with the console state
// and no cells, so that the CloseWindow paired with it closes it and not the
// window below.
//
// When memory for the record or its cells runs out the run ends with error
// 203 at "OpenWindow".
void OpenWindow(Console& console, std::int16_t left, std::int16_t top, std::int16_t right,
                std::int16_t bottom, std::int16_t foreground, std::int16_t background,
                std::int8_t frame);

// Puts back the cells and console state saved by the latest open; nothing
// happens when no window is open.
void CloseWindow(Console& console);

}  // namespace kestrune
