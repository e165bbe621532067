/*
 * Runs small bodies through RunToEnd on a fake terminal, then checks the exit status, the report,
 * the diagnostics and what the screen shows. Tests on the fixture go through End, which captures
 * standard output around the run. The break request lives outside the console object, so it has to
 * be cleared between tests and between table rows that can leave it standing. The last test builds
 * its own console, because it needs one that was never started.
 */
#include "console/program_end.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/streams.h"
#include "console/test_console.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

class ProgramEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearWindow(test.console);
        // Drops the calls made by setting up, so that a test sees only its own.
        test.terminal.calls.clear();
    }
    void TearDown() override { ClearBreak(); }

    // The run's status, with what it printed on standard output.
    int End(const std::function<int()>& body) {
        ::testing::internal::CaptureStdout();
        // No exception can leave the capture open: RunToEnd turns whatever the body throws into a
        // status.
        const int status = RunToEnd(test.console, body);
        printed = ::testing::internal::GetCapturedStdout();
        return status;
    }

    TestConsole test;
    std::string printed;
};

TEST_F(ProgramEndTest, EveryWayOutFinishesTheTerminal) {
    // The orderly exit carries BreakStatus with no request standing, so it gives 255 without a
    // mark or a report. The number in a report is padded to three digits: 2 prints as 002.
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
        // The rows share one terminal, so without this the count would reach 2 at the second row.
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
    // The expected list below must hold only what the mark itself causes, not the window change or
    // the typing.
    test.terminal.calls.clear();
    const int status = End([]() -> int {
        RequestBreak();
        throw ProgramExit{BreakStatus};
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(RowText(test.console, 4, 4, 5), "^C");
    EXPECT_EQ(CursorRow(test.console), 5);
    EXPECT_FALSE(BreakRequested());
    // Marking the break also discards the keys typed ahead.
    EXPECT_TRUE(test.terminal.keys.empty());
    const std::vector<std::string> expected = {"flush", "show"};
    EXPECT_EQ(test.terminal.calls, expected);
}

TEST_F(ProgramEndTest, ABreakAlreadyMarkedIsNotMarkedAgain) {
    const int status = End([this]() -> int {
        RequestBreak();
        // The write marks the break, takes the request and leaves by an exception, so the 0 below
        // is never returned. RunToEnd then finds no request and adds no second mark, which would
        // have moved the cursor on to row 3.
        WriteText(test.console.out, "x");
        return 0;
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(RowText(test.console, 1, 1, 4), "x^C ");
    EXPECT_EQ(CursorRow(test.console), 2);
}

// A write of the screen that fails once the break has come (a pipe whose
// reader went at the same interrupt, a terminal gone) ends the run as the
// break: status 255, no report, the break's diagnostic. Without a break, or
// for a disk's failure, the failure's number stands.
TEST_F(ProgramEndTest, ABreakWinsOverTheScreenWritesItBroke) {
    const RunError screenFails{101, ConsoleOutName, EPIPE};
    const std::string broken = "kestrune: interrupted (Ctrl-C)\n";
    // Both lines are expected on standard error: the report moves there because the screen's
    // output failed.
    const std::string screenReport =
        "Runtime error 101 at ConsoleOut.\nkestrune: write error on standard output: Broken "
        "pipe (run-time error 101)\n";
    // Writes never requests a break itself; in its break case the request comes from the fake
    // terminal, through breakEndsOutput.
    enum class Body { Breaks, WritesAfterABreak, Writes, BreaksAtADisk, Ends };
    enum class Fails { EveryWrite, AfterTheFirstShow, TheLastPrint };
    const struct {
        const char* title;
        Body body;
        Fails fails;
        int status;
        std::string printed;
        std::string errors;
    } cases[] = {
        {"the mark of a standing break", Body::Breaks, Fails::EveryWrite, 255, "", broken},
        {"the write the break comes at", Body::WritesAfterABreak, Fails::EveryWrite, 255, "",
         broken},
        {"the mark of a break that came during a write", Body::Writes, Fails::AfterTheFirstShow,
         255, "", broken},
        {"the last print after the break", Body::Breaks, Fails::TheLastPrint, 255, "", broken},
        {"a write without a break", Body::Writes, Fails::EveryWrite, 101, "", screenReport},
        {"the last print without a break", Body::Ends, Fails::TheLastPrint, 101, "", screenReport},
        {"a disk's failure while the break stands", Body::BreaksAtADisk, Fails::EveryWrite, 101,
         "Runtime error 101 at CloseText Areas.BBs.\n",
         "kestrune: AREAS.BBS: cannot write in " + std::filesystem::current_path().string() +
             ": No space left on device (run-time error 101)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Nothing else in the loop resets finishes, yet each row expects exactly 1.
        StartTestConsole(test.console, test.terminal);
        // The disk row ends with its request still standing, since only a run that ends as the
        // break takes it.
        ClearBreak();
        if (c.fails == Fails::TheLastPrint) {
            test.terminal.lastPrintFailure = screenFails;
        } else {
            test.terminal.writeFailure = screenFails;
            test.terminal.breakEndsOutput = c.fails == Fails::AfterTheFirstShow;
        }
        test.console.diagnostics = stderr;
        ::testing::internal::CaptureStderr();
        const int status = End([&c, this]() -> int {
            if (c.body == Body::Breaks || c.body == Body::WritesAfterABreak ||
                c.body == Body::BreaksAtADisk) {
                RequestBreak();
            }
            if (c.body == Body::Writes || c.body == Body::WritesAfterABreak) {
                WriteText(test.console.out, "x");
            }
            if (c.body == Body::BreaksAtADisk) {
                // This has the same number, 101, as the screen's failure. The screen was not
                // written, so OutputFailed() is false, the failure stands and its report stays on
                // standard output.
                Fail(ErrorDiskFull, CloseTextOperation, "Areas.BBs");
            }
            if (c.body == Body::Breaks) {
                throw ProgramExit{BreakStatus};
            }
            return 0;
        });
        const std::string errors = ::testing::internal::GetCapturedStderr();
        test.console.diagnostics = nullptr;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(test.terminal.finishes, 1);
        if (c.status == BreakStatus) {
            EXPECT_FALSE(BreakRequested()) << "the break is taken";
        }
    }
}

TEST(ProgramEndWithoutConsoleTest, AStandingBreakOnAConsoleNeverStartedShowsNothing) {
    FakeTerminal terminal;
    Console console(terminal);
    // With console.started false, RunToEnd skips the mark but still returns the break's status.
    const int status = RunToEnd(console, []() -> int {
        RequestBreak();
        throw ProgramExit{BreakStatus};
    });
    // No fixture clears the request here, so it is done before the checks.
    ClearBreak();
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(terminal.calls.empty());
}

}  // namespace
}  // namespace kestrune
