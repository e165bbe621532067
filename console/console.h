#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/terminal.h"
#include "console/windows.h"
#include "textfile/text_file.h"

namespace kestrune {

// The console of one run: the video grid and the state its services keep,
// the stack of open windows, the two streams, and the terminal that shows
// the grid and supplies the keys. Every console service below takes it
// first; the terminal is chosen by whoever makes the console:
//
//     PosixTerminal terminal;
//     Console console(terminal);
struct Console {
    explicit Console(Terminal& shownOn) : terminal(shownOn) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Terminal& terminal;
    Screen video;
    ConsoleState state;
    WindowStackState windows;
    // The keyboard and the screen as text files (see streams.h).
    TextFile in;
    TextFile out;
    // Set by InitConsole.
    bool started = false;
    // Set by the first clear of the whole screen.
    bool takenOver = false;
    // From a ToneOn that sounds to the ToneOff.
    bool toneSounding = false;
    // Where the streams' device met its last failure ("ConsoleOut" when the
    // screen could not be written, also while a line is read), which the
    // text-file layer reports.
    std::string streamFailure;
    // Where the run's diagnostics go (see diagnostics.h): standard error,
    // unless it is the terminal that shows the screen; null for none. Set
    // by whoever makes the console, before the run.
    std::FILE* diagnostics = nullptr;
    // The diagnostics the run leaves for its end, in order.
    std::vector<std::string> closingDiagnostics;
};

// The screen and keyboard services. They act on the console's grid and
// state and have its terminal show every change a person can see. Positions
// are 1-based (column, row); colours are PC palette numbers.

// Once at start-up, before any other console service: starts the terminal,
// sets the start-up state (whole screen as window, attribute 07h, blank grid,
// cursor top-left in the normal shape) and binds and opens console.in and
// console.out.
void InitConsole(Console& console);

// Video mode 2 (monochrome terminal) gives false, mode 3 true; the mode is
// decided once, by InitConsole.
[[nodiscard]] bool IsColourDisplay(const Console& console);

// False for plain output: nobody looks at a drawn screen there. Decided once,
// by InitConsole.
[[nodiscard]] bool PlacesCursor(const Console& console);

// Colours 16 and above give the foreground Colour mod 16, blinking.
void SetForeground(Console& console, std::uint8_t colour);
// Only the low three bits count: 12 is red.
void SetBackground(Console& console, std::uint8_t colour);

void ShowCursor(Console& console);
void HideCursor(Console& console);

// Relative to the current window; ignored when the cell lies outside it.
void CursorTo(Console& console, std::uint8_t column, std::uint8_t row);
// An absolute screen position, whatever the window; ignored off the screen.
void PlaceCursor(Console& console, std::uint8_t column, std::uint8_t row);
// Screen positions of the new window's corners; an invalid window is
// ignored and the cursor stays where it is.
void SetWindow(Console& console, std::uint8_t left, std::uint8_t top, std::uint8_t right,
               std::uint8_t bottom);
// Blanks the current window in the text attribute, cursor to its top-left.
// The first clear of the whole screen takes the terminal over.
void ClearWindow(Console& console);

// Waits on the terminal's clock; 0 returns at once. A break ends the wait
// at once, as BreakTest ends the run. A pause while a tone sounds is the
// tone's length: a break cuts it short and is left to the next console
// write or key read, as everywhere else.
void PauseMs(Console& console, std::uint16_t milliseconds);

// The terminal bell stands for the speaker: one bell from 19 Hz up, which
// sounds until ToneOff.
void ToneOn(Console& console, std::uint16_t frequency);
void ToneOff(Console& console);

// Discards every key typed and not yet read; the pending scan code stays.
// Does nothing before InitConsole.
void FlushKeyboard(Console& console);

// True once the first whole-screen clear has taken the terminal over; until
// then console text is also passed to the terminal as it stands.
[[nodiscard]] bool ScreenTakenOver(const Console& console);

}  // namespace kestrune
