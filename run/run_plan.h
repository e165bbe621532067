#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "convert/area_warnings.h"
#include "convert/outputs.h"
#include "run/settings.h"
#include "textfile/output_plan.h"
#include "textfile/run_error.h"

namespace kestrune {

// What the configuration gives, whatever the directory holds: read as a
// run reads it, through the writers, in memory.
struct ConfigurationReport {
    const BbsType* type = nullptr;
    std::size_t areaCount = 0;
    // What readers of the outputs would misread, line by line.
    std::vector<ConfigWarning> warnings;
};

// A failed operation throws RunError as in a run.
[[nodiscard]] ConfigurationReport ReadConfiguration(const Settings& settings);

// Kept: the file exists and --keep leaves it as it stands.
enum class Fate : std::uint8_t { Created, Replaced, Unchanged, Kept, Fails, NotReached };

struct PlannedOutput {
    const OutputFile* output = nullptr;
    Fate fate = Fate::NotReached;
    // For a kept file, its name as spelled and its size, nothing else.
    OutputPlan plan;
};

// What a run in the current directory would do: the run itself, on a
// console nobody sees, with every question answered yes (or, with --keep,
// every existing file kept) and each output bound to the plan device, which
// makes every check the disk makes and writes nothing.
struct PlannedRun {
    // The status the run would end with.
    int status = 0;
    bool configurationMissing = false;
    RunFindings findings;
    // Each output of the type found, in the run's order.
    std::vector<PlannedOutput> outputs;
    std::optional<RunError> failure;
    // Another run holds the directory, as the dry run found just before its
    // report: a run would wait for it. The printed output needs no such look.
    bool directoryHeld = false;
};

// `kept`, when given, is the output whose new bytes go to `bytes`.
[[nodiscard]] PlannedRun PlanRun(Console& console, const Settings& settings,
                                 const OutputFile* kept = nullptr, std::string* bytes = nullptr);

}  // namespace kestrune
