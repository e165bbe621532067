// Peak resident memory of a whole conversion of a small and of a large
// configuration: the conversion streams, so the two must be the same.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/config_generator.h"
#include "bench/figures.h"
#include "tests/support/scratch_directory.h"

namespace kestrune::bench {

namespace {

constexpr long GrowthLimitKiB = 1024;
constexpr long LargePeakLimitKiB = 4096;

struct Measure {
    const char* name;
    // Bytes of configuration; none runs the program without one.
    std::optional<std::uintmax_t> bytes;
};

constexpr std::array<Measure, 3> Measures = {{
    {"start without a configuration", std::nullopt},
    {"1 MB configuration", 1'000'000},
    {"100 MB configuration", 100'000'000},
}};

// Runs the conversion in `directory` and gives its peak resident set in KiB.
// The child is forked from this small process, not spawned sharing its
// memory, so that what it counts is its own.
std::optional<long> PeakOfConversion(const std::filesystem::path& directory, bool expectSuccess) {
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return std::nullopt;
    }
    if (pid == 0) {
        // A run without a configuration reports its error: not wanted here.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            close(quiet);
        }
        if (chdir(directory.c_str()) == 0) {
            execl(KESTRUNE_CONVERT_ONCE, KESTRUNE_CONVERT_ONCE, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return std::nullopt;
    }
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (succeeded != expectSuccess || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
        std::fprintf(stderr, "the conversion in %s ended with status %d\n", directory.c_str(),
                     status);
        return std::nullopt;
    }
    return usage.ru_maxrss;
}

bool OutputsWritten(const std::filesystem::path& directory) {
    std::error_code error;
    return std::filesystem::file_size(directory / "AREAS.BBS", error) > 0 &&
           std::filesystem::file_size(directory / "CONFIG.DOG", error) > 0;
}

int Run(const std::filesystem::path& scratch) {
    std::array<long, Measures.size()> peaks{};
    for (std::size_t i = 0; i < Measures.size(); ++i) {
        const Measure& measure = Measures[i];
        const std::filesystem::path directory = scratch / std::to_string(i);
        std::filesystem::create_directory(directory);
        std::string name = measure.name;
        if (measure.bytes) {
            const GeneratedConfig config =
                WriteConfigOfSize(directory / "DAZIRIV.CFG", *measure.bytes);
            name += " (" + std::to_string(config.areas) + " areas)";
        }
        const std::optional<long> peak = PeakOfConversion(directory, measure.bytes.has_value());
        if (!peak || (measure.bytes && !OutputsWritten(directory))) {
            std::printf("MISS  peak resident memory, %s: not measured\n", name.c_str());
            return 1;
        }
        peaks[i] = *peak;
        PrintInformation("peak resident memory, " + name, std::to_string(*peak) + " KiB");
    }
    PrintFigure("peak resident memory, 100 MB configuration", std::to_string(peaks[2]) + " KiB",
                "<= 4096 KiB", peaks[2] <= LargePeakLimitKiB);
    const long growth = peaks[2] - peaks[1];
    PrintFigure("memory growth, 100 MB over 1 MB configuration", std::to_string(growth) + " KiB",
                "<= 1024 KiB", growth <= GrowthLimitKiB);
    return 0;
}

}  // namespace

}  // namespace kestrune::bench

int main() {
    try {
        const kestrune::test::ScratchDirectory scratch;
        return kestrune::bench::Run(scratch);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
