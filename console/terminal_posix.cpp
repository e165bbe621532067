#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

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
#include "textfile/text_file.h"

namespace kestrune {

namespace {

// Cursor visible in the terminal's default shape, default colours: how every
// way out leaves the terminal. Also written from the fatal-signal handler.
constexpr char ResetSequence[] = "\x1b[?25h\x1b[0 q\x1b[m";

struct TerminalState {
    bool started = false;
    bool finished = false;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    bool modesSaved = false;
    bool colours = false;
    bool takenOver = false;
    bool quiet = false;
    termios savedModes{};
    Renderer renderer;
    KeyDecoder decoder;
    // Bytes read from standard input and not yet decoded.
    std::array<std::uint8_t, 256> input{};
    std::size_t inputPos = 0;
    std::size_t inputEnd = 0;
    bool inputEnded = false;
};

TerminalState Terminal;

volatile std::sig_atomic_t ResizePending = 0;

// Async-signal-safe: only write and poll. A terminal that takes no more
// output (gone, or stuck for a second) gets no more.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
            if (poll(&ready, 1, 1000) <= 0) {
                return;
            }
        } else {
            return;
        }
    }
}

void WriteAll(int fd, std::string_view bytes) {
    WriteAll(fd, bytes.data(), bytes.size());
}

extern "C" void OnInterrupt(int) {
    Console.BreakPending = 1;
}

extern "C" void OnResize(int) {
    ResizePending = 1;
}

extern "C" void OnFatalSignal(int signal) {
    if (Terminal.outputIsTerminal) {
        WriteAll(STDOUT_FILENO, ResetSequence, sizeof ResetSequence - 1);
    }
    if (Terminal.modesSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.savedModes);
    }
    RemovePendingOutputs();
    _exit(128 + signal);
}

void Install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    // One fatal handler at a time, and no break or resize inside it.
    for (const int blocked : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH}) {
        sigaddset(&action.sa_mask, blocked);
    }
    sigaction(signal, &action, nullptr);
}

void InstallSignalHandlers() {
    // No SA_RESTART: a key read waiting for input stops at the break.
    Install(SIGINT, OnInterrupt, 0);
    Install(SIGWINCH, OnResize, SA_RESTART);
    for (const int fatal : {SIGTERM, SIGHUP, SIGQUIT}) {
        Install(fatal, OnFatalSignal, 0);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Colours and background erase from terminfo, for $TERM.
void ReadTerminalCapabilities() {
    int error = 0;
    int colours = -1;
    bool backgroundErase = false;
    if (setupterm(nullptr, STDOUT_FILENO, &error) == OK) {
        colours = tigetnum("colors");
        backgroundErase = tigetflag("bce") > 0;
        del_curterm(cur_term);
    }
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
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

// Waits until standard input has bytes, the timeout (ms, -1 none) passes or
// a signal arrives. The break and resize signals are blocked while their
// flags are tested, so one arriving just before the wait still ends it.
int WaitForInput(int timeoutMs) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGWINCH);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    int result = -1;
    if (Console.BreakPending || ResizePending) {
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
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // End of the input, or input that cannot be read: both end it.
        Terminal.inputEnded = true;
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
    ReadTerminalCapabilities();
    ReadTerminalSize();
    if (Terminal.inputIsTerminal) {
        EnterRawMode();
    } else {
        // Keys from a pipe or a file have no erase character: their bytes
        // are PC keys as they stand, 08h the Backspace key.
        Terminal.decoder.erase = BackspaceKey.code;
    }
    InstallSignalHandlers();
}

bool TerminalHasColours() {
    return Terminal.colours;
}

void TerminalShow() {
    if (!Terminal.outputIsTerminal || !Terminal.takenOver || Terminal.finished) {
        return;
    }
    if (ResizePending) {
        ResizePending = 0;
        ReadTerminalSize();
        Terminal.renderer.repaint = true;
    }
    WriteAll(STDOUT_FILENO, RenderScreen(Terminal.renderer, Video));
}

void TerminalTakeOver() {
    Terminal.takenOver = true;
    Terminal.renderer.repaint = true;
}

void TerminalPassText(std::string_view bytes) {
    if (!Terminal.takenOver) {
        WriteAll(STDOUT_FILENO, bytes);
    }
}

void TerminalBell() {
    if (Terminal.outputIsTerminal) {
        WriteAll(STDOUT_FILENO, "\a");
    }
}

PcKey TerminalReadKey() {
    for (;;) {
        if (Console.BreakPending) {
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
            Terminal.inputEnded = true;
        }
    }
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

void TerminalFinish() {
    if (!Terminal.started || Terminal.finished) {
        return;
    }
    Terminal.finished = true;
    if (Terminal.outputIsTerminal) {
        WriteAll(STDOUT_FILENO, ResetSequence, sizeof ResetSequence - 1);
    } else if (Terminal.takenOver && !Terminal.quiet) {
        WriteAll(STDOUT_FILENO, ScreenText(Video, Terminal.renderer.utf8));
    }
    if (Terminal.modesSaved) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &Terminal.savedModes);
    }
}

}  // namespace kestrune
