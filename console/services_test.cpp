#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "console/screen.h"
#include "console/streams.h"
#include "console/test_console.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"

namespace kestrune {
namespace {

class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override { StartTestConsole(); }
};

TEST_F(ServicesTest, StartUpStateIsTheDosPromptOnTheWholeScreen) {
    Console.TextAttribute = 0x4E;
    Console.WindowTopLeft = 0x0505;
    RequestBreak();
    Console.PendingScanCode = 0x48;
    FillPattern();
    Video.cursorColumn = 12;
    Video.cursorShape = HiddenCursorShape;

    StartTestConsole(false);

    EXPECT_EQ(FakeTerminal.starts, 1);
    EXPECT_EQ(Console.VideoMode, 2);
    EXPECT_EQ(Console.Columns, 80);
    EXPECT_EQ(Console.Rows, 25);
    EXPECT_FALSE(BreakRequested());
    EXPECT_EQ(Console.PendingScanCode, 0);
    EXPECT_EQ(Console.WindowTopLeft, 0x0000);
    EXPECT_EQ(Console.WindowBottomRight, 0x184F);
    EXPECT_EQ(Console.TextAttribute, 0x07);
    EXPECT_EQ(Video.cells, BlankCells(0x07));
    EXPECT_EQ(Video.cursorColumn, 0);
    EXPECT_EQ(Video.cursorRow, 0);
    EXPECT_EQ(Video.cursorShape, 0x0607);
    EXPECT_FALSE(ScreenTakenOver());

    EXPECT_EQ(ConsoleIn.mode, FileMode::Input);
    EXPECT_EQ(ConsoleIn.name, "ConsoleIn");
    EXPECT_EQ(ConsoleIn.device, &ConsoleDevice);
    EXPECT_EQ(ConsoleOut.mode, FileMode::Output);
    EXPECT_EQ(ConsoleOut.name, "ConsoleOut");
    EXPECT_EQ(ConsoleOut.device, &ConsoleDevice);
}

TEST_F(ServicesTest, ColourTerminalGivesModeThree) {
    EXPECT_EQ(Console.VideoMode, 3);
    EXPECT_TRUE(IsColourDisplay());
    StartTestConsole(false);
    EXPECT_FALSE(IsColourDisplay());
}

enum class Ink { Foreground, Background };

TEST_F(ServicesTest, ColourRules) {
    struct Step {
        Ink ink;
        std::uint8_t colour;
        std::uint8_t attribute;
    };
    const struct {
        const char* name;
        std::uint8_t start;
        std::vector<Step> steps;
    } cases[] = {
        {"white on blue, then light red",
         0x07,
         {{Ink::Background, 1, 0x17}, {Ink::Foreground, 15, 0x1F}, {Ink::Foreground, 12, 0x1C}}},
        {"16 and above blink, below does not",
         0x1F,
         {{Ink::Foreground, 20, 0x94}, {Ink::Foreground, 14, 0x1E}}},
        {"only bits 4 to 7 decide the blink", 0x07, {{Ink::Foreground, 0xFF, 0x8F}}},
        {"background keeps three bits", 0x07, {{Ink::Background, 12, 0x47}}},
        {"background keeps blink and foreground", 0x94, {{Ink::Background, 2, 0xA4}}},
    };
    for (const auto& c : cases) {
        Console.TextAttribute = c.start;
        for (const Step& step : c.steps) {
            if (step.ink == Ink::Foreground) {
                SetForeground(step.colour);
            } else {
                SetBackground(step.colour);
            }
            EXPECT_EQ(Console.TextAttribute, step.attribute)
                << c.name << ", colour " << int{step.colour};
        }
    }
    EXPECT_EQ(FakeTerminal.shows, 0) << "colours alone change nothing on the screen";
}

TEST_F(ServicesTest, CursorShapes) {
    HideCursor();
    EXPECT_EQ(Video.cursorShape, 0x2000);
    EXPECT_EQ(FakeTerminal.shows, 1);
    ShowCursor();
    EXPECT_EQ(Video.cursorShape, 0x0607);
    EXPECT_EQ(FakeTerminal.shows, 2);
}

struct Corners {
    std::uint8_t left, top, right, bottom;
};

TEST_F(ServicesTest, CursorToStaysInsideTheWindow) {
    const struct {
        const char* name;
        Corners window;
        std::uint8_t x, y;
        int column, row;  // 0 when the cursor must stay
    } cases[] = {
        {"top-left of the window", {4, 4, 24, 5}, 1, 1, 4, 4},
        {"bottom-right of the window", {4, 4, 24, 5}, 21, 2, 24, 5},
        {"row 19 of a two-row window", {4, 4, 24, 5}, 2, 19, 0, 0},
        {"one right of the window", {4, 4, 24, 5}, 22, 1, 0, 0},
        {"column 0", {1, 1, 80, 25}, 0, 1, 0, 0},
        {"row 0", {1, 1, 80, 25}, 1, 0, 0, 0},
        {"column 0 in an inner window", {4, 4, 24, 5}, 0, 1, 0, 0},
        {"255 overflows the column byte", {10, 1, 80, 25}, 255, 1, 0, 0},
        {"last cell of the screen", {1, 1, 80, 25}, 80, 25, 80, 25},
    };
    for (const auto& c : cases) {
        SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
        PlaceCursor(7, 9);
        const int shows = FakeTerminal.shows;
        CursorTo(c.x, c.y);
        if (c.column == 0) {
            EXPECT_EQ(CursorColumn(), 7) << c.name;
            EXPECT_EQ(CursorRow(), 9) << c.name;
            EXPECT_EQ(FakeTerminal.shows, shows) << c.name;
        } else {
            EXPECT_EQ(CursorColumn(), c.column) << c.name;
            EXPECT_EQ(CursorRow(), c.row) << c.name;
            EXPECT_EQ(FakeTerminal.shows, shows + 1) << c.name;
        }
    }
}

TEST_F(ServicesTest, PlaceCursorIgnoresTheWindowButNotTheScreen) {
    SetWindow(4, 4, 24, 5);
    PlaceCursor(1, 24);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 24);
    EXPECT_EQ(Console.WindowTopLeft, 0x0303);
    EXPECT_EQ(Console.WindowBottomRight, 0x0417);

    const struct { std::uint8_t x, y; } offScreen[] = {{0, 5}, {5, 0}, {81, 5}, {5, 26}};
    for (const auto& c : offScreen) {
        PlaceCursor(c.x, c.y);
        EXPECT_EQ(CursorColumn(), 1) << int{c.x} << "," << int{c.y};
        EXPECT_EQ(CursorRow(), 24) << int{c.x} << "," << int{c.y};
    }
}

TEST_F(ServicesTest, SetWindowRejectsInvalidWindows) {
    const struct {
        const char* name;
        Corners window;
        bool valid;
        std::uint16_t topLeft, bottomRight;
    } cases[] = {
        {"whole screen", {1, 1, 80, 25}, true, 0x0000, 0x184F},
        {"one cell", {10, 5, 10, 5}, true, 0x0409, 0x0409},
        {"the title window's inside", {21, 11, 59, 17}, true, 0x0A14, 0x103A},
        {"left 0", {0, 1, 10, 10}, false, 0, 0},
        {"top 0", {1, 0, 10, 10}, false, 0, 0},
        {"left beyond right", {5, 5, 4, 10}, false, 0, 0},
        {"top beyond bottom", {5, 11, 10, 10}, false, 0, 0},
        {"column 81", {1, 1, 81, 25}, false, 0, 0},
        {"row 26", {1, 1, 80, 26}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SetWindow(2, 3, 30, 12);
        PlaceCursor(5, 6);
        SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
        if (c.valid) {
            EXPECT_EQ(Console.WindowTopLeft, c.topLeft) << c.name;
            EXPECT_EQ(Console.WindowBottomRight, c.bottomRight) << c.name;
            EXPECT_EQ(CursorColumn(), c.window.left) << c.name;
            EXPECT_EQ(CursorRow(), c.window.top) << c.name;
        } else {
            EXPECT_EQ(Console.WindowTopLeft, 0x0201) << c.name;
            EXPECT_EQ(Console.WindowBottomRight, 0x0B1D) << c.name;
            EXPECT_EQ(CursorColumn(), 5) << c.name;
            EXPECT_EQ(CursorRow(), 6) << c.name;
        }
    }
}

TEST_F(ServicesTest, ClearWindowBlanksOnlyTheWindow) {
    FillPattern();
    SetWindow(4, 4, 24, 5);
    PlaceCursor(40, 20);
    Console.TextAttribute = 0x4F;
    ClearWindow();
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool inside = column >= 4 && column <= 24 && row >= 4 && row <= 5;
            EXPECT_EQ(CodeAt(column, row), inside ? ' ' : PatternCode(column, row))
                << column << "," << row;
            EXPECT_EQ(AttributeAt(column, row), inside ? 0x4F : PatternAttribute(row))
                << column << "," << row;
        }
    }
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(FakeTerminal.takeOvers, 0) << "only a clear of the whole screen takes over";
    EXPECT_FALSE(ScreenTakenOver());
}

TEST_F(ServicesTest, FirstWholeScreenClearTakesTheTerminalOver) {
    FillPattern();
    SetBackground(1);
    ClearWindow();
    EXPECT_EQ(Video.cells, BlankCells(0x17));
    EXPECT_EQ(FakeTerminal.takeOvers, 1);
    EXPECT_TRUE(ScreenTakenOver());
    ASSERT_FALSE(FakeTerminal.calls.empty());
    EXPECT_EQ(FakeTerminal.calls.back(), "show") << "the clear is shown after the take-over";

    ClearWindow();
    EXPECT_EQ(FakeTerminal.takeOvers, 1);
}

TEST_F(ServicesTest, ToneIsOneBellFrom19Hz) {
    const struct {
        std::uint16_t frequency;
        int bells;
    } cases[] = {{0, 0}, {18, 0}, {19, 1}, {75, 1}, {65535, 1}};
    for (const auto& c : cases) {
        FakeTerminal.bells = 0;
        ToneOn(c.frequency);
        ToneOff();
        EXPECT_EQ(FakeTerminal.bells, c.bells) << c.frequency << " Hz";
    }
}

TEST_F(ServicesTest, FlushKeyboardLeavesThePendingScanCode) {
    QueueKeys("abc");
    Console.PendingScanCode = 0x48;
    FlushKeyboard();
    EXPECT_EQ(FakeTerminal.flushes, 1);
    EXPECT_TRUE(FakeTerminal.keys.empty());
    EXPECT_EQ(Console.PendingScanCode, 0x48);
}

// Run in a fresh process, where no console has been started: the converters'
// tests call FlushKeyboard without one.
TEST(ServicesWithoutConsoleTest, FlushKeyboardDoesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FlushKeyboard();
            std::exit(FakeTerminal.flushes + FakeTerminal.starts);
        },
        ::testing::ExitedWithCode(0), "");
}

using Clock = std::chrono::steady_clock;

TEST(PauseTest, ZeroReturnsAtOnce) {
    const auto start = Clock::now();
    PauseMs(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5));
}

TEST(PauseTest, LastsTheWholePauseThroughSignals) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 5000;
    timer.it_interval.tv_usec = 5000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const auto start = Clock::now();
    PauseMs(60);
    const auto elapsed = Clock::now() - start;

    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
}

TEST_F(ServicesTest, ABreakEndsThePauseAtOnceWith255) {
    struct sigaction action {};
    action.sa_handler = [](int) { RequestBreak(); };
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 50'000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const auto start = Clock::now();
    int status = 0;
    try {
        PauseMs(2000);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    const auto elapsed = Clock::now() - start;
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(status, 255);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
    EXPECT_EQ(RowText(1, 1, 2), "^C");
}

}  // namespace
}  // namespace kestrune
