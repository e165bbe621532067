#include "textfile/backups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/in_scratch_directory.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

const BackupPolicy SimpleBackups{BackupControl::Simple, "~"};

class Backups : public test::InScratchDirectory {
  protected:
    // The request outlives the test that made it: left standing, it would end the next test's
    // `CloseText` with a break.
    void TearDown() override {
        ClearBreak();
        test::InScratchDirectory::TearDown();
    }

    // Written in pieces a short string holds.
    static void Replace(const char* name, const std::string& bytes, const BackupPolicy& policy) {
        TextFile file;
        BindOutput(file, name, policy);
        OpenWrite(file);
        for (std::size_t at = 0; at < bytes.size(); at += ShortString::MaxLength) {
            WriteText(file, std::string_view(bytes).substr(at, ShortString::MaxLength));
        }
        CloseText(file);
    }

    // A name for a file of this test on another file system than the
    // scratch directory's, in /dev/shm; empty when that is the same one.
    static std::string NameElsewhere(const std::string& stem) {
        const fs::path elsewhere = "/dev/shm";
        struct stat here {};
        struct stat there {};
        // Differing device numbers mean two file systems, between which neither a rename nor a
        // hard link works, so a backup has to be copied.
        if (stat(".", &here) != 0 || stat(elsewhere.c_str(), &there) != 0 ||
            here.st_dev == there.st_dev) {
            return {};
        }
        // The process number keeps test runs going on at the same time apart, as they share
        // /dev/shm.
        return (elsewhere / (stem + "-" + std::to_string(getpid()))).string();
    }
};

constexpr const char* NeedsAnotherFileSystem = "needs /dev/shm on a file system of its own";

// `after` has to stand in the order of `Listing`, as its names are joined and compared as one
// string. That order goes by character, not by number: ".~07~", ".~10~", ".~2~".
struct ControlCase {
    const char* title;
    BackupControl control;
    const char* suffix;
    std::vector<std::pair<std::string, std::string>> before;
    // Every name in the directory afterwards, with its bytes.
    std::vector<std::pair<std::string, std::string>> after;
};

// In the case with the most files the highest number is 9, so the old file becomes ".~10~"; "x" is
// no number and 07 lies below 9, so neither changes that. The output is always asked for as
// AREAS.BBS: an existing Areas.bbs keeps its spelling, and only a new file takes the one given.
TEST_F(Backups, EachControlKeepsThePreviousFileUnderItsName) {
    const ControlCase cases[] = {
        {"none", BackupControl::None, "~", {{"Areas.bbs", "old"}}, {{"Areas.bbs", "new"}}},
        {"simple",
         BackupControl::Simple,
         "~",
         {{"Areas.bbs", "old"}, {"Areas.bbs~", "older"}},
         {{"Areas.bbs", "new"}, {"Areas.bbs~", "old"}}},
        {"simple, own suffix",
         BackupControl::Simple,
         ".bak",
         {{"Areas.bbs", "old"}},
         {{"Areas.bbs", "new"}, {"Areas.bbs.bak", "old"}}},
        {"a suffix with a slash stands for ~",
         BackupControl::Simple,
         "/../x",
         {{"Areas.bbs", "old"}},
         {{"Areas.bbs", "new"}, {"Areas.bbs~", "old"}}},
        {"numbered, the first",
         BackupControl::Numbered,
         "~",
         {{"Areas.bbs", "old"}, {"Areas.bbs~", "simple"}},
         {{"Areas.bbs", "new"}, {"Areas.bbs.~1~", "old"}, {"Areas.bbs~", "simple"}}},
        {"numbered, one above the highest",
         BackupControl::Numbered,
         "~",
         {{"Areas.bbs", "old"},
          {"Areas.bbs.~2~", "two"},
          {"Areas.bbs.~9~", "nine"},
          {"Areas.bbs.~x~", "not a number"},
          {"Areas.bbs.~07~", "leading zero"}},
         {{"Areas.bbs", "new"},
          {"Areas.bbs.~07~", "leading zero"},
          {"Areas.bbs.~10~", "old"},
          {"Areas.bbs.~2~", "two"},
          {"Areas.bbs.~9~", "nine"},
          {"Areas.bbs.~x~", "not a number"}}},
        {"existing, without numbered ones",
         BackupControl::Existing,
         "~",
         {{"Areas.bbs", "old"}},
         {{"Areas.bbs", "new"}, {"Areas.bbs~", "old"}}},
        {"existing, with numbered ones",
         BackupControl::Existing,
         "~",
         {{"Areas.bbs", "old"}, {"Areas.bbs.~1~", "one"}},
         {{"Areas.bbs", "new"}, {"Areas.bbs.~1~", "one"}, {"Areas.bbs.~2~", "old"}}},
        {"nothing to keep for a new file", BackupControl::Simple, "~", {}, {{"AREAS.BBS", "new"}}},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one directory, and a file left by the case before would show in the
        // listing.
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove(entry.path());
        }
        for (const auto& [name, bytes] : c.before) {
            WriteFile(name, bytes);
        }
        Replace("AREAS.BBS", "new", {c.control, c.suffix});
        std::string expectedListing;
        for (const auto& [name, bytes] : c.after) {
            expectedListing += name + ";";
            EXPECT_EQ(ReadFile(name), bytes) << name;
        }
        // The loop above reads only the names it expects; the listing also catches a backup too
        // many or a temporary left behind.
        EXPECT_EQ(Listing(), expectedListing);
    }
}

// The sync itself still succeeds, so the close goes on to its own check for a break, with the
// backup prepared but not yet in place.
int SyncThenBreak(int fd) {
    RequestBreak();
    return fsync(fd);
}

// `errno` has to be set, since the close turns it into the error number that the report shows.
int SyncFails(int) {
    errno = EIO;
    return -1;
}

// Ctrl-C after the backup was made, while the output is synced.
constexpr DiskCalls BreakWhileSyncing{
    .sync = SyncThenBreak, .rename = renameat2, .syncDirectory = fsync};
constexpr DiskCalls FailingSync{.sync = SyncFails, .rename = renameat2, .syncDirectory = fsync};

// With `closed` false the output is dropped without a `CloseText`; `breakFirst` asks for the break
// before the close, while `calls` can bring one, or a failure, during it.
struct UnfinishedCase {
    const char* title;
    bool closed;
    bool breakFirst;
    const DiskCalls* calls;
    // The report of the failure the close ends with; empty for the break.
    const char* failure;
};

// Every way an output can end before it is final keeps the old file and an
// earlier backup exactly as they were, and leaves no backup of its own.
TEST_F(Backups, AnOutputThatIsNotMadeFinalMakesNoBackup) {
    const UnfinishedCase cases[] = {
        {"refused or ended before its close", false, false, &SystemCalls, ""},
        {"a break before the close", true, true, &SystemCalls, ""},
        {"a break once the backup is made", true, false, &BreakWhileSyncing, ""},
        {"a failed sync", true, false, &FailingSync, "Runtime error 160 at CloseText Areas.BBs."},
    };
    for (const UnfinishedCase& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFile("AREAS.BBS", "old");
        WriteFile("AREAS.BBS~", "older");
        {
            // The inner block ends the life of `file` before the directory is checked, so an
            // output that was never closed has been given up by then.
            TextFile file;
            BindOutput(file, "Areas.BBs", SimpleBackups);
            OpenWrite(file);
            file.calls = c.calls;
            WriteText(file, "new");
            if (c.breakFirst) {
                RequestBreak();
            }
            if (c.closed) {
                try {
                    CloseText(file);
                    ADD_FAILURE() << "made final";
                } catch (const ProgramExit& end) {
                    // A break leaves the close as a `ProgramExit`, other failures as a `RunError`;
                    // the empty `failure` confirms that this case was meant to end in a break.
                    EXPECT_EQ(end.status, BreakStatus);
                    EXPECT_STREQ(c.failure, "");
                    EXPECT_TRUE(BreakRequested());
                } catch (const RunError& error) {
                    EXPECT_EQ(RunErrorReport(error), c.failure);
                }
                EXPECT_EQ(file.mode, FileMode::Closed);
            }
        }
        // The close does not take the request back, so it would stop the next case too.
        ClearBreak();
        EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS~;");
        EXPECT_EQ(ReadFile("AREAS.BBS"), "old");
        EXPECT_EQ(ReadFile("AREAS.BBS~"), "older");
    }

    // The limit is set in a child process, because a lowered hard limit and an ignored signal
    // would stay with the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process; ignored, it lets the write past the limit fail
        // with an error instead.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            TextFile full;
            BindOutput(full, "AREAS.BBS", SimpleBackups);
            OpenWrite(full);
            // The 5000 bytes fit in the 64 KiB block, so nothing is written before the close.
            // There the first write puts out 1000 bytes and the next one fails, which `WriteBlock`
            // reports as a full disk because part of the block went out.
            for (int i = 0; i < 100; ++i) {
                WriteText(full, std::string(50, 'z'));
            }
            CloseText(full);
        } catch (const RunError& e) {
            // `_exit` keeps the child from running on into the rest of the test program. Status 0
            // is the expected failure, 1 another one, and 2 a close that succeeded.
            _exit(e.status == ErrorDiskFull ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS~;");
    EXPECT_EQ(ReadFile("AREAS.BBS"), "old");
}

// Where a child writing AREAS.BBS with a simple backup is ended: at the
// rename to `to` with these flags, just before or just after it, by
// `signal`; and whether the file system exchanges names.
struct KillPoint {
    unsigned flags;
    const char* to;
    bool after;
    int signal;
    bool exchanges;
};

KillPoint Planned{};

int RenameAndEnd(int fromDirectory, const char* from, int toDirectory, const char* to,
                 unsigned flags) {
    if (flags == RENAME_EXCHANGE && !Planned.exchanges) {
        errno = EINVAL;
        return -1;
    }
    const bool here = flags == Planned.flags && std::string_view(to) == Planned.to;
    if (here && !Planned.after) {
        raise(Planned.signal);
    }
    const int result = renameat2(fromDirectory, from, toDirectory, to, flags);
    if (here && Planned.after) {
        raise(Planned.signal);
    }
    return result;
}

// The names a killed run left of its own making, with their bytes.
std::vector<std::string> LeftBehind() {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".AREAS.BBS.kestrune-")) {
            std::ifstream in(name, std::ios::binary);
            left.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return left;
}

// A run killed at any instant of making AREAS.BBS final, SIGKILL included,
// leaves the old file at its name with the previous backup intact, or the
// new file at its name with the old one as the backup, or (the instant
// SIGKILL can split) the old file under a name that the next run turns
// into the backup and never deletes.
TEST_F(Backups, ARunKilledAroundTheBackupNeverLosesOne) {
    constexpr DiskCalls Ending{.sync = fsync, .rename = RenameAndEnd, .syncDirectory = fsync};
    const struct {
        const char* title;
        KillPoint kill;
        const char* areas;
        const char* backup;
        std::vector<std::string> left;
    } cases[] = {
        {"killed before the exchange",
         {RENAME_EXCHANGE, "AREAS.BBS", false, SIGKILL, true},
         "old",
         "older",
         {"new"}},
        {"killed between the exchange and the backup's name",
         {RENAME_EXCHANGE, "AREAS.BBS", true, SIGKILL, true},
         "new",
         "older",
         {"old"}},
        {"ended once the backup has its name",
         {0, "AREAS.BBS~", true, SIGTERM, true},
         "new",
         "old",
         {}},
        // Without exchange, no signal that can be caught comes between the
        // backup's commit and the rename.
        {"no exchange: a signal between the backup and the rename",
         {0, "AREAS.BBS", false, SIGTERM, false},
         "new",
         "old",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove(entry.path());
        }
        WriteFile("AREAS.BBS", "old");
        WriteFile("AREAS.BBS~", "older");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Planned = c.kill;
            TextFile file;
            BindOutput(file, "AREAS.BBS", SimpleBackups);
            OpenWrite(file);
            file.calls = &Ending;
            WriteText(file, "new");
            CloseText(file);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.kill.signal) << status;
        EXPECT_EQ(ReadFile("AREAS.BBS"), c.areas);
        EXPECT_EQ(ReadFile("AREAS.BBS~"), c.backup);
        EXPECT_EQ(LeftBehind(), c.left);
        // The next run: what it finds left is removed or becomes the backup.
        Replace("AREAS.BBS", "new", SimpleBackups);
        EXPECT_EQ(ReadFile("AREAS.BBS"), "new");
        EXPECT_EQ(ReadFile("AREAS.BBS~"), "old");
        EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS~;");
    }
}

// Another run takes the backup's number while this one makes its output
// final: the backup then takes the next number, replacing nothing.
int SyncWhileAnotherRunTakesTheNumber(int fd) {
    // By now the close has settled on a backup name but not yet used it. The stream is a
    // temporary, so the file is complete and closed before the sync.
    std::ofstream("AREAS.BBS.~1~") << "the other run's";
    return fsync(fd);
}

TEST_F(Backups, ANumberedBackupReplacesNoOtherRunsBackup) {
    constexpr DiskCalls Racing{
        .sync = SyncWhileAnotherRunTakesTheNumber, .rename = renameat2, .syncDirectory = fsync};
    WriteFile("AREAS.BBS", "old");
    TextFile file;
    BindOutput(file, "AREAS.BBS", {BackupControl::Numbered, "~"});
    OpenWrite(file);
    file.calls = &Racing;
    WriteText(file, "new");
    CloseText(file);
    EXPECT_EQ(ReadFile("AREAS.BBS"), "new");
    EXPECT_EQ(ReadFile("AREAS.BBS.~1~"), "the other run's");
    EXPECT_EQ(ReadFile("AREAS.BBS.~2~"), "old");
    EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS.~1~;AREAS.BBS.~2~;");
}

// A counter at its top would wrap to a number taken long ago: the backup
// fails, and nothing is replaced.
TEST_F(Backups, ANumberPastTheHighestFailsAndKeepsTheFile) {
    WriteFile("AREAS.BBS", "old");
    WriteFile("AREAS.BBS.~18446744073709551615~", "the last");
    TextFile file;
    BindOutput(file, "AREAS.BBS", {BackupControl::Numbered, "~"});
    OpenWrite(file);
    WriteText(file, "new");
    try {
        CloseText(file);
        ADD_FAILURE() << "replaced with a wrapped number";
    } catch (const RunError& e) {
        EXPECT_EQ(RunErrorReport(e), "Runtime error 003 at CloseText AREAS.BBS.");
    }
    EXPECT_EQ(ReadFile("AREAS.BBS"), "old");
    EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS.~18446744073709551615~;");
}

// Bytes that did not change are left as they stand, as install -C leaves
// them: the file keeps its inode and its times (a make rule sees it
// unchanged), no backup is made and no temporary stays.
TEST_F(Backups, AnUnchangedFileIsLeftAloneWithoutABackup) {
    for (const BackupControl control :
         {BackupControl::None, BackupControl::Simple, BackupControl::Numbered}) {
        SCOPED_TRACE(static_cast<int>(control));
        WriteFile("AREAS.BBS", "same");
        const timespec longAgo[2] = {{1577836800, 0}, {1577836800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "AREAS.BBS", longAgo, 0), 0);
        struct stat before {};
        ASSERT_EQ(stat("AREAS.BBS", &before), 0);
        Replace("AREAS.BBS", "same", {control, "~"});
        struct stat after {};
        ASSERT_EQ(stat("AREAS.BBS", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(Listing(), "AREAS.BBS;");
        if (control == BackupControl::None) {
            fs::remove("AREAS.BBS");
            continue;
        }
        Replace("AREAS.BBS", "samf", {control, "~"});
        EXPECT_EQ(Listing(), control == BackupControl::Simple ? "AREAS.BBS;AREAS.BBS~;"
                                                              : "AREAS.BBS;AREAS.BBS.~1~;");
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove(entry.path());
        }
    }
}

// The old and the new bytes are compared a block at a time: a new file that
// is only the start of the old one, or the old one and more, is no unchanged
// file, also where the shorter one ends at a block's edge.
TEST_F(Backups, AFileThatOnlyBeginsLikeTheOldOneIsReplacedWithABackup) {
    constexpr std::size_t Block = 64 * 1024;
    const std::string longer(Block + 1, 'x');
    const struct {
        const char* title;
        std::string old;
        std::string now;
    } cases[] = {
        {"one byte shorter, at a block's edge", longer, longer.substr(0, Block)},
        {"one byte longer, from a block's edge", longer.substr(0, Block), longer},
        {"one byte shorter", "abc", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFile("AREAS.BBS", c.old);
        Replace("AREAS.BBS", c.now, SimpleBackups);
        EXPECT_EQ(ReadFile("AREAS.BBS"), c.now);
        EXPECT_EQ(ReadFile("AREAS.BBS~"), c.old);
        fs::remove("AREAS.BBS~");
    }
}

TEST_F(Backups, ALinkKeepsItsTargetsBytesAndStaysALink) {
    fs::create_directory("real");
    WriteFile("real/areas", "old");
    fs::create_symlink("real/areas", "Areas.bbs");
    // The output goes to the link's target, while the backup is made beside the link and named
    // after it.
    Replace("AREAS.BBS", "new", SimpleBackups);
    EXPECT_TRUE(fs::is_symlink("Areas.bbs"));
    EXPECT_EQ(ReadFile("real/areas"), "new");
    EXPECT_FALSE(fs::is_symlink("Areas.bbs~"));
    EXPECT_EQ(ReadFile("Areas.bbs~"), "old");
    EXPECT_EQ(Listing(), "Areas.bbs;Areas.bbs~;real;");
}

TEST_F(Backups, ALinkAtTheBackupsNameIsReplacedNotWrittenThrough) {
    WriteFile("outside", "keep me");
    fs::create_symlink("outside", "AREAS.BBS~");
    WriteFile("AREAS.BBS", "old");
    struct stat old {};
    ASSERT_EQ(stat("AREAS.BBS", &old), 0);
    Replace("AREAS.BBS", "new", SimpleBackups);
    EXPECT_EQ(ReadFile("outside"), "keep me");
    // On one file system the backup is the old file itself, not a copy.
    struct stat backup {};
    // `lstat` looks at the name itself; `stat` would follow a link still standing there and report
    // on "outside".
    ASSERT_EQ(lstat("AREAS.BBS~", &backup), 0);
    EXPECT_EQ(backup.st_ino, old.st_ino);
    EXPECT_FALSE(fs::is_symlink("AREAS.BBS~"));
    EXPECT_EQ(ReadFile("AREAS.BBS~"), "old");
}

TEST_F(Backups, ABackupNameThatIsAlreadyTheFileLeavesNoTemporary) {
    WriteFile("AREAS.BBS", "old");
    // Renaming one hard link over another to the same file succeeds but does nothing, so a
    // temporary link to the old file would stay behind unless removed separately.
    fs::create_hard_link("AREAS.BBS", "AREAS.BBS~");
    Replace("AREAS.BBS", "new", SimpleBackups);
    EXPECT_EQ(ReadFile("AREAS.BBS~"), "old");
    EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS~;");
}

TEST_F(Backups, AcrossFileSystemsTheBackupIsACopyWithTheOldProtection) {
    const std::string target = NameElsewhere("kestrune-backup");
    if (target.empty()) {
        GTEST_SKIP() << NeedsAnotherFileSystem;
    }
    WriteFile(target, "old bytes");
    // A mode that differs from the usual 0644 of a new file shows that the copy took over the old
    // one's.
    chmod(target.c_str(), 0640);
    fs::create_symlink(target, "AREAS.BBS");
    Replace("AREAS.BBS", "new", SimpleBackups);
    EXPECT_EQ(ReadFile("AREAS.BBS~"), "old bytes");
    EXPECT_EQ(ReadFile(target), "new");
    struct stat info {};
    ASSERT_EQ(stat("AREAS.BBS~", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(Listing(), "AREAS.BBS;AREAS.BBS~;");
    // The target lies outside the scratch directory, so the test has to remove it itself.
    fs::remove(target);
}

// Ctrl-C while a backup is copied from another file system: the break is
// taken right before the rename, so the copy goes and the file stays.
TEST_F(Backups, ABreakWhileABackupIsCopiedKeepsTheFileAndMakesNoBackup) {
    const std::string target = NameElsewhere("kestrune-break");
    if (target.empty()) {
        GTEST_SKIP() << NeedsAnotherFileSystem;
    }
    WriteFile(target, "old bytes");
    fs::create_symlink(target, "AREAS.BBS");
    {
        TextFile file;
        BindOutput(file, "AREAS.BBS", SimpleBackups);
        OpenWrite(file);
        file.calls = &BreakWhileSyncing;
        WriteText(file, "new");
        try {
            CloseText(file);
            ADD_FAILURE() << "made final";
        } catch (const ProgramExit& end) {
            EXPECT_EQ(end.status, BreakStatus);
        }
    }
    ClearBreak();
    EXPECT_EQ(ReadFile(target), "old bytes");
    EXPECT_EQ(Listing(), "AREAS.BBS;");
    fs::remove(target);
}

TEST_F(Backups, ABackupThatCannotBeMadeKeepsTheFileAndNamesTheBackup) {
    WriteFile("Areas.bbs", "old");
    fs::create_directory("Areas.bbs~");
    // A file cannot be renamed over a directory, so the backup's name cannot be taken.
    WriteFile("Areas.bbs~/inside", "x");
    TextFile file;
    BindOutput(file, "AREAS.BBS", SimpleBackups);
    OpenWrite(file);
    WriteText(file, "new");
    try {
        CloseText(file);
        ADD_FAILURE() << "replaced without its backup";
    } catch (const RunError& e) {
        EXPECT_EQ(e.status, ErrorAccessDenied);
        // The error names the backup in the spelling found on disk, not the output as it was
        // bound.
        EXPECT_EQ(e.location, "CloseText Areas.bbs~");
    }
    EXPECT_EQ(file.mode, FileMode::Closed);
    EXPECT_EQ(ReadFile("Areas.bbs"), "old");
    EXPECT_EQ(Listing(), "Areas.bbs;Areas.bbs~;");
}

}  // namespace
}  // namespace kestrune
