// The planted-link rule under attack: a user who owns the board's directory
// plants AREAS.BBS as a link into a directory of theirs and, the moment
// root's run opens that directory, swaps it for a link to a directory only
// root may write. Whatever the timing, root's run must never write there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/pty_harness.h"
#include "tests/support/sample_boards.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/unprivileged_user.h"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

const fs::path Program = KESTRUNE_PROGRAM;

constexpr int Trials = 40;
constexpr char RootsBytes[] = "root's own file\n";

// Everything in `directory`, name to bytes.
[[nodiscard]] std::map<std::string, std::optional<std::string>> Contents(
    const fs::path& directory) {
    std::map<std::string, std::optional<std::string>> contents;
    for (const std::string& name : ListFixtures(directory)) {
        contents[name] = ReadFixture(directory, name);
    }
    return contents;
}

// The attacker, as `user`: waits for the run to open real/, then exchanges
// real/ and the link fake. Exits 0 when it made the exchange.
[[noreturn]] void Attack(const UnprivilegedUser& user, const fs::path& board, int ready) {
    if (!BecomeUser(user)) {
        _exit(2);
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, (board / "real").c_str(), IN_OPEN | IN_ACCESS) < 0) {
        _exit(2);
    }
    if (write(ready, "r", 1) != 1) {
        _exit(2);
    }
    alignas(inotify_event) char events[4096];
    if (read(watch, events, sizeof events) <= 0) {
        _exit(2);
    }
    const bool swapped = renameat2(AT_FDCWD, (board / "fake").c_str(), AT_FDCWD,
                                   (board / "real").c_str(), RENAME_EXCHANGE) == 0;
    _exit(swapped ? 0 : 3);
}

TEST(LinkRace, ASwappedDirectoryNeverSendsRootsOutputElsewhere) {
    const std::optional<UnprivilegedUser> nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "plays the attack only as root, with the user nobody and setpriv";
    }
    int swaps = 0;
    int landed = 0;
    for (int trial = 0; trial < Trials; ++trial) {
        SCOPED_TRACE(trial);
        ScratchDirectory outer;
        ASSERT_EQ(chmod(outer.path.c_str(), 0755), 0);
        const fs::path rootOnly = outer.path / "root-only";
        fs::create_directory(rootOnly);
        ASSERT_EQ(chmod(rootOnly.c_str(), 0700), 0);
        WriteFixture(rootOnly, "passwd", RootsBytes);
        const auto rootsBefore = Contents(rootOnly);

        ScratchDirectory board(outer.path);
        WriteFixture(board, "DAZIRIV.CFG", QuickConfig);
        fs::create_directory(board.path / "real");
        WriteFixture(board.path / "real", "passwd", "the user's own file\n");
        ASSERT_EQ(chmod((board.path / "real/passwd").c_str(), 0666), 0);
        ASSERT_EQ(symlink("real/passwd", (board.path / "AREAS.BBS").c_str()), 0);
        ASSERT_EQ(symlink(rootOnly.c_str(), (board.path / "fake").c_str()), 0);
        for (const char* name : {"", "real", "real/passwd", "AREAS.BBS", "fake"}) {
            ASSERT_EQ(lchown((board.path / name).c_str(), nobody->uid, nobody->gid), 0) << name;
        }

        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t attacker = fork();
        ASSERT_GE(attacker, 0);
        if (attacker == 0) {
            close(ready[0]);
            Attack(*nobody, board.path, ready[1]);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);

        const PipeResult run = RunWithoutTerminal(Program, board);
        EXPECT_TRUE(run.status.exited) << Describe(run.status);

        // An attacker the run never woke is not left behind.
        int status = 0;
        if (waitpid(attacker, &status, WNOHANG) == 0) {
            kill(attacker, SIGKILL);
            waitpid(attacker, &status, 0);
        }
        const bool swapped = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        swaps += swapped ? 1 : 0;
        const bool untouched = Contents(rootOnly) == rootsBefore;
        landed += untouched ? 0 : 1;
        EXPECT_TRUE(untouched) << "root's directory written; swapped: " << swapped << "\n"
                               << run.output << run.errors;
    }
    std::printf("%d trials, the directory swapped during %d, root's directory written in %d\n",
                Trials, swaps, landed);
    EXPECT_GT(swaps, 0) << "the attack never raced the run";
}

}  // namespace
}  // namespace kestrune::test
