#pragma once

#include <cstdint>

#include "console/screen.h"

namespace kestrune {

// The screen and keyboard services. They act on Video and Console directly
// and call TerminalShow after every change a person can see. Positions are
// 1-based (column, row); colours are PC palette numbers.

// Once at start-up, before any other console service: starts the terminal,
// sets the start-up state (whole screen as window, attribute 07h, blank grid,
// cursor top-left in the normal shape) and binds ConsoleIn and ConsoleOut.
void InitConsole();

// Video mode 2 (monochrome terminal) gives false, mode 3 true; the mode is
// decided once, by InitConsole.
[[nodiscard]] bool IsColourDisplay();

// Colours 16 and above give the foreground Colour mod 16, blinking.
void SetForeground(std::uint8_t colour);
// Only the low three bits count: 12 is red.
void SetBackground(std::uint8_t colour);

void ShowCursor();
void HideCursor();

// Relative to the current window; ignored when the cell lies outside it.
void CursorTo(std::uint8_t column, std::uint8_t row);
// An absolute screen position, whatever the window; ignored off the screen.
void PlaceCursor(std::uint8_t column, std::uint8_t row);
// Screen positions of the new window's corners; an invalid window is
// ignored and the cursor stays where it is.
void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
// Blanks the current window in TextAttribute, cursor to its top-left. The
// first clear of the whole screen takes the terminal over.
void ClearWindow();

// Sleeps on the monotonic clock; 0 returns at once.
void PauseMs(std::uint16_t milliseconds);

// The terminal bell stands for the speaker: one bell from 19 Hz up.
void ToneOn(std::uint16_t frequency);
void ToneOff();

// Discards every key typed and not yet read; the pending scan code stays.
// Does nothing before InitConsole.
void FlushKeyboard();

// True once the first whole-screen clear has taken the terminal over; until
// then console text is also passed to the terminal as it stands.
[[nodiscard]] bool ScreenTakenOver();

}  // namespace kestrune
