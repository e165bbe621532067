// What the real program sends to its terminal in a whole run and for one
// typed key, and how soon after its start the title window shows, seen
// through a terminal emulator in a pseudo-terminal.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/config_generator.h"
#include "bench/figures.h"
#include "kestrune/version.h"
#include "tests/pty_harness.h"
#include "tests/support/escaped.h"

namespace kestrune::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view Program = KESTRUNE_PROGRAM;
const std::string Title = std::string("Kestrune v. ") + Version;
constexpr std::size_t BoardAreas = 12;
constexpr int StartRuns = 21;

constexpr std::size_t WholeRunLimit = 4096;
constexpr std::size_t EchoLimit = 24;
constexpr double StartLimitMs = 20;

void PrepareBoard(const test::ScratchDirectory& directory, bool outputsExist) {
    WriteConfig(directory.path / "DAZIRIV.CFG", BoardAreas);
    if (outputsExist) {
        test::WriteFixture(directory, "AREAS.BBS", "; an older list\r\n");
        test::WriteFixture(directory, "CONFIG.DOG", "; an older node file\r\n");
    }
}

// Until the question stands on the screen and the program waits for its answer.
bool AwaitQuestion(test::PtyProgram& program, std::string_view heading) {
    return test::WaitForText(program, heading) && test::WaitForText(program, "Overwrite <Y/n> ?") &&
           test::WaitForQuiet(program, 100ms);
}

// Answers the CONFIG.DOG question with Enter and waits for the normal end.
bool FinishRun(test::PtyProgram& program, const test::ScratchDirectory& directory) {
    if (!AwaitQuestion(program, "CONFIG.DOG Exists!")) {
        return false;
    }
    test::Type(program, "\r");
    const test::ExitStatus status = test::WaitForExit(program);
    const std::optional<std::string> nodeConfig = test::ReadFixture(directory, "CONFIG.DOG");
    return status.exited && status.code == 0 && program.view.Find("Finished!").has_value() &&
           nodeConfig && nodeConfig->starts_with("NODE  1:234/56");
}

bool MeasureWholeRun() {
    const test::ScratchDirectory directory;
    PrepareBoard(directory, true);
    test::PtyProgram program(std::string(Program), directory);
    if (!AwaitQuestion(program, "AREAS.BBS Exists!")) {
        return false;
    }
    test::Type(program, "\r");
    if (!FinishRun(program, directory)) {
        return false;
    }
    PrintFigure("terminal output, whole \"Fido\" run, 2 questions",
                std::to_string(program.output.size()) + " bytes", "< 4096 bytes",
                program.output.size() < WholeRunLimit);
    return true;
}

bool MeasureEchoedKey() {
    const test::ScratchDirectory directory;
    PrepareBoard(directory, true);
    test::PtyProgram program(std::string(Program), directory);
    if (!AwaitQuestion(program, "AREAS.BBS Exists!")) {
        return false;
    }
    const std::size_t before = program.output.size();
    test::Type(program, "y");
    if (!test::WaitForQuiet(program, 200ms)) {
        return false;
    }
    const std::string echo = program.output.substr(before);
    test::Type(program, "\r");
    if (echo.find('y') == std::string::npos || !FinishRun(program, directory)) {
        return false;
    }
    PrintFigure("terminal output, one echoed key", std::to_string(echo.size()) + " bytes",
                "< 24 bytes", echo.size() < EchoLimit);
    PrintInformation("  the echo", test::Escaped(echo));
    return true;
}

bool MeasureStart() {
    std::vector<double> milliseconds;
    for (int run = 0; run < StartRuns; ++run) {
        const test::ScratchDirectory directory;
        PrepareBoard(directory, false);
        const Clock::time_point start = Clock::now();
        test::PtyProgram program(std::string(Program), directory);
        if (!test::WaitForText(program, Title)) {
            return false;
        }
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The rest of the run, its pause above all, is not wanted here.
        test::SendSignal(program, SIGTERM);
        static_cast<void>(test::WaitForExit(program));
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    PrintFigure("start to title window, median of " + std::to_string(StartRuns),
                Format(median, 2, "ms"), "< 20 ms", median < StartLimitMs);
    PrintInformation("  fastest and slowest start", Format(milliseconds.front(), 2, "ms") + " / " +
                                                        Format(milliseconds.back(), 2, "ms"));
    return true;
}

}  // namespace

}  // namespace kestrune::bench

int main() {
    namespace bench = kestrune::bench;
    try {
        bool measured = true;
        for (const auto measure :
             {bench::MeasureWholeRun, bench::MeasureEchoedKey, bench::MeasureStart}) {
            if (!measure()) {
                std::printf("MISS  a terminal figure could not be measured: the run went wrong\n");
                measured = false;
            }
        }
        return measured ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
