#include "run/overwrite_prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_console.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"

namespace kestrune {
namespace {

// Ctrl-C while a question buzzes: the mark stands where the question's first
// write leaves the cursor, after "Exists!", and the run ends before the
// question waits for an answer or reads a key.
TEST(OverwritePrompts, ABreakDuringTheBuzzIsMarkedAfterTheFirstLine) {
    const struct {
        const char* name;
        Answer (*ask)(Console&, std::string_view);
        int insideLeft;
        std::string shown;
    } cases[] = {
        {"AREAS.BBS", AskOverwriteAreas, 4, "AREAS.BBS Exists!^C"},
        {"CONFIG.DOG", AskOverwriteConfig, 56, "CONFIG.DOG Exists!^C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestConsole test;
        test.terminal.breaksInPause = true;
        test.terminal.QueueKeys("n\r");
        int status = 0;
        try {
            static_cast<void>(c.ask(test.console, c.name));
        } catch (const ProgramExit& exit) {
            status = exit.status;
        }
        EXPECT_EQ(status, BreakStatus);
        EXPECT_FALSE(BreakRequested());
        const int insideRight = c.insideLeft + 20;
        EXPECT_EQ(RowText(test.console, 4, c.insideLeft, insideRight),
                  c.shown + std::string(21 - c.shown.size(), ' '));
        EXPECT_EQ(test.terminal.bells, 1) << "the buzz sounded";
        EXPECT_EQ(std::count(test.terminal.calls.begin(), test.terminal.calls.end(), "line"), 0);
        EXPECT_EQ(test.terminal.keys.size(), 2U) << "no key was read";
    }
}

// Each question stands in its window in the question colours while it waits
// for the answer: the frame, the question's text on the question background,
// and black in its place on a monochrome display.
TEST(OverwritePrompts, EachQuestionStandsInTheQuestionColours) {
    const struct {
        const char* name;
        Answer (*ask)(Console&, std::string_view);
        int left;
    } cases[] = {
        {"AREAS.BBS", AskOverwriteAreas, 3},
        {"CONFIG.DOG", AskOverwriteConfig, 55},
    };
    for (const auto& c : cases) {
        for (const bool colours : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (colours ? ", colour" : ", monochrome"));
            TestConsole test(colours);
            test.terminal.QueueKeys("\r");
            EXPECT_EQ(c.ask(test.console, c.name), Answer::Yes);
            ASSERT_EQ(test.terminal.lineReadScreens.size(), 1U);
            const Screen& asking = test.terminal.lineReadScreens.front();
            const std::uint8_t background = colours ? QuestionBackground : Black;
            const auto attribute = [&asking](int column, int row) {
                return asking.cells[CellOffset(column - 1, row - 1) + 1];
            };
            EXPECT_EQ(attribute(c.left, 3), (background << 4) | QuestionFrame) << "the corner";
            EXPECT_EQ(attribute(c.left, 4), (background << 4) | QuestionFrame) << "the side";
            EXPECT_EQ(attribute(c.left + 1, 4), (background << 4) | QuestionText) << "the text";
        }
    }
}

// The terminal is handed each question as its window shows it when the
// answer is awaited: both lines, the cursor's row up to the cursor.
TEST(OverwritePrompts, TheTerminalIsHandedTheQuestionAsItsWindowShowsIt) {
    const struct {
        const char* name;
        Answer (*ask)(Console&, std::string_view);
        std::string question;
    } cases[] = {
        {"AREAS.BBS", AskOverwriteAreas, "AREAS.BBS Exists!\r\nOverwrite <Y/n> ? "},
        {"CONFIG.DOG", AskOverwriteConfig, "CONFIG.DOG Exists!\r\nOverwrite <Y/n> ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestConsole test;
        test.terminal.QueueKeys("n\r");
        EXPECT_EQ(c.ask(test.console, c.name), Answer::No);
        EXPECT_EQ(test.terminal.lineReadQuestions, std::vector<std::string>{c.question});
    }
}

// What each question's answer was: typed, or the default the end of input
// gave. Only an answer left empty at the end of input is that default; what
// was typed before the end still counts.
TEST(OverwritePrompts, AnAnswerSaysWhetherItWasTypedOrTakenAtTheEndOfInput) {
    const struct {
        const char* keys;
        Answer answer;
    } cases[] = {
        {"\r", Answer::Yes},
        {"y\r", Answer::Yes},
        {"n\r", Answer::No},
        {"N\r", Answer::No},
        {"no\r", Answer::Yes},
        {"", Answer::YesAtEndOfInput},
        // Typed, then the end of input stands for the Enter.
        {"n", Answer::No},
        {"y", Answer::Yes},
        // Typed and erased: nothing stands when the input ends.
        {"n\b", Answer::YesAtEndOfInput},
    };
    for (const auto ask : {AskOverwriteAreas, AskOverwriteConfig}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.keys);
            TestConsole test;
            test.terminal.QueueKeys(c.keys);
            EXPECT_EQ(ask(test.console, "AREAS.BBS"), c.answer);
        }
    }
}

// A second question after the end of input takes its default too, though
// the first was typed.
TEST(OverwritePrompts, EveryQuestionAfterTheEndOfInputTakesTheDefault) {
    TestConsole test;
    test.terminal.QueueKeys("n\r");
    EXPECT_EQ(AskOverwriteAreas(test.console, "AREAS.BBS"), Answer::No);
    EXPECT_EQ(AskOverwriteConfig(test.console, "CONFIG.DOG"), Answer::YesAtEndOfInput);
}

}  // namespace
}  // namespace kestrune
