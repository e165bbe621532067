#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "textfile/run_error.h"

namespace kestrune {

// The platform layer under the console: the only code that knows there is a
// Linux terminal. Everything above it works on Video and Console alone and
// calls these routines to make the terminal agree with them.

// First thing in main: each of standard input, output and error that is
// closed is opened on /dev/null, so that no file the program opens later
// takes its number and stands in for the keyboard or the screen.
void OpenClosedStandardDescriptors();

// Standard output that is not a terminal, or a terminal that cannot place
// the cursor (TERM unset, empty or dumb, no cup in terminfo), gets plain
// output: never an escape sequence, only the screen's rows as text, printed
// when a line read starts and at the end.

// Before InitConsole: with plain output no screen text is printed; text
// passed before the take-over (the missing-configuration line) and run-time
// error reports still are.
void TerminalSetQuiet();

// Once, from InitConsole: locale, terminal modes (raw keyboard when standard
// input is a terminal), signal handlers, the colour decision.
void TerminalStart();

// True when the terminal has at least 8 colours and NO_COLOR is unset or
// empty; decided once, by TerminalStart.
[[nodiscard]] bool TerminalHasColours();

// Sends what changed in Video since the last call, and the cursor's position
// and visibility. Before TerminalTakeOver, and with plain output, it sends
// nothing.
//
// Every routine that writes to standard output throws the run-time error of
// ConsoleOut when the write fails; after that nothing more is written there.
void TerminalShow();

// The first clear of the whole screen: from now on the terminal shows Video.
void TerminalTakeOver();

// Before the take-over, console text is passed on as it stands, at the
// shell's cursor, without cursor or colour sequences.
void TerminalPassText(std::string_view bytes);

void TerminalBell();

// A PC key: character code and scan code. An extended key has code 0 and a
// non-zero scan code; {0, 0} is the break key, returned when the interrupt
// signal ends a wait.
struct PcKey {
    std::uint8_t code;
    std::uint8_t scan;
};

// Waits for the next key. At the end of input that is not a terminal every
// key is Enter; input that cannot be read is the run-time error of ConsoleIn.
[[nodiscard]] PcKey TerminalReadKey();

// A line read is about to wait for its answer: plain output prints the rows
// that changed since its last print, so that the question is seen first.
void TerminalLineReadStarts();

// The line editor's echo, as written to the screen (characters, "\b \b",
// CR LF): plain output to a terminal sends it as plain characters, so that a
// person sees what they type.
void TerminalEcho(std::string_view text);

// Discards every key typed and not yet read (nothing from input that is not
// a terminal: it holds answers, not stray keys).
void TerminalFlushInput();

// Every way out: modes found at start-up back, cursor visible in the default
// shape, SGR reset; plain output prints what changed, a last time. Safe to
// call more than once. A last print that failed comes back as the run-time
// error of ConsoleOut.
[[nodiscard]] std::optional<RunError> TerminalFinish();

// True once a write to standard output failed: a report goes to standard
// error then.
[[nodiscard]] bool TerminalOutputFailed();

}  // namespace kestrune
