#pragma once

#include <memory>

#include "console/terminal.h"

namespace kestrune {

// First thing in main: each of standard input, output and error that is
// closed is opened on /dev/null, so that no file the program opens later
// takes its number and stands in for the keyboard or the screen.
void OpenClosedStandardDescriptors();

// Whether standard output and standard error are one terminal: the one that
// shows the screen, where the screen tells everything and diagnostics would
// only spoil it. Decided once, at the start of a run.
[[nodiscard]] bool StandardErrorShowsTheScreen();

struct PosixTerminalState;

// The Linux terminal on standard input and output.
//
// Standard output that is not a terminal, or a terminal that cannot place
// the cursor (TERM unset, empty or dumb, no cup in terminfo), gets plain
// output: never an escape sequence, only the screen's rows as text, printed
// when a window is about to open, when a line read starts, at an answer's
// Enter when its typing was not echoed, and at the end. A plain echo sends
// the typing from a terminal to a terminal as plain characters, so that a
// person sees it; flushing input
// that is not a terminal discards nothing, for it holds answers, not stray
// keys. Keys from such input are its bytes as they stand, neither decoded as
// escape sequences nor timed, so that a script's answers mean the same
// however fast they arrive. Keys from a terminal while standard output is
// not that terminal: each question and its echo are also written to it, on
// standard error when that is the terminal, else on /dev/tty, whatever
// SetQuiet says; only the echo when standard output is a pipe, whose reader
// mostly shows the question there itself.
//
// Start installs the signal handlers, which serve this terminal from then
// on: one terminal is started in a process. Colours need at least 8 in
// terminfo and NO_COLOR unset or empty; terminfo is read only for a
// terminal, and the locale, which says whether glyphs go out in UTF-8, when
// the first glyph goes out. Plain output to /dev/null prints nothing, so a
// run that shows nothing reads neither. Finish puts back the modes found at
// start-up and leaves the cursor visible in the default shape with SGR
// reset; plain output prints what changed, a last time. Pause sleeps on the
// monotonic clock through any signal but the break.
class PosixTerminal final : public Terminal {
  public:
    PosixTerminal();
    ~PosixTerminal() override;

    void SetQuiet() override;
    void Start() override;
    [[nodiscard]] bool HasColours() const override;
    [[nodiscard]] bool PlacesCursor() const override;
    void Show(const Screen& screen) override;
    void TakeOver() override;
    void PassText(std::string_view bytes) override;
    void Bell() override;
    [[nodiscard]] PcKey ReadKey() override;
    [[nodiscard]] bool InputEnded() const override;
    void LineReadStarts(std::string_view question) override;
    void Echo(std::string_view text) override;
    void AnswerTyped() override;
    void WindowOpens() override;
    void FlushInput() override;
    void WorkDone() override;
    void Report(std::FILE* stream, std::uint16_t number, std::string_view location) override;
    [[nodiscard]] std::optional<RunError> Finish() override;
    [[nodiscard]] bool OutputFailed() const override;
    void Pause(std::uint16_t milliseconds) override;

  private:
    std::unique_ptr<PosixTerminalState> state;
};

}  // namespace kestrune
