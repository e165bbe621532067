#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/text_file.h"

namespace kestrune {

struct Console;

// The console streams: console.in and console.out, text files whose device
// is the console's screen and keyboard. InitConsole binds and opens them;
// they stay open for the run.
//
// console.out puts its text at the cursor inside the current window, with
// carriage return, line feed, backspace and bell as controls and every other
// code as a glyph, wrapping and scrolling within the window; it is shown at
// the end of every write statement and whenever its buffer fills.
//
// console.in is filled one line at a time by a line editor reading keys: at
// most MaxInputLength characters, then CR LF. Between fills its buffer keeps
// the previous line, which Ctrl-D and Ctrl-F copy back.
//
// The device honours the break: after every flush of console.out and every
// key read, a pending break writes "^C" and a line end and ends the run with
// ProgramExit{255}. A failure to write the screen is reported at
// "ConsoleOut", one to read the keys at "ConsoleIn".
[[nodiscard]] const TextDevice& ConsoleDevice();

// Waits for a key and returns its code. An extended key gives 00h and leaves
// its scan code pending, which the next read returns instead of a new key;
// the break key gives 03h. The break test follows every read.
[[nodiscard]] std::uint8_t ReadKey(Console& console);

// A pending break writes "^C" and a line end and throws ProgramExit{255};
// otherwise nothing happens.
void BreakTest(Console& console);

// The break's mark as the console writes it: keys typed ahead discarded,
// "^C" and a line end at the cursor, shown.
void ShowBreakMark(Console& console);

// The buffer less the two bytes of the line end.
inline constexpr std::size_t MaxInputLength = TextBufferSize - 2;

}  // namespace kestrune
