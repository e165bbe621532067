// The options, run as scripts and operators type them: what they print, the
// status, and what the directory holds afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "convert/bbs_types.h"
#include "tests/pty_harness.h"
#include "tests/support/run_files.h"
#include "tests/support/sample_boards.h"
#include "tests/support/unprivileged_user.h"

namespace kestrune::test {
namespace {

// KESTRUNE_PROGRAM is a macro the build has to define as the path of the built program. The tests
// start that program as a separate process, so what they check is its exit status, its two output
// streams and the files it leaves, not its functions.
const std::filesystem::path Program = KESTRUNE_PROGRAM;

// Everything in the directory with its bytes, to see that nothing changed.
std::vector<std::pair<std::string, std::optional<std::string>>> Contents(
    const ScratchDirectory& directory) {
    // Two snapshots are compared with ==, which is sensitive to order, so the names have to come
    // from ListFixtures in the same order each time. The names are those directly in the
    // directory: a change inside a subdirectory does not show here, and a test that cares about
    // one lists that subdirectory itself.
    std::vector<std::pair<std::string, std::optional<std::string>>> contents;
    for (const std::string& name : ListFixtures(directory)) {
        contents.emplace_back(name, ReadFixture(directory, name));
    }
    return contents;
}

// Runs the program in the directory with its standard streams away from any terminal. An input of
// "" is one that ends at once, at which a question counts as answered yes; "n\nn\n" holds a
// refusal for each of the two questions. Tests that need an environment, a file size limit or
// another user fill in ProgramOptions themselves.
PipeResult Kestrune(const ScratchDirectory& directory, std::vector<std::string> arguments,
                    std::optional<std::string> input = std::nullopt) {
    ProgramOptions options;
    options.arguments = std::move(arguments);
    options.standardInput = std::move(input);
    PipeResult result = RunWithoutTerminal(Program, directory, options);
    // A non-fatal check, since ASSERT_TRUE returns without a value and cannot be used in a
    // function that returns one. The caller therefore goes on after a crash, with this failure
    // already recorded and the description of the status beside it.
    EXPECT_TRUE(result.status.exited) << Describe(result.status);
    return result;
}

// The files a run answering every question "yes" writes, read back.
struct Written {
    // Each member is empty when the run left no such file. For a QuickBBS configuration that is
    // the normal state of config, because such a run writes the area list alone.
    std::optional<std::string> areas;
    std::optional<std::string> config;
};
Written WrittenByARun(const std::string& config) {
    // The directory holds nothing but the configuration, so no output exists, no question comes up
    // and both files are made new. The bytes read back serve as the reference for the other modes:
    // the tests here show that printing, replacing and dry runs agree with a plain run, not that
    // the contents of the files are right.
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", config);
    EXPECT_EQ(Kestrune(directory, {}).status.code, 0);
    return {ReadFixture(directory, "AREAS.BBS"), ReadFixture(directory, "CONFIG.DOG")};
}

// What each output holds after a run: nothing, the old bytes, or the run's.
enum class Holds : std::uint8_t { Nothing, Old, New };

// -y and -k as a script gives them, with answers piped that they do not
// read (the whole table of answers is run in-process, in
// run/run_sequence_test.cpp).
TEST(CommandLine, YesAndKeepReadNoAnswer) {
    const Written fido = WrittenByARun(FidoConfig);
    using enum Holds;
    struct Case {
        const char* option;
        const char* input;
        // The state of each output before the run and the state expected after it. New is not
        // meant for the before columns: the setup below creates a file for Old and for no other
        // value.
        Holds areasBefore, configBefore;
        Holds areasAfter, configAfter;
        // Whether the question about that file must appear in the screen text. In the first row
        // the list exists and is asked about, while the node file is absent, so its question must
        // not appear even though a second "n" is waiting.
        bool areasAsked, configAsked;
    };
    const Case cases[] = {
        // Asked and refused: a refused list keeps a missing node file
        // from being written.
        {nullptr, "n\nn\n", Old, Nothing, Old, Nothing, true, false},
        {"-y", "n\nn\n", Old, Old, New, New, false, false},
        {"--yes", "n\nn\n", Old, Nothing, New, New, false, false},
        // As cp -n: each file by itself.
        {"--keep", "", Old, Nothing, Old, New, false, false},
        {"-k", "", Old, Old, Old, Old, false, false},
    };
    // Turns an expected state into what ReadFixture should return: an empty optional for a file
    // that must not exist, the old bytes, or the reference run's. For the row "--keep" this gives
    // OldAreas for the list and fido.config for the node file, so one comparison covers absence as
    // well as contents.
    const auto content = [](Holds holds, const std::string& old,
                            const std::optional<std::string>& written) {
        return holds == Nothing ? std::nullopt : holds == Old ? std::optional(old) : written;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option != nullptr ? c.option : "asked");
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
        if (c.areasBefore == Old) {
            WriteFixture(directory, "AREAS.BBS", OldAreas);
        }
        if (c.configBefore == Old) {
            WriteFixture(directory, "CONFIG.DOG", OldConfig);
        }
        std::vector<std::string> arguments;
        // A null option is the row without arguments, where the run does ask. Passing an empty
        // string instead would hand the program an operand, and an operand is a usage error.
        if (c.option != nullptr) {
            arguments.emplace_back(c.option);
        }
        const PipeResult result = Kestrune(directory, arguments, c.input);
        EXPECT_EQ(result.status.code, 0) << result.errors;
        EXPECT_EQ(ReadFixture(directory, "AREAS.BBS"), content(c.areasAfter, OldAreas, fido.areas));
        EXPECT_EQ(ReadFixture(directory, "CONFIG.DOG"),
                  content(c.configAfter, OldConfig, fido.config));
        // Compares two truth values, so the row fails both when an expected question is missing
        // and when an unexpected one is printed. This needs the screen text, which is why no row
        // passes -q.
        EXPECT_EQ(result.output.find("AREAS.BBS Exists!") != std::string::npos, c.areasAsked)
            << result.output;
        EXPECT_EQ(result.output.find("CONFIG.DOG Exists!") != std::string::npos, c.configAsked)
            << result.output;
        // Refusing or keeping a file is a normal end: the run still reaches its closing message,
        // with status 0.
        EXPECT_NE(result.output.find("Finished!"), std::string::npos) << result.output;
    }
}

struct UsageCase {
    std::vector<std::string> arguments;
    // The start of the error, without the "kestrune: " that the loop puts before it. Text that
    // follows the message on its line need not be given.
    const char* message;
};

// The rows cover long and short options, clusters such as "-ky", abbreviations and operands. "--d"
// is ambiguous because --dry-run and --directory both begin that way. The row with -q shows that
// quiet does not hide a usage error, and the last row shows that the whole command line is checked
// before -C is acted on: otherwise the missing directory would be reported, not the 'z'.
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
        {{"-q", "--backup=sometimes"}, "invalid argument 'sometimes' for '--backup'"},
        {{"-n", "--print=areas"}, "--dry-run and --print cannot be used together"},
        {{"-y", "--keep"}, "--yes and --keep cannot be used together"},
        {{"-ky"}, "--yes and --keep cannot be used together"},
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
        // getopt's messages too begin with the program's name, not the path
        // it was started by.
        EXPECT_TRUE(result.errors.starts_with(std::string("kestrune: ") + c.message))
            << result.errors;
        // The start and the end are checked separately because more may stand between them: after
        // an ambiguous option, for example, getopt may list the possibilities. The hint must still
        // be the last line.
        EXPECT_TRUE(result.errors.ends_with("\nTry 'kestrune --help' for more information.\n"))
            << result.errors;
        // Standard output stays empty so that a script that redirects it gets no error text mixed
        // into its data.
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(Contents(directory), before);
    }
}

// The rows give the argument in each form getopt accepts: after "=", as the next word, attached to
// the short option, and behind the abbreviation "--pr". They also show that a file is named by a
// short word or by its file name, in any letter case, as "Areas.Bbs" does.
TEST(CommandLine, PrintGivesExactlyTheBytesARunWrites) {
    const Written fido = WrittenByARun(FidoConfig);
    const Written quick = WrittenByARun(QuickConfig);
    // The rows below take the address of the strings inside these optionals, so an empty one has
    // to end the test first. quick.config is left out of the condition because a QuickBBS run
    // writes no node file.
    ASSERT_TRUE(fido.areas && fido.config && quick.areas);
    struct Case {
        // Pointers to strings that outlive the table: the sample configurations and the results of
        // the two reference runs. Those results must stay declared before the table and unchanged
        // while the loop runs.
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
        // Equality, not a search: a single byte of screen text before or after the file would fail
        // here. That exactness is what lets the output be redirected into a file.
        EXPECT_EQ(result.output, *c.expected);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(Contents(directory), before);
    }
}

// Two kinds of failure are kept apart. Status 1 means that the configuration was read but gives no
// such file, and 10 that there was no configuration to read. In both, standard output is empty and
// the reason goes to standard error, so a redirected file never holds a message.
TEST(CommandLine, PrintWithNothingToPrintEndsWith1) {
    struct Case {
        const char* title;
        // Empty for the row without a configuration; the setup then leaves the directory empty,
        // which the program has to tell apart from a configuration that names no type.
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

// --print prints a file only when the run would complete it: a run that
// fails at AREAS.BBS (a directory in its place) prints nothing of it, nor of
// CONFIG.DOG, which it never reaches, and ends with the run's status.
TEST(CommandLine, PrintOfARunThatFailsPrintsNothing) {
    // The second argument matters most: nothing stands in the way of CONFIG.DOG, but the run it
    // belongs to fails earlier at AREAS.BBS, so asking for the node file has to give the same
    // status and error as asking for the list.
    for (const char* argument : {"--print=areas", "--print=config"}) {
        SCOPED_TRACE(argument);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
        // A directory of that name makes opening the list for writing fail whoever runs the test.
        // Permissions would not do here, since root is not held back by them.
        std::filesystem::create_directory(directory.path / "AREAS.BBS");
        const PipeResult result = Kestrune(directory, {argument});
        EXPECT_EQ(result.status.code, 5) << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find("Runtime error 005 at OpenWrite Areas.BBs."),
                  std::string::npos)
            << result.errors;
    }
}

// A configuration the runner may not read is a failed read, in the dry run
// as in the run, never a configuration that names no type.
TEST(CommandLine, AnUnreadableConfigurationEndsTheDryRunAsTheRun) {
    // Root can read a file whatever its mode, so the denial can be seen only from another user's
    // process. Where none can be started, the test is skipped rather than passed.
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
    std::filesystem::permissions(directory.path / "DAZIRIV.CFG", std::filesystem::perms::none);
    // The directory is opened to everyone, so the program can enter it and could create files
    // there. That leaves the unreadable configuration as the one cause of failure, and makes the
    // check at the end meaningful: no output appears although the user could have made it.
    std::filesystem::permissions(directory.path, std::filesystem::perms::all);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-n"}, std::vector<std::string>{"-y"}}) {
        SCOPED_TRACE(arguments.front());
        ProgramOptions options;
        // The process started is setpriv, and its arguments end with the program to run. The
        // options for Kestrune therefore have to be appended after them; placed earlier, they
        // would be taken by setpriv.
        options.arguments = ArgumentsToRunAs(*nobody, Program);
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.standardInput = "";
        const PipeResult result = RunWithoutTerminal(SetprivProgram, directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 5) << result.output << result.errors;
        // The text is looked for in both streams together, so the check holds for the dry run and
        // for the run without fixing which stream each of them uses.
        EXPECT_NE(
            (result.output + result.errors).find("Runtime error 005 at OpenRead Daziriv.cfg."),
            std::string::npos)
            << result.output << result.errors;
    }
    EXPECT_EQ(ListFixtures(directory), std::vector<std::string>{"DAZIRIV.CFG"});
}

// A run with --keep writes nothing to an existing file, so there are no bytes
// to print; the absent one prints as ever.
TEST(CommandLine, PrintWithKeepPrintsOnlyWhatARunWrites) {
    const Written fido = WrittenByARun(FidoConfig);
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
    // A lower-case name on purpose: --keep has to recognise the file in any spelling, and the
    // message has to give the spelling found on disk, not CONFIG.DOG.
    WriteFixture(directory, "config.dog", OldConfig);
    const PipeResult kept = Kestrune(directory, {"--keep", "--print=config"});
    // Status 1 with nothing printed, as when the configuration gives no such file: an empty result
    // must not look like an empty file that was printed successfully.
    EXPECT_EQ(kept.status.code, 1);
    EXPECT_EQ(kept.output, "");
    EXPECT_EQ(kept.errors, "kestrune: config.dog exists and --keep keeps it; a run writes none\n");
    const PipeResult written = Kestrune(directory, {"--keep", "--print=areas"});
    EXPECT_EQ(written.status.code, 0) << written.errors;
    // The list is absent, so --keep does not concern it and the output is the same as the
    // reference run's. The node file that is kept does not stop the list from being printed.
    EXPECT_EQ(written.output, fido.areas);
}

// Twin spellings of one output: the question, the dry run and the run all
// meet the first in byte order, whatever spelling the program asks for, and
// the other is named as left alone and stays as it was.
TEST(CommandLine, TwinSpellingsMeetOneFile) {
    const Written fido = WrittenByARun(FidoConfig);
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
    WriteFixture(directory, "AREAS.BBS", OldAreas);
    // 'R' sorts before 'r' in byte order, so AREAS.BBS comes first and is the file used. The
    // program itself asks for Areas.BBs, as its run-time errors show, so a plain open by that name
    // would have found this twin instead.
    WriteFixture(directory, "Areas.BBs", "twin");
    const PipeResult dryRun = Kestrune(directory, {"--dry-run"});
    EXPECT_EQ(dryRun.status.code, 0) << dryRun.errors;
    // The expected text spans two lines, which pins their order as well: the file that would be
    // replaced, then directly below it the twin that is left alone. The 15 bytes are the size of
    // OldAreas.
    EXPECT_NE(dryRun.output.find("AREAS.BBS: would be replaced (15 bytes now, " +
                                 std::to_string(fido.areas->size()) +
                                 " bytes new)\nAreas.BBs (another spelling of AREAS.BBS): "
                                 "left alone\n"),
              std::string::npos)
        << dryRun.output;
    // The empty input ends at the question, which counts as yes, so the existing list is replaced.
    // Had the run met the other spelling, the twin would hold the new bytes and the two checks
    // below would both fail.
    const PipeResult run = Kestrune(directory, {}, "");
    EXPECT_EQ(run.status.code, 0) << run.errors;
    EXPECT_EQ(ReadFixture(directory, "AREAS.BBS"), fido.areas);
    EXPECT_EQ(ReadFixture(directory, "Areas.BBs"), "twin");
}

TEST(CommandLine, DryRunReportsEachFileAndWritesNothing) {
    const Written fido = WrittenByARun(FidoConfig);
    // Sizes are taken from the reference run, so the expected lines follow the sample
    // configuration when it is changed. The 15 bytes of the old files are written out and have to
    // be adjusted if OldAreas or OldConfig changes.
    const std::string areasSize = std::to_string(fido.areas->size());
    const std::string configSize = std::to_string(fido.config->size());
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        // What stands in the directory beforehand; an empty optional leaves the file out. Filling
        // these with the reference bytes gives the "unchanged" rows, where the size alone could
        // not tell the program that nothing would differ.
        std::optional<std::string> areas;
        std::optional<std::string> config;
        // The report's lines on AREAS.BBS and CONFIG.DOG.
        std::string areasLine;
        std::string configLine;
    };
    // The wording depends on three things: whether the file exists, whether its bytes equal the
    // new ones, and whether --keep is given. --keep comes before the comparison: the last row
    // holds the very bytes a run writes and is still reported as kept, not as unchanged.
    const Case cases[] = {
        {"nothing there",
         {"--dry-run"},
         std::nullopt,
         std::nullopt,
         "AREAS.BBS: would be created (" + areasSize + " bytes)",
         "CONFIG.DOG: would be created (" + configSize + " bytes)"},
        {"old files",
         {"--dry-run"},
         OldAreas,
         OldConfig,
         "AREAS.BBS: would be replaced (15 bytes now, " + areasSize + " bytes new)",
         "CONFIG.DOG: would be replaced (15 bytes now, " + configSize + " bytes new)"},
        {"the files a run writes",
         {"--dry-run"},
         fido.areas,
         fido.config,
         "AREAS.BBS: unchanged (" + areasSize + " bytes)",
         "CONFIG.DOG: unchanged (" + configSize + " bytes)"},
        {"old files and --yes",
         {"-n", "--yes"},
         OldAreas,
         OldConfig,
         "AREAS.BBS: would be replaced (15 bytes now, " + areasSize + " bytes new)",
         "CONFIG.DOG: would be replaced (15 bytes now, " + configSize + " bytes new)"},
        // Kept whatever it holds; the absent file is still written.
        {"an old list and --keep",
         {"-nk"},
         OldAreas,
         std::nullopt,
         "AREAS.BBS: kept (15 bytes)",
         "CONFIG.DOG: would be created (" + configSize + " bytes)"},
        {"the files a run writes and --keep",
         {"-n", "-k"},
         fido.areas,
         fido.config,
         "AREAS.BBS: kept (" + areasSize + " bytes)",
         "CONFIG.DOG: kept (" + configSize + " bytes)"},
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
        const PipeResult result = Kestrune(directory, c.arguments, "n\nn\n");
        EXPECT_EQ(result.status.code, 0) << result.errors;
        // The report opens with the type and the number of areas. The lines on the files are then
        // picked out by name, so this test does not depend on their order.
        EXPECT_TRUE(result.output.starts_with("BBS type: Fido\nEcho areas: 2\n")) << result.output;
        EXPECT_EQ(ReportLine(result.output, "AREAS.BBS"), c.areasLine) << result.output;
        EXPECT_EQ(ReportLine(result.output, "CONFIG.DOG"), c.configLine) << result.output;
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
    // regex_match has to cover the whole output, so the report must hold these three lines and
    // nothing else: no line on CONFIG.DOG, which a QuickBBS run does not write, and no warning.
    // The new size is left open because no reference run is made here.
    EXPECT_TRUE(std::regex_match(result.output,
                                 std::regex("BBS type: QuickBBS\nEcho areas: 1\n"
                                            "Areas\\.bbs: would be replaced \\(15 bytes now, "
                                            "[0-9]+ bytes new\\)\n")))
        << result.output;
    // The names on disk are checked too: a file created under the usual spelling, next to
    // Areas.bbs, would show up in this list.
    EXPECT_EQ(ListFixtures(directory), (std::vector<std::string>{"Areas.bbs", "DAZIRIV.CFG"}));
}

TEST(CommandLine, DryRunWithoutATypeOrAConfiguration) {
    ScratchDirectory untyped;
    WriteFixture(untyped, "DAZIRIV.CFG", UntypedConfig);
    WriteFixture(untyped, "AREAS.BBS", OldAreas);
    const auto before = Contents(untyped);
    PipeResult result = Kestrune(untyped, {"-n"});
    EXPECT_EQ(result.status.code, 1);
    EXPECT_NE(result.output.find("names no BBS type"), std::string::npos) << result.output;
    // The message has to name each type in the program's own table by the text the configuration
    // must hold. A type added to BbsTypes is thereby checked here without a change to the test.
    for (const BbsType& type : BbsTypes) {
        const std::string quoted = std::string("\"").append(type.configText).append("\"");
        EXPECT_NE(result.output.find(quoted), std::string::npos) << result.output;
    }
    EXPECT_EQ(Contents(untyped), before);

    // A line that would name a type says why it does not.
    ScratchDirectory miscased;
    // The value begins at column 20, where a type is looked for: "BBS TYPE" takes 8 columns and
    // the spaces 11. The letter case is then the one thing that keeps the line from naming Fido,
    // and that is the reason the report has to give.
    WriteFixture(miscased, "DAZIRIV.CFG", "ZONE 1\r\nBBS TYPE           fido\r\n");
    result = Kestrune(miscased, {"-n"});
    EXPECT_EQ(result.status.code, 1);
    EXPECT_NE(result.output.find("\nDAZIRIV.CFG: line 2 would name \"Fido\" but for letter case\n"),
              std::string::npos)
        << result.output;

    // The same line and status as a run.
    ScratchDirectory empty;
    result = Kestrune(empty, {"-n"});
    EXPECT_EQ(result.status.code, 10);
    // Here the message is on standard output and ends in a carriage return and a line feed, as the
    // run prints it. The whole output is compared, so no report may come before or after it.
    EXPECT_EQ(result.output, "Critical Error - DAZIRIV.CFG not in current directory!\r\n");
    EXPECT_TRUE(ListFixtures(empty).empty());
}

TEST(CommandLine, DryRunWarnsLineByLineAndKeepsItsStatus) {
    struct Case {
        const char* title;
        std::string config;
        // A regular expression for everything from the first warning to the end of the output,
        // including the line with the count. Parts written as [^\n]+ leave the rest of a warning's
        // wording open but cannot run on into the next line.
        std::string warnings;
    };
    const Case cases[] = {
        {"two findings", FidoConfig + "ECHO TO   2:250/17 100/200\r\nECHO AREA 3 TECH C:\\T\\\r\n",
         "DAZIRIV\\.CFG:14: warning: address '100/200' has no zone [^\n]+\n"
         "DAZIRIV\\.CFG:15: warning: echo tag 'TECH' again, first on line 11[^\n]+\n"
         "2 warnings\n"},
        {"one finding", QuickConfig + "ECHO AREA 8 tech C:\\X\\\r\n",
         "DAZIRIV\\.CFG:5: warning: echo tag 'tech' again, first on line 2[^\n]+\n1 warning\n"},
        // A terminal's title and a clear in the path: shown, never sent.
        {"control characters", FidoConfig + "ECHO AREA 3 TEXT C:\\T\x1b]2;owned\a\x1b[2J\r\n",
         "DAZIRIV\\.CFG:14: warning: message path 'C:\\\\T\\\\033\\]2;owned\\\\a\\\\033\\[2J' "
         "[^\n\x1b\a]+\n"
         "DAZIRIV\\.CFG:14: warning: ';' in the message path [^\n\x1b\a]+\n2 warnings\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", c.config);
        const PipeResult result = Kestrune(directory, {"--dry-run"});
        // Warnings alone leave the status at 0; it takes --strict to turn them into a failure.
        EXPECT_EQ(result.status.code, 0);
        // The warnings follow the files' lines.
        const std::size_t warnings = result.output.find("\nDAZIRIV.CFG:");
        ASSERT_NE(warnings, std::string::npos) << result.output;
        EXPECT_TRUE(std::regex_match(result.output.substr(warnings + 1), std::regex(c.warnings)))
            << result.output;
        EXPECT_EQ(ListFixtures(directory), std::vector<std::string>{"DAZIRIV.CFG"});
    }
}

// --strict as the gate: the dry run's checks first, and on a warning the
// warnings on standard error, status 1 and nothing drawn, asked or written;
// a dry run reports as ever and ends 1. Without it a warning changes no
// status.
TEST(CommandLine, StrictEndsOnAWarningBeforeAnythingHappens) {
    const Written fido = WrittenByARun(FidoConfig);
    const std::string warned = FidoConfig + "ECHO T0   100/202\r\n";
    const std::string warning =
        "DAZIRIV.CFG:14: warning: 'ECHO T0   100/202' is no keyword Kestrune reads: ECHO TO?\n";
    // What standard error must hold when the gate closes: the warning itself, then a line that
    // gives the count and says that nothing is written. Both are compared exactly.
    const std::string stopped = warning + "kestrune: --strict: 1 warning, so nothing is written\n";
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        // A pointer, because the loop uses its identity: comparing it with &warned or &FidoConfig
        // tells which configuration a row has. A row that pointed to an equal copy of either would
        // take the wrong branch.
        const std::string* config;
        int status;
        // Standard error, and whether the run wrote the files.
        std::string errors;
        bool written;
    };
    // A dry run puts its warnings on standard output as part of the report, so its row expects an
    // empty standard error even with --strict. The other stopped rows have no report and show them
    // on standard error. The third row is the counterpart: the same warning without --strict
    // prints nothing and writes both files.
    const Case cases[] = {
        {"a run with a warning", {"--strict"}, &warned, 1, stopped, false},
        {"a run without one", {"--strict"}, &FidoConfig, 0, "", true},
        {"a run with a warning, not strict", {}, &warned, 0, "", true},
        {"--print with a warning", {"--strict", "--print=areas"}, &warned, 1, stopped, false},
        {"a dry run with a warning", {"-n", "--strict"}, &warned, 1, "", false},
        {"a dry run without one", {"--strict", "-n"}, &FidoConfig, 0, "", false},
        {"a dry run with a warning, not strict", {"-n"}, &warned, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", *c.config);
        WriteFixture(directory, "AREAS.BBS", OldAreas);
        // Were it to ask, the answers would replace both files.
        const PipeResult result = Kestrune(directory, c.arguments, "");
        EXPECT_EQ(result.status.code, c.status) << result.errors;
        EXPECT_EQ(result.errors, c.errors);
        // Recognises a dry run by the exact argument "-n". A new row has to use that form: with
        // "--dry-run" or a cluster it would fall into the next branch, which expects no output at
        // all.
        const bool dryRun = std::ranges::find(c.arguments, "-n") != c.arguments.end();
        if (dryRun) {
            EXPECT_TRUE(result.output.starts_with("BBS type: Fido\n")) << result.output;
            EXPECT_EQ(result.output.find(warning) != std::string::npos, c.config == &warned)
                << result.output;
        } else if (!c.written) {
            // Nothing drawn, not even the screen's first clearing.
            EXPECT_EQ(result.output, "");
        }
        // The old list is there in each row, so a write shows as a difference from OldAreas, while
        // the node file starts out absent and shows a write by existing. Together they catch a run
        // that stopped between the two files.
        const bool areasWritten = ReadFixture(directory, "AREAS.BBS") != OldAreas;
        EXPECT_EQ(areasWritten, c.written);
        EXPECT_EQ(ReadFixture(directory, "CONFIG.DOG").has_value(), c.written);
        // The reference bytes were made from FidoConfig, so they are compared for that
        // configuration alone; for the one with the extra line it is enough here that the files
        // were written.
        if (c.written && c.config == &FidoConfig) {
            EXPECT_EQ(ReadFixture(directory, "AREAS.BBS"), fido.areas);
        }
    }
}

TEST(CommandLine, DirectoryOptionWorksThereAsIfStartedThere) {
    ScratchDirectory directory;
    std::filesystem::create_directories(directory.path / "board" / "mailer");
    WriteFixture(directory, "board/mailer/DAZIRIV.CFG", FidoConfig);
    const Written fido = WrittenByARun(FidoConfig);

    // The dry run comes first and leaves nothing behind, so the real run that follows still finds
    // no outputs and has nothing to ask.
    PipeResult result = Kestrune(directory, {"-C", "board/mailer", "--dry-run"});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_TRUE(result.output.starts_with("BBS type: Fido\n")) << result.output;

    result = Kestrune(directory, {"--directory=board/mailer"});
    EXPECT_EQ(result.status.code, 0) << result.output;
    EXPECT_EQ(ReadFixture(directory, "board/mailer/AREAS.BBS"), fido.areas);
    EXPECT_EQ(ReadFixture(directory, "board/mailer/CONFIG.DOG"), fido.config);
    // This list holds top-level names, so "board" alone means that neither output was written
    // where the program was started.
    EXPECT_EQ(ListFixtures(directory), std::vector<std::string>{"board"});
}

// As make's -C and -f: a relative FILE is taken from DIR, and the files are
// written in DIR, whatever DIR's own DAZIRIV.CFG says.
TEST(CommandLine, ConfigOptionIsReadFromTheDirectoryAndTheFilesWrittenThere) {
    const Written fido = WrittenByARun(FidoConfig);
    ScratchDirectory directory;
    std::filesystem::create_directories(directory.path / "mailer" / "etc");
    WriteFixture(directory, "mailer/etc/board.cfg", FidoConfig);
    // The two configurations differ in type on purpose. Had the one in the directory been read
    // instead of the one named, the run would be a QuickBBS one and no CONFIG.DOG would appear.
    WriteFixture(directory, "mailer/DAZIRIV.CFG", QuickConfig);
    const PipeResult result =
        Kestrune(directory, {"-C", "mailer", "--config=etc/board.cfg"}, "n\nn\n");
    EXPECT_EQ(result.status.code, 0) << result.errors;
    EXPECT_EQ(ReadFixture(directory, "mailer/AREAS.BBS"), fido.areas);
    EXPECT_EQ(ReadFixture(directory, "mailer/CONFIG.DOG"), fido.config);
    // The outputs belong in the working directory, not beside the configuration, so the directory
    // of board.cfg must still hold that file alone. The refusals given on standard input are not
    // needed by the run, since no output exists yet.
    EXPECT_EQ(ListFixtures(directory.path / "mailer" / "etc"),
              std::vector<std::string>{"board.cfg"});
}

TEST(CommandLine, AConfigThatCannotBeReadIsNamedOnStandardError) {
    struct Case {
        std::vector<std::string> arguments;
        // The status depends on the cause: 10 when the file or a directory on the way to it does
        // not exist, 3 when a part of the path is not a directory, and 5 when something is there
        // that cannot be read as a configuration. It is the same for a run, a dry run and --print.
        int status;
        const char* errors;
    };
    // The last row names a file with an Esc in it. The message shows that byte as the four
    // characters \033, so an odd name cannot send control sequences to the terminal that displays
    // the error.
    const Case cases[] = {
        {{"-c", "board.cfg"},
         10,
         "kestrune: cannot read configuration 'board.cfg': No such file or directory\n"},
        {{"-n", "--config=etc/board.cfg"},
         10,
         "kestrune: cannot read configuration 'etc/board.cfg': No such file or directory\n"},
        {{"--print=areas", "-c", "etc"},
         5,
         "kestrune: cannot read configuration 'etc': Is a directory\n"},
        // Refused, not waited on.
        {{"-c", "etc/fifo"},
         5,
         "kestrune: cannot read configuration 'etc/fifo': not a regular file\n"},
        {{"-c", "DAZIRIV.CFG/x"},
         3,
         "kestrune: cannot read configuration 'DAZIRIV.CFG/x': Not a directory\n"},
        {{"-c", "\x1b[2J.cfg"},
         10,
         "kestrune: cannot read configuration '\\033[2J.cfg': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        ScratchDirectory directory;
        // DAZIRIV.CFG is there and not read.
        WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
        std::filesystem::create_directory(directory.path / "etc");
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // nothing here does. A program that opened the path without looking at its kind would hang
        // instead of ending with status 5.
        ASSERT_EQ(mkfifo((directory.path / "etc" / "fifo").c_str(), 0600), 0);
        const auto before = Contents(directory);
        const PipeResult result = Kestrune(directory, c.arguments);
        EXPECT_EQ(result.status.code, c.status);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(Contents(directory), before);
    }
}

// Names were once cut at 79 bytes; a path of any length is opened as given.
TEST(CommandLine, ALongConfigPathIsReadWhole) {
    const Written fido = WrittenByARun(FidoConfig);
    ScratchDirectory directory;
    std::string path;
    for (const char letter : {'a', 'b', 'c', 'd', 'e'}) {
        // Five directories of 60 letters with their slashes make 305 bytes, and "board.cfg" brings
        // the path to 314. Each part stays under the usual limit of 255 bytes for one name, so it
        // is the length of the whole path that is tried.
        path += std::string(60, letter) + "/";
    }
    std::filesystem::create_directories(directory.path / path);
    path += "board.cfg";
    // Guards the test itself: if the loop were shortened, the path could fit a small buffer and
    // the test would pass without trying anything.
    ASSERT_GT(path.size(), 255U);
    WriteFixture(directory, path, FidoConfig);
    const PipeResult result = Kestrune(directory, {"-y", "-c", path});
    EXPECT_EQ(result.status.code, 0) << result.errors;
    EXPECT_EQ(ReadFixture(directory, "AREAS.BBS"), fido.areas);
    EXPECT_EQ(ReadFixture(directory, "CONFIG.DOG"), fido.config);
}

// The warnings name the configuration as the operator typed it.
TEST(CommandLine, DryRunWarningsNameTheConfigAsGiven) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path / "etc");
    WriteFixture(directory, "etc/Board.Cfg", QuickConfig + "ECHO AREA 8 tech C:\\X\\\r\n");
    const PipeResult result = Kestrune(directory, {"-n", "-c", "etc/Board.Cfg"});
    EXPECT_EQ(result.status.code, 0) << result.errors;
    EXPECT_NE(result.output.find("\netc/Board.Cfg:5: warning: echo tag 'tech' again"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("DAZIRIV"), std::string::npos) << result.output;
}

TEST(CommandLine, ADirectoryThatCannotBeEnteredEndsTheRun) {
    // One directory serves both rows, because a run that cannot enter its directory must leave
    // everything as it was. The list of names at the end of each row checks that.
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
    WriteFixture(directory, "file", "x");
    struct Case {
        const char* directory;
        int status;
        const char* reason;
    };
    // Both causes end with status 3, and the reason after the colon tells them apart. DAZIRIV.CFG
    // stands in the starting directory, so a program that carried on there after the failure would
    // write files and be noticed.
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
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path / "locked");
    std::filesystem::permissions(directory.path / "locked", std::filesystem::perms::owner_all);
    // The starting directory gives others search permission but not read permission. The program
    // can then start there and reach "locked", so the refusal comes from that directory, which is
    // open to its owner alone.
    std::filesystem::permissions(directory.path, std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
    ProgramOptions options;
    options.arguments = ArgumentsToRunAs(*nobody, Program);
    options.arguments.insert(options.arguments.end(), {"-C", "locked"});
    const PipeResult result = RunWithoutTerminal(SetprivProgram, directory, options);
    ASSERT_TRUE(result.status.exited) << Describe(result.status);
    EXPECT_EQ(result.status.code, 5) << result.errors;
    EXPECT_EQ(result.errors, "kestrune: cannot change to directory 'locked': Permission denied\n");
}

// The planted-link rule for reading: in a board's directory others may
// write, a user makes the configuration, -c's file, a directory of -c or the
// directory of -C a link to root's private files. Root's run (the cron line's)
// follows such a link only where its owner could have read what it leads to,
// so no output ever shows what that user could not read.
TEST(CommandLine, APlantedLinkNeverReadsWhatItsOwnerCouldNot) {
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody to plant links as";
    }
    enum class Planted : std::uint8_t { ByNobody, ByRoot };
    struct Case {
        const char* title;
        // The permissions of the directory in which the link stands, which decide whether others
        // could have put it there. 01777 adds the sticky bit, which limits who may remove entries
        // but still lets anyone create one.
        mode_t boardMode;
        // A link in the board's directory, and what it points to, in the
        // directory "private" (root's, 0700) or "public" (0755).
        const char* link;
        const char* target;
        // Who owns the link itself. The test makes each link as root and then gives it away for
        // ByNobody, so the two values differ in the link's owner and not in what it points to.
        Planted planted;
        std::vector<std::string> arguments;
        int status;
        // Printed on standard output or standard error; empty when followed.
        const char* refusal;
    };
    // The options of the runs that nobody watches. With -y and a numbered backup these runs would
    // replace the list without asking, so a refusal is the one thing that can keep the list as it
    // was.
    const std::vector<std::string> cron = {"-q", "-y", "--backup=numbered", "-C", "board"};
    // Returns a copy of the shared options with more appended, which leaves the original as it is
    // for the other rows. The result still begins with -C board, so a file given to -c is looked
    // up in the board's directory.
    auto with = [&cron](std::vector<std::string> more) {
        std::vector<std::string> arguments = cron;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // A link is refused when others may write its directory and its owner is a user who could not
    // read the target. The last three rows each change one of these facts: a readable target, a
    // link owned by the runner, and a directory with mode 0755. Each is then followed, which shows
    // that links as such are not refused.
    const Case cases[] = {
        {"the configuration, in a world-writable directory", 0777, "Daziriv.cfg",
         "private/secret.cfg", Planted::ByNobody, cron, 5,
         "Runtime error 005 at OpenRead Daziriv.cfg."},
        {"the configuration, in a sticky directory", 01777, "Daziriv.cfg", "private/secret.cfg",
         Planted::ByNobody, cron, 5, "Runtime error 005 at OpenRead Daziriv.cfg."},
        {"the file of -c", 0777, "board.cfg", "private/secret.cfg", Planted::ByNobody,
         with({"-c", "board.cfg"}), 5,
         "kestrune: cannot read configuration 'board.cfg': Permission denied"},
        {"a directory of -c", 0777, "etc", "private", Planted::ByNobody,
         with({"-c", "etc/secret.cfg"}), 5,
         "kestrune: cannot read configuration 'etc/secret.cfg': Permission denied"},
        {"the configuration, printed",
         0777,
         "Daziriv.cfg",
         "private/secret.cfg",
         Planted::ByNobody,
         {"-C", "board", "--print=areas"},
         5,
         "Runtime error 005 at OpenRead Daziriv.cfg."},
        {"the directory of -C",
         0777,
         "mailer",
         "private",
         Planted::ByNobody,
         {"-q", "-y", "-C", "board/mailer"},
         5,
         "kestrune: cannot change to directory 'board/mailer': Permission denied"},
        // Followed: the owner could read the file, the runner made the link,
        // or nobody but the runner could write the directory it stands in.
        {"a file its owner could read", 0777, "Daziriv.cfg", "public/board.cfg", Planted::ByNobody,
         cron, 0, ""},
        {"the runner's own link", 0777, "Daziriv.cfg", "private/secret.cfg", Planted::ByRoot, cron,
         0, ""},
        {"in a directory only the runner writes", 0755, "Daziriv.cfg", "private/secret.cfg",
         Planted::ByNobody, cron, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory root;
        // Others need search permission here to reach the directories below. Without it the user
        // could not read the file in "public" either, and the row that expects that link to be
        // followed would no longer describe such a file.
        ASSERT_EQ(chmod(root.path.c_str(), 0755), 0);
        for (const auto& [name, mode] : {std::pair{"private", 0700}, std::pair{"public", 0755}}) {
            std::filesystem::create_directory(root.path / name);
            // The mode is set by a separate call because a directory is created with the process's
            // umask applied; chmod sets exactly the bits given.
            ASSERT_EQ(chmod((root.path / name).c_str(), static_cast<mode_t>(mode)), 0);
        }
        WriteFixture(root.path / "private", "secret.cfg", FidoConfig);
        ASSERT_EQ(chmod((root.path / "private/secret.cfg").c_str(), 0600), 0);
        // The link for -C leads to this whole directory. With a readable configuration in it, a
        // run that did enter would succeed and write its outputs here, so the refusal cannot be
        // mistaken for a missing configuration.
        WriteFixture(root.path / "private", "DAZIRIV.CFG", FidoConfig);
        WriteFixture(root.path / "public", "board.cfg", FidoConfig);
        const std::filesystem::path board = root.path / "board";
        std::filesystem::create_directory(board);
        ASSERT_EQ(chmod(board.c_str(), c.boardMode), 0);
        // The user's empty list, which the run would fill with what it read.
        WriteFixture(board, "AREAS.BBS", "");
        ASSERT_EQ(chown((board / "AREAS.BBS").c_str(), nobody->uid, nobody->gid), 0);
        std::filesystem::create_symlink(root.path / c.target, board / c.link);
        if (c.planted == Planted::ByNobody) {
            // lchown changes the owner of the link itself. chown would follow it and give the
            // private file to the user, who could then read it, and the row would no longer test
            // what its title says.
            ASSERT_EQ(lchown((board / c.link).c_str(), nobody->uid, nobody->gid), 0);
        }
        const auto privateBefore = ListFixtures(root.path / "private");
        ProgramOptions options;
        options.arguments = c.arguments;
        // An empty input, so that a question would be answered yes at once and could not hold up
        // the test. The row with --print needs no answer either.
        options.standardInput = "";
        const PipeResult result = RunWithoutTerminal(Program, root, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, c.status) << result.output << result.errors;
        const std::optional<std::string> areas = ReadFixture(board, "AREAS.BBS");
        // A link that is followed shows in the user's list, which is no longer empty. The checks
        // below are about refusals, so these rows end here.
        if (c.status == 0) {
            EXPECT_NE(areas, "");
            continue;
        }
        EXPECT_NE((result.output + result.errors).find(c.refusal), std::string::npos)
            << result.output << result.errors;
        // The list must stay empty even though its owner could read whatever the run put there,
        // and the two streams must not show the board's text either.
        EXPECT_EQ(areas, "");
        EXPECT_EQ((result.output + result.errors).find("Test Board"), std::string::npos);
        // No output and no backup may appear in the private directory, which is where a run that
        // followed the link for -C would have left them.
        EXPECT_EQ(ListFixtures(root.path / "private"), privateBefore);
    }
}

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct BackupCase {
    const char* title;
    std::vector<std::string> arguments;
    Environment environment;
    // Backups there before the run, which it leaves alone.
    std::vector<std::string> present;
    // The files the run adds, each holding the bytes of the file it keeps.
    std::vector<std::pair<std::string, const std::string*>> made;
    // Default values, so that rows for a QuickBBS run with the usual spelling can end after the
    // backups. A row that sets fido has to give the name as well, since the members are filled in
    // order.
    const char* areaListName = "AREAS.BBS";
    // A "QuickBBS" run writes the list alone, and without the closing pause.
    bool fido = false;
};

TEST(CommandLine, BackupsKeepTheReplacedFilesAcrossTheControls) {
    const Written fido = WrittenByARun(FidoConfig);
    const Written quick = WrittenByARun(QuickConfig);
    const std::string* areas = &OldAreas;
    const std::string* config = &OldConfig;
    // Numbering goes by value: with .~3~ and .~9~ present the next is .~10~, neither the free .~4~
    // nor anything found by sorting the names as text. The numbers belong to one file, so
    // CONFIG.DOG starts at .~1~ in the same run. -S or --suffix asks for a backup by itself, while
    // VERSION_CONTROL only chooses the kind once an option has asked.
    const BackupCase cases[] = {
        {"-b without numbered backups makes simple ones",
         {"-b"},
         {},
         {},
         {{"AREAS.BBS~", areas}, {"CONFIG.DOG~", config}},
         "AREAS.BBS",
         true},
        {"-b numbers where numbered backups exist",
         {"-b"},
         {},
         {"AREAS.BBS.~1~"},
         {{"AREAS.BBS.~2~", areas}}},
        {"numbered: one above the highest",
         {"--backup=numbered"},
         {},
         {"AREAS.BBS.~3~", "AREAS.BBS.~9~"},
         {{"AREAS.BBS.~10~", areas}, {"CONFIG.DOG.~1~", config}},
         "AREAS.BBS",
         true},
        {"simple with a suffix",
         {"--backup=simple", "-S", ".bak"},
         {},
         {"AREAS.BBS.~1~"},
         {{"AREAS.BBS.bak", areas}}},
        {"none", {"--backup=none"}, {}, {}, {}},
        {"the control from VERSION_CONTROL",
         {"--backup"},
         {{"VERSION_CONTROL", "t"}},
         {},
         {{"AREAS.BBS.~1~", areas}}},
        {"the suffix from SIMPLE_BACKUP_SUFFIX",
         {"-b"},
         {{"SIMPLE_BACKUP_SUFFIX", ".old"}},
         {},
         {{"AREAS.BBS.old", areas}}},
        {"a suffix alone asks for backups",
         {"--suffix=.orig"},
         {},
         {},
         {{"AREAS.BBS.orig", areas}}},
        {"the environment alone asks for none", {}, {{"VERSION_CONTROL", "numbered"}}, {}, {}},
        {"the backup keeps the file's spelling",
         {"-b"},
         {},
         {},
         {{"Areas.bbs~", areas}},
         "Areas.bbs"},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", c.fido ? FidoConfig : QuickConfig);
        WriteFixture(directory, c.areaListName, OldAreas);
        // The node file is there in QuickBBS rows too. Such a run does not write it, so it must
        // keep its old bytes and get no backup.
        WriteFixture(directory, "CONFIG.DOG", OldConfig);
        for (const std::string& name : c.present) {
            WriteFixture(directory, name, "older\r\n");
        }
        // The expected state starts as the state before the run. Replaced outputs then get the new
        // bytes and the backups are added, so whatever a row does not mention, such as an older
        // backup, has to come out unchanged.
        auto expected = Contents(directory);
        ProgramOptions options;
        options.arguments = c.arguments;
        options.environment = c.environment;
        const PipeResult result = RunWithoutTerminal(Program, directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 0) << result.output;
        for (auto& [name, bytes] : expected) {
            if (name == c.areaListName) {
                bytes = c.fido ? fido.areas : quick.areas;
            } else if (name == "CONFIG.DOG" && c.fido) {
                bytes = fido.config;
            }
        }
        for (const auto& [name, bytes] : c.made) {
            expected.emplace_back(name, *bytes);
        }
        // The backups were appended at the end, while the comparison below goes entry by entry, so
        // the names have to be put back in order first.
        std::sort(expected.begin(), expected.end());
        // Every file the case names, and nothing else but outputs it does
        // not name.
        auto contents = Contents(directory);
        // Drops a file that bears an output's name but is not among those expected. Any other
        // extra name, such as a temporary file or a backup too many, stays in the list and fails
        // the comparison.
        std::erase_if(contents, [&expected](const auto& entry) {
            return OutputFileNamed(entry.first) != nullptr &&
                   std::ranges::none_of(expected, [&entry](const auto& named) {
                       return named.first == entry.first;
                   });
        });
        EXPECT_EQ(contents, expected);
    }
}

TEST(CommandLine, NoBackupWhenNothingIsReplaced) {
    struct Case {
        const char* title;
        std::string config;
        std::optional<std::string> input;
        std::optional<rlim_t> fileSizeLimit;
        // A directory that is not empty stands where the backup of the list goes.
        bool backupBlocked;
        int status;
        // The run-time error report, if any.
        const char* report;
    };
    // In the second row the file size limit makes a write fail partway through the list, and in
    // the third the list is complete but its backup cannot be made. Either way the old list must
    // still be in place, so a run may not touch it before the new bytes and the backup are both
    // certain.
    const Case cases[] = {
        {"both questions refused", FidoConfig, "n\nn\n", std::nullopt, false, 0, ""},
        // The list grows past the limit while it is written.
        {"a full disk", LargeFidoConfig(), std::nullopt, 2000, false, 101, "Runtime error 101 at "},
        {"a backup that cannot be made", FidoConfig, std::nullopt, std::nullopt, true, 5,
         "Runtime error 005 at CloseText AREAS.BBS~.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", c.config);
        WriteFixture(directory, "AREAS.BBS", OldAreas);
        WriteFixture(directory, "CONFIG.DOG", OldConfig);
        if (c.backupBlocked) {
            // A directory with something in it cannot be replaced by renaming a file onto it, nor
            // removed as an empty one, so making the backup fails for root as well.
            std::filesystem::create_directories(directory.path / "AREAS.BBS~" / "in the way");
        }
        const auto before = Contents(directory);
        ProgramOptions options;
        options.arguments = {"--backup=simple"};
        options.standardInput = c.input;
        options.fileSizeLimit = c.fileSizeLimit;
        const PipeResult result = RunWithoutTerminal(Program, directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, c.status) << result.output;
        // The first row expects no report. Its text is "", which find locates at position 0 in any
        // output, so this check says nothing for that row and the status and the contents decide
        // it.
        EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
        // Covers both outputs and any leftovers: after a failure neither a half-written file nor a
        // backup may remain beside the originals.
        EXPECT_EQ(Contents(directory), before);
    }

    // A file made new keeps nothing.
    ScratchDirectory fresh;
    WriteFixture(fresh, "DAZIRIV.CFG", FidoConfig);
    // Both files are made new here, so -b has nothing to keep. No backup may be made for a file
    // that did not exist, and the list of strays has to be empty.
    EXPECT_EQ(Kestrune(fresh, {"-b"}).status.code, 0);
    EXPECT_TRUE(ReadFixture(fresh, "AREAS.BBS").has_value());
    EXPECT_EQ(Strays(ListFixtures(fresh)), std::vector<std::string>{});
}

TEST(CommandLine, DryRunNamesTheBackupsARunWouldMake) {
    ScratchDirectory directory;
    WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
    WriteFixture(directory, "Areas.bbs", OldAreas);
    // With "existing" the kind depends on what is there: a numbered backup of this file makes the
    // next one numbered, so .~2~ leads to .~3~. Without this file the backup would be a simple
    // one, with a "~" at the end.
    WriteFixture(directory, "Areas.bbs.~2~", OldAreas);
    const auto before = Contents(directory);
    const PipeResult result = Kestrune(directory, {"-n", "--backup=existing"});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_NE(result.output.find("Areas.bbs: would be replaced (15 bytes now, "), std::string::npos)
        << result.output;
    // The new size in front of this text is not given, since it depends on the sample. The
    // backup's name carries the spelling Areas.bbs, as the file on disk does.
    EXPECT_NE(result.output.find(" bytes new); backup Areas.bbs.~3~\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\nCONFIG.DOG: would be created ("), std::string::npos);
    // The node file is absent and would be created, so the report must not promise a backup for
    // it.
    EXPECT_EQ(result.output.find("CONFIG.DOG~"), std::string::npos);
    EXPECT_EQ(Contents(directory), before);
}

// Unwatched, with -q as a cron line has it, a run that fails says why on
// standard error, the names and directories it gives escaped.
TEST(CommandLine, AFailedRunSaysWhyOnStandardErrorWithQuietToo) {
    const struct {
        const char* title;
        // The directory the run works in, under the scratch one, and the
        // configuration's name there.
        std::string directory;
        std::string config;
        // Empty when no configuration is to be written. The file's name in that row is empty too
        // and is not used.
        std::optional<std::string> contents;
        int status;
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {"no type in a configuration named with an Esc",
         "",
         "b\x1b.cfg",
         UntypedConfig,
         1,
         {"-c", "b\x1b.cfg"},
         "b\\033.cfg: names no BBS type, nothing written: line 2 would name \"Fido\" but for "
         "letter case"},
        {"no line comes close",
         "",
         "DAZIRIV.CFG",
         "BBS TYPE           Opus\r\n",
         1,
         {},
         "DAZIRIV.CFG: names no BBS type, nothing written: no line has \"Fido\" or \"QuickBBS\" "
         "from column 20 on"},
        {"no configuration in a directory named with a TAB",
         "x\ty",
         "",
         std::nullopt,
         10,
         {"-C", "x\ty"},
         "no DAZIRIV.CFG in @\\ty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory scratch;
        const std::filesystem::path where = scratch.path / c.directory;
        // With an empty directory name this is the scratch directory itself, for which
        // create_directories has nothing to do. The same call thus serves the rows with and
        // without a directory of their own.
        std::filesystem::create_directories(where);
        if (c.contents) {
            WriteFixture(where, c.config, *c.contents);
        }
        std::vector<std::string> arguments = {"-q", "-y"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const PipeResult result = Kestrune(scratch, arguments);
        EXPECT_EQ(result.status.code, c.status) << result.errors;
        std::string line = c.line;
        if (const std::size_t at = line.find('@'); at != std::string::npos) {
            // The program names its working directory by the resolved path, so the expected text
            // uses the canonical one: the scratch path may itself lead through a link. The "/x"
            // added here is the part of the name before the TAB, and the \t that shows the TAB
            // already follows in the row.
            line.replace(at, 1, std::filesystem::canonical(scratch.path).string() + "/x");
        }
        // The whole of standard error is compared, so -q leaves exactly one line: the reason, and
        // none of the screen text.
        EXPECT_EQ(result.errors, "kestrune: " + line + "\n");
    }
}

// The reasons of a directory or a file the runner may not write, as the
// user nobody meets them.
TEST(CommandLine, AFileTheRunnerMayNotWriteIsNamedWithItsDirectoryAndReason) {
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    using std::filesystem::perms;
    // Read permission for all on a file. Together with search permission it becomes the mode of a
    // directory that can be entered and listed but not changed, as the first row needs.
    const perms readOnly = perms::owner_read | perms::group_read | perms::others_read;
    const perms searchable = readOnly | perms::owner_exec | perms::group_exec | perms::others_exec;
    const struct {
        const char* title;
        std::optional<std::string> oldList;
        perms directory;
        std::string line;
    } cases[] = {
        {"a new list in a read-only directory", std::nullopt, searchable,
         "AREAS.BBS: cannot create in @: Permission denied (run-time error 005)"},
        {"a read-only list", "areas.bbs",
         searchable | perms::owner_write | perms::group_write | perms::others_write,
         "areas.bbs: cannot replace in @: Permission denied (run-time error 005)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", FidoConfig);
        // The other user must be able to read the configuration. Otherwise the run would end
        // there, with the same status 5, and never reach the list.
        std::filesystem::permissions(directory.path / "DAZIRIV.CFG", readOnly);
        if (c.oldList) {
            WriteFixture(directory, *c.oldList, OldAreas);
            std::filesystem::permissions(directory.path / *c.oldList, readOnly);
        }
        std::filesystem::permissions(directory.path, c.directory);
        ProgramOptions options;
        options.arguments = ArgumentsToRunAs(*nobody, Program);
        options.arguments.insert(options.arguments.end(), {"-q", "-y"});
        const PipeResult result = RunWithoutTerminal(SetprivProgram, directory, options);
        // Gives the owner full access again before the first assertion that can leave the test, so
        // that the directory can be emptied and removed however the row ends.
        std::filesystem::permissions(directory.path, perms::owner_all);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 5) << result.errors;
        std::string line = c.line;
        line.replace(line.find('@'), 1, std::filesystem::canonical(directory.path).string());
        EXPECT_EQ(result.errors, "kestrune: " + line + "\n");
        // The two streams name the file differently: the run-time error uses the name the program
        // asks for, in the same spelling in both rows, while the line on standard error gives the
        // name as it is on disk, or AREAS.BBS for a file not yet there.
        EXPECT_EQ(result.output, "Runtime error 005 at OpenWrite Areas.BBs.\n");
    }
}

TEST(CommandLine, QuietPrintsNoScreenTextButStillTheErrors) {
    struct Case {
        const char* title;
        std::optional<std::string> config;
        std::optional<rlim_t> fileSizeLimit;
        int status;
        std::string output;
    };
    // Quiet removes the screen text but not the errors: a missing configuration and a failed write
    // still show on standard output. The limit of 2000 bytes is less than the list that
    // LargeFidoConfig leads to.
    const Case cases[] = {
        {"a whole run", FidoConfig, std::nullopt, 0, ""},
        {"no configuration", std::nullopt, std::nullopt, 10,
         "Critical Error - DAZIRIV.CFG not in current directory!\r\n"},
        {"a full disk", LargeFidoConfig(), 2000, 101, "Runtime error 101 at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        if (c.config) {
            WriteFixture(directory, "DAZIRIV.CFG", *c.config);
            WriteFixture(directory, "AREAS.BBS", OldAreas);
        }
        ProgramOptions options;
        options.arguments = {"-q"};
        options.fileSizeLimit = c.fileSizeLimit;
        const PipeResult result = RunWithoutTerminal(Program, directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, c.status);
        // A prefix is enough for the full disk, where the place of the error is left open. For the
        // whole run the prefix is empty and matches anything, so that row gets an exact comparison
        // below.
        EXPECT_TRUE(result.output.starts_with(c.output)) << result.output;
        EXPECT_EQ(result.output.find("Kestrune v."), std::string::npos) << result.output;
        if (c.status == 0) {
            EXPECT_EQ(result.output, "");
            // An empty output could also mean that nothing was done. The changed list shows that
            // the run was completed without its screen text.
            EXPECT_NE(ReadFixture(directory, "AREAS.BBS"), OldAreas);
        }
    }
}

// -v after a run nobody watches, as a cron line has it: a line for each
// output on standard error, after the diagnostics, in the dry run's words
// in the past tense, with how each question was answered; with -q nothing
// else, and the status is the run's.
TEST(CommandLine, VerboseSaysWhatBecameOfEachFile) {
    const Written fido = WrittenByARun(FidoConfig);
    // The sizes below are taken from both optionals, so the test has to stop here if the reference
    // run failed to write one of the files.
    ASSERT_TRUE(fido.areas && fido.config);
    const std::string areas = std::to_string(fido.areas->size());
    const std::string config = std::to_string(fido.config->size());
    const std::string old = std::to_string(OldAreas.size());
    const struct {
        const char* title;
        // The configuration's text. An empty string means that no file is written, which gives the
        // row without a configuration.
        std::string board;
        std::optional<std::string> areasBefore;
        std::optional<std::string> configBefore;
        std::vector<std::string> arguments;
        std::optional<std::string> input;
        std::optional<rlim_t> fileSizeLimit;
        int status;
        // '@' stands for the directory.
        std::string errors;
    } cases[] = {
        {"created, nothing asked",
         FidoConfig,
         std::nullopt,
         std::nullopt,
         {},
         std::nullopt,
         std::nullopt,
         0,
         "AREAS.BBS: created (" + areas + " bytes)\nCONFIG.DOG: created (" + config + " bytes)\n"},
        {"replaced with a numbered backup",
         FidoConfig,
         OldAreas,
         std::nullopt,
         {"-y", "--backup=numbered"},
         std::nullopt,
         std::nullopt,
         0,
         "AREAS.BBS: replaced (" + old + " bytes before, " + areas +
             " now); backup AREAS.BBS.~1~\nCONFIG.DOG: created (" + config + " bytes)\n"},
        {"unchanged, answered at the end of input",
         FidoConfig,
         fido.areas,
         fido.config,
         {},
         "",
         std::nullopt,
         0,
         "AREAS.BBS: unchanged (" + areas +
             " bytes), left as it was; answered yes, at the end of input\nCONFIG.DOG: unchanged (" +
             config + " bytes), left as it was; answered yes, at the end of input\n"},
        {"typed, then the end of input",
         FidoConfig,
         OldAreas,
         OldConfig,
         {},
         "\n",
         std::nullopt,
         0,
         "AREAS.BBS: replaced (" + old + " bytes before, " + areas +
             " now); answered yes\nCONFIG.DOG: replaced (" + std::to_string(OldConfig.size()) +
             " bytes before, " + config + " now); answered yes, at the end of input\n"},
        {"kept",
         FidoConfig,
         OldAreas,
         OldConfig,
         {"-k"},
         std::nullopt,
         std::nullopt,
         0,
         "AREAS.BBS: kept (--keep)\nCONFIG.DOG: kept (--keep)\n"},
        {"refused at both questions",
         FidoConfig,
         OldAreas,
         OldConfig,
         {},
         "n\nN\n",
         std::nullopt,
         0,
         "AREAS.BBS: refused at the question; answered no\n"
         "CONFIG.DOG: refused at the question; answered no\n"},
        {"refused, and the absent node file follows",
         FidoConfig,
         OldAreas,
         std::nullopt,
         {},
         "n\n",
         std::nullopt,
         0,
         "AREAS.BBS: refused at the question; answered no\n"
         "CONFIG.DOG: not created, as AREAS.BBS was refused\n"},
        {"failed, and what came after it not reached",
         LargeFidoConfig(),
         std::nullopt,
         std::nullopt,
         {"-y"},
         std::nullopt,
         2000,
         101,
         "kestrune: AREAS.BBS: cannot write in @: No space left on device (run-time error 101)\n"
         "AREAS.BBS: failed: cannot write in @: No space left on device (run-time error 101)\n"
         "CONFIG.DOG: not reached\n"},
        {"no type",
         UntypedConfig,
         OldAreas,
         std::nullopt,
         {},
         "n\n",
         std::nullopt,
         1,
         "kestrune: DAZIRIV.CFG: names no BBS type, nothing written: line 2 would name \"Fido\" "
         "but for letter case\nDAZIRIV.CFG: names no BBS type, no file written\n"},
        {"no configuration",
         std::string(),
         std::nullopt,
         std::nullopt,
         {},
         std::nullopt,
         std::nullopt,
         10,
         "kestrune: no DAZIRIV.CFG in @\nDAZIRIV.CFG: not found, no file written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        if (!c.board.empty()) {
            WriteFixture(directory, "DAZIRIV.CFG", c.board);
        }
        if (c.areasBefore) {
            WriteFixture(directory, "AREAS.BBS", *c.areasBefore);
        }
        if (c.configBefore) {
            WriteFixture(directory, "CONFIG.DOG", *c.configBefore);
        }
        ProgramOptions options;
        // The two options work on different streams: -q empties standard output of screen text and
        // -v adds its report to standard error, so they can be given together.
        options.arguments = {"-q", "-v"};
        options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
        options.standardInput = c.input;
        options.fileSizeLimit = c.fileSizeLimit;
        const PipeResult result = RunWithoutTerminal(Program, directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, c.status);
        std::string errors = c.errors;
        const std::string shown = std::filesystem::canonical(directory.path).string();
        // Replaces each '@', as the row with the failed write has two. The search resumes behind
        // the inserted path, so an '@' in the path itself is not replaced again, which would never
        // end.
        for (std::size_t at = errors.find('@'); at != std::string::npos;
             at = errors.find('@', at + shown.size())) {
            errors.replace(at, 1, shown);
        }
        // An exact comparison fixes the order too: the line that begins with "kestrune: " comes
        // first and the report on the files after it.
        EXPECT_EQ(result.errors, errors);
        // Runs that fail may print their run-time error or message on standard output even with
        // -q, so the stream must be empty only after a success.
        if (c.status == 0) {
            EXPECT_EQ(result.output, "") << "with -q, only the report";
        }
    }
}

}  // namespace
}  // namespace kestrune::test
