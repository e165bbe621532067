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
constexpr std::string_view BareWrite = KESTRUNE_BARE_WRITE;
const std::string Title = std::string("Kestrune v. ") + Version;
constexpr std::size_t BoardAreas = 12;
constexpr int StartRuns = 21;

// PrintFigure gets each limit again as text, such as "< 4096 bytes", so a value changed here needs
// its text changed below too. The first three are compared with <, the ratio with <=: an echo of
// exactly 24 bytes misses, a ratio of exactly 2 passes.
constexpr std::size_t WholeRunLimit = 4096;
constexpr std::size_t EchoLimit = 24;
constexpr double StartLimitMs = 20;
constexpr double StartRatioLimit = 2;

// With both outputs already there, a run asks two overwrite questions; without them it reaches
// "Finished!" with no key typed, which FirstScreenBytes relies on.
void PrepareBoard(const test::ScratchDirectory& directory, bool outputsExist) {
    WriteConfig(directory.path / "DAZIRIV.CFG", BoardAreas);
    if (outputsExist) {
        test::WriteFixture(directory, "AREAS.BBS", "; an older list\r\n");
        test::WriteFixture(directory, "CONFIG.DOG", "; an older node file\r\n");
    }
}

// Until the question stands on the screen and the program waits for its answer.
bool AwaitQuestion(test::PtyProgram& program, std::string_view heading) {
    // The first wait to fail ends the chain. The quiet at the end lets the screen settle, so that
    // an output size taken next does not still grow from the question.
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
    // The file put there by PrepareBoard starts with a semicolon, so the NODE line shows that
    // Enter did replace it.
    return status.exited && status.code == 0 && program.view.Find("Finished!").has_value() &&
           nodeConfig && nodeConfig->starts_with("NODE  1:234/56");
}

// False means the run went wrong and no figure was printed; a figure over its limit still returns
// true. The size is read after the exit, so it covers the run from start to end.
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
    // The question has gone quiet, so what lies past this offset was sent for the key: with 1500
    // bytes before and 1503 after, the echo is 3 bytes.
    const std::size_t before = program.output.size();
    test::Type(program, "y");
    if (!test::WaitForQuiet(program, 200ms)) {
        return false;
    }
    // Copied before Enter is typed, since the output goes on growing with the rest of the run.
    const std::string echo = program.output.substr(before);
    test::Type(program, "\r");
    // An echo without the letter could be short enough to pass the limit while showing nothing, so
    // it counts as a failed measurement.
    if (echo.find('y') == std::string::npos || !FinishRun(program, directory)) {
        return false;
    }
    PrintFigure("terminal output, one echoed key", std::to_string(echo.size()) + " bytes",
                "< 24 bytes", echo.size() < EchoLimit);
    PrintInformation("  the echo", test::Escaped(echo));
    return true;
}

// Until the title window shows, in milliseconds from just before the start.
std::optional<double> TimeToTitle(std::string_view program, const test::ScratchDirectory& directory,
                                  const test::ProgramOptions& options = {}) {
    // Taken before the PtyProgram is made, so that creating the process counts as part of the
    // start.
    const Clock::time_point start = Clock::now();
    test::PtyProgram running(std::string(program), directory, options);
    if (!test::WaitForText(running, Title)) {
        return std::nullopt;
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The rest of the run, its pause above all, is not wanted here.
    test::SendSignal(running, SIGTERM);
    // Waiting for the end keeps this run from overlapping the next timed one; the exit status is
    // of no use after the signal.
    static_cast<void>(test::WaitForExit(running));
    return milliseconds;
}

// Every byte a run sends until it stands on "Finished!".
std::optional<std::string> FirstScreenBytes() {
    const test::ScratchDirectory directory;
    PrepareBoard(directory, false);
    test::PtyProgram program(std::string(Program), directory);
    if (!test::WaitForText(program, "Finished!") || !test::WaitForQuiet(program, 100ms)) {
        return std::nullopt;
    }
    // Copied before the signal, so that anything sent while the program ends stays out of the
    // bytes replayed.
    std::string bytes = program.output;
    test::SendSignal(program, SIGTERM);
    static_cast<void>(test::WaitForExit(program));
    return bytes;
}

// The program's start against a bare program that writes the same bytes to
// the same terminal, in pairs one after the other.
bool MeasureStart() {
    const std::optional<std::string> screen = FirstScreenBytes();
    if (!screen) {
        return false;
    }
    const test::ScratchDirectory bareDirectory;
    test::WriteFixture(bareDirectory, "screen", *screen);
    test::ProgramOptions bareOptions;
    bareOptions.arguments = {"screen"};
    std::vector<double> milliseconds;
    std::vector<double> bareMilliseconds;
    std::vector<double> ratios;
    for (int run = 0; run < StartRuns; ++run) {
        // The two runs of a pair come close together, so a slow moment of the machine tends to hit
        // both and to cancel out in the ratio: 12 ms against 8 ms gives 1.5.
        const std::optional<double> bare = TimeToTitle(BareWrite, bareDirectory, bareOptions);
        // A new board for each run: outputs left by an earlier one would bring up the overwrite
        // question. It is prepared before TimeToTitle starts its clock.
        const test::ScratchDirectory directory;
        PrepareBoard(directory, false);
        const std::optional<double> started = TimeToTitle(Program, directory);
        if (!bare || !started) {
            return false;
        }
        bareMilliseconds.push_back(*bare);
        milliseconds.push_back(*started);
        ratios.push_back(*started / *bare);
    }
    const double median = Median(milliseconds);
    PrintFigure("start to title window, median of " + std::to_string(StartRuns),
                Format(median, 2, "ms"), "< 20 ms", median < StartLimitMs);
    const double ratio = Median(ratios);
    PrintFigure("start to title window / a bare program writing its bytes",
                Format(ratio, 2, "times"), "<= 2 times", ratio <= StartRatioLimit);
    PrintInformation("  the bare program, median", Format(Median(bareMilliseconds), 2, "ms"));
    std::sort(milliseconds.begin(), milliseconds.end());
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
        // A measurement that returns false does not stop the ones after it, but an exception ends
        // the whole loop.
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
