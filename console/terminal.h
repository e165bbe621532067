#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune {

// The platform layer under the console: the only code that knows there is a
// Linux terminal. Everything above it works on Video and Console alone and
// calls these routines to make the terminal agree with them.

// First thing in main: each of standard input, output and error that is
// closed is opened on /dev/null, so that no file the program opens later
// takes its number and stands in for the keyboard or the screen.
void OpenClosedStandardDescriptors();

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
// and visibility. Before TerminalTakeOver it sends nothing.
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
// key is Enter.
[[nodiscard]] PcKey TerminalReadKey();

// Discards every key typed and not yet read (nothing from input that is not
// a terminal: it holds answers, not stray keys).
void TerminalFlushInput();

// Every way out: modes found at start-up back, cursor visible in the default
// shape, SGR reset; when standard output is not a terminal, the screen's text
// is printed. Safe to call more than once.
void TerminalFinish();

}  // namespace kestrune
