#include "run/run_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "console/diagnostics.h"
#include "console/program_end.h"
#include "run/reports.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// The run did not end as its body returned: a throw, or a failure after it.
bool EndedEarly(const RunEnd& end) {
    return !end.returned || *end.returned != end.status;
}

// Whether the run ended by the failure it threw.
bool EndedByFailure(const RunEnd& end) {
    return end.failure && end.failure->status == end.status;
}

// How the run ended early: the break, or the failure in the diagnostics'
// words; a failure the body did not throw (the screen's last print, an
// unexpected exception) by its number.
std::string EndText(const RunEnd& end) {
    if (end.status == BreakStatus) {
        return std::string(BreakDiagnostic);
    }
    if (EndedByFailure(end)) {
        return "failed: " + DescribeRunError(*end.failure);
    }
    return "failed: run-time error " + ErrorCode(static_cast<std::uint16_t>(end.status));
}

std::string AnswerText(std::optional<Answer> answer) {
    if (!answer) {
        return {};
    }
    switch (*answer) {
        case Answer::Yes:
            return "; answered yes";
        case Answer::No:
            return "; answered no";
        case Answer::YesAtEndOfInput:
            return "; answered yes, at the end of input";
    }
    return {};
}

// The name of the output as it stands on the disk, or as the table names it
// when there is no such file.
std::string OnDisk(const OutputFile& output) {
    const std::string resolved = ResolveName(output.name);
    return resolved.empty() ? std::string(output.name) : resolved;
}

std::string CompletionText(const OutputCompletion& completion) {
    switch (completion.what) {
        case Completion::Created:
            return "created (" + Bytes(completion.newSize) + ")";
        case Completion::Replaced:
            return "replaced (" + Bytes(completion.oldSize) + " before, " +
                   std::to_string(completion.newSize) + " now)" +
                   (completion.backup.empty() ? ""
                                              : "; backup " + EscapeControls(completion.backup));
        case Completion::Unchanged:
            return "unchanged (" + Bytes(completion.newSize) + "), left as it was";
    }
    return {};
}

// The end told on the line of the output it came at: a failure of the
// output's own file without the file's name, which the line begins with.
std::string EndAt(const OutputFile& output, const RunEnd& end) {
    if (!EndedByFailure(end) || end.failure->file != output.createdName) {
        return EndText(end);
    }
    const std::string description = DescribeRunError(*end.failure);
    return "failed: " + description.substr(description.find(": ") + 2);
}

}  // namespace

std::string FormatRunReport(const Settings& settings, const RunFindings& findings,
                            const AnswersGiven& answers, const DiskTarget& disk,
                            const RunEnd& end) {
    const std::string config = EscapeControls(settings.configShown);
    const bool early = EndedEarly(end);
    if (findings.type == nullptr) {
        const std::string what = end.returned == ErrorConfigurationMissing ? ": not found"
                                 : end.returned == NothingConvertedStatus  ? ": names no BBS type"
                                                                           : "";
        if (what.empty()) {
            return "no file written: " + EndText(end) + "\n";
        }
        return config + what + ", no file written" + (early ? "; then " + EndText(end) : "") + "\n";
    }
    std::string report;
    // The end is told on the line of the output it came at, or after the
    // last line when it came once every output was decided.
    bool endUntold = early;
    for (const OutputFile& output : Outputs) {
        if (!Writes(*findings.type, output)) {
            continue;
        }
        const OutputCompletion* completion = disk.CompletionOf(output);
        const bool kept = std::ranges::find(findings.kept, &output) != findings.kept.end();
        const bool endsHere = early && findings.current == &output;
        const bool reached = !early || findings.current == nullptr || &output <= findings.current;
        const std::string name =
            EscapeControls(completion != nullptr ? completion->name : OnDisk(output));
        std::string line;
        if (completion != nullptr) {
            line = name + ": " + CompletionText(*completion);
        } else if (kept) {
            line =
                name + ": " +
                (settings.answers == Answers::Keep ? "kept (--keep)" : "refused at the question");
        } else if (endsHere) {
            line = name + ": " + EndAt(output, end);
        } else if (!reached) {
            line = name + ": not reached";
        } else {
            // Decided on, neither written nor kept: an absent file, whose row
            // follows a refused one.
            line =
                name + ": not created, as " + std::string(output.missingFollows) + " was refused";
        }
        report += line + AnswerText(AnswerOn(answers, output)) + "\n";
        if (endsHere) {
            if (completion != nullptr || kept) {
                report += "then " + EndText(end) + "\n";
            }
            endUntold = false;
        }
    }
    if (endUntold) {
        report += "then " + EndText(end) + "\n";
    }
    return report;
}

int RunOnDisk(Console& console, const Settings& settings, DiskTarget& disk, RunFindings& findings,
              AnswersGiven& answers) {
    RunEnd end;
    end.status = RunToEnd(console, [&] {
        try {
            end.returned = RunSequence(console, settings, disk, findings, answers);
        } catch (const RunError& error) {
            end.failure = error;
            throw;
        }
        return *end.returned;
    });
    if (settings.verbose) {
        // A report that cannot be written is lost; the status is the run's.
        std::fputs(FormatRunReport(settings, findings, answers, disk, end).c_str(), stderr);
        std::fflush(stderr);
    }
    return end.status;
}

}  // namespace kestrune
