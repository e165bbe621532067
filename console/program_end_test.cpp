/*
 * Checks how RunToEnd closes a run for each way its body can leave: by returning, by ProgramExit,
 * by a run-time error or by another exception. The fixture runs a body on a test console through
 * End, which also captures standard output, and the tests then compare status, report, screen text
 * and the terminal's recorded calls. The break request outlives a single run, so it is cleared
 * after each test.
 */
#include "console/program_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/streams.h"
#include "console/test_console.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"

namespace kestrune {
namespace {

class ProgramEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearWindow(test.console);
        // Drops the calls made by clearing the window, so that a test sees only those of its own
        // run.
        test.terminal.calls.clear();
    }
    void TearDown() override { ClearBreak(); }

    // The run's status, with what it printed on standard output.
    int End(const std::function<int()>& body) {
        ::testing::internal::CaptureStdout();
        const int status = RunToEnd(test.console, body);
        printed = ::testing::internal::GetCapturedStdout();
        return status;
    }

    TestConsole test;
    std::string printed;
};

TEST_F(ProgramEndTest, EveryWayOutFinishesTheTerminal) {
    // The second case exits with the break's status but no request stands, so nothing is marked.
    // bad_alloc is a std::exception too; 203 instead of 217 shows that it is caught first.
    const struct {
        const char* name;
        std::function<int()> body;
        int status;
        std::string report;
    } cases[] = {
        {"the body's own status", [] { return 10; }, 10, ""},
        {"an orderly exit", []() -> int { throw ProgramExit{BreakStatus}; }, 255, ""},
        {"a run-time error", []() -> int { Fail(2, "OpenRead", "Daziriv.cfg"); }, 2,
         "Runtime error 002 at OpenRead Daziriv.cfg.\n"},
        {"memory ran out", []() -> int { throw std::bad_alloc(); }, 203,
         "Runtime error 203 at std::bad_alloc.\n"},
        {"anything else", []() -> int { throw std::runtime_error("odd"); }, 217,
         "Runtime error 217 at odd.\n"},
    };
    for (const auto& c : cases) {
        // One console serves all the cases, so the count starts again for each; two finishes would
        // be as wrong as none.
        test.terminal.finishes = 0;
        EXPECT_EQ(End(c.body), c.status) << c.name;
        EXPECT_EQ(printed, c.report) << c.name;
        EXPECT_EQ(test.terminal.finishes, 1) << c.name;
    }
}

// An output refused its final name while the break stood: the run ends as a
// break at the console would have ended it.
TEST_F(ProgramEndTest, AStandingBreakIsMarkedOnTheConsole) {
    SetWindow(test.console, 4, 4, 24, 5);
    test.terminal.TypeAhead("typed ahead");
    test.terminal.calls.clear();
    const int status = End([]() -> int {
        // RunToEnd shows the mark only when both hold: the request stands and the exit carries
        // BreakStatus.
        RequestBreak();
        throw ProgramExit{BreakStatus};
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(RowText(test.console, 4, 4, 5), "^C");
    EXPECT_EQ(CursorRow(test.console), 5);
    EXPECT_FALSE(BreakRequested());
    EXPECT_TRUE(test.terminal.keys.empty());
    const std::vector<std::string> expected = {"flush", "show"};
    EXPECT_EQ(test.terminal.calls, expected);
}

TEST_F(ProgramEndTest, ABreakAlreadyMarkedIsNotMarkedAgain) {
    // WriteText meets the break itself, marks it and throws, so the return of 0 is not reached.
    // The space after ^C and the cursor on row 2 show that RunToEnd added no second mark.
    const int status = End([this]() -> int {
        RequestBreak();
        WriteText(test.console.out, "x");
        return 0;
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(RowText(test.console, 1, 1, 4), "x^C ");
    EXPECT_EQ(CursorRow(test.console), 2);
}

TEST_F(ProgramEndTest, AMarkThatCannotBeShownIsReported) {
    // Showing the mark now throws a RunError, whose 101 takes the place of the break's 255.
    test.terminal.writeFailure = RunError{101, "ConsoleOut"};
    ::testing::internal::CaptureStderr();
    const int status = End([]() -> int {
        RequestBreak();
        throw ProgramExit{BreakStatus};
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 101 at ConsoleOut.\n")
        << "the screen failed: the report goes to standard error";
    EXPECT_EQ(status, 101);
}

TEST(ProgramEndWithoutConsoleTest, AStandingBreakOnAConsoleNeverStartedShowsNothing) {
    FakeTerminal terminal;
    Console console(terminal);
    const int status = RunToEnd(console, []() -> int {
        RequestBreak();
        throw ProgramExit{BreakStatus};
    });
    // No fixture clears the break here, and a request left standing would reach the next test.
    ClearBreak();
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(terminal.calls.empty());
}

}  // namespace
}  // namespace kestrune
