#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune {

// Framed pop-up windows, stacked: opening one saves the cells of its
// rectangle and the console state it will change; closing the latest one
// puts both back, so windows close without trace in the reverse order.

// One open window. Positions are the 1-based screen columns and rows of the
// frame; the saved words are packed as the console keeps them (column or end
// scan line in the low byte).
struct SavedWindow {
    // The rectangle's cells row after row, character then attribute; empty
    // for a rectangle that was refused (see OpenWindow).
    std::vector<std::uint8_t> Cells;
    std::uint8_t Left = 0;
    std::uint8_t Top = 0;
    std::uint8_t Right = 0;
    std::uint8_t Bottom = 0;
    std::uint16_t SavedTopLeft = 0;
    std::uint16_t SavedBottomRight = 0;
    std::uint16_t SavedAttribute = 0;
    std::uint16_t SavedCursor = 0;
    std::uint16_t SavedShape = 0;
    std::unique_ptr<SavedWindow> Below;
};

// A window is open while Top is set.
struct WindowStackState {
    std::unique_ptr<SavedWindow> Top;
};

extern WindowStackState WindowStack;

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
void InitWindows();

// Saves the rectangle (Left, Top)-(Right, Bottom) and the console state,
// draws the frame of style `frame` in the colours given (only the low bytes
// count) and makes the cleared inside the current window.
//
// A frame outside 1 to 5 draws no frame and sets no inner window: the whole
// screen is cleared, and the close restores only the rectangle.
//
// A rectangle that does not fit the screen or has no inside (Left < 1,
// Top < 1, Right > 80, Bottom > 25, Right < Left + 2 or Bottom < Top + 2) is
// not drawn and changes nothing, but is still pushed, with the console state
// and no cells, so that the CloseWindow paired with it closes it and not the
// window below.
//
// When memory for the record or its cells runs out the run ends with error
// 203 at "OpenWindow".
void OpenWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                std::int16_t foreground, std::int16_t background, std::int8_t frame);

// Puts back the cells and console state saved by the latest open; nothing
// happens when no window is open.
void CloseWindow();

}  // namespace kestrune
