// Signals as the program finds them at start: one ignored then (nohup, a
// shell's background job) stays ignored, and a reader that goes away is a
// failed write in every mode, not a death by SIGPIPE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/sample_boards.h"
#include "tests/support/scratch_directory.h"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path Program = KESTRUNE_PROGRAM;

// Long enough for a sanitized build on a busy machine.
constexpr auto Patience = 15s;

// The program as started: its descriptors that the test holds.
struct Started {
    pid_t pid = -1;
    // Standard input's write end: the answers go here, and closing it ends
    // the input. -1 when standard input is /dev/null.
    int answers = -1;
    // Standard output's read end, -1 when the test gave it elsewhere.
    int output = -1;
    int errors = -1;
};

struct Ended {
    int status = 0;
    std::string output;
    std::string errors;
};

// Starts the program in `directory` with `ignored` ignored (0 for none) and
// TERM=dumb. Standard input is a pipe the test holds when `answered`, else
// /dev/null; standard output is `output` (closed here after the fork), or a
// pipe the test reads when that is -1.
Started Start(const fs::path& directory, const std::vector<std::string>& arguments, int ignored,
              bool answered, int output) {
    int input[2] = {-1, -1};
    int printed[2] = {-1, -1};
    int errors[2];
    EXPECT_EQ(pipe(errors), 0);
    if (answered) {
        EXPECT_EQ(pipe(input), 0);
    }
    if (output < 0) {
        EXPECT_EQ(pipe(printed), 0);
    }
    const pid_t child = fork();
    // A pid of -1 would take every process as the signal's target.
    EXPECT_GT(child, 0) << "fork: " << std::strerror(errno);
    if (child == 0) {
        if (ignored != 0) {
            signal(ignored, SIG_IGN);
        }
        const int null = open("/dev/null", O_RDWR);
        const int in = answered ? input[0] : null;
        const int out = output < 0 ? printed[1] : output;
        if (chdir(directory.c_str()) != 0 || null < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(errors[1], 2) < 0) {
            _exit(126);
        }
        for (const int fd : {input[0], input[1], printed[0], printed[1], errors[0], errors[1]}) {
            if (fd > 2) {
                close(fd);
            }
        }
        std::vector<char*> argv{const_cast<char*>(Program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        setenv("TERM", "dumb", 1);
        execv(Program.c_str(), argv.data());
        _exit(127);
    }
    for (const int fd : {input[0], printed[1], errors[1], output}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return Started{.pid = child, .answers = input[1], .output = printed[0], .errors = errors[0]};
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads `fd` into `into` until `wanted` is there; false when the stream
// ended or the patience ran out first.
bool ReadUntil(int fd, std::string& into, std::string_view wanted, Clock::time_point deadline) {
    char chunk[256];
    while (into.find(wanted) == std::string::npos) {
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        const int polled = poll(&ready, 1, MillisecondsUntil(deadline));
        if (polled == 0) {
            return false;
        }
        const ssize_t got = polled > 0 ? read(fd, chunk, sizeof chunk) : -1;
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Writes the answer to the program's standard input. One already gone makes
// this fail, where SIGPIPE would end the test.
bool Answer(const Started& started, std::string_view answer) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGPIPE, &ignore, &previous);
    const bool written =
        write(started.answers, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    sigaction(SIGPIPE, &previous, nullptr);
    return written;
}

// Ends the input, reads both streams to their end and waits for the
// program. One still running at the deadline is killed, so that the test
// fails rather than hangs.
Ended Finish(Started& started, std::string output = {}) {
    const auto deadline = Clock::now() + Patience;
    if (started.answers >= 0) {
        close(started.answers);
    }
    Ended ended{.status = 0, .output = std::move(output), .errors = {}};
    std::array<std::pair<int, std::string*>, 2> streams{
        {{started.output, &ended.output}, {started.errors, &ended.errors}}};
    bool timedOut = false;
    while (!timedOut && (streams[0].first >= 0 || streams[1].first >= 0)) {
        std::array<pollfd, 2> ready{{{.fd = streams[0].first, .events = POLLIN, .revents = 0},
                                     {.fd = streams[1].first, .events = POLLIN, .revents = 0}}};
        const int polled = poll(ready.data(), ready.size(), MillisecondsUntil(deadline));
        timedOut = polled == 0;
        for (std::size_t i = 0; polled > 0 && i < streams.size(); ++i) {
            auto& [fd, text] = streams[i];
            char chunk[256];
            const ssize_t got = ready[i].revents != 0 ? read(fd, chunk, sizeof chunk) : -1;
            if (got > 0) {
                text->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || (ready[i].revents != 0 && errno != EINTR)) {
                close(fd);
                fd = -1;
            }
        }
    }
    for (const auto& [fd, text] : streams) {
        if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_FALSE(timedOut) << "the program did not end in time";
    if (started.pid <= 0) {
        return ended;
    }
    if (timedOut) {
        kill(started.pid, SIGKILL);
    }
    EXPECT_EQ(waitpid(started.pid, &ended.status, 0), started.pid);
    return ended;
}

// The signal comes while the run waits at a question, long after the
// start-up that must have left it ignored; the answer then lets it finish.
TEST(SignalsAtStart, ASignalIgnoredAtStartStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDirectory board;
        WriteFixture(board, "DAZIRIV.CFG", FidoConfig);
        WriteFixture(board, "AREAS.BBS", OldAreas);
        Started run = Start(board, {}, signal, true, -1);
        ASSERT_GT(run.pid, 0);
        std::string output;
        ASSERT_TRUE(ReadUntil(run.output, output, "Overwrite <Y/n> ?", Clock::now() + Patience))
            << output;
        ASSERT_EQ(kill(run.pid, signal), 0);
        EXPECT_TRUE(Answer(run, "y\n")) << "the program ended before the answer";
        const Ended ended = Finish(run, std::move(output));
        ASSERT_FALSE(WIFSIGNALED(ended.status))
            << "killed by " << strsignal(WTERMSIG(ended.status));
        EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0)
            << "exit status " << WEXITSTATUS(ended.status) << "\n"
            << ended.output << ended.errors;
        EXPECT_NE(ended.output.find("Finished!"), std::string::npos) << ended.output;
        EXPECT_TRUE(ReadFixture(board, "AREAS.BBS").value_or("").starts_with("; Created By"));
        EXPECT_TRUE(ReadFixture(board, "CONFIG.DOG").has_value());
    }
}

TEST(SignalsAtStart, AReaderThatWentAwayIsAFailedWriteInEveryMode) {
    const std::vector<std::vector<std::string>> modes = {
        {"--help"}, {"--version"}, {"--dry-run"}, {"--print=areas"}};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode.front());
        ScratchDirectory board;
        WriteFixture(board, "DAZIRIV.CFG", FidoConfig);
        int pipeOut[2];
        ASSERT_EQ(pipe(pipeOut), 0);
        close(pipeOut[0]);
        Started run = Start(board, mode, 0, false, pipeOut[1]);
        ASSERT_GT(run.pid, 0);
        const Ended ended = Finish(run);
        ASSERT_TRUE(WIFEXITED(ended.status)) << "killed by signal " << WTERMSIG(ended.status);
        EXPECT_EQ(WEXITSTATUS(ended.status), 1);
        EXPECT_NE(ended.errors.find("kestrune"), std::string::npos) << ended.errors;
    }
}

}  // namespace
}  // namespace kestrune::test
