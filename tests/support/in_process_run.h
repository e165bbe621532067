#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "convert/outputs.h"
#include "run/run_report.h"
#include "run/run_sequence.h"
#include "run/settings.h"
#include "tests/support/scratch_directory.h"
#include "textfile/break_request.h"

namespace kestrune::test {

// What a whole run in the test's process left behind. What the fake
// terminal recorded (bells, line reads, pauses on its clock, flushes, the
// text passed before the take-over, the screen at each wait) stays on the
// run's terminal.
struct RunOutcome {
    // The exit status the program would end with.
    int status = 0;
    // The console's grid at the end, as the terminal was last asked to show it.
    Screen screen;
    // Standard output and standard error: the run-time error report, if any.
    std::string report;
    std::string errors;
    RunFindings findings;
    // How each output's question was answered.
    AnswersGiven answers{};
    // What the close of each output made final did, by the output's name.
    std::map<std::string, OutputCompletion> completions;
    // Every name in the directory, sorted, and the bytes of each that is a
    // file, or a link to one.
    std::vector<std::string> names;
    std::map<std::string, std::string> files;

    // Empty when there is no such file.
    [[nodiscard]] std::optional<std::string> File(const std::string& name) const {
        const auto found = files.find(name);
        if (found == files.end()) {
            return std::nullopt;
        }
        return found->second;
    }
};

// The whole run as main runs it (RunOnDisk: RunSequence ended by RunToEnd,
// the outputs on the disk, then the report of -v), in a scratch directory of
// its own, on a fake terminal whose clock never waits. A test sets up the
// directory, the settings and the terminal's keys, then calls Run once:
//
//     InProcessRun run;
//     run.WriteFile("DAZIRIV.CFG", FidoConfig);
//     run.WriteFile("AREAS.BBS", OldAreas);
//     run.terminal.QueueKeys("n\r");
//     const RunOutcome outcome = run.Run();
class InProcessRun {
  public:
    ScratchDirectory directory;
    FakeTerminal terminal;
    // As main hands them to the run. The run always works in `directory`:
    // entering settings.directory is main's step, before the run.
    Settings settings;
    // The disk's system calls, which a test may stand in for.
    const DiskCalls* calls = &SystemCalls;

    void WriteFile(const std::string& name, std::string_view bytes) const {
        WriteFixture(directory, name, bytes);
    }

    [[nodiscard]] RunOutcome Run() {
        RunOutcome outcome;
        {
            const WorkingIn board(directory.path);
            // A break left standing by an earlier test must not end this run.
            ClearBreak();
            Console console(terminal);
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            DiskTarget disk{settings.backup, *calls};
            outcome.status = RunOnDisk(console, settings, disk, outcome.findings, outcome.answers);
            for (const OutputFile& output : Outputs) {
                if (const OutputCompletion* completion = disk.CompletionOf(output)) {
                    outcome.completions[std::string(output.name)] = *completion;
                }
            }
            outcome.errors = ::testing::internal::GetCapturedStderr();
            outcome.report = ::testing::internal::GetCapturedStdout();
            outcome.screen = console.video;
        }
        outcome.names = ListFixtures(directory);
        for (const std::string& name : outcome.names) {
            if (std::filesystem::is_regular_file(directory.path / name)) {
                outcome.files[name] = ReadFixture(directory, name).value_or("");
            }
        }
        return outcome;
    }

  private:
    // The run works in the current directory, as the program does.
    class WorkingIn {
      public:
        explicit WorkingIn(const std::filesystem::path& path)
            : previous_(std::filesystem::current_path()) {
            std::filesystem::current_path(path);
        }
        ~WorkingIn() { std::filesystem::current_path(previous_); }
        WorkingIn(const WorkingIn&) = delete;
        WorkingIn& operator=(const WorkingIn&) = delete;

      private:
        std::filesystem::path previous_;
    };
};

// Screen positions are 1-based, as the console's services take them.

// The characters of `width` cells of a row from `column` on.
[[nodiscard]] inline std::string ScreenText(const Screen& screen, int column, int row, int width) {
    std::string text;
    for (int at = column; at < column + width; ++at) {
        text += static_cast<char>(screen.cells[CellOffset(at - 1, row - 1)]);
    }
    return text;
}

[[nodiscard]] inline std::uint8_t ScreenAttribute(const Screen& screen, int column, int row) {
    return screen.cells[CellOffset(column - 1, row - 1) + 1];
}

// A whole row without the blanks around its text, nor the sides of a
// window's single frame (code page 437 B3h).
[[nodiscard]] inline std::string TrimmedRow(const Screen& screen, int row) {
    constexpr std::string_view Around = " \xB3";
    const std::string text = ScreenText(screen, 1, row, ScreenColumns);
    const std::size_t first = text.find_first_not_of(Around);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(Around) - first + 1);
}

// The question each line read of the run waited on, by the first line of
// its window ("AREAS.BBS Exists!"), in order.
[[nodiscard]] inline std::vector<std::string> QuestionsAsked(const FakeTerminal& terminal) {
    constexpr int QuestionRow = 4;
    std::vector<std::string> questions;
    for (const Screen& screen : terminal.lineReadScreens) {
        questions.push_back(TrimmedRow(screen, QuestionRow));
    }
    return questions;
}

}  // namespace kestrune::test
