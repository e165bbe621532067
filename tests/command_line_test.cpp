// The options, run as scripts and operators type them: what they print, the
// status, and what the directory holds afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/pty_harness.h"

namespace kestrune::test {
namespace {

const std::filesystem::path Program = KESTRUNE_PROGRAM;

const std::string FidoConfig =
    "SYSTEM NAME The Test Board\r\n"
    "SYSOP NAME    Sam Example\r\n"
    "BBS TYPE           Fido\r\n"
    "ZONE 1\r\n"
    "NET 100\r\n"
    "NODE 250\r\n"
    "NETWORK MAIL PATH  C:\\MAIL\\\r\n"
    "INBOUND FILES PATH C:\\IN\\\r\n"
    "ALIAS 1:100/250\r\n"
    "ALIAS 1:100/251\r\n"
    "ECHO AREA 1 TECH C:\\ECHO\\TECH\\\r\n"
    "ECHO TO   100/201\r\n"
    "ECHO AREA 2 CHAT C:\\ECHO\\CHAT\\\r\n";

const std::string QuickConfig =
    "BBS TYPE           QuickBBS\r\n"
    "ECHO AREA 7 TECH C:\\ECHO\\TECH\\\r\n"
    "ECHO TO 100/201\r\n"
    "SECURITY 10\r\n"
    "ECHO AREA 8 CHAT C:\\ECHO\\CHAT\\\r\n"
    "SECURITY 10\r\n"
    "ECHO AREA 9 SALE C:\\ECHO\\SALE\\\r\n";

// Every line's type text is off by its letter case or a trailing blank.
const std::string UntypedConfig =
    "SYSTEM NAME x\r\n"
    "BBS TYPE           fido\r\n"
    "BBS TYPE           QuickBBS \r\n"
    "ECHO AREA 1 A C:\\A\\\r\n";

const std::string OldAreas = "old area list\r\n";
const std::string OldConfig = "old node file\r\n";

// Everything in the directory with its bytes, to see that nothing changed.
std::vector<std::pair<std::string, std::optional<std::string>>> Contents(
    const ScratchDirectory& directory) {
    std::vector<std::pair<std::string, std::optional<std::string>>> contents;
    for (const std::string& name : ListFixtures(directory)) {
        contents.emplace_back(name, ReadFixture(directory, name));
    }
    return contents;
}

PipeResult Kestrune(const ScratchDirectory& directory, std::vector<std::string> arguments,
                    std::optional<std::string> input = std::nullopt) {
    ProgramOptions options;
    options.arguments = std::move(arguments);
    options.standardInput = std::move(input);
    PipeResult result = RunWithoutTerminal(Program, directory, options);
    EXPECT_TRUE(result.status.exited) << Describe(result.status);
    return result;
}

// The files a run answering every question "yes" writes, read back.
struct Written {
    std::optional<std::string> areas;
    std::optional<std::string> config;
};
Written WrittenByARun(const std::string& config) {
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", config);
    EXPECT_EQ(Kestrune(directory, {}).status.code, 0);
    return {ReadFixture(directory, "AREAS.BBS"), ReadFixture(directory, "CONFIG.DOG")};
}

struct UsageCase {
    std::vector<std::string> arguments;
    const char* message;
};

TEST(CommandLine, AUsageErrorEndsWith64BeforeAnythingHappens) {
    const UsageCase cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-n", "-x"}, "invalid option -- 'x'"},
        {{"--d"}, "option '--d' is ambiguous"},
        {{"--print"}, "option '--print' requires an argument"},
        {{"-C"}, "option requires an argument -- 'C'"},
        {{"--dry-run=yes"}, "option '--dry-run' doesn't allow an argument"},
        {{"--print=node"}, "invalid argument 'node' for '--print'"},
        {{"AREAS.BBS"}, "extra operand 'AREAS.BBS'"},
        {{"-n", "--print=areas"}, "--dry-run and --print cannot be used together"},
        {{"-C", "/nonexistent", "-z"}, "invalid option -- 'z'"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
        WriteFixture(directory, "AREAS.BBS", OldAreas);
        const auto before = Contents(directory);
        const PipeResult result = Kestrune(directory, c.arguments);
        EXPECT_EQ(result.status.code, 64);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_TRUE(result.errors.ends_with("\nTry 'kestrune --help' for more information.\n"))
            << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(Contents(directory), before);
    }
}

TEST(CommandLine, PrintGivesExactlyTheBytesARunWrites) {
    const Written fido = WrittenByARun(FidoConfig);
    const Written quick = WrittenByARun(QuickConfig);
    ASSERT_TRUE(fido.areas && fido.config && quick.areas);
    struct Case {
        const std::string* config;
        std::vector<std::string> arguments;
        const std::string* expected;
    };
    const Case cases[] = {
        {&FidoConfig, {"--print=areas"}, &*fido.areas},
        {&FidoConfig, {"-p", "Areas.Bbs"}, &*fido.areas},
        {&FidoConfig, {"--print", "CONFIG.DOG"}, &*fido.config},
        {&FidoConfig, {"-pconfig"}, &*fido.config},
        {&QuickConfig, {"--pr=AREAS.BBS"}, &*quick.areas},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Old files in the way change nothing, and stay as they are.
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", *c.config);
        WriteFixture(directory, "AREAS.BBS", OldAreas);
        WriteFixture(directory, "CONFIG.DOG", OldConfig);
        const auto before = Contents(directory);
        // Answers waiting on standard input are not read: nothing is asked.
        const PipeResult result = Kestrune(directory, c.arguments, "n\nn\n");
        EXPECT_EQ(result.status.code, 0) << result.errors;
        EXPECT_EQ(result.output, *c.expected);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(Contents(directory), before);
    }
}

TEST(CommandLine, PrintWithNothingToPrintEndsWith1) {
    struct Case {
        const char* title;
        std::optional<std::string> config;
        const char* argument;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"the node file of a QuickBBS system", QuickConfig, "--print=config", 1, "QuickBBS"},
        {"no type found", UntypedConfig, "--print=areas", 1, "no BBS type"},
        {"no configuration", std::nullopt, "--print=areas", 10,
         "Critical Error - DAZIRIV.CFG not in current directory!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        if (c.config) {
            WriteFixture(directory, "DAZIRIV.CFG", *c.config);
        }
        const auto before = Contents(directory);
        const PipeResult result = Kestrune(directory, {c.argument});
        EXPECT_EQ(result.status.code, c.status);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_EQ(Contents(directory), before);
    }
}

TEST(CommandLine, DryRunReportsEachFileAndWritesNothing) {
    const Written fido = WrittenByARun(FidoConfig);
    const std::string areasSize = std::to_string(fido.areas->size());
    const std::string configSize = std::to_string(fido.config->size());
    struct Case {
        const char* title;
        std::optional<std::string> areas;
        std::optional<std::string> config;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing there", std::nullopt, std::nullopt,
         "AREAS.BBS: would be created (" + areasSize + " bytes)\n" +
             "CONFIG.DOG: would be created (" + configSize + " bytes)\n"},
        {"old files", OldAreas, OldConfig,
         "AREAS.BBS: would be replaced (15 bytes now, " + areasSize + " bytes new)\n" +
             "CONFIG.DOG: would be replaced (15 bytes now, " + configSize + " bytes new)\n"},
        {"the files a run writes", fido.areas, fido.config,
         "AREAS.BBS: unchanged (" + areasSize + " bytes)\n" + "CONFIG.DOG: unchanged (" +
             configSize + " bytes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
        if (c.areas) {
            WriteFixture(directory, "AREAS.BBS", *c.areas);
        }
        if (c.config) {
            WriteFixture(directory, "CONFIG.DOG", *c.config);
        }
        const auto before = Contents(directory);
        // Were it to ask, the answers would refuse; none is read.
        const PipeResult result = Kestrune(directory, {"--dry-run"}, "n\nn\n");
        EXPECT_EQ(result.status.code, 0) << result.errors;
        EXPECT_EQ(result.output, "BBS type: Fido\nEcho areas: 2\n" + c.expected);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(Contents(directory), before);
    }
}

TEST(CommandLine, DryRunOfABoardListKeepsTheExistingSpelling) {
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", QuickConfig);
    WriteFixture(directory, "Areas.bbs", OldAreas);
    const PipeResult result = Kestrune(directory, {"-n"});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_TRUE(std::regex_match(result.output,
                                 std::regex("BBS type: QuickBBS\nEcho areas: 3\n"
                                            "Areas\\.bbs: would be replaced \\(15 bytes now, "
                                            "[0-9]+ bytes new\\)\n")))
        << result.output;
    EXPECT_EQ(ListFixtures(directory), (std::vector<std::string>{"Areas.bbs", "DAZIRIV.CFG"}));
}

TEST(CommandLine, DryRunWithoutATypeOrAConfiguration) {
    ScratchDirectory untyped;
    WriteFixture(untyped, "DAZIRIV.CFG", UntypedConfig);
    WriteFixture(untyped, "AREAS.BBS", OldAreas);
    const auto before = Contents(untyped);
    PipeResult result = Kestrune(untyped, {"-n"});
    EXPECT_EQ(result.status.code, 1);
    EXPECT_NE(result.output.find("no line has exactly \"Fido\" or \"QuickBBS\" from\ncolumn 20 on "
                                 "(letter case and trailing blanks count)"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(Contents(untyped), before);

    // The same line and status as a run.
    ScratchDirectory empty;
    result = Kestrune(empty, {"-n"});
    EXPECT_EQ(result.status.code, 10);
    EXPECT_EQ(result.output, "Critical Error - DAZIRIV.CFG not in current directory!\r\n");
    EXPECT_TRUE(ListFixtures(empty).empty());
}

TEST(CommandLine, DirectoryOptionWorksThereAsIfStartedThere) {
    ScratchDirectory directory;
    std::filesystem::create_directories(directory.path / "board" / "mailer");
    WriteFixture(directory, "board/mailer/DAZIRIV.CFG", FidoConfig);
    const Written fido = WrittenByARun(FidoConfig);

    PipeResult result = Kestrune(directory, {"-C", "board/mailer", "--dry-run"});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_TRUE(result.output.starts_with("BBS type: Fido\n")) << result.output;

    result = Kestrune(directory, {"--directory=board/mailer"});
    EXPECT_EQ(result.status.code, 0) << result.output;
    EXPECT_EQ(ReadFixture(directory, "board/mailer/AREAS.BBS"), fido.areas);
    EXPECT_EQ(ReadFixture(directory, "board/mailer/CONFIG.DOG"), fido.config);
    EXPECT_EQ(ListFixtures(directory), std::vector<std::string>{"board"});
}

TEST(CommandLine, ADirectoryThatCannotBeEnteredEndsTheRun) {
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
    WriteFixture(directory, "file", "x");
    struct Case {
        const char* directory;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", 3, "No such file or directory"},
        {"file", 3, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        const PipeResult result = Kestrune(directory, {"-C", c.directory});
        EXPECT_EQ(result.status.code, c.status);
        EXPECT_EQ(result.errors, std::string("kestrune: cannot change to directory '") +
                                     c.directory + "': " + c.reason + "\n");
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(ListFixtures(directory), (std::vector<std::string>{"DAZIRIV.CFG", "file"}));
    }
}

TEST(CommandLine, ADirectoryTheUserMayNotEnterEndsWith5) {
    const std::filesystem::path setpriv = "/usr/bin/setpriv";
    if (geteuid() != 0 || !std::filesystem::exists(setpriv)) {
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path / "locked");
    std::filesystem::permissions(directory.path / "locked", std::filesystem::perms::owner_all);
    std::filesystem::permissions(directory.path, std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
    ProgramOptions options;
    options.arguments = {
        "--reuid=nobody", "--regid=nogroup", "--clear-groups", Program.string(), "-C", "locked"};
    const PipeResult result = RunWithoutTerminal(setpriv, directory, options);
    ASSERT_TRUE(result.status.exited) << Describe(result.status);
    EXPECT_EQ(result.status.code, 5) << result.errors;
    EXPECT_EQ(result.errors, "kestrune: cannot change to directory 'locked': Permission denied\n");
}

}  // namespace
}  // namespace kestrune::test
