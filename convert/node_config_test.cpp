/*
 * Checks the bytes of CONFIG.DOG that come from a given DAZIRIV.CFG and mail path. The sample and
 * the table of cases go through the fixture's NodeConfig, which stores the configuration, runs the
 * node writer on the disk and reads the result back. The last two tests look at the opening step
 * instead: one swaps the configuration after it, the other makes it fail.
 */
#include "convert/node_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "convert/conversion.h"
#include "convert/outputs.h"
#include "convert/writer_test_support.h"
#include "textfile/run_error.h"

namespace kestrune {
namespace {

using test::CrLf;
using test::Fixture;
using test::LastLines;

class NodeConfigFile : public test::WriterTest {};

// Taken from the sample output, where Fixture has filled in the program's version, so the expected
// texts follow a version change. LastLines keeps the final CR LF; it is cut off here because CrLf
// adds it again.
std::string CreditComment() {
    const std::string line = LastLines(Fixture("node_config.dog"), 1);
    return line.substr(0, line.size() - 2);
}

TEST_F(NodeConfigFile, TheSampleConfiguration) {
    EXPECT_EQ(NodeConfig(Fixture("node_config.cfg"), "C:\\MAIL"), Fixture("node_config.dog"));
    // Just the configuration and the finished output may remain: a working or backup file left by
    // the write would show here.
    EXPECT_EQ(Listing(), "CONFIG.DOG;DAZIRIV.CFG;");
}

struct NodeCase {
    const char* title;
    std::string config;
    std::string expected;
    std::string mailPath = "C:\\MAIL";
};

TEST_F(NodeConfigFile, Cases) {
    const NodeCase cases[] = {
        {"no ZONE line: no NODE, MAIL or FILES line, aliases as usual",
         CrLf({"INBOUND FILES PATH C:\\IN\\", "ALIAS 1:1/1", "ALIAS 1:1/2"}),
         CrLf({"AKA  1:1/2", "", CreditComment()})},
        {"the MAIL line with an empty mail path", CrLf({"ZONE 1", "NET 2", "NODE 3"}),
         CrLf({"NODE  1:2/3", "MAIL  "}), ""},
        {"ZONE as the last line", "ZONE 1", CrLf({"NODE  1:/", "MAIL  C:\\MAIL"})},
        {"ZONE without a second word", CrLf({"ZONE", "NET 2", "NODE 3"}),
         CrLf({"NODE  :2/3", "MAIL  C:\\MAIL"})},
        {"zone in small letters inside a longer word; the next two lines are not tested",
         CrLf({"NETZONE 9", "Zonegate 7", "anything 2", "else 3", "ZONE 1"}),
         CrLf({"NODE  7:2/3", "MAIL  C:\\MAIL"})},
        {"a tab before the value is no word delimiter", CrLf({"ZONE\t1", "NET\t2", "NODE\t3"}),
         CrLf({"NODE  :/", "MAIL  C:\\MAIL"})},
        {"INBOUND before ZONE and among its two lines gives no FILES line",
         CrLf({"INBOUND FILES PATH C:\\A\\", "ZONE 1", "INBOUND FILES PATH C:\\B\\",
               "INBOUND FILES PATH C:\\C\\"}),
         CrLf({"NODE  1:FILES/FILES", "MAIL  C:\\MAIL"})},
        {"only the first INBOUND line after the ZONE block counts",
         CrLf({"ZONE 1", "NET 2", "NODE 3", "LOG FILE X", "inbound files path C:\\In\\",
               "INBOUND FILES PATH C:\\OTHER\\"}),
         CrLf({"NODE  1:2/3", "MAIL  C:\\MAIL", "FILES C:\\In"})},
        {"an INBOUND line of 20 characters carries no value",
         CrLf({"ZONE 1", "NET 2", "NODE 3", "INBOUND FILES PATH X"}),
         CrLf({"NODE  1:2/3", "MAIL  C:\\MAIL", "FILES "})},
        {"an ALIAS line that is exactly ALIAS", CrLf({"ALIAS 1:1/1", "ALIAS", "ALIAS 1:1/3"}),
         CrLf({"AKA ", "AKA  1:1/3", "", CreditComment()})},
        {"exactly one ALIAS line", CrLf({"ALIAS 1:1/1"}), CrLf({"", CreditComment()})},
        {"two runs of ALIAS lines: only the first counts",
         CrLf({"ALIAS 1:1/1", "ALIAS 1:1/2", "LOG FILE X", "ALIAS 1:1/3", "ALIAS 1:1/4"}),
         CrLf({"AKA  1:1/2", "", CreditComment()})},
        {"alias in small letters and inside longer words",
         CrLf({"aliases 1", "Alias 1:1/2", "ALIASX"}),
         CrLf({"AKA  1:1/2", "AKA X", "", CreditComment()})},
        {"no ALIAS line: the file ends after its FILES line",
         CrLf({"ZONE 1", "NET 2", "NODE 3", "INBOUND FILES PATH C:\\IN\\"}),
         CrLf({"NODE  1:2/3", "MAIL  C:\\MAIL", "FILES C:\\IN"})},
        {"a leading blank defeats every keyword",
         CrLf({" ZONE 1", " INBOUND FILES PATH C:\\IN\\", " ALIAS 1", " ALIAS 2"}), ""},
        {"none of its keywords",
         CrLf({"SYSTEM NAME X", "ECHO AREA 1 A C:\\A\\", "NETWORK MAIL PATH  C:\\M\\"}), ""},
        {"an empty configuration", "", ""},
        {"the NODE line is cut at 255",
         CrLf({"ZONE " + std::string(200, 'z'), "NET " + std::string(100, 'n'), "NODE 3"}),
         CrLf({"NODE  " + std::string(200, 'z') + ":" + std::string(48, 'n'), "MAIL  C:\\MAIL"})},
        {"line feeds only: the whole file is the ZONE line",
         "ZONE 1\nNET 2\nNODE 3\nALIAS a\nALIAS b\n", CrLf({"NODE  1\nNET:/", "MAIL  C:\\MAIL"})},
        {"nothing behind a Ctrl-Z is read",
         CrLf({"ZONE 1", "NET 2", "NODE 3"}) + "\x1a" +
             CrLf({"INBOUND FILES PATH C:\\IN\\", "ALIAS a", "ALIAS b"}),
         CrLf({"NODE  1:2/3", "MAIL  C:\\MAIL"})},
        {"a 300-character line yields 255 and the next line follows",
         CrLf({"ALIAS 1", "ALIAS " + std::string(295, 'x'), "ALIAS z"}),
         CrLf({"AKA  " + std::string(249, 'x'), "AKA  z", "", CreditComment()})},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.title);
        // The rows share one conversion. NodeConfig closes both files after writing, so the next
        // row opens its own configuration by name instead of rereading the previous one.
        EXPECT_EQ(NodeConfig(c.config, c.mailPath), c.expected);
    }
}

// The node file's three scans read the configuration the run opened, on its
// descriptor: one renamed over it meanwhile is never read, so the file is
// made of one version of the configuration.
TEST_F(NodeConfigFile, AConfigurationRenamedOverDuringTheRunIsNotRead) {
    WriteFile("DAZIRIV.CFG", CrLf({"ZONE 1", "NET 2", "NODE 3", "ALIAS 1:1/1", "ALIAS 1:1/2"}));
    DiskTarget disk;
    OpenOutputFiles(conversion, *OutputFileNamed(NodeConfigName), disk);
    // Each line differs from the first version, so a scan that read this file would show: 9:8/7 in
    // the NODE line or 9:9/8 in the AKA line.
    WriteFile("new.cfg", CrLf({"ZONE 9", "NET 8", "NODE 7", "ALIAS 9:9/9", "ALIAS 9:9/8"}));
    ASSERT_EQ(std::rename("new.cfg", "DAZIRIV.CFG"), 0);
    // Called directly because WriteNode opens, writes and closes in one call, which leaves no
    // moment for the rename.
    WriteNodeConfig(conversion, "C:\\MAIL");
    CloseOutputFiles(conversion);
    EXPECT_EQ(ReadFile("CONFIG.DOG"),
              CrLf({"NODE  1:2/3", "MAIL  C:\\MAIL", "AKA  1:1/2", "", CreditComment()}));
}

// The configuration is opened before CONFIG.DOG is created: one that cannot
// be opened leaves an existing file exactly as it was, and nothing else.
TEST_F(NodeConfigFile, AConfigurationThatCannotBeOpenedLeavesAnExistingFileAlone) {
    // The helper runs this twice, with the configuration missing and with a directory in its
    // place, and expects errors 2 and 5.
    ExpectUnreadableConfigurationLeaves("CONFIG.DOG",
                                        [this] { WriteNode(conversion, "C:\\MAIL"); });
}

}  // namespace
}  // namespace kestrune
