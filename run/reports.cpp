/*
 * Reports what a run would do, or why it would do nothing, and turns the outcome into an exit
 * status. The dry run and the printing of one output both take a plan from PlanRun, while the
 * strict check reads only the configuration's warnings. Their work runs as a lambda under RunToEnd
 * on a headless console, and the lambda's result is the status. The dry run writes its report to
 * standard output; the other two keep messages on standard error, so that standard output carries
 * nothing but the file's bytes. Paths that wrote to standard output finish through
 * EndStandardOutput, since WriteOut checks nothing itself.
 */
#include "run/reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/diagnostics.h"
#include "console/program_end.h"
#include "console/terminal.h"
#include "run/directory.h"
#include "run/run_sequence.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// Status for a plan that ends with nothing to show: no BBS type was named, the file asked for is
// kept, or the type has no such file.
constexpr int NothingToReport = 1;
// What follows the configuration's name when it names no BBS type, with
// the nearest miss when there is one.
std::string NoTypeFound(const Settings& settings) {
    std::string texts;
    // The first entry takes no separator, the last takes " or " and those between take a comma:
    // three types give "A", "B" or "C", two give "A" or "B". Testing i == 0 first keeps a single
    // entry free of " or ".
    for (std::size_t i = 0; i < BbsTypes.size(); ++i) {
        texts += std::string(i == 0                     ? ""
                             : i + 1 == BbsTypes.size() ? " or "
                                                        : ", ") +
                 "\"" + std::string(BbsTypes[i].configText) + "\"";
    }
    // The sentence starts at its verb, so callers must print the configuration's name in front of
    // it.
    std::string text = "names no BBS type: no line has exactly " + texts +
                       " from\ncolumn 20 on (letter case and trailing blanks count), so a run "
                       "writes no file.\n";
    if (const std::optional<TypeLineMiss> miss = FindTypeLineMiss(settings.configName)) {
        text += EscapeControls(settings.configShown) + ": " + EscapeControls(miss->reason) + "\n";
    }
    return text;
}

// `failure` is dereferenced for Fate::Fails alone, so it must hold a value whenever an output has
// that fate.
std::string OutputText(const PlannedOutput& planned, const std::optional<RunError>& failure) {
    const OutputPlan& plan = planned.plan;
    // A plan that carries no name of its own, such as an output whose planning never got that far,
    // falls back to the output's fixed name.
    const std::string name =
        EscapeControls(plan.name.empty() ? std::string(planned.output->name) : plan.name);
    switch (planned.fate) {
        case Fate::Created:
            return name + ": would be created (" + Bytes(plan.newSize) + ")";
        case Fate::Replaced:
            if (plan.oldReadError != 0) {
                return name + ": would be replaced (" + Bytes(plan.oldSize) +
                       " now, unreadable: error " + ErrorCode(plan.oldReadError) + "; " +
                       Bytes(plan.newSize) + " new)";
            }
            return name + ": would be replaced (" + Bytes(plan.oldSize) + " now, " +
                   Bytes(plan.newSize) + " new)";
        case Fate::Unchanged:
            return name + ": unchanged (" + Bytes(plan.newSize) + ")";
        case Fate::Kept:
            return name + ": kept (" + Bytes(plan.oldSize) + ")";
        case Fate::Fails:
            return name + ": would fail: " + RunErrorReport(*failure);
        case Fate::NotReached:
            return name + ": not reached";
    }
    return {};
}

std::string OutputLine(const PlannedOutput& planned, const std::optional<RunError>& failure) {
    // Unchanged counts as written: a backup named in the plan is shown even when the bytes would
    // stay the same. For the other fates a backup name is left out.
    const bool written = planned.fate == Fate::Created || planned.fate == Fate::Replaced ||
                         planned.fate == Fate::Unchanged;
    const std::string& backup = planned.plan.backup;
    std::string line = OutputText(planned, failure) +
                       (written && !backup.empty() ? "; backup " + EscapeControls(backup) : "") +
                       "\n";
    // The other spellings of the name are never the file a run writes.
    for (const std::string& twin : planned.plan.twins) {
        line += EscapeControls(twin) + " (another spelling of " +
                EscapeControls(planned.plan.name) + "): left alone\n";
    }
    return line;
}

// A failed write shows in EndStandardOutput.
void WriteOut(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

std::string Bytes(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The configuration's text is shown, never sent to a terminal raw.
std::string WarningLine(const Settings& settings, const ConfigWarning& warning) {
    std::string text = EscapeControls(settings.configShown);
    if (warning.line != 0) {
        text += ':';
        text += std::to_string(warning.line);
    }
    text += ": warning: ";
    text += EscapeControls(warning.text);
    text += '\n';
    return text;
}

// `configuration.type` is dereferenced unchecked, so callers must first establish that a type was
// found, as DryRun does.
std::string FormatDryRunReport(const Settings& settings, const ConfigurationReport& configuration,
                               const PlannedRun& run) {
    std::string report = "BBS type: " + std::string(configuration.type->reportedName) + "\n" +
                         "Echo areas: " + std::to_string(configuration.areaCount) + "\n";
    for (const PlannedOutput& output : run.outputs) {
        report += OutputLine(output, run.failure);
    }
    if (run.directoryHeld) {
        report += "Another run holds this directory: a run now waits up to " +
                  std::to_string(settings.waitSeconds) + " seconds for it\n";
    }
    const std::vector<ConfigWarning>& warnings = configuration.warnings;
    for (const ConfigWarning& warning : warnings) {
        report += WarningLine(settings, warning);
    }
    if (!warnings.empty()) {
        report +=
            std::to_string(warnings.size()) + (warnings.size() == 1 ? " warning\n" : " warnings\n");
    }
    return report;
}

int DryRun(const Settings& settings) {
    HeadlessTerminal terminal;
    Console console(terminal);
    return RunToEnd(console, [&settings, &console] {
        PlannedRun run = PlanRun(console, settings);
        if (run.configurationMissing) {
            WriteOut(std::string(ConfigurationMissingText) + "\r\n");
            return EndStandardOutput(ErrorConfigurationMissing);
        }
        // A failure before any type was found leaves no report to put it in, so it is thrown on.
        // Once a type is known, the failure appears in the report, on the line of the output it
        // hit.
        if (run.failure && run.findings.type == nullptr) {
            throw *run.failure;
        }
        if (run.findings.type == nullptr) {
            WriteOut(EscapeControls(settings.configShown) + " " + NoTypeFound(settings));
            return EndStandardOutput(NothingToReport);
        }
        const ConfigurationReport configuration = ReadConfiguration(settings);
        // Must be set before the report is formatted, which reads it for the line about waiting.
        run.directoryHeld = DirectoryHeldByAnotherRun();
        WriteOut(FormatDryRunReport(settings, configuration, run));
        // Warnings under strict replace only a zero status; a plan that already failed keeps its
        // own.
        const bool warned = settings.strict && !configuration.warnings.empty();
        return EndStandardOutput(run.status == 0 && warned ? StrictStatus : run.status);
    });
}

// Returns 0 when strictness raises no objection, and StrictStatus after printing the warnings. A
// missing configuration that was not named explicitly counts as no objection.
int CheckStrictly(const Settings& settings) {
    if (!settings.configGiven && !FileExists(settings.configName)) {
        return 0;
    }
    HeadlessTerminal terminal;
    Console console(terminal);
    return RunToEnd(
        console,
        [&settings] {
            std::vector<ConfigWarning> warnings;
            // A configuration that cannot be read gives no warnings to judge, so the error is
            // swallowed here and the result is 0.
            try {
                warnings = ReadConfiguration(settings).warnings;
            } catch (const RunError&) {
                return 0;
            }
            if (warnings.empty()) {
                return 0;
            }
            for (const ConfigWarning& warning : warnings) {
                std::fputs(WarningLine(settings, warning).c_str(), stderr);
            }
            std::fprintf(stderr, "kestrune: --strict: %zu %s, so nothing is written\n",
                         warnings.size(), warnings.size() == 1 ? "warning" : "warnings");
            return StrictStatus;
        },
        Reports::OnStandardError);
}

int PrintOutput(const Settings& settings, const OutputFile& output) {
    HeadlessTerminal terminal;
    Console console(terminal);
    return RunToEnd(
        console,
        [&settings, &output, &console]() -> int {
            std::string bytes;
            // Passing `output` and `bytes` asks the plan to hand back that one file's contents,
            // which are printed below.
            const PlannedRun run = PlanRun(console, settings, &output, &bytes);
            if (run.configurationMissing) {
                std::fprintf(stderr, "%s\n", std::string(ConfigurationMissingText).c_str());
                return ErrorConfigurationMissing;
            }
            if (run.failure && run.findings.type == nullptr) {
                throw *run.failure;
            }
            if (run.findings.type == nullptr) {
                std::fprintf(stderr, "kestrune: %s %s",
                             EscapeControls(settings.configShown).c_str(),
                             NoTypeFound(settings).c_str());
                return NothingToReport;
            }
            for (const PlannedOutput& planned : run.outputs) {
                // Outputs are matched by address, not by name: `output` must be the very object
                // the plan points to, as a copy would match nothing and end in the "has no"
                // message.
                if (planned.output != &output) {
                    continue;
                }
                if (planned.fate == Fate::Kept) {
                    std::fprintf(stderr,
                                 "kestrune: %s exists and --keep keeps it; a run writes none\n",
                                 EscapeControls(planned.plan.name).c_str());
                    return NothingToReport;
                }
                // The file is printed only when the run would complete it.
                if (planned.fate == Fate::Fails || planned.fate == Fate::NotReached) {
                    // Both fates rely on `failure` holding the error that stopped the plan.
                    // Throwing before WriteOut keeps a partial file off standard output.
                    throw *run.failure;
                }
                WriteOut(bytes);
                return EndStandardOutput(0);
            }
            // Reached when no planned output matched, meaning the type found does not write this
            // file.
            std::fprintf(stderr, "kestrune: a %s system has no %s; a run writes none\n",
                         std::string(run.findings.type->reportedName).c_str(),
                         std::string(output.name).c_str());
            return NothingToReport;
        },
        Reports::OnStandardError);
}

// Call after the last WriteOut. Output is buffered, so an error may surface only at the flush,
// while ferror catches one from an earlier write. Either replaces `status` with 1, even when
// `status` was 0.
int EndStandardOutput(int status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, "kestrune: write error: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace kestrune
