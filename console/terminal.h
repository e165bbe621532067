#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/pc_key.h"
#include "console/screen.h"
#include "textfile/run_error.h"

namespace kestrune {

// The console streams' names: console.in and console.out are bound under
// them, and a failure to read the keys or to write the screen is reported
// at them.
inline constexpr char ConsoleInName[] = "ConsoleIn";
inline constexpr char ConsoleOutName[] = "ConsoleOut";

// What stands under the console: the only part that knows whether there is a
// Linux terminal, a test, or nothing at all. The console works on its own
// grid and state and calls these routines to make the terminal agree with
// them. Which terminal a run has is chosen where the console is made.
class Terminal {
  public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    virtual ~Terminal() = default;

    // Before the console starts: with plain output no screen text is printed;
    // text passed before the take-over (the missing-configuration line) and
    // run-time error reports still are.
    virtual void SetQuiet() = 0;

    // Once, from InitConsole: locale, terminal modes, signal handlers, the
    // colour decision.
    virtual void Start() = 0;

    // Decided once, by Start.
    [[nodiscard]] virtual bool HasColours() const = 0;
    // Whether a person can be looking at the screen as drawn: false for plain
    // output (a pipe, a file, a terminal without cursor addressing), where
    // waits meant for the eye only delay whoever reads it. Decided by Start.
    [[nodiscard]] virtual bool PlacesCursor() const = 0;

    // Sends what changed in the screen since the last call, and the cursor's
    // position and visibility. Before TakeOver it sends nothing.
    //
    // Every routine that writes to the terminal throws the run-time error of
    // ConsoleOut when the write fails; after that nothing more is written.
    virtual void Show(const Screen& screen) = 0;

    // The first clear of the whole screen: from now on the terminal shows the
    // screen.
    virtual void TakeOver() = 0;

    // Before the take-over, console text is passed on as it stands, at the
    // shell's cursor, without cursor or colour sequences.
    virtual void PassText(std::string_view bytes) = 0;

    virtual void Bell() = 0;

    // Waits for the next key; the break key once a break is requested. At the
    // end of input that is not a terminal every key is Enter; input that
    // cannot be read is the run-time error of ConsoleIn.
    [[nodiscard]] virtual PcKey ReadKey() = 0;

    // True once input that is not a terminal, or a terminal that hung up,
    // has reached its end: every key read from then on is the Enter given in
    // its place (after a key the decoder still held), so a line that ends
    // empty then took its answer by default, nobody typed it.
    [[nodiscard]] virtual bool InputEnded() const = 0;

    // A line read is about to wait for its answer: the question must be seen
    // first. `question` is what the window the line is read in shows, from
    // its first row that holds anything to the cursor: code page 437 text,
    // its rows ended by CR LF, their trailing blanks dropped but on the
    // cursor's row, where the answer's echo follows.
    virtual void LineReadStarts(std::string_view question) = 0;

    // The line editor's echo, as written to the screen (characters, "\b \b",
    // CR LF), for a terminal that shows the typing on its own.
    virtual void Echo(std::string_view text) = 0;

    // The answer's Enter has been read and is not yet echoed: the answer
    // stands on the screen as typed, before its window may close over it.
    virtual void AnswerTyped() = 0;

    // A pop-up window is about to be drawn over what the screen shows now.
    virtual void WindowOpens() = 0;

    // Discards every key typed and not yet read.
    virtual void FlushInput() = 0;

    // The run's work is over: what is still written (the final screen, a
    // break's mark, the reset) belongs to the end, which a terminal that
    // takes no output must not hold for long. A break and Finish imply it;
    // only a terminal that can be held overrides it.
    virtual void WorkDone() {}

    // Writes the run-time error report to `stream`, after Finish. Takes no
    // memory.
    virtual void Report(std::FILE* stream, std::uint16_t number, std::string_view location) {
        PrintRunErrorReport(stream, number, location);
    }

    // Every way out: the terminal as it was found, and what the screen shows
    // left in place. Safe to call more than once. A last write that failed
    // comes back as the run-time error of ConsoleOut.
    [[nodiscard]] virtual std::optional<RunError> Finish() = 0;

    // True once a write to the terminal failed: a report goes to standard
    // error then.
    [[nodiscard]] virtual bool OutputFailed() const = 0;

    // Waits `milliseconds` on the terminal's clock, or less when a break is
    // requested meanwhile; the caller tests for the break.
    virtual void Pause(std::uint16_t milliseconds) = 0;
};

// A terminal with nothing behind it, for a run whose screen nobody sees (the
// dry run, --print): it shows and passes nothing, never touches the tty or
// the signals, answers every key read with Enter and never waits.
class HeadlessTerminal final : public Terminal {
  public:
    void SetQuiet() override {}
    void Start() override {}
    [[nodiscard]] bool HasColours() const override { return false; }
    [[nodiscard]] bool PlacesCursor() const override { return false; }
    void Show(const Screen&) override {}
    void TakeOver() override {}
    void PassText(std::string_view) override {}
    void Bell() override {}
    [[nodiscard]] PcKey ReadKey() override;
    [[nodiscard]] bool InputEnded() const override { return true; }
    void LineReadStarts(std::string_view) override {}
    void Echo(std::string_view) override {}
    void AnswerTyped() override {}
    void WindowOpens() override {}
    void FlushInput() override {}
    [[nodiscard]] std::optional<RunError> Finish() override { return std::nullopt; }
    [[nodiscard]] bool OutputFailed() const override { return false; }
    void Pause(std::uint16_t) override {}
};

}  // namespace kestrune
