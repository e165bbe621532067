// Whole conversions of the real program against the durable-write floor: a
// bare program that reads the same configuration once and writes the same
// number of bytes to each output, made durable and renamed into place. Both
// run as processes, in pairs one after the other, the outputs removed before
// each run, so that a slow moment of the machine falls on both sides of a
// pair and the median of the pairs' ratios says how far the program stands
// from the disk. Beside each ratio, the instructions the program executes in
// user space per configuration line, counted by callgrind over a whole run
// (the loader and the C library included): the figure that stays put on a
// machine whose load moves the times.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/config_generator.h"
#include "bench/figures.h"
#include "convert/bbs_types.h"
#include "convert/outputs.h"
#include "tests/support/scratch_directory.h"

namespace kestrune::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Pairs = 15;

// The sizes measured, each with the wall ratio to the floor it must stay
// within; the fixed costs of a run weigh more in the smaller one. The count
// of instructions per line has its target at the larger size, where those
// costs are spread thinly; at the smaller it is shown.
struct Size {
    std::size_t areas;
    double wallRatioLimit;
    std::optional<double> instructionsPerLineLimit;
};
constexpr std::array<Size, 2> Sizes = {{
    {.areas = 10000, .wallRatioLimit = 1.3, .instructionsPerLineLimit = std::nullopt},
    {.areas = 100000, .wallRatioLimit = 1.5, .instructionsPerLineLimit = 250},
}};

// The BBS types measured: the first of each form of the area list. With its
// output not a terminal, the program ends a "Fido" run at once, without the
// pause a person reads the screen in.
std::vector<const BbsType*> Forms() {
    std::vector<const BbsType*> forms;
    for (const BbsType& type : BbsTypes) {
        if (std::ranges::none_of(forms, [&type](const BbsType* form) {
                return form->areaListForm == type.areaListForm;
            })) {
            forms.push_back(&type);
        }
    }
    return forms;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

double Milliseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// Runs a program (a path, or a name looked up on the PATH) in `directory`,
// standard input and output on /dev/null:
// its wall time from before the fork to after the wait, and the processor
// time it used. None when it did not end with status 0.
std::optional<Timing> TimeRun(const std::filesystem::path& directory,
                              const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return std::nullopt;
    }
    if (pid == 0) {
        const int none = open("/dev/null", O_RDWR);
        if (none >= 0 && chdir(directory.c_str()) == 0) {
            dup2(none, STDIN_FILENO);
            dup2(none, STDOUT_FILENO);
            execvp(arguments[0], arguments.data());
        }
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return std::nullopt;
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s in %s ended with status %d\n", arguments[0], directory.c_str(),
                     status);
        return std::nullopt;
    }
    return Timing{.wallMs = wall,
                  .cpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime)};
}

void RemoveOutputs(const std::filesystem::path& directory) {
    for (const OutputFile& output : Outputs) {
        std::filesystem::remove(directory / output.name);
    }
}

// The user-space instructions of one run of the program in `directory`, its
// outputs removed first, as callgrind counts them; none when callgrind could
// not count them.
std::optional<std::uint64_t> CountInstructions(const std::filesystem::path& directory) {
    RemoveOutputs(directory);
    const std::filesystem::path counts = directory / "callgrind.out";
    const std::vector<std::string> command = {"valgrind", "--tool=callgrind", "--quiet",
                                              "--callgrind-out-file=" + counts.string(),
                                              KESTRUNE_PROGRAM};
    if (!TimeRun(directory, command)) {
        return std::nullopt;
    }
    // The total stands on a line of its own, "totals: N" (older releases:
    // "summary: N").
    std::ifstream in(counts);
    std::string word;
    std::uint64_t total = 0;
    while (in >> word) {
        if ((word == "totals:" || word == "summary:") && in >> total) {
            std::filesystem::remove(counts);
            return total;
        }
    }
    return std::nullopt;
}

// The floor's command line: the configuration, then each output the program
// writes for `type` with the size it wrote; none when one is missing.
std::optional<std::vector<std::string>> FloorCommand(const std::filesystem::path& directory,
                                                     const BbsType& type) {
    std::vector<std::string> command = {KESTRUNE_DURABLE_WRITE_FLOOR, "DAZIRIV.CFG"};
    for (const OutputFile& output : Outputs) {
        if (!Writes(type, output)) {
            continue;
        }
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(directory / output.name, error);
        if (error) {
            return std::nullopt;
        }
        command.emplace_back(output.name);
        command.push_back(std::to_string(bytes));
    }
    return command;
}

bool Measure(const std::filesystem::path& scratch, const BbsType& type, const Size& size) {
    const std::size_t areas = size.areas;
    const std::string_view bbsType = type.configText;
    const std::filesystem::path directory =
        scratch / (std::string(bbsType) + "-" + std::to_string(areas));
    std::filesystem::create_directory(directory);
    const GeneratedConfig config = WriteConfig(directory / "DAZIRIV.CFG", areas, bbsType);
    std::string name = "\"";
    name.append(bbsType)
        .append("\", ")
        .append(Grouped(static_cast<std::int64_t>(areas)))
        .append(" areas (")
        .append(Format(static_cast<double>(config.bytes) / 1e6, 2, "MB"))
        .append(")");
    const std::vector<std::string> program = {KESTRUNE_PROGRAM};
    // The first run gives the outputs' sizes and warms the file cache.
    RemoveOutputs(directory);
    const std::optional<std::vector<std::string>> floor =
        TimeRun(directory, program) ? FloorCommand(directory, type) : std::nullopt;
    if (!floor) {
        std::printf("MISS  durable-write floor, %s: the conversion did not write every output\n",
                    name.c_str());
        return false;
    }
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    std::vector<double> programWall;
    std::vector<double> floorWall;
    for (int pair = 0; pair < Pairs; ++pair) {
        RemoveOutputs(directory);
        const std::optional<Timing> floorRun = TimeRun(directory, *floor);
        RemoveOutputs(directory);
        const std::optional<Timing> programRun = TimeRun(directory, program);
        if (!floorRun || !programRun) {
            std::printf("MISS  durable-write floor, %s: a run failed\n", name.c_str());
            return false;
        }
        wallRatios.push_back(programRun->wallMs / floorRun->wallMs);
        cpuRatios.push_back(programRun->cpuMs / std::max(floorRun->cpuMs, 1e-3));
        programWall.push_back(programRun->wallMs);
        floorWall.push_back(floorRun->wallMs);
    }
    const double wallRatio = Median(wallRatios);
    PrintFigure("wall, Kestrune / durable-write floor, " + name, Format(wallRatio, 2, "times"),
                "<= " + Format(size.wallRatioLimit, 1, "times"), wallRatio <= size.wallRatioLimit);
    const std::string counted =
        "  instructions, callgrind, " + Grouped(static_cast<std::int64_t>(config.lines)) + " lines";
    const std::optional<std::uint64_t> instructions = CountInstructions(directory);
    if (!instructions) {
        std::printf("MISS  %s: callgrind (valgrind) could not count them\n", counted.c_str());
        return false;
    }
    const double perLine = static_cast<double>(*instructions) /
                           static_cast<double>(std::max<std::size_t>(config.lines, 1));
    if (size.instructionsPerLineLimit) {
        PrintFigure(counted, Format(perLine, 1, "a line"),
                    "<= " + Format(*size.instructionsPerLineLimit, 0, "a line"),
                    perLine <= *size.instructionsPerLineLimit);
    } else {
        PrintInformation(counted, Format(perLine, 1, "a line"));
    }
    PrintInformation("  CPU, Kestrune / floor", Format(Median(cpuRatios), 2, "times"));
    PrintInformation("  wall, Kestrune and floor", Format(Median(programWall), 2, "ms") + " / " +
                                                       Format(Median(floorWall), 2, "ms"));
    return true;
}

}  // namespace

}  // namespace kestrune::bench

int main() {
    namespace bench = kestrune::bench;
    try {
        const kestrune::test::ScratchDirectory scratch;
        std::printf("Medians of %d pairs, each the floor and then the program.\n", bench::Pairs);
        bool measured = true;
        for (const kestrune::BbsType* type : bench::Forms()) {
            for (const bench::Size& size : bench::Sizes) {
                measured = bench::Measure(scratch, *type, size) && measured;
            }
        }
        return measured ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
