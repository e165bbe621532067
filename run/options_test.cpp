/*
 * Checks the command-line parser and the help text from outside, through ParseOptions and
 * UsageText. Tables of cases go through Parse, which builds an argv, runs the parser with standard
 * error captured and hands back the options together with the text written. Accepted lines are
 * compared setting by setting, refused ones by their message and the closing hint. Cases that
 * depend on the backup variables hold an Environment object while they parse, because the parser
 * reads the process environment. The last tests compare the help with the output and type tables.
 */
#include "run/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

// The arguments after the program's name, as main gets them.
struct CommandLine {
    // The program's name goes in before any pointer is taken: inserting later could move the
    // strings, and a short string keeps its characters inside itself. For the same reason words
    // must stay unchanged while pointers is in use, and a copy of this struct would still point
    // into the original's words.
    explicit CommandLine(std::vector<std::string> arguments) : words(std::move(arguments)) {
        words.insert(words.begin(), "kestrune");
        for (std::string& word : words) {
            pointers.push_back(word.data());
        }
        // Ends the array with a null as main's argv does. It is not counted in argc, which Parse
        // takes from words.
        pointers.push_back(nullptr);
    }
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

struct Parsed {
    std::optional<Options> options;
    std::string errors;
};

// May be called many times in one process, since ReadOptions sets optind to 0 and so makes getopt
// start over. The line is a local that outlives the ParseOptions call, as getopt's optarg points
// into its words.
Parsed Parse(const std::vector<std::string>& arguments) {
    CommandLine line(arguments);
    testing::internal::CaptureStderr();
    Parsed parsed;
    parsed.options = ParseOptions(static_cast<int>(line.words.size()), line.pointers.data());
    parsed.errors = testing::internal::GetCapturedStderr();
    return parsed;
}

// These are compared by address with what --print chose, so the parser must return the very object
// that OutputFileNamed finds, not an equal copy.
const OutputFile* const AreaList = OutputFileNamed("AREAS.BBS");
const OutputFile* const NodeFile = OutputFileNamed("CONFIG.DOG");

// The defaults are the settings expected when no option is given, so a case names just what
// differs. Designated initializers must follow the order of the members, which matters when a
// field is added.
struct GoodCase {
    std::vector<std::string> arguments;
    Action action;
    // What --print prints; none when the action is not --print.
    const OutputFile* printed = nullptr;
    // No value means -C was not given. An empty string is a different result: --dir with an empty
    // argument still sets the directory.
    std::optional<std::string> directory = std::nullopt;
    bool quiet = false;
    Answers answers = Answers::Ask;
    bool strict = false;
    bool verbose = false;
};

TEST(Options, AcceptedCommandLines) {
    // Long names may be cut as far as they stay unique: --dry is enough, while --d would also fit
    // --directory. In -nC/srv/bbs, n takes no argument, so C follows in the same word and takes
    // the rest as its own. A repeated -p replaces the earlier choice, so the last one counts.
    const GoodCase cases[] = {
        {.arguments = {}, .action = Action::Run},
        {.arguments = {"-n"}, .action = Action::DryRun},
        {.arguments = {"--dry-run"}, .action = Action::DryRun},
        {.arguments = {"--dry"}, .action = Action::DryRun},
        {.arguments = {"-p", "areas"}, .action = Action::Print, .printed = AreaList},
        {.arguments = {"-pconfig"}, .action = Action::Print, .printed = NodeFile},
        {.arguments = {"--print=Config.Dog"}, .action = Action::Print, .printed = NodeFile},
        {.arguments = {"--print", "areas.bbs"}, .action = Action::Print, .printed = AreaList},
        {.arguments = {"--pr=CONFIG"}, .action = Action::Print, .printed = NodeFile},
        {.arguments = {"-p", "config", "-p", "AREAS.BBS"},
         .action = Action::Print,
         .printed = AreaList},
        {.arguments = {"-C", "/srv/bbs"}, .action = Action::Run, .directory = "/srv/bbs"},
        {.arguments = {"-nC/srv/bbs"}, .action = Action::DryRun, .directory = "/srv/bbs"},
        {.arguments = {"--directory=x", "-n"}, .action = Action::DryRun, .directory = "x"},
        {.arguments = {"--dir", ""}, .action = Action::Run, .directory = ""},
        {.arguments = {"--"}, .action = Action::Run},
        {.arguments = {"-q"}, .action = Action::Run, .quiet = true},
        {.arguments = {"--quiet", "-C", "d"},
         .action = Action::Run,
         .directory = "d",
         .quiet = true},
        {.arguments = {"-y"}, .action = Action::Run, .answers = Answers::Yes},
        {.arguments = {"--yes", "-q"},
         .action = Action::Run,
         .quiet = true,
         .answers = Answers::Yes},
        {.arguments = {"-nk"}, .action = Action::DryRun, .answers = Answers::Keep},
        {.arguments = {"--ke"}, .action = Action::Run, .answers = Answers::Keep},
        {.arguments = {"--strict", "-y"},
         .action = Action::Run,
         .answers = Answers::Yes,
         .strict = true},
        {.arguments = {"-n", "--st"}, .action = Action::DryRun, .strict = true},
        {.arguments = {"-h"}, .action = Action::Help},
        {.arguments = {"--help"}, .action = Action::Help},
        {.arguments = {"--he"}, .action = Action::Help},
        {.arguments = {"--version"}, .action = Action::Version},
        {.arguments = {"--vers"}, .action = Action::Version},
        {.arguments = {"-v"}, .action = Action::Run, .verbose = true},
        {.arguments = {"-qvy"},
         .action = Action::Run,
         .quiet = true,
         .answers = Answers::Yes,
         .verbose = true},
        {.arguments = {"--verbose", "-k"},
         .action = Action::Run,
         .answers = Answers::Keep,
         .verbose = true},
        {.arguments = {"--verb"}, .action = Action::Run, .verbose = true},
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
        // Ends the test here on a refusal, because the checks below dereference the options.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.errors;
        EXPECT_EQ(parsed.options->action, c.action);
        // ReadOptions stores the file as soon as it meets -p, before the action is settled, so the
        // pointer is compared just for Action::Print.
        if (c.action == Action::Print) {
            EXPECT_EQ(parsed.options->printed, c.printed);
        }
        EXPECT_EQ(parsed.options->settings.directory, c.directory);
        EXPECT_EQ(parsed.options->settings.quiet, c.quiet);
        EXPECT_EQ(parsed.options->settings.answers, c.answers);
        EXPECT_EQ(parsed.options->settings.strict, c.strict);
        EXPECT_EQ(parsed.options->settings.verbose, c.verbose);
        EXPECT_EQ(parsed.errors, "");
    }
}

struct BadCase {
    std::vector<std::string> arguments;
    // Standard error begins with "kestrune: " and this and ends with the hint.
    std::string message;
};

// How long a run waits for another run that holds its directory.
TEST(Options, WaitTakesSecondsAndDefaultsToTen) {
    // The first case gives no option and so shows the default held in Settings. --wa is enough for
    // --wait, as no other long option starts that way.
    const std::pair<std::vector<std::string>, unsigned> cases[] = {
        {{}, 10}, {{"--wait=0"}, 0}, {{"--wait", "90"}, 90}, {{"--wa=5"}, 5}};
    for (const auto& [arguments, seconds] : cases) {
        const Parsed parsed = Parse(arguments);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.errors;
        EXPECT_EQ(parsed.options->settings.waitSeconds, seconds);
    }
}

TEST(Options, UsageErrorsSayWhatWasWrongAndPointToHelp) {
    // The first ten messages are getopt's own wording, the rest come from UsageError. After -- the
    // second -n is an operand, hence the extra operand. The --dry-run and --print clash is tried
    // in both orders, since Conclude looks at the flags after the whole line is read. --wait=-1
    // fails because from_chars takes no minus sign for an unsigned number.
    const BadCase cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"-nx"}, "invalid option -- 'x'"},
        {{"--d"}, "option '--d' is ambiguous"},
        {{"--s"}, "option '--s' is ambiguous"},
        {{"--ver"}, "option '--ver' is ambiguous"},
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
        {{"--keep", "--yes"}, "--yes and --keep cannot be used together"},
        {{"--wait=soon"}, "invalid argument 'soon' for '--wait': a number of seconds"},
        {{"--wait="}, "invalid argument '' for '--wait': a number of seconds"},
        {{"--wait=-1"}, "invalid argument '-1' for '--wait': a number of seconds"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.message);
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.options.has_value());
        // Just the beginning is compared: getopt may add the possible options after an ambiguous
        // one, and a wrong --print is followed by the list of choices.
        EXPECT_TRUE(parsed.errors.starts_with("kestrune: " + c.message)) << parsed.errors;
        EXPECT_TRUE(parsed.errors.ends_with("\nTry 'kestrune --help' for more information.\n"))
            << parsed.errors;
    }
}

// The environment a case sets; no value removes the variable. Put back at
// the end of the scope.
class Environment {
  public:
    // Without a value the variable is removed, so a setting inherited from the shell that starts
    // the tests cannot change a case.
    Environment(std::optional<std::string> control, std::optional<std::string> suffix) {
        Set("VERSION_CONTROL", control);
        Set("SIMPLE_BACKUP_SUFFIX", suffix);
    }
    ~Environment() {
        unsetenv("VERSION_CONTROL");
        unsetenv("SIMPLE_BACKUP_SUFFIX");
    }
    // A copy's destructor would remove the variables while the first object's scope still needs
    // them.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            // The 1 lets setenv replace an existing value. An empty value is set as such, which
            // differs from unset for getenv, though DefaultControl and DefaultSuffix treat both
            // alike.
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
};

struct BackupCase {
    std::vector<std::string> arguments;
    std::optional<std::string> versionControl;
    std::optional<std::string> backupSuffix;
    BackupControl control;
    std::string suffix = "~";
};

TEST(Options, BackupControlsAndSuffixesAsTheGnuToolsTakeThem) {
    using enum BackupControl;
    // An option beats the environment, and the environment beats the built-in default. A name may
    // be shortened: nev fits just never, giving Simple. -S alone turns backups on with the default
    // control. A plain -b after --backup=numbered leaves that control standing, so
    // VERSION_CONTROL=simple is not consulted.
    const BackupCase cases[] = {
        {{}, std::nullopt, std::nullopt, None},
        {{"-b"}, std::nullopt, std::nullopt, Existing},
        {{"--backup"}, "", "", Existing},
        {{"-b"}, "numbered", std::nullopt, Numbered},
        {{"-b"}, "nev", ".old", Simple, ".old"},
        {{"--backup=none"}, "numbered", std::nullopt, None},
        {{"--backup=off"}, std::nullopt, std::nullopt, None},
        {{"--backup=t"}, std::nullopt, std::nullopt, Numbered},
        {{"--backup=nu"}, std::nullopt, std::nullopt, Numbered},
        {{"--backup=nil"}, std::nullopt, std::nullopt, Existing},
        {{"--backup=e"}, std::nullopt, std::nullopt, Existing},
        {{"--backup=simple"}, std::nullopt, std::nullopt, Simple},
        {{"--backup=s", "-S", ".bak"}, std::nullopt, ".old", Simple, ".bak"},
        {{"--suffix=.orig"}, std::nullopt, std::nullopt, Existing, ".orig"},
        {{"-S.orig", "--backup=numbered"}, std::nullopt, std::nullopt, Numbered, ".orig"},
        {{"--backup=numbered", "-b"}, "simple", std::nullopt, Numbered},
        {{"-nb"}, std::nullopt, std::nullopt, Existing},
        // Without -b or -S the environment asks for nothing.
        {{"-n"}, "numbered", ".old", None},
    };
    for (const BackupCase& c : cases) {
        std::string shown;
        for (const std::string& word : c.arguments) {
            shown += " [" + word + "]";
        }
        SCOPED_TRACE(shown + " VERSION_CONTROL=" + c.versionControl.value_or("(unset)"));
        // Needs a name: an unnamed temporary would be destroyed at the end of its statement,
        // before Parse reads the variables.
        const Environment environment(c.versionControl, c.backupSuffix);
        const Parsed parsed = Parse(c.arguments);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.errors;
        EXPECT_EQ(parsed.options->settings.backup.control, c.control);
        EXPECT_EQ(parsed.options->settings.backup.suffix, c.suffix);
    }
}

TEST(Options, AControlThatNamesNoneOrSeveralIsAUsageError) {
    // n starts none, never, nil and numbered, which stand for different controls, so it is
    // ambiguous. An empty name starts all of them. In the last case the suffix alone asks for
    // backups, and that is what makes the parser read VERSION_CONTROL.
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{"--backup=n"}, std::nullopt},     {{"--backup="}, std::nullopt},
        {{"--backup=bogus"}, std::nullopt}, {{"-b"}, "sometimes"},
        {{"-S", "~"}, "sometimes"},
    };
    // Paired with cases by index: keep both arrays in the same order and of the same length, as
    // the loop below counts by cases alone.
    const char* const messages[] = {
        "kestrune: ambiguous argument 'n' for '--backup'\n",
        "kestrune: ambiguous argument '' for '--backup'\n",
        "kestrune: invalid argument 'bogus' for '--backup'\n",
        "kestrune: invalid argument 'sometimes' for '$VERSION_CONTROL'\n",
        "kestrune: invalid argument 'sometimes' for '$VERSION_CONTROL'\n",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(messages[i]);
        const Environment environment(cases[i].second, std::nullopt);
        const Parsed parsed = Parse(cases[i].first);
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_TRUE(parsed.errors.starts_with(std::string(messages[i]) +
                                              "Valid arguments are:\n  - 'none', 'off'\n"))
            << parsed.errors;
        EXPECT_TRUE(parsed.errors.ends_with("\nTry 'kestrune --help' for more information.\n"));
    }
}

// A suffix that would not name a file beside each output.
TEST(Options, ASuffixThatNamesNoBackupIsAUsageError) {
    // The length limit counts the longest output name too. With a name of 10 bytes, such as
    // CONFIG.DOG, 10 + 246 = 256 exceeds a NAME_MAX of 255, while the 245 tried further down gives
    // exactly 255. A longer name in Outputs would change both numbers.
    const std::pair<std::string, const char*> cases[] = {
        {"", "a backup would take the file's own name"},
        {"/../x", "a '/' would put the backup in another directory"},
        {std::string(246, 'x'), "the backups' names would be too long"},
    };
    for (const auto& [suffix, reason] : cases) {
        SCOPED_TRACE(reason);
        // The suffix is a word of its own, so that an empty one still reaches the parser as an
        // argument. Joined to -S it would vanish and getopt would report a missing argument
        // instead.
        const Parsed parsed = Parse({"-S", suffix});
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_EQ(parsed.errors, "kestrune: invalid argument '" + suffix + "' for '--suffix': " +
                                     reason + "\nTry 'kestrune --help' for more information.\n");
    }
    // The longest that names the longest output's backup.
    const Parsed longest = Parse({"-S", std::string(245, 'x')});
    ASSERT_TRUE(longest.options.has_value()) << longest.errors;
    EXPECT_EQ(longest.options->settings.backup.suffix, std::string(245, 'x'));
}

TEST(Options, HelpListsEveryOptionAndTheStatuses) {
    const std::string help = UsageText();
    EXPECT_TRUE(help.starts_with("Usage: kestrune [OPTION]...\n")) << help;
    // Listed by hand, since the parser's option table is private to its source file; a new option
    // needs a line here. The blank after each entry keeps it from matching the start of a longer
    // name.
    for (const char* option :
         {"  -n, --dry-run ", "  -p, --print=FILE ", "  -C, --directory=DIR ",
          "  -c, --config=FILE ", "  -b, --backup[=CONTROL] ", "  -S, --suffix=SUFFIX ",
          "  -y, --yes ", "  -k, --keep ", "  -q, --quiet ", "  -v, --verbose ", "      --strict ",
          "  -h, --help ", "      --version ", "      --wait=SECONDS "}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.find("64 on a usage error"), std::string::npos);
    // Where the answers come from, as a script gives them.
    EXPECT_NE(help.find("the answers are read from standard input"), std::string::npos);
    EXPECT_NE(help.find("'kestrune </dev/null' replaces every file"), std::string::npos);
    EXPECT_NE(help.find("\"printf 'n\\nn\\n' | kestrune\" refuses both"), std::string::npos);
    // It must read in an 80-column terminal.
    std::size_t start = 0;
    // The newline is not counted in end - start. Lines built from the type table and the followed
    // answers are not wrapped by UsageText, so a longer table entry can exceed the limit here.
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
        EXPECT_LE(end - start, 79U) << help.substr(start, end - start);
    }
    EXPECT_TRUE(help.ends_with("Full documentation: man kestrune\n"));
}

// The help and the message of a wrong --print name every output by its name
// and its short name, and every type with the files a run writes for it.
TEST(Options, HelpAndPrintChoicesAreReadOffTheTables) {
    const std::string help = UsageText();
    const std::string wrong = Parse({"--print=nothing"}).errors;
    for (const OutputFile& output : Outputs) {
        SCOPED_TRACE(output.name);
        const std::string name(output.name);
        const std::string key(output.printKey);
        // Both halves must stand on one line of the help: Wrapped may turn any blank between them
        // into a line break, and the search would then miss them.
        EXPECT_NE(help.find(name + " or " + key), std::string::npos) << help;
        EXPECT_NE(wrong.find("'" + name + "' ('" + key + "')"), std::string::npos) << wrong;
        if (const OutputFile* followed = OutputFileNamed(output.missingFollows)) {
            EXPECT_NE(help.find("A refused " + std::string(followed->name) +
                                " also keeps an absent " + name + " from being written."),
                      std::string::npos)
                << help;
        }
    }
    for (const BbsType& type : BbsTypes) {
        SCOPED_TRACE(type.reportedName);
        // The newline and two blanks tie the match to the start of a line, and the blank after the
        // name rules out a longer name that begins alike. OutputsByType leaves at least one blank
        // there: a name of 10 letters fills 12 columns and is padded to 13.
        std::string start = "\n  ";
        start.append(type.reportedName).append(" ");
        const std::size_t at = help.find(start);
        // Must end the test when nothing is found, because the position is used to cut out the
        // line.
        ASSERT_NE(at, std::string::npos) << help;
        const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
        for (const OutputFile& output : Outputs) {
            // Checks both directions: a file the type writes must be on its line, and one it does
            // not write must be absent. The blank goes before the name because the last name on a
            // line is followed by the newline.
            EXPECT_EQ(line.find(std::string(" ").append(output.name)) != std::string::npos,
                      Writes(type, output))
                << line;
        }
    }
}

}  // namespace
}  // namespace kestrune
