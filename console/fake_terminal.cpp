#include "console/fake_terminal.h"

#include "console/screen.h"
#include "textfile/break_request.h"

namespace kestrune {

FakeTerminalState FakeTerminal;

void ResetFakeTerminal(bool hasColours) {
    FakeTerminal = FakeTerminalState{};
    FakeTerminal.hasColours = hasColours;
}

void QueueKeys(std::string_view codes) {
    for (const char code : codes) {
        FakeTerminal.keys.push_back({{static_cast<std::uint8_t>(code), 0}, false});
    }
}

void QueueExtendedKey(std::uint8_t scan) {
    FakeTerminal.keys.push_back({{0, scan}, false});
}

void QueueBreakKey() {
    FakeTerminal.keys.push_back({{0, 0}, true});
}

void TerminalStart() {
    ++FakeTerminal.starts;
}

bool TerminalHasColours() {
    return FakeTerminal.hasColours;
}

void TerminalShow() {
    ++FakeTerminal.shows;
    FakeTerminal.calls.emplace_back("show");
}

void TerminalTakeOver() {
    ++FakeTerminal.takeOvers;
    FakeTerminal.calls.emplace_back("takeover");
}

void TerminalPassText(std::string_view bytes) {
    FakeTerminal.passed += bytes;
    FakeTerminal.calls.push_back("pass:" + std::string(bytes));
}

void TerminalBell() {
    ++FakeTerminal.bells;
    FakeTerminal.calls.emplace_back("bell");
}

PcKey TerminalReadKey() {
    FakeTerminal.calls.emplace_back("read");
    if (FakeTerminal.keys.empty()) {
        ++FakeTerminal.readsPastEnd;
        return {0x0D, 0x1C};
    }
    const FakeTerminalState::QueuedKey queued = FakeTerminal.keys.front();
    FakeTerminal.keys.pop_front();
    if (queued.breaks) {
        RequestBreak();
    }
    return queued.key;
}

void TerminalFlushInput() {
    ++FakeTerminal.flushes;
    FakeTerminal.calls.emplace_back("flush");
    FakeTerminal.keys.clear();
}

void TerminalLineReadStarts() {
    FakeTerminal.calls.emplace_back("line");
}

void TerminalEcho(std::string_view text) {
    FakeTerminal.calls.push_back("echo:" + std::string(text));
}

std::optional<RunError> TerminalFinish() {
    return std::nullopt;
}

bool TerminalOutputFailed() {
    return false;
}

}  // namespace kestrune
