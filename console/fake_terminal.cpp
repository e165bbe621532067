/*
 * Plays the terminal in memory: calls from the console are logged and counted, keys come from a
 * queue the test fills, and pauses add to a clock without sleeping. Methods that stand for output
 * first go through Write, which throws the failure the test has set, so a failed call leaves no
 * trace in the records. Breaks are raised through RequestBreak, from a queued key, a pause or the
 * first show.
 */
#include "console/fake_terminal.h"

#include "console/key_decoder.h"
#include "textfile/break_request.h"

namespace kestrune {

void FakeTerminal::Reset(bool colours) {
    hasColours = colours;
    placesCursor = true;
    breaksInPause = false;
    quiet = false;
    starts = 0;
    shows = 0;
    takeOvers = 0;
    bells = 0;
    flushes = 0;
    finishes = 0;
    readsPastEnd = 0;
    passed.clear();
    calls.clear();
    keys.clear();
    writeFailure.reset();
    readFailure.reset();
    lastPrintFailure.reset();
    breakEndsOutput = false;
    outputBroken = false;
    pauses.clear();
    pausedMs = 0;
    shown = Screen{};
    lineReadScreens.clear();
    lineReadQuestions.clear();
    pauseScreens.clear();
    outputFailed = false;
}

void FakeTerminal::Write() {
    // With breakEndsOutput set, a failure waits until Show has set outputBroken: the first show
    // passes, the next write throws. Without it, the first write throws.
    if (writeFailure && (!breakEndsOutput || outputBroken)) {
        outputFailed = true;
        throw *writeFailure;
    }
}

void FakeTerminal::QueueKeys(std::string_view codes) {
    for (const char code : codes) {
        keys.push_back({.key = {static_cast<std::uint8_t>(code), 0}});
    }
}

void FakeTerminal::TypeAhead(std::string_view codes) {
    for (const char code : codes) {
        keys.push_back({.key = {static_cast<std::uint8_t>(code), 0}, .typedAhead = true});
    }
}

void FakeTerminal::QueueExtendedKey(std::uint8_t scan) {
    keys.push_back({.key = {0, scan}});
}

void FakeTerminal::QueueBreakKey() {
    keys.push_back({.key = {0, 0}, .breaks = true});
}

void FakeTerminal::SetQuiet() {
    quiet = true;
}

void FakeTerminal::Start() {
    ++starts;
}

bool FakeTerminal::HasColours() const {
    return hasColours;
}

bool FakeTerminal::PlacesCursor() const {
    return placesCursor;
}

void FakeTerminal::Show(const Screen& screen) {
    Write();
    ++shows;
    shown = screen;
    calls.emplace_back("show");
    // The flag set here also keeps later shows from requesting the break again.
    if (breakEndsOutput && !outputBroken) {
        outputBroken = true;
        RequestBreak();
    }
}

void FakeTerminal::TakeOver() {
    ++takeOvers;
    calls.emplace_back("takeover");
}

void FakeTerminal::PassText(std::string_view bytes) {
    Write();
    passed += bytes;
    calls.push_back("pass:" + std::string(bytes));
}

void FakeTerminal::Bell() {
    Write();
    ++bells;
    calls.emplace_back("bell");
}

PcKey FakeTerminal::ReadKey() {
    // Logged before the failure check, so a read that throws still appears in calls, unlike a
    // failed write.
    calls.emplace_back("read");
    if (readFailure) {
        throw *readFailure;
    }
    if (keys.empty()) {
        ++readsPastEnd;
        return EnterKey;
    }
    // A copy, since pop_front destroys the queued element.
    const QueuedKey queued = keys.front();
    keys.pop_front();
    if (queued.breaks) {
        RequestBreak();
    }
    return queued.key;
}

bool FakeTerminal::InputEnded() const {
    return readsPastEnd > 0;
}

void FakeTerminal::LineReadStarts(std::string_view question) {
    Write();
    calls.emplace_back("line");
    lineReadScreens.push_back(shown);
    lineReadQuestions.emplace_back(question);
}

void FakeTerminal::Echo(std::string_view text) {
    Write();
    calls.push_back("echo:" + std::string(text));
}

void FakeTerminal::AnswerTyped() {
    Write();
    calls.emplace_back("answer");
}

void FakeTerminal::WindowOpens() {
    Write();
    calls.emplace_back("window");
}

void FakeTerminal::FlushInput() {
    ++flushes;
    calls.emplace_back("flush");
    // Stops at the first key not typed ahead: after QueueKeys("n") and TypeAhead("x"), a flush
    // discards nothing, because "x" comes after "n".
    while (!keys.empty() && keys.front().typedAhead) {
        keys.pop_front();
    }
}

std::optional<RunError> FakeTerminal::Finish() {
    ++finishes;
    // The failure is returned rather than thrown, and stays set, so another Finish gives it again.
    if (lastPrintFailure) {
        outputFailed = true;
    }
    return lastPrintFailure;
}

bool FakeTerminal::OutputFailed() const {
    return outputFailed;
}

void FakeTerminal::Pause(std::uint16_t milliseconds) {
    calls.push_back("pause:" + std::to_string(milliseconds));
    pauses.push_back(milliseconds);
    pausedMs += milliseconds;
    // One entry per pause, so pauseScreens[i] belongs to pauses[i]. A pause that breaks is
    // recorded first, with its full length.
    pauseScreens.push_back(shown);
    if (breaksInPause) {
        RequestBreak();
    }
}

}  // namespace kestrune
