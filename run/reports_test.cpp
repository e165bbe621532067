/*
 * Checks the exact text of FormatDryRunReport, comparing the whole report with an expected string
 * for plans built by hand. A fate and the OutputPlan beside it are set independently here, so each
 * case has to pair them as PlanRun would. The first test varies the output lines under a fixed
 * heading, and the second holds the output line fixed and varies the warnings below it.
 */
#include "run/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/bbs_types.h"

namespace kestrune {
namespace {

// Gives a plan whose output was written to its end, with `complete` set. An output that failed or
// was not reached takes a default OutputPlan{} instead, which has no name or sizes to report.
OutputPlan Plan(std::string name, bool exists, std::uint64_t oldSize, std::uint64_t newSize,
                bool unchanged = false, std::string backup = {}) {
    OutputPlan plan;
    plan.name = std::move(name);
    plan.exists = exists;
    plan.oldSize = oldSize;
    plan.newSize = newSize;
    plan.unchanged = unchanged;
    plan.backup = std::move(backup);
    plan.complete = true;
    return plan;
}

const OutputFile* const AreaList = OutputFileNamed("AREAS.BBS");
const OutputFile* const NodeFile = OutputFileNamed("CONFIG.DOG");

// One line for each output, in the form its fate takes.
TEST(DryRunReport, EachOutputSaysWhatTheRunWouldDoWithIt) {
    const Settings settings;
    const ConfigurationReport configuration{
        .type = TypeNamed("Fido"), .areaCount = 2, .warnings = {}};
    // The old file's size is known although its content could not be read, so the report gives
    // both: 15 bytes, and the error as three digits, 005.
    OutputPlan unreadable = Plan("AREAS.BBS", true, 15, 812);
    unreadable.oldReadError = ErrorAccessDenied;
    struct Case {
        const char* title;
        std::vector<PlannedOutput> outputs;
        std::optional<RunError> failure;
        std::string lines;
    };
    // The first case spells the plan's name "Areas.bbs" to show that the line begins with the
    // plan's name, not the table's. In the last case the plans are empty, so the lines fall back
    // on the table's names, while the failure text keeps its own spelling, "Areas.BBs".
    const Case cases[] = {
        {"created and replaced",
         {{AreaList, Fate::Replaced, Plan("Areas.bbs", true, 15, 812)},
          {NodeFile, Fate::Created, Plan("CONFIG.DOG", false, 0, 1)}},
         std::nullopt,
         "Areas.bbs: would be replaced (15 bytes now, 812 bytes new)\n"
         "CONFIG.DOG: would be created (1 byte)\n"},
        {"unchanged, with the backups named",
         {{AreaList, Fate::Unchanged, Plan("AREAS.BBS", true, 9, 9, true, "AREAS.BBS~")},
          {NodeFile, Fate::Replaced, Plan("CONFIG.DOG", true, 3, 4, false, "CONFIG.DOG~")}},
         std::nullopt,
         "AREAS.BBS: unchanged (9 bytes); backup AREAS.BBS~\n"
         "CONFIG.DOG: would be replaced (3 bytes now, 4 bytes new); backup CONFIG.DOG~\n"},
        {"an old file that cannot be read",
         {{AreaList, Fate::Replaced, unreadable}},
         std::nullopt,
         "AREAS.BBS: would be replaced (15 bytes now, unreadable: error 005; 812 bytes new)\n"},
        {"a failure, and the output after it",
         {{AreaList, Fate::Fails, OutputPlan{}}, {NodeFile, Fate::NotReached, OutputPlan{}}},
         RunError(ErrorAccessDenied, "OpenWrite Areas.BBs"),
         "AREAS.BBS: would fail: Runtime error 005 at OpenWrite Areas.BBs.\n"
         "CONFIG.DOG: not reached\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PlannedRun run;
        run.outputs = c.outputs;
        run.failure = c.failure;
        // The heading is the same for every case, so the table holds only the lines that differ.
        EXPECT_EQ(FormatDryRunReport(settings, configuration, run),
                  "BBS type: Fido\nEcho areas: 2\n" + c.lines);
    }
}

TEST(DryRunReport, WarningsFollowTheFilesAndAreCounted) {
    Settings settings;
    ConfigurationReport configuration{
        .type = TypeNamed("QuickBBS"), .areaCount = 0, .warnings = {}};
    PlannedRun run;
    run.outputs = {{AreaList, Fate::Created, Plan("AREAS.BBS", false, 0, 1)}};
    const std::string files =
        "BBS type: QuickBBS\n"
        "Echo areas: 0\n"
        "AREAS.BBS: would be created (1 byte)\n";
    // Without warnings the report ends at the last output line; no "0 warnings" is printed.
    EXPECT_EQ(FormatDryRunReport(settings, configuration, run), files);
    // One warning takes the singular count. The name in front is the default of configShown, which
    // this test has not set yet.
    configuration.warnings = {{7, "one"}};
    EXPECT_EQ(FormatDryRunReport(settings, configuration, run),
              files + "DAZIRIV.CFG:7: warning: one\n1 warning\n");
    // A warning of the whole file names no line.
    configuration.warnings = {{0, "whole"}, {3, "first"}, {12, "second"}};
    // The prefix follows configShown. The whole-file warning counts like the others, which makes
    // 3.
    settings.configShown = "board.cfg";
    EXPECT_EQ(FormatDryRunReport(settings, configuration, run),
              files +
                  "board.cfg: warning: whole\nboard.cfg:3: warning: first\n"
                  "board.cfg:12: warning: second\n3 warnings\n");
}

}  // namespace
}  // namespace kestrune
