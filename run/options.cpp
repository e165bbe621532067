#include "run/options.h"

#include <getopt.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr char TryHelp[] = "Try 'kestrune --help' for more information.\n";

// Long options without a short form get codes above every character.
enum LongOnly : int { VersionOption = 256 };

constexpr char ShortOptions[] = "hnp:C:";

constexpr std::array<option, 6> LongOptions = {{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {"dry-run", no_argument, nullptr, 'n'},
    {"print", required_argument, nullptr, 'p'},
    {"directory", required_argument, nullptr, 'C'},
    {nullptr, 0, nullptr, 0},
}};

void UsageError(const std::string& message) {
    std::fprintf(stderr, "kestrune: %s\n", message.c_str());
}

// AREAS.BBS and CONFIG.DOG in any letter case, or their short names.
std::optional<PrintedFile> PrintedFileNamed(std::string_view name) {
    const ShortString upper = UpCaseString(ShortString(name));
    if (upper == "AREAS.BBS" || upper == "AREAS") {
        return PrintedFile::AreaList;
    }
    if (upper == "CONFIG.DOG" || upper == "CONFIG") {
        return PrintedFile::NodeConfig;
    }
    return std::nullopt;
}

// Every option read; false on a usage error, already reported.
bool ReadOptions(int argc, char** argv, Options& options) {
    bool dryRun = false;
    bool print = false;
    // From the first argument again, whoever parsed before.
    optind = 0;
    opterr = 1;
    for (;;) {
        const int code = getopt_long(argc, argv, ShortOptions, LongOptions.data(), nullptr);
        switch (code) {
            case -1:
                if (optind < argc) {
                    UsageError(std::string("extra operand '") + argv[optind] + "'");
                    return false;
                }
                if (dryRun && print) {
                    UsageError("--dry-run and --print cannot be used together");
                    return false;
                }
                options.action = dryRun ? Action::DryRun : print ? Action::Print : Action::Run;
                return true;
            case 'h':
                options.action = Action::Help;
                return true;
            case VersionOption:
                options.action = Action::Version;
                return true;
            case 'n':
                dryRun = true;
                break;
            case 'p':
                if (const std::optional<PrintedFile> file = PrintedFileNamed(optarg)) {
                    options.printed = *file;
                    print = true;
                    break;
                }
                UsageError(std::string("invalid argument '") + optarg + "' for '--print'\n" +
                           "Valid arguments are: 'AREAS.BBS' ('areas'), 'CONFIG.DOG' ('config')");
                return false;
            case 'C':
                options.directory = optarg;
                break;
            default:
                // getopt has said what was wrong.
                return false;
        }
    }
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        std::fputs(TryHelp, stderr);
        return std::nullopt;
    }
    return options;
}

std::string UsageText() {
    return "Usage: kestrune [OPTION]...\n"
           "Write AREAS.BBS and, for a Fido system, CONFIG.DOG from the mail processor's\n"
           "configuration DAZIRIV.CFG in the current directory, asking before an existing\n"
           "file is replaced.\n"
           "\n"
           "  -n, --dry-run          read the configuration and report what a run would\n"
           "                           write; ask, draw and write nothing\n"
           "  -p, --print=FILE       write to standard output the bytes a run would write\n"
           "                           to FILE (AREAS.BBS or areas, CONFIG.DOG or config)\n"
           "  -C, --directory=DIR    work in DIR, as if started there\n"
           "  -h, --help             display this help and exit\n"
           "      --version          output version information and exit\n"
           "\n"
           "Exit status: 0 when the run ended, 1 when --dry-run or --print had nothing to\n"
           "report or output failed, 10 when DAZIRIV.CFG is missing, 64 on a usage error,\n"
           "255 after Ctrl-C, otherwise the number of the failed operation.\n"
           "\n"
           "Full documentation: man kestrune\n";
}

}  // namespace kestrune
