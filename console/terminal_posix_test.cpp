/*
 * Tests how long the terminal's Pause lasts: not at all for zero, in full through ordinary
 * signals, and cut short by a break. The signal tests let a real-time interval timer raise SIGALRM
 * in the middle of the pause and put the previous handler back afterwards. The break request
 * outlives a single test, so the tests that raise it also clear it.
 */
#include "console/terminal_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>

#include "textfile/break_request.h"

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;

// The pause needs no started terminal: these touch neither the tty nor the
// signal handlers.

// Any sleep, however short, gives the processor up; a busy machine only
// takes it away.
TEST(PosixPauseTest, ZeroNeverSleeps) {
    PosixTerminal terminal;
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
    terminal.Pause(0);
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
    // ru_nvcsw counts the thread's voluntary context switches, so being preempted does not add to
    // it.
    EXPECT_EQ(after.ru_nvcsw, before.ru_nvcsw) << "the pause waited";
}

TEST(PosixPauseTest, LastsTheWholePauseThroughSignals) {
    struct sigaction action {};
    // The handler does nothing but must exist: an ignored signal would not interrupt a sleep.
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 5000;
    // Repeating every 5 ms puts about a dozen signals into the 60 ms pause.
    timer.it_interval.tv_usec = 5000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    PosixTerminal terminal;
    const auto start = Clock::now();
    terminal.Pause(60);
    const auto elapsed = Clock::now() - start;

    // The timer stops before the old handler returns, since SIGALRM's default action ends the
    // process.
    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    // Whole through the signals, and not lengthened by them.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(PosixPauseTest, ABreakEndsThePauseAtOnceAndStands) {
    ClearBreak();
    struct sigaction action {};
    action.sa_handler = [](int) { RequestBreak(); };
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    // With it_interval left zero the timer fires once, 50 ms into the 2000 ms pause.
    timer.it_value.tv_usec = 50'000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    PosixTerminal terminal;
    const auto start = Clock::now();
    terminal.Pause(2000);
    const auto elapsed = Clock::now() - start;
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
    EXPECT_TRUE(BreakRequested()) << "the caller tests for the break";
    ClearBreak();
}

TEST(PosixPauseTest, AStandingBreakSkipsThePause) {
    PosixTerminal terminal;
    RequestBreak();
    const auto start = Clock::now();
    terminal.Pause(2000);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    ClearBreak();
}

}  // namespace
}  // namespace kestrune
