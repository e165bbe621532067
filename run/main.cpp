#include <csignal>
#include <cstdio>
#include <optional>

#include "console/console.h"
#include "console/program_end.h"
#include "console/terminal_posix.h"
#include "kestrune/version.h"
#include "run/configuration.h"
#include "run/directory.h"
#include "run/options.h"
#include "run/reports.h"
#include "run/run_report.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
    using namespace kestrune;
    OpenClosedStandardDescriptors();
    // In every mode a reader that went away is a failed write, reported and
    // ended with its status, never a silent death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        return UsageErrorStatus;
    }
    // A user who types `kestrune --help` in a board's directory must not
    // start a conversion.
    if (options->action == Action::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return EndStandardOutput(0);
    }
    if (options->action == Action::Version) {
        std::printf(
            "kestrune %s\nCopyright (C) %s\nLicense MIT: <https://opensource.org/licenses/MIT>\n",
            Version, Copyright);
        return EndStandardOutput(0);
    }
    const Settings& settings = options->settings;
    if (settings.directory) {
        if (const int status = EnterDirectory(*settings.directory); status != 0) {
            return status;
        }
    }
    if (settings.configGiven) {
        if (const int status = CheckNamedConfiguration(settings); status != 0) {
            return status;
        }
    }
    if (options->action == Action::DryRun) {
        return DryRun(settings);
    }
    if (settings.strict) {
        if (const int status = CheckStrictly(settings); status != 0) {
            return status;
        }
    }
    if (options->action == Action::Print) {
        return PrintOutput(settings, *options->printed);
    }
    // Held to the end of the run, so that runs in one directory take turns.
    UniqueFd directoryLock;
    if (const int status = LockDirectory(settings, directoryLock); status != 0) {
        return status;
    }
    PosixTerminal terminal;
    if (settings.quiet) {
        terminal.SetQuiet();
    }
    Console console(terminal);
    if (!StandardErrorShowsTheScreen()) {
        console.diagnostics = stderr;
    }
    DiskTarget disk{settings.backup};
    RunFindings findings;
    AnswersGiven answers{};
    return RunOnDisk(console, settings, disk, findings, answers);
}
