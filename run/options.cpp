#include "run/options.h"

#include <getopt.h>
#include <limits.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "run/directory.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// getopt's messages begin with the name it is handed as the program's, so
// that every message of the program begins alike, however it was started.
constexpr char ProgramName[] = "kestrune";
constexpr char TryHelp[] = "Try 'kestrune --help' for more information.\n";

// Long options without a short form get codes above every character.
enum LongOnly : int { VersionOption = 256, WaitOption, StrictOption };

constexpr char ShortOptions[] = "hnp:C:c:yqvbS:k";

constexpr std::array<option, 15> LongOptions = {{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {"dry-run", no_argument, nullptr, 'n'},
    {"print", required_argument, nullptr, 'p'},
    {"directory", required_argument, nullptr, 'C'},
    {"config", required_argument, nullptr, 'c'},
    {"yes", no_argument, nullptr, 'y'},
    {"keep", no_argument, nullptr, 'k'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"backup", optional_argument, nullptr, 'b'},
    {"suffix", required_argument, nullptr, 'S'},
    {"wait", required_argument, nullptr, WaitOption},
    {"strict", no_argument, nullptr, StrictOption},
    {nullptr, 0, nullptr, 0},
}};

struct ControlName {
    std::string_view name;
    BackupControl control;
};

// The GNU tools' names, each with its older synonym.
constexpr std::array<ControlName, 8> ControlNames = {{
    {"none", BackupControl::None},
    {"off", BackupControl::None},
    {"simple", BackupControl::Simple},
    {"never", BackupControl::Simple},
    {"existing", BackupControl::Existing},
    {"nil", BackupControl::Existing},
    {"numbered", BackupControl::Numbered},
    {"t", BackupControl::Numbered},
}};

// Kept in step with ControlNames by hand. The last line has no newline, since UsageError adds one.
constexpr char ValidControls[] =
    "Valid arguments are:\n"
    "  - 'none', 'off'\n"
    "  - 'simple', 'never'\n"
    "  - 'existing', 'nil'\n"
    "  - 'numbered', 't'";

// The outputs --print takes, each by name and then by short name, set in
// the marks given, separated by commas.
std::string PrintChoices(std::string_view open, std::string_view between, std::string_view close) {
    std::string choices;
    for (const OutputFile& output : Outputs) {
        choices += std::string(choices.empty() ? "" : ", ") + std::string(open) +
                   std::string(output.name) + std::string(between) + std::string(output.printKey) +
                   std::string(close);
    }
    return choices;
}

// The files a run writes for each BBS type, a line each.
std::string OutputsByType() {
    std::string lines;
    for (const BbsType& type : BbsTypes) {
        std::string line = "  " + std::string(type.reportedName);
        line.resize(std::max<std::size_t>(line.size() + 1, 12), ' ');
        for (const OutputFile& output : Outputs) {
            if (Writes(type, output)) {
                line += std::string(output.name) + " ";
            }
        }
        line.back() = '\n';
        lines += line;
    }
    return lines;
}

// `text` broken at blanks into lines of at most 79 columns, each but the
// first indented by `indent` blanks, the first starting `column` columns in.
std::string Wrapped(std::string_view text, std::size_t column, std::size_t indent) {
    constexpr std::size_t LastColumn = 79;
    std::string wrapped;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view word = text.substr(at, end - at);
        if (at != 0 && column + 1 + word.size() > LastColumn) {
            wrapped += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (at != 0) {
            wrapped += ' ';
            ++column;
        }
        wrapped += word;
        column += word.size();
        at = end + 1;
    }
    return wrapped;
}

// Which answer decides on an absent file, a line for each output whose row
// follows another's.
std::string FollowedAnswers() {
    std::string lines;
    for (const OutputFile& output : Outputs) {
        if (!output.missingFollows.empty()) {
            lines += "A refused " + std::string(output.missingFollows) + " also keeps an absent " +
                     std::string(output.name) + " from being written.\n";
        }
    }
    return lines;
}

void UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", ProgramName, message.c_str());
}

// A control by its name or an unambiguous start of one; `context` names
// where it came from in the message about a name that is neither.
std::optional<BackupControl> ControlNamed(std::string_view name, std::string_view context) {
    // An exact name wins at once. Otherwise each entry that starts with `name` is a candidate:
    // 'nu' fits numbered alone, while 'n' fits none and then never, a different control, so it is
    // ambiguous. An empty name would fit every entry, so both callers sort it out beforehand.
    std::optional<BackupControl> found;
    bool ambiguous = false;
    for (const ControlName& entry : ControlNames) {
        if (entry.name == name) {
            return entry.control;
        }
        if (entry.name.starts_with(name)) {
            // Compared before `found` is overwritten. Two synonyms of one control would not clash,
            // and once set the flag stays set, even if a later entry agrees with the last one
            // found.
            ambiguous = ambiguous || (found && *found != entry.control);
            found = entry.control;
        }
    }
    if (found && !ambiguous) {
        return found;
    }
    UsageError(std::string(ambiguous ? "ambiguous" : "invalid") + " argument '" +
               std::string(name) + "' for '" + std::string(context) + "'\n" + ValidControls);
    return std::nullopt;
}

// The control that -b without one, or -S alone, stands for.
std::optional<BackupControl> DefaultControl() {
    const char* const name = std::getenv("VERSION_CONTROL");
    // Unset and empty mean the same here. A bad value is a usage error like a bad --backup
    // argument, and the message names the variable as its source.
    if (name == nullptr || *name == '\0') {
        return BackupControl::Existing;
    }
    return ControlNamed(name, "$VERSION_CONTROL");
}

std::string DefaultSuffix() {
    const char* const suffix = std::getenv("SIMPLE_BACKUP_SUFFIX");
    return suffix != nullptr && *suffix != '\0' ? suffix : BackupPolicy{}.suffix;
}

// Whether every output's simple backup can be named with `suffix` beside
// it: the suffix is not empty (the backup would be the file), holds no
// slash (it would be in another directory) and leaves the name within what
// a directory entry holds. Reported when not.
bool SuffixNamesFiles(std::string_view suffix) {
    std::size_t longest = 0;
    for (const OutputFile& output : Outputs) {
        longest = std::max({longest, output.name.size(), output.createdName.size()});
    }
    const char* const reason =
        suffix.empty()                          ? "a backup would take the file's own name"
        : suffix.find('/') != std::string::npos ? "a '/' would put the backup in another directory"
        : longest + suffix.size() > NAME_MAX    ? "the backups' names would be too long"
                                                : nullptr;
    if (reason != nullptr) {
        UsageError("invalid argument '" + EscapeControls(suffix) + "' for '--suffix': " + reason);
    }
    return reason == nullptr;
}

// What the options read so far ask for, before they are checked together.
struct Asked {
    bool dryRun = false;
    bool print = false;
    bool yes = false;
    bool keep = false;
    // Set by -b and by -S alike; without it the environment is not consulted.
    bool backup = false;
    // Named with --backup=CONTROL; otherwise the default.
    std::optional<BackupControl> control;
    std::optional<std::string> suffix;
};

// The options read together: false on a usage error, already reported.
bool Conclude(int argc, char** argv, const Asked& asked, Options& options) {
    // By default getopt_long moves operands behind the options and leaves optind at the first of
    // them. After 'kestrune -n -- -n' that is the second -n, which '--' made an operand.
    if (optind < argc) {
        UsageError(std::string("extra operand '") + argv[optind] + "'");
        return false;
    }
    if (asked.dryRun && asked.print) {
        UsageError("--dry-run and --print cannot be used together");
        return false;
    }
    if (asked.yes && asked.keep) {
        UsageError("--yes and --keep cannot be used together");
        return false;
    }
    // The checks above leave at most one of each pair set, so the order of these tests decides
    // nothing.
    options.action = asked.dryRun ? Action::DryRun : asked.print ? Action::Print : Action::Run;
    options.settings.answers = asked.yes ? Answers::Yes : asked.keep ? Answers::Keep : Answers::Ask;
    if (asked.backup) {
        // A control from --backup=CONTROL is kept when a plain -b follows. It also spares reading
        // VERSION_CONTROL, whose value may then be invalid without effect.
        const std::optional<BackupControl> control =
            asked.control ? asked.control : DefaultControl();
        if (!control) {
            return false;
        }
        options.settings.backup = {*control, asked.suffix ? *asked.suffix : DefaultSuffix()};
    }
    return true;
}

// Every option read; false on a usage error, already reported.
bool ReadOptions(int argc, char** argv, Options& options) {
    Asked asked;
    // From the first argument again, whoever parsed before.
    optind = 0;
    opterr = 1;
    for (;;) {
        const int code = getopt_long(argc, argv, ShortOptions, LongOptions.data(), nullptr);
        switch (code) {
            case -1:
                return Conclude(argc, argv, asked, options);
            case 'h':
                options.action = Action::Help;
                return true;
            case VersionOption:
                options.action = Action::Version;
                return true;
            case 'n':
                asked.dryRun = true;
                break;
            case 'p':
                if (const OutputFile* file = OutputNamed(optarg); file != nullptr) {
                    options.printed = file;
                    asked.print = true;
                    break;
                }
                UsageError(std::string("invalid argument '") + optarg + "' for '--print'\n" +
                           "Valid arguments are: " + PrintChoices("'", "' ('", "')"));
                return false;
            case 'C':
                options.settings.directory = optarg;
                break;
            case 'c':
                options.settings.configName = optarg;
                options.settings.configShown = optarg;
                options.settings.configGiven = true;
                break;
            case 'y':
                asked.yes = true;
                break;
            case 'k':
                asked.keep = true;
                break;
            case 'q':
                options.settings.quiet = true;
                break;
            case 'v':
                options.settings.verbose = true;
                break;
            case WaitOption: {
                const std::string_view text = optarg;
                unsigned seconds = 0;
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), seconds);
                if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
                    UsageError("invalid argument '" + EscapeControls(text) +
                               "' for '--wait': a number of seconds");
                    return false;
                }
                options.settings.waitSeconds = seconds;
                break;
            }
            case StrictOption:
                options.settings.strict = true;
                break;
            case 'b':
                asked.backup = true;
                // An empty CONTROL is a start of every name: ambiguous.
                if (optarg != nullptr) {
                    asked.control = ControlNamed(optarg, "--backup");
                    if (!asked.control) {
                        return false;
                    }
                }
                break;
            case 'S':
                if (!SuffixNamesFiles(optarg)) {
                    return false;
                }
                // As in the GNU tools, a suffix asks for backups.
                asked.backup = true;
                asked.suffix = optarg;
                break;
            default:
                // getopt has said what was wrong.
                return false;
        }
    }
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv) {
    // getopt may reorder the arguments: it works on a copy, with the
    // program's own name in front.
    std::string name = ProgramName;
    // Only the pointers are copied; the strings they lead to stay the caller's.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    arguments[0] = name.data();
    Options options;
    if (!ReadOptions(argc, arguments.data(), options)) {
        std::fputs(TryHelp, stderr);
        return std::nullopt;
    }
    return options;
}

std::string UsageText() {
    return "Usage: kestrune [OPTION]...\n"
           "Write the files a bulletin-board system needs from the mail processor's\n"
           "configuration DAZIRIV.CFG in the current directory, asking before an existing\n"
           "file is replaced. The BBS type the configuration names decides the files:\n" +
           OutputsByType() +
           "\n"
           "  -n, --dry-run           read the configuration and report what a run would\n"
           "                          write; ask, draw and write nothing\n"
           "  -p, --print=FILE        write to standard output the bytes a run would write\n"
           "                          " +
           Wrapped("to FILE (" + PrintChoices("", " or ", "") + ")", 26, 26) +
           "\n"
           "  -C, --directory=DIR     work in DIR, as if started there\n"
           "  -c, --config=FILE       read FILE instead of DAZIRIV.CFG (taken from DIR with\n"
           "                          -C); the files are still written in the directory\n"
           "  -y, --yes               replace every existing file without asking\n"
           "  -k, --keep              never replace an existing file; write the absent ones\n"
           "  -b, --backup[=CONTROL]  keep each file that is replaced as a backup\n"
           "  -S, --suffix=SUFFIX     end simple backups' names with SUFFIX, not '~'\n"
           "  -q, --quiet             print no screen text when standard output is not a\n"
           "                          terminal that places the cursor; errors still show\n"
           "  -v, --verbose           after the run, say on standard error what became of\n"
           "                          each file and how each question was answered\n"
           "      --strict            make the dry run's checks first: on any warning print\n"
           "                          them on standard error, write nothing and end with 1\n"
           "                          (with -n: report as ever, then end with 1)\n"
           "      --wait=SECONDS      wait up to SECONDS (" +
           std::to_string(DefaultWaitSeconds) +
           ") for another run that holds\n"
           "                          the directory\n"
           "  -h, --help              display this help and exit\n"
           "      --version           output version information and exit\n"
           "\n"
           "Without -y or -k the answers are read from standard input: a single N refuses,\n"
           "anything else, Enter alone included, replaces the file, and at the end of\n"
           "input every answer is yes. So 'kestrune </dev/null' replaces every file and\n"
           "\"printf 'n\\nn\\n' | kestrune\" refuses both questions of a Fido run.\n" +
           FollowedAnswers() +
           "-y and -k ask nothing, read no key.\n"
           "\n"
           "The backup control is CONTROL, else VERSION_CONTROL, else 'existing':\n"
           "  none, off       make no backup\n"
           "  numbered, t     make numbered backups, NAME.~N~\n"
           "  existing, nil   numbered if numbered backups exist, simple otherwise\n"
           "  simple, never   make simple backups, NAME~\n"
           "The suffix is SUFFIX, else SIMPLE_BACKUP_SUFFIX, else '~'.\n"
           "\n"
           "Exit status: 0 when the run ended, 10 when the configuration is missing,\n"
           "64 on a usage error, " +
           std::to_string(DirectoryHeldStatus) +
           " when another run held the directory, 255 after Ctrl-C,\n"
           "otherwise the number of the failed operation. --dry-run ends as the run\n"
           "would; it and --print end with 1 when they have nothing to report or their\n"
           "output failed. With --strict a warning ends every mode with 1; without it,\n"
           "warnings never change the status.\n"
           "\n"
           "Full documentation: man kestrune\n";
}

}  // namespace kestrune
