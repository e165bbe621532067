#include <cstdio>
#include <cstring>

#include "console/program_end.h"
#include "console/terminal.h"
#include "kestrune/version.h"
#include "run/run_sequence.h"

namespace {

constexpr char Usage[] =
    "Usage: kestrune\n"
    "\n"
    "Run in the directory that holds DAZIRIV.CFG. Writes AREAS.BBS and, for a\n"
    "Fido system, CONFIG.DOG, asking before it replaces an existing file.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n";

// A user who types `kestrune --help` in a board's directory must not start
// a conversion; every other argument is ignored.
bool AnswerArguments(int argc, char** argv, int& status) {
    if (argc != 2) {
        return false;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(Usage, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf(
            "kestrune %s\nCopyright (C) %s\nLicense MIT: <https://opensource.org/licenses/MIT>\n",
            kestrune::Version, kestrune::Copyright);
    } else {
        return false;
    }
    status = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::OpenClosedStandardDescriptors();
    int status = 0;
    if (AnswerArguments(argc, argv, status)) {
        return status;
    }
    return kestrune::RunToEnd(kestrune::RunSequence);
}
