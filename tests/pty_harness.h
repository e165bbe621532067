#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "tests/terminal_view.h"

namespace kestrune::test {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Long enough for a sanitized build on a busy machine; every wait ends by then.
inline constexpr Milliseconds DefaultTimeout = 15s;

struct ProgramOptions {
    // After the program's own name.
    std::vector<std::string> arguments;
    // Set on top of the base environment: TERM=xterm-256color, LC_ALL=C.UTF-8,
    // PATH and HOME (the scratch directory) and the sanitizer settings of the
    // test itself. No value removes the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // RLIMIT_FSIZE in bytes, set in the child.
    std::optional<rlim_t> fileSizeLimit;
    // When set, standard input is a pipe that gives these bytes and then ends,
    // instead of the terminal.
    std::optional<std::string> standardInput;
    // When set, standard output goes to this file of the scratch directory
    // instead of the terminal.
    std::optional<std::string> standardOutputFile;
    // The same for standard error; not with jobControl, whose job takes the
    // terminal through standard error.
    std::optional<std::string> standardErrorFile;
    // Run as a job-control shell runs a command: in a process group of its
    // own that is the terminal's foreground, under a parent in the same
    // session, so that it can be stopped and continued. Without it the
    // program leads the terminal's session and its group is orphaned.
    bool jobControl = false;
    int rows = 25;
    int columns = 80;
};

struct ExitStatus {
    // The child ended by exit: `code`; killed by a signal: `signal`. When it
    // did not end in time, it was killed and `timedOut` is set.
    bool exited = false;
    int code = -1;
    int signal = 0;
    bool timedOut = false;
};

[[nodiscard]] std::string Describe(const ExitStatus& status);

// A program running in a pseudo-terminal, everything it prints fed into a
// terminal emulator. The destructor kills it if it still runs.
struct PtyProgram {
    PtyProgram(const std::filesystem::path& program, const ScratchDirectory& directory,
               const ProgramOptions& options = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    TerminalView view;
    // Every byte the program sent to the terminal, in order.
    std::string output;
    // The terminal's modes before the start, and after the exit.
    termios modesBefore{};
    std::optional<termios> modesAfter;
    std::optional<ExitStatus> status;

    // The process the harness started and waits for: the program itself,
    // or under job control the shell that runs it and ends as it ends.
    pid_t pid = -1;
    // The program itself, which gets the signals.
    pid_t programPid = -1;
    // Readable once `pid` has ended: the waits wake at the end as they do at
    // output.
    int pidDescriptor = -1;
    int master = -1;
    // Kept open while the program runs, so that its modes can be read;
    // closed once it has ended, to read the last of its output.
    int slave = -1;
    int inputPipe = -1;
};

// Sends bytes as typed keys.
void Type(PtyProgram& program, std::string_view bytes);
void SendSignal(PtyProgram& program, int signal);
// Changes the terminal's size, as a person dragging its window would; the
// program gets SIGWINCH.
void Resize(PtyProgram& program, int rows, int columns);
// Reads what the program prints for this long.
void Pump(PtyProgram& program, Milliseconds duration);
// Reads output until the condition holds; false when the timeout passed first.
// A program that ends meanwhile has all it printed read, as WaitForExit does,
// before the condition is looked at the last time.
[[nodiscard]] bool WaitUntil(PtyProgram& program, const std::function<bool()>& condition,
                             Milliseconds timeout = DefaultTimeout);
// Until the text (UTF-8) appears on the screen.
[[nodiscard]] bool WaitForText(PtyProgram& program, std::string_view text,
                               Milliseconds timeout = DefaultTimeout);
// Until nothing has come for `quiet`; false when output still flowed at the
// timeout.
[[nodiscard]] bool WaitForQuiet(PtyProgram& program, Milliseconds quiet = 200ms,
                                Milliseconds timeout = DefaultTimeout);
// Until the program ends, reading its output; then reads the terminal's modes
// and everything the program printed. A program still running at the timeout
// is killed.
ExitStatus WaitForExit(PtyProgram& program, Milliseconds timeout = DefaultTimeout);

// A program run without a terminal: standard input from the bytes given (or
// /dev/null), standard output and error collected.
struct PipeResult {
    ExitStatus status;
    std::string output;
    std::string errors;
};
[[nodiscard]] PipeResult RunWithoutTerminal(const std::filesystem::path& program,
                                            const ScratchDirectory& directory,
                                            const ProgramOptions& options = {},
                                            Milliseconds timeout = DefaultTimeout);

// Terminal modes compared field by field (flags, control characters, speeds).
[[nodiscard]] bool SameModes(const termios& left, const termios& right);
[[nodiscard]] std::string DescribeModes(const termios& modes);

}  // namespace kestrune::test
