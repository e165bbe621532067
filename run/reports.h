#pragma once

#include <cstdint>
#include <string>

#include "convert/outputs.h"
#include "run/run_plan.h"
#include "run/settings.h"

namespace kestrune {

// A size as the reports give it: "1 byte", "174 bytes".
[[nodiscard]] std::string Bytes(std::uint64_t count);

// A warning as compilers print theirs: the configuration as the operator
// named it, the line (none for a warning of the whole file) and the text.
[[nodiscard]] std::string WarningLine(const Settings& settings, const ConfigWarning& warning);

// The dry run's report: the BBS type and the number of echo areas, a line for
// each file a run would write (or how it would fail), a line when another run
// holds the directory, then the warnings and their count.
[[nodiscard]] std::string FormatDryRunReport(const Settings& settings,
                                             const ConfigurationReport& configuration,
                                             const PlannedRun& run);

// The status --strict ends with when the dry run's checks warn.
inline constexpr int StrictStatus = 1;

// --strict before a run or --print: the dry run's checks, and on any warning
// the warnings on standard error and StrictStatus; 0 when there is none, or
// when the run itself is to meet what keeps the configuration from being
// read (its absence, a failed read).
[[nodiscard]] int CheckStrictly(const Settings& settings);

// -n: reports on standard output what a run would do, and ends with the
// status that run would end with; 1 when no BBS type is found, and with
// --strict StrictStatus when a run would end with 0 but the checks warn.
[[nodiscard]] int DryRun(const Settings& settings);

// -p: writes to standard output the bytes a run would write to `output`;
// anything else goes to standard error. 1 when the run writes no such file;
// the run's failure when it would fail before the file is complete.
[[nodiscard]] int PrintOutput(const Settings& settings, const OutputFile& output);

// Flushes standard output: `status`, or 1 with a message on standard error
// when what was printed could not be written.
[[nodiscard]] int EndStandardOutput(int status);

}  // namespace kestrune
