#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal.h"

namespace kestrune {

// A terminal for the unit tests of the console: it shows nothing, records
// what the console asked of it, and hands out keys queued by the test.
struct FakeTerminalState {
    bool hasColours = true;
    int starts = 0;
    int shows = 0;
    int takeOvers = 0;
    int bells = 0;
    int flushes = 0;
    // Key reads made after the queue ran dry; each got Enter, as input that
    // is not a terminal gives at its end.
    int readsPastEnd = 0;
    // Everything passed as text before the take-over, in order.
    std::string passed;
    // One entry per call: "show", "takeover", "bell", "flush", "read",
    // "line" (a line read starts), or "pass:" or "echo:" and the text.
    std::vector<std::string> calls;
    // A key with breaks set stands for the interrupt signal arriving while
    // the console waits: reading it requests the break and gives {0, 0}.
    struct QueuedKey {
        PcKey key;
        bool breaks;
    };
    std::deque<QueuedKey> keys;
};

extern FakeTerminalState FakeTerminal;

void ResetFakeTerminal(bool hasColours = true);
// Each byte one plain key.
void QueueKeys(std::string_view codes);
void QueueExtendedKey(std::uint8_t scan);
void QueueBreakKey();

}  // namespace kestrune
