#pragma once

#include <string>
#include <vector>

#include "run/options.h"
#include "run/preview.h"

namespace kestrune {

// The dry run's report: the BBS type and the number of echo areas, a line for
// each file a run would write, then the warnings and their count.
[[nodiscard]] std::string FormatDryRunReport(const Preview& preview,
                                             const std::vector<PlannedOutput>& outputs);

// -n: reports on standard output what a run would do. 1 when no BBS type is
// found; a missing configuration and a failed operation end as in a run.
[[nodiscard]] int DryRun(const Settings& settings);

// -p: writes to standard output the bytes a run would write to the file;
// anything else goes to standard error. 1 when the run writes no such file.
[[nodiscard]] int PrintOutput(const Settings& settings, PrintedFile file);

// Flushes standard output: `status`, or 1 with a message on standard error
// when what was printed could not be written.
[[nodiscard]] int EndStandardOutput(int status);

}  // namespace kestrune
