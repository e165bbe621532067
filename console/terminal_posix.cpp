#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal_posix.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

// Cursor visible in the terminal's default shape, default colours: how every
// way out leaves the terminal. Also written from the signal handlers.
constexpr char ResetSequence[] = "\x1b[?25h\x1b[0 q\x1b[m";

}  // namespace

struct PosixTerminalState {
    bool started = false;
    // Read by the signal handlers: set once the run has put the terminal
    // back for good, so that a continue does not take it again.
    volatile std::sig_atomic_t finished = 0;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    // Plain output (see terminal.h); otherwise the renderer drives a terminal.
    bool plain = true;
    bool outputFailed = false;
    bool modesSaved = false;
    bool colours = false;
    bool takenOver = false;
    // Nothing of the screen is printed: the run is quiet, or standard output
    // is /dev/null.
    bool quiet = false;
    // The locale's character set was read, into renderer.utf8.
    bool localeRead = false;
    termios savedModes{};
    termios rawModes{};
    Renderer renderer;
    PlainPrinter printer;
    // Where the echo has left the terminal's cursor in its line, so that a
    // print after it starts on a line of its own.
    int echoColumn = 0;
    // The terminal the keys come from, when the screen goes elsewhere: each
    // question and the typing of its answer are also written there, as cp -i
    // asks on standard error, so that the person typing sees what is asked.
    // Standard error when it is that terminal, else the controlling terminal,
    // opened for it; -1 for none. Where its line stands, as echoColumn does.
    int questionFd = -1;
    bool questionFdOpened = false;
    int questionColumn = 0;
    // Standard output is a pipe, whose reader mostly shows the screen on
    // that terminal itself (kestrune | tee run.log): only the typing goes
    // there, for the question the reader prints would stand twice, torn by
    // the reader's copy coming in between.
    bool questionOnlyTyped = false;
    KeyDecoder decoder;
    // Bytes read from standard input and not yet decoded.
    std::array<std::uint8_t, 256> input{};
    std::size_t inputPos = 0;
    std::size_t inputEnd = 0;
    bool inputEnded = false;
    // The screen last shown: what a repaint or a plain print shows.
    const Screen* screen = nullptr;
};

namespace {

// The terminal the signal handlers put back and take again; set by Start.
PosixTerminalState* Served = nullptr;

volatile std::sig_atomic_t ResizePending = 0;
// After a continue the shell has written over the screen: the next show
// draws all of it.
volatile std::sig_atomic_t RepaintPending = 0;
// Set while the terminal is in the program's modes and cursor state, that is
// from the start until a stop or the end puts it back.
volatile std::sig_atomic_t TerminalHeld = 0;

// How long a write waits for a terminal that takes no output.
constexpr int StuckTerminalMs = 1000;

// Set once the run's work is over (its last step done, a break, a signal
// that ends it, the end itself): every write from then on (the final
// screen, "^C", the reset) shares one deadline, so that a terminal that
// takes no output (XOFF, a stalled connection) holds the exit about a second
// in all rather than for ever.
volatile std::sig_atomic_t Ending = 0;
timespec EndingDeadline{};

// The monotonic clock's time `milliseconds` from now. Async-signal-safe.
[[nodiscard]] timespec MonotonicIn(int milliseconds) {
    constexpr long NanosecondsPerSecond = 1'000'000'000;
    timespec when{};
    clock_gettime(CLOCK_MONOTONIC, &when);
    when.tv_sec += milliseconds / 1000;
    when.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (when.tv_nsec >= NanosecondsPerSecond) {
        when.tv_sec += 1;
        when.tv_nsec -= NanosecondsPerSecond;
    }
    return when;
}

// Async-signal-safe.
void StartEnding() {
    if (Ending) {
        return;
    }
    EndingDeadline = MonotonicIn(StuckTerminalMs);
    Ending = 1;
}

// Async-signal-safe.
[[nodiscard]] int MillisecondsToDeadline() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (EndingDeadline.tv_sec - now.tv_sec) * 1000LL +
                           (EndingDeadline.tv_nsec - now.tv_nsec) / 1'000'000;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Async-signal-safe: only write, poll, fcntl and the clock. Returns 0, or
// the errno of the write that failed. A terminal stuck for StuckTerminalMs,
// or past the end's deadline, gets no more output, which is no failure.
// Once the end has started, the descriptor is made non-blocking for the
// write, and its flags put back after it, for the shell shares them.
int WriteAll(int fd, const char* data, std::size_t size) {
    int flags = -1;
    int failure = 0;
    while (size > 0) {
        if (Ending && flags < 0 && (flags = fcntl(fd, F_GETFL)) >= 0) {
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
            if (poll(&ready, 1, Ending ? MillisecondsToDeadline() : StuckTerminalMs) <= 0) {
                break;
            }
        } else {
            // A write that takes nothing is a full device.
            failure = written < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags);
    }
    return failure;
}

// Screen text to standard output; a failed write ends the run.
void WriteScreenText(PosixTerminalState& tty, std::string_view bytes) {
    if (tty.outputFailed) {
        return;
    }
    if (const int error = WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()); error != 0) {
        tty.outputFailed = true;
        throw RunError{ErrorNumberFromErrno(error, IoDirection::Write), ConsoleOutName, error};
    }
}

[[noreturn]] void FailToReadKeys(int error) {
    throw RunError{ErrorNumberFromErrno(error, IoDirection::Read), ConsoleInName, error};
}

bool PrintsRows(const PosixTerminalState& tty) {
    return tty.plain && tty.takenOver && !tty.quiet;
}

// Whether glyphs go out in UTF-8, as the locale's character set says: read
// when the first glyph goes out, so that a run that shows nothing reads no
// locale.
bool GlyphsInUtf8(PosixTerminalState& tty) {
    if (!tty.localeRead) {
        tty.localeRead = true;
        std::setlocale(LC_CTYPE, "");
        tty.renderer.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }
    return tty.renderer.utf8;
}

// Only a person at a terminal that also gets the rows sees the typing as it
// goes; an answer from a pipe or a file, or one typed for a pipe, shows in
// the print at its Enter instead.
bool EchoesTyping(const PosixTerminalState& tty) {
    return PrintsRows(tty) && tty.inputIsTerminal && tty.outputIsTerminal;
}

void PrintChanges(PosixTerminalState& tty) {
    if (!PrintsRows(tty) || tty.screen == nullptr) {
        return;
    }
    std::string text = PrintChangedRows(tty.printer, *tty.screen, GlyphsInUtf8(tty));
    if (!text.empty() && tty.echoColumn > 0) {
        text.insert(0, 1, '\n');
        tty.echoColumn = 0;
    }
    WriteScreenText(tty, text);
}

// Text for a terminal that shows the typing on its own: code page 437 as
// glyphs, the controls of the echo (BS, CR, LF) as they stand; `column`
// follows the cursor in its line.
std::string PlainTerminalText(std::string_view text, bool utf8, int& column) {
    std::string plain;
    for (const char ch : text) {
        const auto code = static_cast<std::uint8_t>(ch);
        if (code >= 0x20) {
            AppendGlyph(plain, code, utf8);
            ++column;
        } else {
            plain += ch;
            if (ch == '\b') {
                column = std::max(column - 1, 0);
            } else if (ch == '\r' || ch == '\n') {
                column = 0;
            }
        }
    }
    return plain;
}

// To the keys' terminal, when the screen goes elsewhere. Only an aid: the
// screen's stream holds the question too, so a failed write is no failure
// of the run.
void WriteToQuestionTerminal(PosixTerminalState& tty, std::string_view text) {
    if (tty.questionFd < 0) {
        return;
    }
    const std::string plain = PlainTerminalText(text, GlyphsInUtf8(tty), tty.questionColumn);
    static_cast<void>(WriteAll(tty.questionFd, plain.data(), plain.size()));
}

// Whether the two descriptors are one terminal.
bool SameTerminal(int fd, int other) {
    struct stat one {};
    struct stat two {};
    return isatty(fd) == 1 && isatty(other) == 1 && fstat(fd, &one) == 0 &&
           fstat(other, &two) == 0 && one.st_rdev == two.st_rdev;
}

// Keys from a terminal while the screen goes elsewhere (a file, a pipe,
// another terminal): the questions go to that terminal too.
void FindQuestionTerminal(PosixTerminalState& tty) {
    if (!tty.inputIsTerminal || SameTerminal(STDIN_FILENO, STDOUT_FILENO)) {
        return;
    }
    struct stat output {};
    tty.questionOnlyTyped = fstat(STDOUT_FILENO, &output) == 0 &&
                            (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
    if (SameTerminal(STDIN_FILENO, STDERR_FILENO)) {
        tty.questionFd = STDERR_FILENO;
        return;
    }
    tty.questionFd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    tty.questionFdOpened = tty.questionFd >= 0;
}

// The reset on the way out, under the end's deadline. Async-signal-safe.
void WriteOnExit(int fd, std::string_view bytes) {
    StartEnding();
    WriteAll(fd, bytes.data(), bytes.size());
}

// Modes found at start-up, cursor visible, colours reset. TCSANOW: output is
// processed as it is written, so nothing queued depends on the modes, and
// waiting for a stuck terminal to drain would hold the exit. The flag is
// cleared last, so that a handler interrupting this does all of it again.
// Async-signal-safe.
void PutTerminalBack(const PosixTerminalState& tty) {
    if (!TerminalHeld) {
        return;
    }
    if (tty.outputIsTerminal && !tty.plain) {
        WriteOnExit(STDOUT_FILENO, std::string_view(ResetSequence, sizeof ResetSequence - 1));
    }
    if (tty.modesSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &tty.savedModes);
    }
    TerminalHeld = 0;
}

// A process continued in the background leaves the terminal's modes to the
// shell; it takes them when it is brought to the foreground.
bool InForeground(const PosixTerminalState& tty) {
    const int fd = tty.inputIsTerminal ? STDIN_FILENO : STDOUT_FILENO;
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// Raw keyboard again after a stop, and the whole screen at the next show.
// Async-signal-safe.
void TakeTerminalAgain(const PosixTerminalState& tty) {
    if (tty.finished || !InForeground(tty)) {
        return;
    }
    if (tty.modesSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &tty.rawModes);
    }
    TerminalHeld = 1;
    RepaintPending = 1;
}

// Signals whose default action ends the process and that come from outside
// it: each ends the run as SIGTERM does. The real-time signals join them at
// start-up.
constexpr std::array FatalSignals{SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGSYS,  SIGSTKFLT};
// The program's own faults: the terminal is put back and no temporary file
// stays, then the fault ends the process through the action found at
// start-up, so that its core dump or a sanitizer's report is kept.
constexpr std::array FaultSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
std::array<struct sigaction, FaultSignals.size()> FoundFaultActions;
constexpr std::array StopSignals{SIGTSTP, SIGTTIN, SIGTTOU};

// Every signal the program handles, blocked in each handler (one handler at
// a time) and while a key read tests the flags they set.
sigset_t HandledSignals;

// A signal ignored when the program started (nohup, a shell's background
// job) stays ignored, as in every Unix tool: its action is put back, so that
// the others cost one call each. The caller holds the signal blocked, and
// one ignored that came meanwhile is dropped as the action is put back.
void Install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = HandledSignals;
    struct sigaction found {};
    if (sigaction(signal, &action, &found) == 0 && (found.sa_flags & SA_SIGINFO) == 0 &&
        found.sa_handler == SIG_IGN) {
        sigaction(signal, &found, nullptr);
    }
}

// The handlers reach the terminal through Served, which Start sets before it
// installs them. Async-signal-safe.
void PutServedTerminalBack() {
    if (Served != nullptr) {
        PutTerminalBack(*Served);
    }
}

void TakeServedTerminalAgain() {
    if (Served != nullptr) {
        TakeTerminalAgain(*Served);
    }
}

// A break ends the run: what is written after it is the end's.
extern "C" void OnInterrupt(int) {
    StartEnding();
    RequestBreak();
}

extern "C" void OnResize(int) {
    ResizePending = 1;
}

extern "C" void OnContinue(int) {
    const int error = errno;
    TakeServedTerminalAgain();
    errno = error;
}

// Stops as the signal's default action would, with the terminal put back
// meanwhile. A process group that may not stop (orphaned) has the stop
// discarded and goes on at once.
extern "C" void OnStop(int signal) {
    const int error = errno;
    PutServedTerminalBack();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, nullptr);
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The stop happens here, and the process goes on from here.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    Install(signal, OnStop, SA_RESTART);
    TakeServedTerminalAgain();
    errno = error;
}

extern "C" void OnFatalSignal(int signal) {
    PutServedTerminalBack();
    RemovePendingOutputs();
    SyncFinalDirectories();
    _exit(128 + signal);
}

// A fault of the processor happens again when the handler returns and meets
// the found action; a fault signal sent by a process (kill, raise, abort)
// must be sent again.
extern "C" void OnFault(int signal, siginfo_t* info, void*) {
    const int error = errno;
    PutServedTerminalBack();
    RemovePendingOutputs();
    SyncFinalDirectories();
    for (std::size_t i = 0; i < FaultSignals.size(); ++i) {
        if (FaultSignals[i] == signal) {
            sigaction(signal, &FoundFaultActions[i], nullptr);
        }
    }
    if (info == nullptr || info->si_code <= 0) {
        raise(signal);
    }
    errno = error;
}

void InstallFaultHandlers() {
    for (std::size_t i = 0; i < FaultSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        action.sa_mask = HandledSignals;
        sigaction(FaultSignals[i], &action, &FoundFaultActions[i]);
    }
}

void InstallSignalHandlers() {
    sigemptyset(&HandledSignals);
    for (const int signal : FatalSignals) {
        sigaddset(&HandledSignals, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&HandledSignals, signal);
    }
    for (const int signal : StopSignals) {
        sigaddset(&HandledSignals, signal);
    }
    for (const int signal : {SIGINT, SIGWINCH, SIGCONT}) {
        sigaddset(&HandledSignals, signal);
    }
    sigset_t before;
    sigprocmask(SIG_BLOCK, &HandledSignals, &before);
    // No SA_RESTART: a key read waiting for input stops at the break, and
    // after a continue it repaints before it waits again.
    Install(SIGINT, OnInterrupt, 0);
    Install(SIGCONT, OnContinue, 0);
    Install(SIGWINCH, OnResize, SA_RESTART);
    for (const int stop : StopSignals) {
        Install(stop, OnStop, SA_RESTART);
    }
    for (const int fatal : FatalSignals) {
        Install(fatal, OnFatalSignal, 0);
    }
    for (int fatal = SIGRTMIN; fatal <= SIGRTMAX; ++fatal) {
        Install(fatal, OnFatalSignal, 0);
    }
    InstallFaultHandlers();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Whether `fd` is /dev/null, where whatever is written goes nowhere.
bool IsNullDevice(int fd) {
    struct stat given {};
    struct stat null {};
    return fstat(fd, &given) == 0 && S_ISCHR(given.st_mode) && stat("/dev/null", &null) == 0 &&
           given.st_rdev == null.st_rdev;
}

// Colours, background erase and cursor addressing from terminfo, for $TERM.
// Without a TERM, or for a dumb one, the terminal cannot place the cursor; a
// TERM that terminfo does not know is taken to be an ECMA-48 terminal.
void ReadTerminalCapabilities(PosixTerminalState& tty) {
    int error = 0;
    int colours = -1;
    bool backgroundErase = false;
    const char* const term = std::getenv("TERM");
    bool placesCursor = term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) == OK) {
        colours = tigetnum("colors");
        backgroundErase = tigetflag("bce") > 0;
        // Absent, or (char*)-1 where terminfo has no such string capability.
        const char* const cursorAddress = tigetstr("cup");
        placesCursor = placesCursor && cursorAddress != nullptr &&
                       cursorAddress != reinterpret_cast<char*>(-1);
        del_curterm(cur_term);
    }
    tty.plain = !placesCursor;
    const char* noColour = std::getenv("NO_COLOR");
    tty.colours = colours >= 8 && (noColour == nullptr || noColour[0] == '\0');
    tty.renderer.colours = tty.colours;
    tty.renderer.backgroundErase = backgroundErase;
}

// Output that is no terminal has the screen's own size; no call asks it.
void ReadTerminalSize(PosixTerminalState& tty) {
    winsize size{};
    if (tty.outputIsTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
        size.ws_col > 0) {
        tty.renderer.terminalRows = size.ws_row;
        tty.renderer.terminalColumns = size.ws_col;
    } else {
        tty.renderer.terminalRows = ScreenRows;
        tty.renderer.terminalColumns = ScreenColumns;
    }
}

void EnterRawMode(PosixTerminalState& tty) {
    if (tcgetattr(STDIN_FILENO, &tty.savedModes) != 0) {
        return;
    }
    tty.modesSaved = true;
    const cc_t erase = tty.savedModes.c_cc[VERASE];
    // A disabled or printable erase character is no Backspace key.
    if (erase != _POSIX_VDISABLE && (erase < 0x20 || erase == 0x7F)) {
        tty.decoder.erase = erase;
    }
    termios raw = tty.savedModes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    // The interrupt character stays the break; quit, suspend and literal-next
    // reach the program as keys.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VLNEXT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tty.rawModes = raw;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

// Waits until standard input has bytes, the timeout (ms, -1 none) passes or
// a signal arrives. The signals are blocked while their flags are tested, so
// one arriving just before the wait still ends it.
int WaitForInput(int timeoutMs) {
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &HandledSignals, &previous);
    int result = -1;
    if (BreakRequested() || ResizePending || RepaintPending) {
        errno = EINTR;
    } else {
        pollfd ready{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        timespec timeout{.tv_sec = timeoutMs / 1000, .tv_nsec = (timeoutMs % 1000) * 1000000L};
        result = ppoll(&ready, 1, timeoutMs < 0 ? nullptr : &timeout, &previous);
    }
    const int error = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return result;
}

void ReadInput(PosixTerminalState& tty) {
    const ssize_t count = read(STDIN_FILENO, tty.input.data(), tty.input.size());
    if (count > 0) {
        tty.inputPos = 0;
        tty.inputEnd = static_cast<std::size_t>(count);
    } else if (count == 0) {
        tty.inputEnded = true;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        // Never an answer: a question must not take its default from a
        // keyboard that cannot be read.
        FailToReadKeys(errno);
    }
}

// Takes note of a resize or a continue even where nothing is drawn, so that
// a waiting key read does not wake for the same signal again and again; then
// sends what changed in the screen last shown.
void ShowScreen(PosixTerminalState& tty) {
    if (ResizePending) {
        ResizePending = 0;
        ReadTerminalSize(tty);
        tty.renderer.repaint = true;
    }
    if (RepaintPending) {
        RepaintPending = 0;
        tty.renderer.repaint = true;
    }
    if (tty.plain || !tty.takenOver || tty.finished || tty.screen == nullptr) {
        return;
    }
    GlyphsInUtf8(tty);
    WriteScreenText(tty, RenderScreen(tty.renderer, *tty.screen));
}

}  // namespace

void OpenClosedStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower descriptors are open by now, so this one takes fd.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool StandardErrorShowsTheScreen() {
    struct stat output {};
    struct stat errors {};
    return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
           fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &errors) == 0 &&
           output.st_dev == errors.st_dev && output.st_ino == errors.st_ino;
}

PosixTerminal::PosixTerminal() : state(std::make_unique<PosixTerminalState>()) {}

// A terminal that the run did not finish (a test's, or one left by an
// exception) is put back all the same; the handlers stay, serving nothing.
PosixTerminal::~PosixTerminal() {
    if (Served == state.get()) {
        PutTerminalBack(*state);
        Served = nullptr;
    }
    if (state->questionFdOpened) {
        close(state->questionFd);
    }
}

void PosixTerminal::SetQuiet() {
    state->quiet = true;
}

void PosixTerminal::Start() {
    PosixTerminalState& tty = *state;
    if (tty.started) {
        return;
    }
    tty.started = true;
    tty.inputIsTerminal = isatty(STDIN_FILENO) == 1;
    tty.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    // Plain output uses nothing of the terminal's description.
    if (tty.outputIsTerminal) {
        ReadTerminalCapabilities(tty);
    } else if (IsNullDevice(STDOUT_FILENO)) {
        tty.quiet = true;
    }
    ReadTerminalSize(tty);
    if (tty.inputIsTerminal) {
        EnterRawMode(tty);
    }
    FindQuestionTerminal(tty);
    Served = &tty;
    TerminalHeld = 1;
    InstallSignalHandlers();
}

bool PosixTerminal::HasColours() const {
    return state->colours;
}

bool PosixTerminal::PlacesCursor() const {
    return !state->plain;
}

void PosixTerminal::Show(const Screen& screen) {
    state->screen = &screen;
    ShowScreen(*state);
}

void PosixTerminal::TakeOver() {
    state->takenOver = true;
    state->renderer.repaint = true;
}

void PosixTerminal::PassText(std::string_view bytes) {
    if (!state->takenOver) {
        WriteScreenText(*state, bytes);
    }
}

void PosixTerminal::Bell() {
    if (state->outputIsTerminal) {
        WriteScreenText(*state, "\a");
    }
}

PcKey PosixTerminal::ReadKey() {
    PosixTerminalState& tty = *state;
    for (;;) {
        if (BreakRequested()) {
            return PcKey{0, 0};
        }
        while (tty.inputPos < tty.inputEnd) {
            const std::uint8_t byte = tty.input[tty.inputPos++];
            if (const auto key = tty.inputIsTerminal ? DecodeKeyByte(tty.decoder, byte)
                                                     : DecodePipedByte(tty.decoder, byte)) {
                return *key;
            }
        }
        if (tty.inputEnded) {
            if (const auto key = DecodeKeyTimeout(tty.decoder)) {
                return *key;
            }
            return EnterKey;
        }
        const int ready = WaitForInput(DecoderAwaitsEscape(tty.decoder) ? EscapeTimeoutMs : -1);
        if (ready > 0) {
            ReadInput(tty);
        } else if (ready == 0) {
            if (const auto key = DecodeKeyTimeout(tty.decoder)) {
                return *key;
            }
        } else if (errno == EINTR) {
            // A resize while waiting is repainted now, not at the next key.
            ShowScreen(tty);
        } else {
            FailToReadKeys(errno);
        }
    }
}

// Set only by a read that returned nothing, once every byte before it was
// taken: the last real key is not yet the end.
bool PosixTerminal::InputEnded() const {
    return state->inputEnded;
}

void PosixTerminal::LineReadStarts(std::string_view question) {
    PosixTerminalState& tty = *state;
    PrintChanges(tty);
    if (!tty.questionOnlyTyped) {
        // On a line of its own.
        WriteToQuestionTerminal(tty, tty.questionColumn > 0 ? "\r\n" : "");
        WriteToQuestionTerminal(tty, question);
    }
}

void PosixTerminal::Echo(std::string_view text) {
    PosixTerminalState& tty = *state;
    WriteToQuestionTerminal(tty, text);
    if (!EchoesTyping(tty)) {
        return;
    }
    WriteScreenText(tty, PlainTerminalText(text, GlyphsInUtf8(tty), tty.echoColumn));
}

void PosixTerminal::AnswerTyped() {
    if (!EchoesTyping(*state)) {
        PrintChanges(*state);
    }
}

// What stood before the window is printed before the window is, so that a
// log has the screens in the order they stood rather than in row order.
void PosixTerminal::WindowOpens() {
    PrintChanges(*state);
}

void PosixTerminal::FlushInput() {
    PosixTerminalState& tty = *state;
    if (!tty.inputIsTerminal) {
        return;
    }
    ResetKeyDecoder(tty.decoder);
    tty.inputPos = 0;
    tty.inputEnd = 0;
    tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixTerminal::WorkDone() {
    StartEnding();
}

// The report too waits for a terminal that takes no output only until the
// end's deadline.
void PosixTerminal::Report(std::FILE* stream, std::uint16_t number, std::string_view location) {
    std::fflush(stream);
    StartEnding();
    std::array<char, ReportOpeningSize> opening{};
    const int fd = fileno(stream);
    for (const std::string_view part : ReportParts(opening, number, location)) {
        if (WriteAll(fd, part.data(), part.size()) != 0) {
            return;
        }
    }
}

std::optional<RunError> PosixTerminal::Finish() {
    PosixTerminalState& tty = *state;
    if (!tty.started || tty.finished) {
        return std::nullopt;
    }
    StartEnding();
    std::optional<RunError> failure;
    // The screen stays after the exit: one that a continue or a resize left
    // to be drawn again is drawn now.
    try {
        if (ResizePending || RepaintPending) {
            ShowScreen(tty);
        }
    } catch (const RunError& error) {
        failure = error;
    }
    tty.finished = 1;
    PutTerminalBack(tty);
    // A question left unanswered (a break, a failure) does not hold the
    // shell's prompt on its line.
    if (tty.questionColumn > 0) {
        WriteToQuestionTerminal(tty, "\r\n");
    }
    if (!failure) {
        try {
            PrintChanges(tty);
        } catch (const RunError& error) {
            failure = error;
        }
    }
    return failure;
}

bool PosixTerminal::OutputFailed() const {
    return state->outputFailed;
}

void PosixTerminal::Pause(std::uint16_t milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    const timespec deadline = MonotonicIn(milliseconds);
    // An absolute deadline lets a signal (a resize) interrupt the sleep
    // without lengthening or shortening it; the break ends it at once.
    while (!BreakRequested() &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace kestrune
