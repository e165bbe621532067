// Speed of the writers and of a whole "Fido" conversion on generated
// configurations, beside plain reads of the same files, all in one run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/config_generator.h"
#include "bench/fido_conversion.h"
#include "bench/figures.h"
#include "convert/area_lists.h"
#include "convert/conversion.h"
#include "convert/data_files.h"
#include "convert/node_config.h"
#include "convert/outputs.h"
#include "tests/support/scratch_directory.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune::bench {

namespace {

// Each count is also the name of its directory and part of its medians' keys. PrintTargets asks
// for 10000 and 100000 by number, so those two must stay.
constexpr std::array<std::int64_t, 3> AreaCounts = {1000, 10000, 100000};
// The name the configuration has on disk; the writers find it as "Daziriv.cfg".
constexpr char ConfigFileName[] = "DAZIRIV.CFG";
constexpr std::size_t SmallBufferSize = 128;
constexpr std::size_t LargeBufferSize = 64 * 1024;
constexpr int Repetitions = 5;

// PrintTargets spells these three limits out again in its target texts, so change both together.
constexpr double ConversionLimitMs = 50;
constexpr double ConversionToReadLimit = 6;
// Ten times the areas should take about ten times as long; 12 leaves a fifth for noise, while
// quadratic growth, near 100, would miss clearly.
constexpr double GrowthLimit = 12;

// Empty until PrepareConfigs fills it. It is reset by main, once the process has left the
// directories inside it.
std::optional<test::ScratchDirectory> Scratch;
std::map<std::int64_t, GeneratedConfig> Configs;

// The writers work on Daziriv.cfg in the current directory, so each size has
// a directory of its own.
const GeneratedConfig& EnterConfig(const benchmark::State& state) {
    // The argument RegisterFamilies gave the benchmark. It must be one PrepareConfigs has written,
    // or the lookup in Configs throws.
    const std::int64_t areas = state.range(0);
    std::filesystem::current_path(Scratch->path / std::to_string(areas));
    return Configs.at(areas);
}

void CountConfigBytes(benchmark::State& state, const GeneratedConfig& config) {
    // The file counts once per iteration however often it is read, so a conversion's MB/s are
    // those of configuration converted, not of disk traffic.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(config.bytes));
}

// Closing the files is the run's step after a writer, not the writer's own
// work: a writer's figure leaves it out, the conversion's includes it.
void CloseUntimed(benchmark::State& state, Conversion& conversion) {
    // The clock must run again on return, since the caller's loop goes on to its next iteration
    // with it.
    state.PauseTiming();
    CloseText(conversion.cfgFile);
    CloseText(conversion.outFile);
    state.ResumeTiming();
}

// Opening and closing are inside the timing here, as in the plain reads, so that the two compare.
// The name is bound only once, before the loop.
void BenchReadLines(benchmark::State& state) {
    const GeneratedConfig& config = EnterConfig(state);
    Conversion conversion{std::string(ConfigName)};
    BindText(conversion.cfgFile, "Daziriv.cfg");
    for (auto _ : state) {
        OpenRead(conversion.cfgFile);
        // A line is read before the end is tested, which suits these files: a generated
        // configuration has its system lines even without areas.
        do {
            conversion.line = ReadLine(conversion.cfgFile);
            benchmark::DoNotOptimize(conversion.line);
        } while (!AtEnd(conversion.cfgFile));
        CloseText(conversion.cfgFile);
    }
    CountConfigBytes(state, config);
}

// The file read as bytes through one buffer of the given size: what the
// system calls alone cost.
void BenchPlainRead(benchmark::State& state, std::size_t size) {
    const GeneratedConfig& config = EnterConfig(state);
    std::vector<char> buffer(size);
    for (auto _ : state) {
        const int fd = open(ConfigFileName, O_RDONLY | O_CLOEXEC);
        std::uintmax_t total = 0;
        ssize_t got = 0;
        while (fd >= 0 && (got = read(fd, buffer.data(), buffer.size())) > 0) {
            total += static_cast<std::uintmax_t>(got);
            benchmark::DoNotOptimize(buffer.data());
        }
        if (fd >= 0) {
            close(fd);
        }
        // Catches each kind of failure at once: a file that did not open leaves the total at 0,
        // and a read that failed midway leaves it short.
        if (total != config.bytes) {
            state.SkipWithError("reading Daziriv.cfg failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    CountConfigBytes(state, config);
}

// The baseline of the conversion's ratio in PrintTargets. It makes about 512 times as many read
// calls as the 64 KiB variant (65536 / 128).
void BenchPlainRead128(benchmark::State& state) {
    BenchPlainRead(state, SmallBufferSize);
}

void BenchPlainRead64KiB(benchmark::State& state) {
    BenchPlainRead(state, LargeBufferSize);
}

// Each writer alone: the files are opened and closed outside the timing.
template <typename Write>
void BenchWriter(benchmark::State& state, const OutputFile& output, Write write) {
    const GeneratedConfig& config = EnterConfig(state);
    Conversion conversion{std::string(ConfigName)};
    DiskTarget disk;
    for (auto _ : state) {
        // Only the call of `write` is timed. One Conversion serves all iterations, so its files
        // are opened anew before each write and closed after it.
        state.PauseTiming();
        OpenOutputFiles(conversion, output, disk);
        state.ResumeTiming();
        write(conversion);
        CloseUntimed(state, conversion);
    }
    CountConfigBytes(state, config);
}

// This and the board form write the same output file, so their figures differ by the form alone.
// The result of OutputFileNamed is dereferenced at once: the name must be a known output.
void BenchPathAreaList(benchmark::State& state) {
    BenchWriter(state, *OutputFileNamed(ExistingAreaListName),
                [](Conversion& conversion) { (void)WritePathAreaList(conversion); });
}

void BenchBoardAreaList(benchmark::State& state) {
    BenchWriter(state, *OutputFileNamed(ExistingAreaListName),
                [](Conversion& conversion) { (void)WriteBoardAreaList(conversion); });
}

// The mail path is passed in ready-made, in the form ConversionIsWhole expects in the MAIL line:
// without the closing backslash the configuration has.
void BenchNodeConfig(benchmark::State& state) {
    BenchWriter(state, *OutputFileNamed(NodeConfigName),
                [](Conversion& conversion) { WriteNodeConfig(conversion, "C:\\MAIL"); });
}

// ConvertFido sets up its own state each time, so reading the type and opening and closing the
// files all count here.
void BenchFidoConversion(benchmark::State& state) {
    const GeneratedConfig& config = EnterConfig(state);
    for (auto _ : state) {
        ConvertFido();
    }
    CountConfigBytes(state, config);
}

// The name is the first half of a median's key, and PrintTargets looks some up by literal: rename
// in both places.
struct Family {
    const char* name;
    void (*function)(benchmark::State&);
};

constexpr std::array<Family, 7> Families = {{
    {"ReadLineTextFile", BenchReadLines},
    {"PlainRead128", BenchPlainRead128},
    {"PlainRead64KiB", BenchPlainRead64KiB},
    {"WritePathAreaList", BenchPathAreaList},
    {"WriteBoardAreaList", BenchBoardAreaList},
    {"WriteNodeConfig", BenchNodeConfig},
    {"FidoConversion", BenchFidoConversion},
}};

void RegisterFamilies() {
    for (const Family& family : Families) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(family.name, family.function);
        for (const std::int64_t areas : AreaCounts) {
            bench->Arg(areas);
        }
        // Wall time, because a conversion also waits for the disk, which processor time would
        // leave out. The library computes a median only from two repetitions or more, so
        // Repetitions must not fall to 1.
        bench->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true);
    }
}

// The medians, in seconds, by "family/areas".
struct MedianReporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                // A key reads "FidoConversion/10000"; the full run name would also carry suffixes
                // for repetitions and real time. The time comes in the run's unit, so 25 ms is
                // divided by 1000 and kept as 0.025 s.
                medians[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        // The usual console table is still printed.
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> medians;
};

// Counts line ends, not lines: a last line without CR LF is left out, so "a\r\nb" gives 1.
std::size_t CountLines(std::string_view text) {
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

// A benchmark of a conversion that went wrong would time the wrong thing:
// every configuration must give one entry per area and all of CONFIG.DOG.
bool ConversionIsWhole(std::int64_t areas) {
    constexpr std::size_t HeaderLines = 5;
    constexpr std::size_t MailPathLines = 1;
    constexpr std::size_t ClosingLines = 12;
    // Mirrors PutNodeLines and the mail path of PutSystemLines: the first ALIAS becomes NODE, the
    // other three AKA, and the paths lose their closing backslash. Change the generator and this
    // text together.
    constexpr std::string_view NodeConfigStart =
        "NODE  1:234/56\r\nMAIL  C:\\MAIL\r\nFILES C:\\INBOUND\r\n"
        "AKA  1:234/57\r\nAKA  2:500/10\r\nAKA  21:1/150\r\n\r\n; Created By Kestrune ";
    ConvertFido();
    const std::size_t lines = CountLines(test::ReadFixture(".", "AREAS.BBS").value_or(""));
    // For 1000 areas this asks for 5 + 1 + 1000 + 12 = 1018 lines. An output that could not be
    // read counts as empty and so fails.
    const bool whole =
        lines == HeaderLines + MailPathLines + static_cast<std::size_t>(areas) + ClosingLines &&
        test::ReadFixture(".", "CONFIG.DOG").value_or("").starts_with(NodeConfigStart);
    if (!whole) {
        std::fprintf(stderr,
                     "The conversion of %lld areas is not whole (AREAS.BBS has %zu lines)\n",
                     static_cast<long long>(areas), lines);
    }
    return whole;
}

bool PrepareConfigs() {
    Scratch.emplace();
    bool whole = true;
    for (const std::int64_t areas : AreaCounts) {
        const std::filesystem::path directory = Scratch->path / std::to_string(areas);
        std::filesystem::create_directory(directory);
        Configs[areas] = WriteConfig(directory / ConfigFileName, static_cast<std::size_t>(areas));
        // ConvertFido works in the current directory, so enter it after the configuration is
        // written and before the check.
        std::filesystem::current_path(directory);
        // The check stands left of && so that it runs for every size, even after one has failed,
        // and each failure gets its message.
        whole = ConversionIsWhole(areas) && whole;
    }
    return whole;
}

// Null when there is no such median, as when a filter left the benchmark out or it failed. The
// pointer leads into the reporter's map, so the reporter must outlive it.
const double* Median(const MedianReporter& reporter, std::string_view family, std::int64_t areas) {
    const auto found = reporter.medians.find(std::string(family) + "/" + std::to_string(areas));
    return found == reporter.medians.end() ? nullptr : &found->second;
}

void PrintMeasured(const MedianReporter& reporter) {
    std::printf(
        "\nMedians of %d repetitions; MB/s are 10^6 bytes of configuration a second. The writers'\n"
        "figures leave out the closing of the files, the conversion's include it. The header pass\n"
        "stops at the SYSTEM NAME line near the top: its MB/s only show that it does not grow.\n",
        Repetitions);
    for (const Family& family : Families) {
        for (const std::int64_t areas : AreaCounts) {
            const double* seconds = Median(reporter, family.name, areas);
            if (seconds == nullptr) {
                continue;
            }
            const double megabytes = static_cast<double>(Configs.at(areas).bytes) / 1e6;
            // A median of 0.025 s on 1.5 MB shows as 25 ms and 60 MB/s.
            PrintInformation(
                std::string(family.name) + ", " + Grouped(areas) + " areas (" +
                    Format(megabytes, 2, "MB") + ")",
                Format(*seconds * 1e3, 3, "ms") + "  " + Format(megabytes / *seconds, 1, "MB/s"));
        }
    }
}

void PrintTargets(const MedianReporter& reporter) {
    const double* conversion = Median(reporter, "FidoConversion", 10000);
    const double* largeConversion = Median(reporter, "FidoConversion", 100000);
    const double* read = Median(reporter, "PlainRead128", 10000);
    const double* lines = Median(reporter, "ReadLineTextFile", 10000);
    // One missing median drops all the targets, and a single MISS line stands for them, so a
    // filtered run does not pass unnoticed.
    if (conversion == nullptr || largeConversion == nullptr || read == nullptr ||
        lines == nullptr) {
        std::printf("MISS  the conversion figures were not measured (benchmark filter?)\n");
        return;
    }
    const double milliseconds = *conversion * 1e3;
    PrintFigure("\"Fido\" conversion, 10,000 areas", Format(milliseconds, 2, "ms"), "< 50 ms",
                milliseconds < ConversionLimitMs);
    // With medians of 30 ms and 6 ms the ratio is 5, within the limit of 6.
    const double toRead = *conversion / *read;
    PrintFigure("conversion / plain 128-byte read, 10,000 areas", Format(toRead, 2, "times"),
                "<= 6 times", toRead <= ConversionToReadLimit);
    // Beside it, the conversion against one pass of line reading through a
    // text file, whose own disk transfers are large: the cost of the writers'
    // work on each line, three passes of it, and of writing the two files.
    PrintInformation("conversion / ReadLine pass of a TextFile, 10,000 areas",
                     Format(*conversion / *lines, 2, "times"));
    const double growth = *largeConversion / *conversion;
    PrintFigure("conversion 100,000 / 10,000 areas", Format(growth, 2, "times"), "<= 12 times",
                growth <= GrowthLimit);
}

}  // namespace

}  // namespace kestrune::bench

int main(int argc, char** argv) {
    namespace bench = kestrune::bench;
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the library's own flags; whatever is left is a mistake, and the
    // program ends before it writes any files.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::filesystem::path start = std::filesystem::current_path();
    int status = 0;
    try {
        // The status tells whether the measuring could be done; a figure that prints MISS leaves
        // it at 0.
        if (bench::PrepareConfigs()) {
            bench::RegisterFamilies();
            bench::MedianReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            bench::PrintMeasured(reporter);
            bench::PrintTargets(reporter);
        } else {
            status = 1;
        }
    } catch (const kestrune::RunError& error) {
        std::fprintf(stderr, "%s\n", kestrune::RunErrorReport(error).c_str());
        status = 1;
    }
    benchmark::Shutdown();
    // The benchmarks leave the process inside the scratch directory, so go back before that is
    // reset.
    std::filesystem::current_path(start);
    bench::Scratch.reset();
    return status;
}
