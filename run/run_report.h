#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "convert/outputs.h"
#include "run/run_sequence.h"
#include "run/settings.h"
#include "textfile/run_error.h"

namespace kestrune {

// How a run ended: its status, what its body returned when it returned, and
// the failure it threw.
struct RunEnd {
    int status = 0;
    std::optional<int> returned;
    std::optional<RunError> failure;
};

// --verbose: what the run did, in the dry run's words in the past tense, a
// line for each output of the type: created, replaced (with its backup) or
// unchanged with the sizes, kept, refused at the question, not created for
// the refusal it follows, failed or interrupted where the run ended, not
// reached after that; and how its question was answered. A run that ended
// once all its outputs were decided tells that end on a line of its own.
// Without a type, one line says so. Names are escaped for display.
[[nodiscard]] std::string FormatRunReport(const Settings& settings, const RunFindings& findings,
                                          const AnswersGiven& answers, const DiskTarget& disk,
                                          const RunEnd& end);

// The run as main makes it: RunSequence on `console`, its outputs through
// `disk`, ended by RunToEnd; with settings.verbose, FormatRunReport then
// goes to standard error. Returns the run's status.
[[nodiscard]] int RunOnDisk(Console& console, const Settings& settings, DiskTarget& disk,
                            RunFindings& findings, AnswersGiven& answers);

}  // namespace kestrune
