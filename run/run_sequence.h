#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "convert/outputs.h"
#include "run/overwrite_prompts.h"
#include "run/settings.h"
#include "textfile/text_file.h"

namespace kestrune {

// Started where there is no configuration, the run prints this line and ends
// with ErrorConfigurationMissing; a report of what a run would do does the
// same.
inline constexpr std::string_view ConfigurationMissingText =
    "Critical Error - DAZIRIV.CFG not in current directory!";

// The status of a run that converted nothing, for the configuration names
// no BBS type: a failure, whatever was asked and answered on the way.
inline constexpr int NothingConvertedStatus = 1;

// How the question on each output was answered, by the output's place in
// the table; empty for an output nobody was asked about.
using AnswersGiven = std::array<std::optional<Answer>, Outputs.size()>;

[[nodiscard]] inline std::optional<Answer>& AnswerOn(AnswersGiven& answers,
                                                     const OutputFile& output) {
    return answers[PlaceOf(output)];
}
[[nodiscard]] inline std::optional<Answer> AnswerOn(const AnswersGiven& answers,
                                                    const OutputFile& output) {
    return answers[PlaceOf(output)];
}

// The whole run, once from top to bottom, on `console`, its outputs through
// `target`; returns the exit status of an orderly end and leaves in
// `findings` what the outputs found and in `answers` how their questions
// were answered, each as soon as it is known. A failed operation throws
// RunError and the break throws ProgramExit; the caller reports and ends.
[[nodiscard]] int RunSequence(Console& console, const Settings& settings, OutputTarget& target,
                              RunFindings& findings, AnswersGiven& answers);

}  // namespace kestrune
