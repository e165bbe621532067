#include "run/reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/in_scratch_directory.h"
#include "textfile/backups.h"

namespace kestrune {
namespace {

class PlannedOutputs : public test::InScratchDirectory {};

TEST_F(PlannedOutputs, EachFileIsCreatedReplacedOrUnchanged) {
    const std::string bytes = "new list\r\n";
    struct Case {
        const char* title;
        const char* existing;
        std::string old;
        PlannedOutput expected;
    };
    const Case cases[] = {
        {"no such file", nullptr, "", {"AREAS.BBS", Fate::Created, 0, 10}},
        {"other bytes, its own spelling",
         "Areas.bbs",
         "old\r\n",
         {"Areas.bbs", Fate::Replaced, 5, 10}},
        {"the same bytes", "AREAS.BBS", bytes, {"AREAS.BBS", Fate::Unchanged, 10, 10}},
        {"an empty file", "areas.bbs", "", {"areas.bbs", Fate::Replaced, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove_all("Areas.bbs");
        std::filesystem::remove_all("AREAS.BBS");
        std::filesystem::remove_all("areas.bbs");
        if (c.existing != nullptr) {
            WriteFile(c.existing, c.old);
        }
        const PlannedOutput planned = PlanOutput("AREAS.BBS", bytes, {});
        EXPECT_EQ(planned.name, c.expected.name);
        EXPECT_EQ(planned.fate, c.expected.fate);
        EXPECT_EQ(planned.oldSize, c.expected.oldSize);
        EXPECT_EQ(planned.newSize, c.expected.newSize);
    }
    std::filesystem::create_directory("CONFIG.DOG");
    EXPECT_EQ(PlanOutput("CONFIG.DOG", bytes, {}).fate, Fate::NotAFile);
}

TEST_F(PlannedOutputs, AFileThatARunReplacesNamesItsBackup) {
    WriteFile("Areas.bbs", "old\r\n");
    EXPECT_EQ(PlanOutput("AREAS.BBS", "new\r\n", {}).backup, "");
    const BackupPolicy simple{BackupControl::Simple, ".bak"};
    EXPECT_EQ(PlanOutput("AREAS.BBS", "new\r\n", simple).backup, "Areas.bbs.bak");
    // An unchanged file is written all the same, and kept as well.
    EXPECT_EQ(PlanOutput("AREAS.BBS", "old\r\n", simple).backup, "Areas.bbs.bak");
    const BackupPolicy numbered{BackupControl::Numbered, "~"};
    WriteFile("Areas.bbs.~4~", "");
    EXPECT_EQ(PlanOutput("AREAS.BBS", "new\r\n", numbered).backup, "Areas.bbs.~5~");
    EXPECT_EQ(PlanOutput("CONFIG.DOG", "new\r\n", numbered).backup, "");
}

TEST(DryRunReport, WarningsFollowTheFilesAndAreCounted) {
    Preview preview;
    preview.type = &BbsTypes[0];
    preview.areaCount = 2;
    const std::vector<PlannedOutput> outputs = {{"Areas.bbs", Fate::Replaced, 15, 812},
                                                {"CONFIG.DOG", Fate::Created, 0, 1}};
    const std::string files =
        "BBS type: Fido\n"
        "Echo areas: 2\n"
        "Areas.bbs: would be replaced (15 bytes now, 812 bytes new)\n"
        "CONFIG.DOG: would be created (1 byte)\n";
    EXPECT_EQ(FormatDryRunReport(preview, outputs), files);
    preview.warnings = {{7, "one"}};
    EXPECT_EQ(FormatDryRunReport(preview, outputs),
              files + "DAZIRIV.CFG:7: warning: one\n1 warning\n");
    preview.warnings = {{3, "first"}, {12, "second"}};
    EXPECT_EQ(
        FormatDryRunReport(preview, outputs),
        files + "DAZIRIV.CFG:3: warning: first\nDAZIRIV.CFG:12: warning: second\n2 warnings\n");
}

}  // namespace
}  // namespace kestrune
