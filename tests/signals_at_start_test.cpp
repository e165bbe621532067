// Signals as the program finds them at start: one ignored then (nohup, a
// shell's background job) stays ignored, and a reader that goes away is a
// failed write in every mode, not a death by SIGPIPE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sample_boards.h"
#include "tests/support/scratch_directory.h"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path Program = KESTRUNE_PROGRAM;

struct Ended {
    int status = 0;
    std::string errors;
};

// Runs the program in `directory` with `ignored` ignored, standard input
// /dev/null, standard output `output` (closed after the fork), and sends
// it `sent` (0 for none) a little after it starts.
Ended RunKestrune(const fs::path& directory, const std::vector<std::string>& arguments, int ignored,
                  int output, int sent) {
    int errors[2];
    EXPECT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (ignored != 0) {
            signal(ignored, SIG_IGN);
        }
        const int null = open("/dev/null", O_RDWR);
        if (chdir(directory.c_str()) != 0 || null < 0 || dup2(null, 0) < 0 ||
            dup2(output < 0 ? null : output, 1) < 0 || dup2(errors[1], 2) < 0) {
            _exit(126);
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
    close(errors[1]);
    if (output >= 0) {
        close(output);
    }
    if (sent != 0) {
        std::this_thread::sleep_for(300ms);
        kill(child, sent);
    }
    Ended ended;
    char chunk[256];
    for (ssize_t got; (got = read(errors[0], chunk, sizeof chunk)) > 0;) {
        ended.errors.append(chunk, static_cast<std::size_t>(got));
    }
    close(errors[0]);
    EXPECT_EQ(waitpid(child, &ended.status, 0), child);
    return ended;
}

TEST(SignalsAtStart, ASignalIgnoredAtStartStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        ScratchDirectory board;
        WriteFixture(board, "DAZIRIV.CFG", FidoConfig);
        const Ended ended = RunKestrune(board, {"-q"}, signal, -1, signal);
        EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0)
            << ended.status << ended.errors;
        EXPECT_TRUE(ReadFixture(board, "CONFIG.DOG").has_value());
        EXPECT_TRUE(ReadFixture(board, "AREAS.BBS").has_value());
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
        const Ended ended = RunKestrune(board, mode, 0, pipeOut[1], 0);
        ASSERT_TRUE(WIFEXITED(ended.status)) << "killed by signal " << WTERMSIG(ended.status);
        EXPECT_EQ(WEXITSTATUS(ended.status), 1);
        EXPECT_NE(ended.errors.find("kestrune"), std::string::npos) << ended.errors;
    }
}

}  // namespace
}  // namespace kestrune::test
