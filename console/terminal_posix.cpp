#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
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
#include <string>

#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

// Cursor visible in the terminal's default shape, default colours: how every
// way out leaves the terminal. Also written from the signal handlers.
constexpr char ResetSequence[] = "\x1b[?25h\x1b[0 q\x1b[m";

// Where a failed read of the keys or write of the screen is reported.
constexpr char ConsoleInLocation[] = "ConsoleIn";
constexpr char ConsoleOutLocation[] = "ConsoleOut";

struct TerminalState {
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
    bool quiet = false;
    termios savedModes{};
    termios rawModes{};
    // Standard output's file status flags as found: the exit path makes the
    // descriptor non-blocking for a moment and puts these back, for the
    // shell shares it.
    int outputFlags = -1;
    Renderer renderer;
    PlainPrinter printer;
    // Where the echo has left the terminal's cursor in its line, so that a
    // print after it starts on a line of its own.
    int echoColumn = 0;
    KeyDecoder decoder;
    // Bytes read from standard input and not yet decoded.
    std::array<std::uint8_t, 256> input{};
    std::size_t inputPos = 0;
    std::size_t inputEnd = 0;
    bool inputEnded = false;
};

TerminalState Terminal;

volatile std::sig_atomic_t ResizePending = 0;
// After a continue the shell has written over the screen: the next show
// draws all of it.
volatile std::sig_atomic_t RepaintPending = 0;
// Set while the terminal is in the program's modes and cursor state, that is
// from the start until a stop or the end puts it back.
volatile std::sig_atomic_t TerminalHeld = 0;

// How long a write waits for a terminal that takes no output.
constexpr int StuckTerminalMs = 1000;

// Async-signal-safe: only write and poll. Returns 0, or the errno of the
// write that failed. A terminal stuck for StuckTerminalMs gets no more
// output, which is no failure.
int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
            if (poll(&ready, 1, StuckTerminalMs) <= 0) {
                return 0;
            }
        } else {
            // A write that takes nothing is a full device.
            return written < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

// Screen text to standard output; a failed write ends the run.
void WriteScreenText(std::string_view bytes) {
    if (Terminal.outputFailed) {
        return;
    }
    if (const int error = WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()); error != 0) {
        Terminal.outputFailed = true;
        throw RunError{ErrorNumberFromErrno(error, IoDirection::Write), ConsoleOutLocation};
    }
}

[[noreturn]] void FailToReadKeys(int error) {
    throw RunError{ErrorNumberFromErrno(error, IoDirection::Read), ConsoleInLocation};
}

bool PrintsRows() {
    return Terminal.plain && Terminal.takenOver && !Terminal.quiet;
}

void PrintChanges() {
    if (!PrintsRows()) {
        return;
    }
    std::string text = PrintChangedRows(Terminal.printer, Video, Terminal.renderer.utf8);
    if (!text.empty() && Terminal.echoColumn > 0) {
        text.insert(0, 1, '\n');
        Terminal.echoColumn = 0;
    }
    WriteScreenText(text);
}

// The reset on the way out: a terminal that takes no output (XOFF, a stalled
// connection) loses it after a second rather than holding the exit.
// Async-signal-safe.
void WriteOnExit(int fd, std::string_view bytes) {
    if (Terminal.outputFlags >= 0) {
        fcntl(fd, F_SETFL, Terminal.outputFlags | O_NONBLOCK);
    }
    WriteAll(fd, bytes.data(), bytes.size());
    if (Terminal.outputFlags >= 0) {
        fcntl(fd, F_SETFL, Terminal.outputFlags);
    }
}

// Modes found at start-up, cursor visible, colours reset. TCSANOW: output is
// processed as it is written, so nothing queued depends on the modes, and
// waiting for a stuck terminal to drain would hold the exit. The flag is
// cleared last, so that a handler interrupting this does all of it again.
// Async-signal-safe.
void PutTerminalBack() {
    if (!TerminalHeld) {
        return;
    }
    if (Terminal.outputIsTerminal && !Terminal.plain) {
        WriteOnExit(STDOUT_FILENO, std::string_view(ResetSequence, sizeof ResetSequence - 1));
    }
    if (Terminal.modesSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.savedModes);
    }
    TerminalHeld = 0;
}

// A process continued in the background leaves the terminal's modes to the
// shell; it takes them when it is brought to the foreground.
bool InForeground() {
    const int fd = Terminal.inputIsTerminal ? STDIN_FILENO : STDOUT_FILENO;
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// Raw keyboard again after a stop, and the whole screen at the next show.
// Async-signal-safe.
void TakeTerminalAgain() {
    if (Terminal.finished || !InForeground()) {
        return;
    }
    if (Terminal.modesSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.rawModes);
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

void Install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = HandledSignals;
    sigaction(signal, &action, nullptr);
}

extern "C" void OnInterrupt(int) {
    RequestBreak();
}

extern "C" void OnResize(int) {
    ResizePending = 1;
}

extern "C" void OnContinue(int) {
    const int error = errno;
    TakeTerminalAgain();
    errno = error;
}

// Stops as the signal's default action would, with the terminal put back
// meanwhile. A process group that may not stop (orphaned) has the stop
// discarded and goes on at once.
extern "C" void OnStop(int signal) {
    const int error = errno;
    PutTerminalBack();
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
    TakeTerminalAgain();
    errno = error;
}

extern "C" void OnFatalSignal(int signal) {
    PutTerminalBack();
    RemovePendingOutputs();
    _exit(128 + signal);
}

// A fault of the processor happens again when the handler returns and meets
// the found action; a fault signal sent by a process (kill, raise, abort)
// must be sent again.
extern "C" void OnFault(int signal, siginfo_t* info, void*) {
    const int error = errno;
    PutTerminalBack();
    RemovePendingOutputs();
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
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Colours, background erase and cursor addressing from terminfo, for $TERM.
// Without a TERM, or for a dumb one, the terminal cannot place the cursor; a
// TERM that terminfo does not know is taken to be an ECMA-48 terminal.
void ReadTerminalCapabilities() {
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
    Terminal.plain = !Terminal.outputIsTerminal || !placesCursor;
    const char* noColour = std::getenv("NO_COLOR");
    Terminal.colours = colours >= 8 && (noColour == nullptr || noColour[0] == '\0');
    Terminal.renderer.colours = Terminal.colours;
    Terminal.renderer.backgroundErase = backgroundErase;
}

void ReadTerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        Terminal.renderer.terminalRows = size.ws_row;
        Terminal.renderer.terminalColumns = size.ws_col;
    } else {
        Terminal.renderer.terminalRows = ScreenRows;
        Terminal.renderer.terminalColumns = ScreenColumns;
    }
}

void EnterRawMode() {
    if (tcgetattr(STDIN_FILENO, &Terminal.savedModes) != 0) {
        return;
    }
    Terminal.modesSaved = true;
    const cc_t erase = Terminal.savedModes.c_cc[VERASE];
    // A disabled or printable erase character is no Backspace key.
    if (erase != _POSIX_VDISABLE && (erase < 0x20 || erase == 0x7F)) {
        Terminal.decoder.erase = erase;
    }
    termios raw = Terminal.savedModes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    // The interrupt character stays the break; quit, suspend and literal-next
    // reach the program as keys.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VLNEXT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    Terminal.rawModes = raw;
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

void ReadInput() {
    const ssize_t count = read(STDIN_FILENO, Terminal.input.data(), Terminal.input.size());
    if (count > 0) {
        Terminal.inputPos = 0;
        Terminal.inputEnd = static_cast<std::size_t>(count);
    } else if (count == 0) {
        Terminal.inputEnded = true;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        // Never an answer: a question must not take its default from a
        // keyboard that cannot be read.
        FailToReadKeys(errno);
    }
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

void TerminalSetQuiet() {
    Terminal.quiet = true;
}

void TerminalStart() {
    if (Terminal.started) {
        return;
    }
    Terminal.started = true;
    std::setlocale(LC_CTYPE, "");
    Terminal.renderer.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    Terminal.inputIsTerminal = isatty(STDIN_FILENO) == 1;
    Terminal.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    Terminal.outputFlags = fcntl(STDOUT_FILENO, F_GETFL);
    ReadTerminalCapabilities();
    ReadTerminalSize();
    if (Terminal.inputIsTerminal) {
        EnterRawMode();
    } else {
        // Keys from a pipe or a file have no erase character: their bytes
        // are PC keys as they stand, 08h the Backspace key.
        Terminal.decoder.erase = BackspaceKey.code;
    }
    TerminalHeld = 1;
    InstallSignalHandlers();
}

bool TerminalHasColours() {
    return Terminal.colours;
}

void TerminalShow() {
    // Taken note of even where nothing is drawn, so that a waiting key read
    // does not wake for the same signal again and again.
    if (ResizePending) {
        ResizePending = 0;
        ReadTerminalSize();
        Terminal.renderer.repaint = true;
    }
    if (RepaintPending) {
        RepaintPending = 0;
        Terminal.renderer.repaint = true;
    }
    if (Terminal.plain || !Terminal.takenOver || Terminal.finished) {
        return;
    }
    WriteScreenText(RenderScreen(Terminal.renderer, Video));
}

void TerminalTakeOver() {
    Terminal.takenOver = true;
    Terminal.renderer.repaint = true;
}

void TerminalPassText(std::string_view bytes) {
    if (!Terminal.takenOver) {
        WriteScreenText(bytes);
    }
}

void TerminalBell() {
    if (Terminal.outputIsTerminal) {
        WriteScreenText("\a");
    }
}

PcKey TerminalReadKey() {
    for (;;) {
        if (BreakRequested()) {
            return PcKey{0, 0};
        }
        while (Terminal.inputPos < Terminal.inputEnd) {
            if (const auto key =
                    DecodeKeyByte(Terminal.decoder, Terminal.input[Terminal.inputPos++])) {
                return *key;
            }
        }
        if (Terminal.inputEnded) {
            if (const auto key = DecodeKeyTimeout(Terminal.decoder)) {
                return *key;
            }
            return EnterKey;
        }
        const int ready =
            WaitForInput(DecoderAwaitsEscape(Terminal.decoder) ? EscapeTimeoutMs : -1);
        if (ready > 0) {
            ReadInput();
        } else if (ready == 0) {
            if (const auto key = DecodeKeyTimeout(Terminal.decoder)) {
                return *key;
            }
        } else if (errno == EINTR) {
            // A resize while waiting is repainted now, not at the next key.
            TerminalShow();
        } else {
            FailToReadKeys(errno);
        }
    }
}

void TerminalLineReadStarts() {
    PrintChanges();
}

void TerminalEcho(std::string_view text) {
    if (!Terminal.outputIsTerminal || !PrintsRows()) {
        return;
    }
    std::string plain;
    for (const char ch : text) {
        const auto code = static_cast<std::uint8_t>(ch);
        if (code >= 0x20) {
            AppendGlyph(plain, code, Terminal.renderer.utf8);
            ++Terminal.echoColumn;
        } else {
            plain += ch;
            if (ch == '\b') {
                Terminal.echoColumn = std::max(Terminal.echoColumn - 1, 0);
            } else if (ch == '\r' || ch == '\n') {
                Terminal.echoColumn = 0;
            }
        }
    }
    WriteScreenText(plain);
}

void TerminalFlushInput() {
    if (!Terminal.inputIsTerminal) {
        return;
    }
    ResetKeyDecoder(Terminal.decoder);
    Terminal.inputPos = 0;
    Terminal.inputEnd = 0;
    tcflush(STDIN_FILENO, TCIFLUSH);
}

std::optional<RunError> TerminalFinish() {
    if (!Terminal.started || Terminal.finished) {
        return std::nullopt;
    }
    std::optional<RunError> failure;
    // The screen stays after the exit: one that a continue or a resize left
    // to be drawn again is drawn now.
    try {
        if (ResizePending || RepaintPending) {
            TerminalShow();
        }
    } catch (const RunError& error) {
        failure = error;
    }
    Terminal.finished = 1;
    PutTerminalBack();
    if (!failure) {
        try {
            PrintChanges();
        } catch (const RunError& error) {
            failure = error;
        }
    }
    return failure;
}

bool TerminalOutputFailed() {
    return Terminal.outputFailed;
}

}  // namespace kestrune
