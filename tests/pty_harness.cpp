#include "tests/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kestrune::test {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the reason from errno, so call it before anything else can change errno. It throws, which
// suits the parent only; the child's paths leave through _exit.
[[noreturn]] void Fatal(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Everything the child needs, built before the fork so that the child only
// makes system calls.
struct ChildPlan {
    std::string program;
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string directory;
    std::optional<rlim_t> fileSizeLimit;
    std::string outputFile;
    std::string errorFile;
    bool jobControl = false;
};

ChildPlan PlanChild(const std::filesystem::path& program, const ScratchDirectory& directory,
                    const ProgramOptions& options) {
    ChildPlan plan;
    plan.program = program.string();
    plan.directory = directory.path.string();
    plan.fileSizeLimit = options.fileSizeLimit;
    if (options.standardOutputFile) {
        plan.outputFile = plan.directory + "/" + *options.standardOutputFile;
    }
    if (options.standardErrorFile) {
        plan.errorFile = plan.directory + "/" + *options.standardErrorFile;
    }
    plan.jobControl = options.jobControl;

    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {
        {"TERM", "xterm-256color"},
        {"LC_ALL", "C.UTF-8"},
        {"HOME", plan.directory},
    };
    const char* path = std::getenv("PATH");
    environment.emplace_back("PATH", path != nullptr ? path : "/usr/bin:/bin");
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(passed)) {
            environment.emplace_back(passed, value);
        }
    }
    for (const auto& setting : options.environment) {
        std::erase_if(environment, [&](const auto& entry) { return entry.first == setting.first; });
        environment.push_back(setting);
    }

    std::vector<std::string> arguments{plan.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    plan.strings = arguments;
    for (const auto& [name, value] : environment) {
        if (value) {
            plan.strings.push_back(name + "=" + *value);
        }
    }
    // The strings no longer move: take the pointers now.
    for (std::size_t i = 0; i < plan.strings.size(); ++i) {
        (i < arguments.size() ? plan.argv : plan.envp).push_back(plan.strings[i].data());
    }
    plan.argv.push_back(nullptr);
    plan.envp.push_back(nullptr);
    return plan;
}

// In the child, after its descriptors are in place.
[[noreturn]] void ExecChild(const ChildPlan& plan) {
    // Ignored signals and the blocked mask survive execve. Without this reset the program would
    // inherit what the test runner had set, and the SIGTTOU that RunAsJob ignores.
    for (const int signal :
         {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ, SIGCHLD, SIGTTOU}) {
        ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.fileSizeLimit) {
        // The hard limit equals the soft one, so an unprivileged program cannot raise it again.
        // Writing past it brings SIGXFSZ, whose default action was restored above.
        const rlimit limit{.rlim_cur = *plan.fileSizeLimit, .rlim_max = *plan.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // This comes before execve, so a relative program path would be looked up from the scratch
    // directory.
    if (chdir(plan.directory.c_str()) != 0) {
        _exit(126);
    }
    execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    static constexpr char Message[] = "exec failed\n";
    // Status 127 tells the test; the message is for whoever reads its output, if it can.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, Message, sizeof Message - 1);
    _exit(127);
}

// In the child, as a job-control shell runs a command: the program in a
// process group of its own, made the terminal's foreground before it starts.
// Reports the program's pid on `report`, then ends as the program ended.
[[noreturn]] void RunAsJob(const ChildPlan& plan, int report) {
    const pid_t job = fork();
    if (job < 0) {
        _exit(125);
    }
    if (job == 0) {
        close(report);
        // The new group must exist before tcsetpgrp, because getpgrp has to name the job's group
        // and not its parent's.
        setpgid(0, 0);
        // Standard error stays on the terminal whatever else is redirected;
        // a background group may take the terminal only with SIGTTOU ignored.
        ::signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(STDERR_FILENO, getpgrp());
        ExecChild(plan);
    }
    // A test that cannot learn the job's pid cannot signal it: end both.
    if (write(report, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
        kill(job, SIGKILL);
        _exit(125);
    }
    close(report);
    int raw = 0;
    while (waitpid(job, &raw, 0) < 0 && errno == EINTR) {
    }
    // Ending by the same signal passes the job's fate on: a program killed by SIGTERM looks to the
    // test like a child killed by SIGTERM, not like an exit code. The default action is restored
    // first, as an inherited ignore would swallow the signal.
    if (WIFSIGNALED(raw)) {
        ::signal(WTERMSIG(raw), SIG_DFL);
        kill(getpid(), WTERMSIG(raw));
    }
    // 125 also covers a signal that did not end this process above.
    _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 125);
}

// No caller asks waitpid for stopped children, so a collected status is either an exit or a death
// by signal.
ExitStatus StatusFromWait(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

// ReadAvailable reads until nothing is left, so on a blocking descriptor its last read would hang.
void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there now; true when anything came.
bool ReadAvailable(PtyProgram& program) {
    bool any = false;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(program.master, buffer.data(), buffer.size());
        if (count > 0) {
            const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
            program.output += bytes;
            program.view.Feed(bytes);
            any = true;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // An empty terminal, end of file and a hang-up all end the loop alike; callers learn
            // from Reap, not from here, that the program has ended.
            return any;
        }
    }
}

// Never negative, and cut to whole milliseconds: 0.9 ms left gives 0. The waiting loops therefore
// compare the clock with the deadline themselves.
Milliseconds Left(Clock::time_point deadline) {
    return std::max(Milliseconds(0),
                    std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
}

// Keeps the first status it collects, since a second waitpid for the same child would fail. With
// WNOHANG, false normally means the child is still running; with 0 the call blocks until it ends.
bool Reap(PtyProgram& program, int options) {
    if (program.status) {
        return true;
    }
    int raw = 0;
    pid_t result = 0;
    do {
        result = waitpid(program.pid, &raw, options);
    } while (result < 0 && errno == EINTR);
    if (result != program.pid) {
        return false;
    }
    program.status = StatusFromWait(raw);
    return true;
}

int PollMilliseconds(Milliseconds wait) {
    return static_cast<int>(std::max<Milliseconds::rep>(wait.count(), 0));
}

// Waits up to `wait` for output or for the end of the process, whichever
// comes first; reads the output and notes the end. True when output came.
bool PumpOnce(PtyProgram& program, Milliseconds wait) {
    if (program.slave < 0) {
        // The program has ended and all it printed is read: nothing can come.
        poll(nullptr, 0, PollMilliseconds(wait));
        return false;
    }
    std::array<pollfd, 2> ready{{
        {.fd = program.master, .events = POLLIN, .revents = 0},
        // An end already noted would wake every wait at once.
        {.fd = program.status ? -1 : program.pidDescriptor, .events = POLLIN, .revents = 0},
    }};
    if (poll(ready.data(), ready.size(), PollMilliseconds(wait)) <= 0) {
        return false;
    }
    const bool any = (ready[0].revents & POLLIN) != 0 && ReadAvailable(program);
    if (ready[1].revents != 0) {
        Reap(program, WNOHANG);
    }
    return any;
}

// Setting the descriptor to -1 makes a second call harmless, as when the destructor follows
// WaitForExit, and makes poll skip it.
void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Until the terminal takes more typing, reading the output meanwhile, which
// the program may be waiting to write before it reads again.
void WaitForRoom(PtyProgram& program) {
    const auto deadline = Clock::now() + DefaultTimeout;
    for (;;) {
        pollfd ready{.fd = program.master, .events = POLLIN | POLLOUT, .revents = 0};
        if (poll(&ready, 1, PollMilliseconds(Left(deadline))) == 0) {
            errno = EAGAIN;
            Fatal("typing into a terminal that takes no input");
        }
        if ((ready.revents & POLLIN) != 0) {
            ReadAvailable(program);
        }
        if ((ready.revents & POLLOUT) != 0) {
            return;
        }
    }
}

// Once the program has ended: reads the terminal's modes, then everything it
// printed. What it wrote last may still be on its way through the terminal;
// with the last slave descriptor closed, the master reads all that is left
// and then fails: that is the end. A process the program left behind that
// still holds the terminal cannot hold the test for more than a while.
void ReadToTheEnd(PtyProgram& program) {
    if (program.slave < 0) {
        return;
    }
    termios after{};
    if (tcgetattr(program.slave, &after) == 0) {
        program.modesAfter = after;
    }
    CloseIfOpen(program.slave);
    const auto deadline = Clock::now() + Milliseconds(2s);
    std::array<char, 4096> buffer{};
    while (Clock::now() < deadline) {
        pollfd ready{.fd = program.master, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, PollMilliseconds(Left(deadline))) <= 0) {
            continue;
        }
        const ssize_t count = read(program.master, buffer.data(), buffer.size());
        if (count > 0) {
            const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
            program.output += bytes;
            program.view.Feed(bytes);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
}

// With job control, pid is the process that waits for the job and programPid is the job. Killing
// only the first would leave the program running.
void KillProgram(PtyProgram& program) {
    if (program.programPid != program.pid) {
        kill(program.programPid, SIGKILL);
    }
    kill(program.pid, SIGKILL);
}

}  // namespace

// The timeout is tested first because a program killed for it also carries the signal that ended
// it.
std::string Describe(const ExitStatus& status) {
    if (status.timedOut) {
        return "did not end in time (killed)";
    }
    if (status.exited) {
        return "exit status " + std::to_string(status.code);
    }
    return std::string("killed by signal ") + std::to_string(status.signal) + " (" +
           strsignal(status.signal) + ")";
}

PtyProgram::PtyProgram(const std::filesystem::path& program, const ScratchDirectory& directory,
                       const ProgramOptions& options)
    : view(options.rows, options.columns) {
    const ChildPlan plan = PlanChild(program, directory, options);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        Fatal("openpty");
    }
    if (tcgetattr(slave, &modesBefore) != 0) {
        Fatal("tcgetattr");
    }
    std::array<int, 2> report{-1, -1};
    if (plan.jobControl && pipe(report.data()) != 0) {
        Fatal("pipe");
    }
    int inputRead = -1;
    if (options.standardInput) {
        std::array<int, 2> ends{};
        if (pipe(ends.data()) != 0) {
            Fatal("pipe");
        }
        inputRead = ends[0];
        inputPipe = ends[1];
    }
    pid = fork();
    if (pid < 0) {
        Fatal("fork");
    }
    if (pid == 0) {
        close(master);
        if (inputPipe >= 0) {
            close(inputPipe);
        }
        if (login_tty(slave) != 0) {
            _exit(125);
        }
        if (inputRead >= 0) {
            dup2(inputRead, STDIN_FILENO);
            close(inputRead);
        }
        for (const auto& [file, descriptor] : {std::pair{&plan.outputFile, STDOUT_FILENO},
                                               std::pair{&plan.errorFile, STDERR_FILENO}}) {
            if (file->empty()) {
                continue;
            }
            const int opened = open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (opened < 0) {
                _exit(125);
            }
            dup2(opened, descriptor);
            close(opened);
        }
        if (plan.jobControl) {
            close(report[0]);
            RunAsJob(plan, report[1]);
        }
        ExecChild(plan);
    }
    programPid = pid;
    // Through syscall(): some versions of the C library declare pidfd_open without C linkage.
    pidDescriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidDescriptor < 0) {
        const int error = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        errno = error;
        Fatal("pidfd_open");
    }
    if (plan.jobControl) {
        close(report[1]);
        pid_t job = -1;
        ssize_t got = 0;
        do {
            got = read(report[0], &job, sizeof job);
        } while (got < 0 && errno == EINTR);
        close(report[0]);
        if (got == sizeof job) {
            programPid = job;
        }
    }
    SetNonBlocking(master);
    if (inputPipe >= 0) {
        close(inputRead);
        // Small answers fit the pipe at once; the end of input follows.
        const std::string& bytes = *options.standardInput;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = write(inputPipe, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        CloseIfOpen(inputPipe);
    }
}

PtyProgram::~PtyProgram() {
    if (!Reap(*this, WNOHANG)) {
        KillProgram(*this);
        Reap(*this, 0);
    }
    CloseIfOpen(pidDescriptor);
    CloseIfOpen(inputPipe);
    CloseIfOpen(master);
    CloseIfOpen(slave);
}

void Type(PtyProgram& program, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(program.master, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // The program is slow to read: take its output until there is room.
            WaitForRoom(program);
        } else if (written >= 0 || errno != EINTR) {
            Fatal("typing into the terminal");
        }
    }
}

void SendSignal(PtyProgram& program, int signal) {
    // Once the status is collected the pid may belong to another process, so nothing is sent.
    if (!program.status) {
        kill(program.programPid, signal);
    }
}

void Resize(PtyProgram& program, int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(program.master, TIOCSWINSZ, &size) != 0) {
        Fatal("resizing the terminal");
    }
    // The view follows only after the terminal has accepted the size, so the two stay in step. The
    // kernel itself sends SIGWINCH to the foreground group when the size changes.
    program.view.Resize(rows, columns);
}

void Pump(PtyProgram& program, Milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    // Pumps at least once, even for a duration of 0, and does not return early when output comes.
    do {
        PumpOnce(program, Left(deadline));
    } while (Clock::now() < deadline);
}

bool WaitUntil(PtyProgram& program, const std::function<bool()>& condition, Milliseconds timeout) {
    // What no output changes (the terminal's modes, the state of the process)
    // is looked at again this often; output and the end wake the wait at once.
    constexpr Milliseconds LookAgain = 20ms;
    const auto deadline = Clock::now() + timeout;
    ReadAvailable(program);
    while (!condition()) {
        // A program that has ended prints no more than what is on its way.
        if (program.status) {
            ReadToTheEnd(program);
            return condition();
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        PumpOnce(program, std::min(Left(deadline), LookAgain));
    }
    return true;
}

bool WaitForText(PtyProgram& program, std::string_view text, Milliseconds timeout) {
    return WaitUntil(
        program, [&] { return program.view.Find(text).has_value(); }, timeout);
}

bool WaitForQuiet(PtyProgram& program, Milliseconds quiet, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto quietUntil = Clock::now() + quiet;
    while (Clock::now() < quietUntil) {
        if (Clock::now() >= deadline) {
            return false;
        }
        if (PumpOnce(program, Left(std::min(quietUntil, deadline)))) {
            quietUntil = Clock::now() + quiet;
        }
    }
    return true;
}

ExitStatus WaitForExit(PtyProgram& program, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!program.status) {
        if (Clock::now() >= deadline) {
            KillProgram(program);
            Reap(program, 0);
            program.status->timedOut = true;
            break;
        }
        PumpOnce(program, Left(deadline));
    }
    ReadToTheEnd(program);
    return *program.status;
}

PipeResult RunWithoutTerminal(const std::filesystem::path& program,
                              const ScratchDirectory& directory, const ProgramOptions& options,
                              Milliseconds timeout) {
    const ChildPlan plan = PlanChild(program, directory, options);
    std::array<int, 2> input{-1, -1};
    std::array<int, 2> output{};
    std::array<int, 2> errors{};
    if ((options.standardInput && pipe(input.data()) != 0) || pipe(output.data()) != 0 ||
        pipe(errors.data()) != 0) {
        Fatal("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        Fatal("fork");
    }
    if (pid == 0) {
        setsid();
        const int in = options.standardInput ? input[0] : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        for (const int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1], in}) {
            if (fd > STDERR_FILENO) {
                close(fd);
            }
        }
        ExecChild(plan);
    }
    close(output[1]);
    close(errors[1]);
    if (options.standardInput) {
        close(input[0]);
        SetNonBlocking(input[1]);
    }
    SetNonBlocking(output[0]);
    SetNonBlocking(errors[0]);

    PipeResult result;
    std::string_view toSend;
    if (options.standardInput) {
        toSend = *options.standardInput;
    }
    int sendFd = options.standardInput ? input[1] : -1;
    if (sendFd >= 0 && toSend.empty()) {
        CloseIfOpen(sendFd);
    }
    int outFd = output[0];
    int errFd = errors[0];
    // A program that ends without reading all its input closes the pipe
    // under the last write: that write fails with EPIPE, which ends the
    // sending, instead of ending the test by SIGPIPE.
    struct sigaction ignorePipe {};
    struct sigaction previousPipe {};
    ignorePipe.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignorePipe, &previousPipe);
    const auto deadline = Clock::now() + timeout;
    while (outFd >= 0 || errFd >= 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            result.status.timedOut = true;
            break;
        }
        std::array<pollfd, 3> ready{{{.fd = outFd, .events = POLLIN, .revents = 0},
                                     {.fd = errFd, .events = POLLIN, .revents = 0},
                                     {.fd = sendFd, .events = POLLOUT, .revents = 0}}};
        if (poll(ready.data(), ready.size(), PollMilliseconds(Left(deadline))) < 0 &&
            errno != EINTR) {
            Fatal("poll");
        }
        const std::array<std::pair<int*, std::string*>, 2> streams{
            {{&outFd, &result.output}, {&errFd, &result.errors}}};
        for (const auto& [fd, text] : streams) {
            std::array<char, 4096> buffer{};
            const ssize_t count = *fd >= 0 ? read(*fd, buffer.data(), buffer.size()) : -1;
            if (count > 0) {
                text->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0) {
                CloseIfOpen(*fd);
            }
        }
        if (sendFd >= 0 && (ready[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t written = write(sendFd, toSend.data(), toSend.size());
            if (written > 0) {
                toSend.remove_prefix(static_cast<std::size_t>(written));
            }
            if (toSend.empty() || (written < 0 && errno != EAGAIN && errno != EINTR)) {
                CloseIfOpen(sendFd);
            }
        }
    }
    sigaction(SIGPIPE, &previousPipe, nullptr);
    CloseIfOpen(sendFd);
    CloseIfOpen(outFd);
    CloseIfOpen(errFd);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    const bool timedOut = result.status.timedOut;
    result.status = StatusFromWait(raw);
    result.status.timedOut = timedOut;
    return result;
}

// Compares field by field, because a memory comparison could also see differing padding.
bool SameModes(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc)) &&
           cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

std::string DescribeModes(const termios& modes) {
    std::ostringstream text;
    text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag "
         << modes.c_cflag << " lflag " << modes.c_lflag << " cc";
    // cc_t is a character type, so without the cast the stream would write raw control bytes; 127
    // prints as 7f.
    for (const cc_t ch : modes.c_cc) {
        text << ' ' << static_cast<int>(ch);
    }
    return text.str();
}

}  // namespace kestrune::test
