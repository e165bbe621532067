#include "run/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

// The arguments after the program's name, as main gets them.
struct CommandLine {
    explicit CommandLine(std::vector<std::string> arguments) : words(std::move(arguments)) {
        words.insert(words.begin(), "kestrune");
        for (std::string& word : words) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
    }
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

struct Parsed {
    std::optional<Options> options;
    std::string errors;
};

Parsed Parse(const std::vector<std::string>& arguments) {
    CommandLine line(arguments);
    testing::internal::CaptureStderr();
    Parsed parsed;
    parsed.options = ParseOptions(static_cast<int>(line.words.size()), line.pointers.data());
    parsed.errors = testing::internal::GetCapturedStderr();
    return parsed;
}

struct GoodCase {
    std::vector<std::string> arguments;
    Action action;
    PrintedFile printed = PrintedFile::AreaList;
    std::optional<std::string> directory = std::nullopt;
};

TEST(Options, AcceptedCommandLines) {
    const GoodCase cases[] = {
        {.arguments = {}, .action = Action::Run},
        {.arguments = {"-n"}, .action = Action::DryRun},
        {.arguments = {"--dry-run"}, .action = Action::DryRun},
        {.arguments = {"--dry"}, .action = Action::DryRun},
        {.arguments = {"-p", "areas"}, .action = Action::Print},
        {.arguments = {"-pconfig"}, .action = Action::Print, .printed = PrintedFile::NodeConfig},
        {.arguments = {"--print=Config.Dog"},
         .action = Action::Print,
         .printed = PrintedFile::NodeConfig},
        {.arguments = {"--print", "areas.bbs"}, .action = Action::Print},
        {.arguments = {"--pr=CONFIG"}, .action = Action::Print, .printed = PrintedFile::NodeConfig},
        {.arguments = {"-p", "config", "-p", "AREAS.BBS"}, .action = Action::Print},
        {.arguments = {"-C", "/srv/bbs"}, .action = Action::Run, .directory = "/srv/bbs"},
        {.arguments = {"-nC/srv/bbs"}, .action = Action::DryRun, .directory = "/srv/bbs"},
        {.arguments = {"--directory=x", "-n"}, .action = Action::DryRun, .directory = "x"},
        {.arguments = {"--dir", ""}, .action = Action::Run, .directory = ""},
        {.arguments = {"--"}, .action = Action::Run},
        {.arguments = {"-h"}, .action = Action::Help},
        {.arguments = {"--help"}, .action = Action::Help},
        {.arguments = {"--he"}, .action = Action::Help},
        {.arguments = {"--version"}, .action = Action::Version},
        {.arguments = {"--v"}, .action = Action::Version},
        // Both stop the parsing where they stand, so what follows is not looked at.
        {.arguments = {"--help", "--bogus", "operand"}, .action = Action::Help},
        {.arguments = {"-n", "--version", "-p"}, .action = Action::Version},
    };
    for (const GoodCase& c : cases) {
        std::string shown;
        for (const std::string& word : c.arguments) {
            shown += " [" + word + "]";
        }
        SCOPED_TRACE(shown);
        const Parsed parsed = Parse(c.arguments);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.errors;
        EXPECT_EQ(parsed.options->action, c.action);
        EXPECT_EQ(parsed.options->printed, c.printed);
        EXPECT_EQ(parsed.options->directory, c.directory);
        EXPECT_EQ(parsed.errors, "");
    }
}

struct BadCase {
    std::vector<std::string> arguments;
    // Standard error begins with "kestrune: " and this and ends with the hint.
    std::string message;
};

TEST(Options, UsageErrorsSayWhatWasWrongAndPointToHelp) {
    const BadCase cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"-nx"}, "invalid option -- 'x'"},
        {{"--d"}, "option '--d' is ambiguous"},
        {{"-p"}, "option requires an argument -- 'p'"},
        {{"--print"}, "option '--print' requires an argument"},
        {{"-C"}, "option requires an argument -- 'C'"},
        {{"--dry-run=yes"}, "option '--dry-run' doesn't allow an argument"},
        {{"--print=node"}, "invalid argument 'node' for '--print'"},
        {{"-p", "AREAS.BB"}, "invalid argument 'AREAS.BB' for '--print'"},
        {{"operand"}, "extra operand 'operand'"},
        {{"-n", "--", "-n"}, "extra operand '-n'"},
        {{"-n", "-p", "areas"}, "--dry-run and --print cannot be used together"},
        {{"--print=config", "--dry-run"}, "--dry-run and --print cannot be used together"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.message);
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_TRUE(parsed.errors.starts_with("kestrune: " + c.message)) << parsed.errors;
        EXPECT_TRUE(parsed.errors.ends_with("\nTry 'kestrune --help' for more information.\n"))
            << parsed.errors;
    }
}

TEST(Options, HelpListsEveryOptionAndTheStatuses) {
    const std::string help = UsageText();
    EXPECT_TRUE(help.starts_with("Usage: kestrune [OPTION]...\n")) << help;
    for (const char* option : {"  -n, --dry-run ", "  -p, --print=FILE ", "  -C, --directory=DIR ",
                               "  -h, --help ", "      --version "}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.find("64 on a usage error"), std::string::npos);
    // It must read in an 80-column terminal.
    std::size_t start = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
        EXPECT_LE(end - start, 79U) << help.substr(start, end - start);
    }
    EXPECT_TRUE(help.ends_with("Full documentation: man kestrune\n"));
}

}  // namespace
}  // namespace kestrune
