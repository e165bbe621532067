#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal.h"

namespace kestrune {

// A terminal for tests: it shows nothing, records what the console asked of
// it, hands out keys queued by the test and keeps a clock that pauses
// without waiting, so that a whole run can be driven in the test's process.
class FakeTerminal final : public Terminal {
  public:
    // A key with breaks set stands for the interrupt signal arriving while
    // the console waits: reading it requests the break and gives {0, 0}. A
    // key typed ahead is already in the input when the console flushes it;
    // every other key is typed only when a read waits for it, so a flush
    // never reaches it.
    struct QueuedKey {
        PcKey key;
        bool breaks = false;
        bool typedAhead = false;
    };

    explicit FakeTerminal(bool colours = true) : hasColours(colours) {}

    // Everything recorded, and the keys still queued, forgotten: the state of
    // a new terminal with these colours.
    void Reset(bool colours = true);
    // Each byte one plain key, typed when a read waits for it: the answers
    // of a run, e.g. QueueKeys("n\r").
    void QueueKeys(std::string_view codes);
    // Each byte one plain key, typed at once after the keys queued before
    // it: a flush before it is read discards it.
    void TypeAhead(std::string_view codes);
    void QueueExtendedKey(std::uint8_t scan);
    void QueueBreakKey();

    bool hasColours = true;
    // False stands for plain output.
    bool placesCursor = true;
    // The interrupt signal arrives during every pause: each one requests the
    // break and ends at once.
    bool breaksInPause = false;
    bool quiet = false;
    int starts = 0;
    int shows = 0;
    int takeOvers = 0;
    int bells = 0;
    int flushes = 0;
    int finishes = 0;
    // Key reads made after the queue ran dry; each got Enter, as input that
    // is not a terminal gives at its end.
    int readsPastEnd = 0;
    // Everything passed as text before the take-over, in order.
    std::string passed;
    // One entry per call: "show", "takeover", "bell", "flush", "read",
    // "line" (a line read starts), "answer" (its Enter is read), "window" (a
    // window is about to be drawn), "pause:" and the milliseconds, or "pass:"
    // or "echo:" and the text.
    std::vector<std::string> calls;
    std::deque<QueuedKey> keys;
    // A terminal that fails: every write to it (a show, a pass, a bell, an
    // echo, a line read's start, a typed answer, a window's opening) throws writeFailure when set,
    // and OutputFailed holds from then on; every key read throws readFailure.
    std::optional<RunError> writeFailure;
    std::optional<RunError> readFailure;
    // The last print of plain output fails: Finish returns this, and
    // OutputFailed holds from then on.
    std::optional<RunError> lastPrintFailure;
    // The interrupt signal arrives while the screen is shown, and whoever
    // reads the screen goes with it (a pipe's reader ended by the same
    // signal): the first show succeeds and requests the break, and only the
    // writes after it throw writeFailure.
    bool breakEndsOutput = false;
    // The fake clock: each pause asked for, and their sum.
    std::vector<std::uint16_t> pauses;
    std::uint64_t pausedMs = 0;
    // The screen as last shown, and as it stood when each line read started
    // and each pause began: what a person would look at while the program
    // waits.
    Screen shown;
    std::vector<Screen> lineReadScreens;
    // The question each line read handed over, in order.
    std::vector<std::string> lineReadQuestions;
    std::vector<Screen> pauseScreens;

    void SetQuiet() override;
    void Start() override;
    [[nodiscard]] bool HasColours() const override;
    [[nodiscard]] bool PlacesCursor() const override;
    void Show(const Screen& screen) override;
    void TakeOver() override;
    void PassText(std::string_view bytes) override;
    void Bell() override;
    [[nodiscard]] PcKey ReadKey() override;
    // Once a read found the queue dry.
    [[nodiscard]] bool InputEnded() const override;
    void LineReadStarts(std::string_view question) override;
    void Echo(std::string_view text) override;
    void AnswerTyped() override;
    void WindowOpens() override;
    void FlushInput() override;
    [[nodiscard]] std::optional<RunError> Finish() override;
    [[nodiscard]] bool OutputFailed() const override;
    void Pause(std::uint16_t milliseconds) override;

  private:
    void Write();
    bool outputFailed = false;
    // Set by the show that requested the break of breakEndsOutput.
    bool outputBroken = false;
};

}  // namespace kestrune
