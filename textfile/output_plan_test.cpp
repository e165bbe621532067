/*
 * Checks that planning an output foretells what writing it does. For a table of directory states,
 * the parent builds the state as root, then forks a child that takes on the case's user, writes
 * the same output through the plan device and then the disk device, and sends both results back as
 * text through a pipe. The parent, still root, compares them with the table, with the snapshot it
 * took before the fork, and with what now stands on the disk. A second test bounds the memory
 * spent comparing with a very large old file.
 */
#include "textfile/output_plan.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/in_scratch_directory.h"
#include "tests/support/unprivileged_user.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Old and new are both 5 bytes long, so their sizes cannot tell them apart: a plan that reports a
// change must have looked at the bytes.
constexpr char OldBytes[] = "old\r\n";
constexpr char NewBytes[] = "new\r\n";
const BackupPolicy Simple{BackupControl::Simple, "~"};
const BackupPolicy Numbered{BackupControl::Numbered, "~"};
// A suffix from the environment, which no option checks, too long for a name.
const BackupPolicy TooLong{BackupControl::Simple, std::string(250, 'x')};
// The 9 characters of AREAS.BBS and 250 more make 259, past the 255 bytes usual for a name on
// Linux. CheckBackupPlace then meets an error other than ENOENT, and the failure carries the
// backup's name instead of the output's. This string has to be defined before Cases, which keeps a
// pointer to its characters.
const std::string TooLongFailure =
    "Runtime error 003 at CloseText AREAS.BBS" + std::string(250, 'x') + ".";

// Who a case runs as, and who owns what it sets up.
enum class Who { Root, Nobody, NobodyInUsers };

// The numbers differ between systems, so they are looked up when the test runs and handed to each
// case's prepare.
struct Ids {
    test::UnprivilegedUser nobody;
    gid_t users = 0;
};

// What the plan device said and what the disk device then did, from a child
// that ran as the case's user; one field a line.
struct Observed {
    std::string planFailure;
    std::string diskFailure;
    OutputPlan plan;
};

// Parse reads the fields back in this order, so a field added here goes there at the same place.
// The twins and the keep pointer are not sent: the pointer is an address in the child and would
// mean nothing to the parent.
[[nodiscard]] std::string Serialise(const Observed& seen) {
    std::ostringstream out;
    out << seen.planFailure << '\n'
        << seen.diskFailure << '\n'
        << seen.plan.name << '\n'
        << seen.plan.exists << '\n'
        << seen.plan.oldSize << '\n'
        << seen.plan.newSize << '\n'
        << seen.plan.unchanged << '\n'
        << seen.plan.backup << '\n'
        << seen.plan.oldReadError << '\n'
        << seen.plan.complete << '\n';
    return out.str();
}

[[nodiscard]] Observed Parse(const std::string& text) {
    std::istringstream in(text);
    Observed seen;
    // A failure holds spaces and is empty on success, so it is read as a line; extraction with >>
    // would stop at the first space, or skip an empty line and take the next field.
    std::getline(in, seen.planFailure);
    std::getline(in, seen.diskFailure);
    std::getline(in, seen.plan.name);
    in >> seen.plan.exists >> seen.plan.oldSize >> seen.plan.newSize >> seen.plan.unchanged;
    // Extraction stops in front of the line break after unchanged. Left there, it would end the
    // next getline at once, and a backup such as AREAS.BBS~ would come back empty.
    in.ignore();
    std::getline(in, seen.plan.backup);
    in >> seen.plan.oldReadError >> seen.plan.complete;
    return seen;
}

// The report a RunError from `write` ends with, empty when it ends well.
template <typename Write>
[[nodiscard]] std::string FailureOf(Write write) {
    // A RunError becomes text to compare; any other exception passes through to the caller.
    try {
        write();
    } catch (const RunError& error) {
        return RunErrorReport(error);
    }
    return "";
}

// Both devices are driven by these same calls, so what sets the two runs apart is the binding made
// beforehand.
void WriteThrough(TextFile& file) {
    OpenWrite(file);
    WriteText(file, NewBytes);
    CloseText(file);
}

// Writes the output `name` once through the plan device and then through
// the disk device, in the board's directory.
[[nodiscard]] Observed PlanThenWrite(const std::string& name, const BackupPolicy& policy) {
    // The plan goes first because it leaves the disk alone: the disk device then meets the state
    // the case built. The other way round, the plan would meet the finished file and call it
    // unchanged.
    Observed seen;
    std::string kept;
    seen.plan.keep = &kept;
    seen.planFailure = FailureOf([&] {
        TextFile file;
        BindPlannedOutput(file, name, policy, seen.plan);
        WriteThrough(file);
    });
    // The child reports through this record alone, so wrong bytes are turned into a plan failure,
    // which the parent then finds different from the one in the table.
    if (seen.plan.complete && kept != NewBytes) {
        seen.planFailure = "kept other bytes";
    }
    seen.diskFailure = FailureOf([&] {
        TextFile file;
        BindOutput(file, name, policy);
        WriteThrough(file);
    });
    return seen;
}

enum class Group { Root, Nobody, Users };

// Owner and group are given as roles and turned into ids by the test. The mode is compared under
// 07777, so the set-ID and sticky bits count too.
struct Result {
    Who owner;
    Group group;
    mode_t mode;
};

// Rows are filled by position, so a new field needs its place in every row. Where failure is not
// empty, the fields after it are fillers: the test moves on to the next case before it reads them.
struct StateCase {
    const char* title;
    Who runner;
    // Builds the state in the current directory, "board", as root.
    void (*prepare)(const Ids& ids);
    BackupPolicy policy;
    // Both devices fail so, or both succeed.
    const char* failure;
    // When they succeed: what the plan says.
    bool exists;
    bool unchanged;
    std::uint16_t oldReadError;
    const char* plannedName;
    const char* backup;
    // The file written, for the cases about its protection.
    std::optional<Result> result;
};

// The mode comes last because a change of owner can clear set-ID bits, and because chmod, unlike
// creation, is not narrowed by the umask.
void MakeFile(const char* name, const char* bytes, uid_t owner, gid_t group, mode_t mode) {
    test::WriteFixture(".", name, bytes);
    ASSERT_EQ(chown(name, owner, group), 0);
    ASSERT_EQ(chmod(name, mode), 0);
}

// The file stands beside the board, not in it, so the board's listing does not show it and the
// test removes and checks it separately.
void RootsOutsideFile(mode_t mode) {
    test::WriteFixture("..", "outside", OldBytes);
    ASSERT_EQ(chown("../outside", 0, 0), 0);
    ASSERT_EQ(chmod("../outside", mode), 0);
}

// lchown changes the link itself; chown would follow it and give nobody the outside file. With
// nobody as the link's owner and root as the runner, CheckOutputOnce has to ask whether nobody
// could have written the target.
void PlantLinkToOutside(const Ids& ids) {
    ASSERT_EQ(symlink("../outside", "AREAS.BBS"), 0);
    ASSERT_EQ(lchown("AREAS.BBS", ids.nobody.uid, ids.nobody.gid), 0);
}

// Every case asks for Areas.BBs, so the spelling in an expected text shows where it came from:
// AREAS.BBS for a new file, the entry's own spelling for an existing one or its backup, and
// Areas.BBs where the failure is the output's own.
const StateCase Cases[] = {
    {"absent, as root", Who::Root, [](const Ids&) {}, Simple, "", false, false, 0, "AREAS.BBS", "",
     Result{Who::Root, Group::Root, 0644}},
    {"absent, as nobody", Who::Nobody, [](const Ids&) {}, Simple, "", false, false, 0, "AREAS.BBS",
     "", std::nullopt},
    // Rewritten, but a backup would only copy what stands.
    {"the same bytes", Who::Root, [](const Ids&) { MakeFile("Areas.bbs", NewBytes, 0, 0, 0644); },
     Simple, "", true, true, 0, "Areas.bbs", "", std::nullopt},
    {"the new bytes and more", Who::Root,
     [](const Ids&) { MakeFile("AREAS.BBS", "new\r\nmore", 0, 0, 0644); }, BackupPolicy{}, "", true,
     false, 0, "AREAS.BBS", "", std::nullopt},
    {"the first of the new bytes", Who::Root,
     [](const Ids&) { MakeFile("AREAS.BBS", "new", 0, 0, 0644); }, BackupPolicy{}, "", true, false,
     0, "AREAS.BBS", "", std::nullopt},
    {"other bytes, the runner's own", Who::Nobody,
     [](const Ids& ids) { MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0644); },
     Simple, "", true, false, 0, "AREAS.BBS", "AREAS.BBS~", std::nullopt},
    {"the runner's own read-only file", Who::Nobody,
     [](const Ids& ids) { MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0444); },
     Simple, "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"a read-only file, as root", Who::Root,
     [](const Ids&) { MakeFile("AREAS.BBS", OldBytes, 0, 0, 0444); }, Simple, "", true, false, 0,
     "AREAS.BBS", "AREAS.BBS~", Result{Who::Root, Group::Root, 0444}},
    {"another user's file, as nobody", Who::Nobody,
     [](const Ids&) { MakeFile("AREAS.BBS", OldBytes, 0, 0, 0644); }, Simple,
     "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"another user's file, as root", Who::Root,
     [](const Ids& ids) { MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0600); },
     Simple, "", true, false, 0, "AREAS.BBS", "AREAS.BBS~",
     Result{Who::Nobody, Group::Nobody, 0600}},
    {"unreadable", Who::Nobody,
     [](const Ids& ids) { MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0200); },
     BackupPolicy{}, "", true, false, ErrorAccessDenied, "AREAS.BBS", "", std::nullopt},
    {"a planted link towards root's file", Who::Root,
     [](const Ids& ids) {
         RootsOutsideFile(0644);
         PlantLinkToOutside(ids);
     },
     Simple, "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"a planted link towards root's group-writable file", Who::Root,
     [](const Ids& ids) {
         // The group that may write is root's, so the link is still expected to be refused.
         RootsOutsideFile(0664);
         PlantLinkToOutside(ids);
     },
     Simple, "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"a FIFO", Who::Root, [](const Ids&) { ASSERT_EQ(mkfifo("AREAS.BBS", 0666), 0); }, Simple,
     "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"a directory in the way", Who::Root, [](const Ids&) { fs::create_directory("AREAS.BBS"); },
     Simple, "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    // Twins: the first in byte order is the output, whatever spelling is
    // asked for; the other is left alone.
    {"a directory spelled as asked beside the file", Who::Root,
     [](const Ids&) {
         // The names first differ at their second byte, where R (0x52) sorts before r (0x72), so
         // AREAS.BBS comes first.
         MakeFile("AREAS.BBS", OldBytes, 0, 0, 0644);
         fs::create_directory("Areas.BBs");
     },
     Simple, "", true, false, 0, "AREAS.BBS", "AREAS.BBS~", std::nullopt},
    {"a file spelled as asked beside the first", Who::Root,
     [](const Ids&) {
         MakeFile("AREAS.BBS", OldBytes, 0, 0, 0644);
         MakeFile("Areas.BBs", "twin", 0, 0, 0644);
     },
     Simple, "", true, false, 0, "AREAS.BBS", "AREAS.BBS~", std::nullopt},
    {"a directory that cannot be written, the file absent", Who::Nobody,
     [](const Ids&) { ASSERT_EQ(chmod(".", 0555), 0); }, Simple,
     "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"a directory that cannot be written, the file present", Who::Nobody,
     [](const Ids& ids) {
         // The file itself is writable, but its directory is root's with mode 0555.
         // CheckOutputOnce notes that in writeRefusal, and CheckOutputClose returns it under the
         // name OpenWrite because the bytes differ.
         MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0644);
         ASSERT_EQ(chmod(".", 0555), 0);
     },
     Simple, "Runtime error 005 at OpenWrite Areas.BBs.", false, false, 0, "", "", std::nullopt},
    {"a directory that cannot be written, as root", Who::Root,
     [](const Ids&) {
         MakeFile("AREAS.BBS", OldBytes, 0, 0, 0644);
         ASSERT_EQ(chmod(".", 0555), 0);
     },
     BackupPolicy{}, "", true, false, 0, "AREAS.BBS", "", std::nullopt},
    {"root's world-writable file in a sticky directory", Who::Nobody,
     [](const Ids&) {
         // Mode 0666 and a writable directory satisfy the checks at opening. The sticky bit
         // matters in CheckMayReplace, where nobody owns neither the file nor the directory, so
         // this failure belongs to CloseText.
         MakeFile("AREAS.BBS", OldBytes, 0, 0, 0666);
         ASSERT_EQ(chmod(".", 01777), 0);
     },
     BackupPolicy{}, "Runtime error 005 at CloseText Areas.BBs.", false, false, 0, "", "",
     std::nullopt},
    {"the runner's own file in a sticky directory", Who::Nobody,
     [](const Ids& ids) {
         MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0644);
         ASSERT_EQ(chmod(".", 01777), 0);
     },
     BackupPolicy{}, "", true, false, 0, "AREAS.BBS", "", std::nullopt},
    {"numbered backups in a directory that cannot be listed", Who::Nobody,
     [](const Ids& ids) {
         MakeFile("AREAS.BBS", OldBytes, ids.nobody.uid, ids.nobody.gid, 0644);
         ASSERT_EQ(chown(".", ids.nobody.uid, ids.nobody.gid), 0);
         // Mode 0333 allows creating and looking up names but not listing them, which a numbered
         // backup needs to find its number.
         ASSERT_EQ(chmod(".", 0333), 0);
     },
     Numbered, "Runtime error 005 at CloseText AREAS.BBS.", false, false, 0, "", "", std::nullopt},
    {"a directory at the backup's name", Who::Root,
     [](const Ids&) {
         MakeFile("AREAS.BBS", OldBytes, 0, 0, 0644);
         fs::create_directory("AREAS.BBS~");
         test::WriteFixture("AREAS.BBS~", "inside", "x");
     },
     Simple, "Runtime error 005 at CloseText AREAS.BBS~.", false, false, 0, "", "", std::nullopt},
    {"a backup's name too long", Who::Root,
     [](const Ids&) { MakeFile("AREAS.BBS", OldBytes, 0, 0, 0644); }, TooLong,
     TooLongFailure.c_str(), false, false, 0, "", "", std::nullopt},
    // Linux keeps set-group-ID on a write when the group may not execute, so
    // only the program's own clearing drops it.
    {"another user's set-group-ID file, taken over by a member of its group", Who::NobodyInUsers,
     [](const Ids& ids) { MakeFile("AREAS.BBS", OldBytes, 0, ids.users, 02664); }, BackupPolicy{},
     "", true, false, 0, "AREAS.BBS", "", Result{Who::Nobody, Group::Users, 0664}},
};

class OutputPlans : public test::InScratchDirectory {};

// The plan device says, for each state of the directory, exactly what the
// disk device then does: the same failure at the same place, or the file,
// the old bytes and the backup as planned.
TEST_F(OutputPlans, SayWhatTheDiskDeviceThenDoes) {
    const std::optional<test::UnprivilegedUser> nobody = test::FindUnprivilegedUser();
    const group* const users = getgrnam("users");
    // Were the two groups the same, the case of a member of users would not differ from plain
    // nobody.
    if (!nobody || users == nullptr || users->gr_gid == nobody->gid) {
        GTEST_SKIP() << "needs root, the user nobody and the group users";
    }
    const Ids ids{*nobody, users->gr_gid};
    // The child enters the board after it has given up root, so others must be able to search the
    // scratch directory.
    ASSERT_EQ(chmod(".", 0755), 0);
    for (const StateCase& c : Cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all("board");
        fs::remove("outside");
        fs::create_directory("board");
        // Creation is subject to the umask, so the mode is set explicitly: nobody must be able to
        // create files here unless the case narrows it.
        ASSERT_EQ(chmod("board", 0777), 0);
        fs::current_path("board");
        c.prepare(ids);
        fs::current_path("..");
        const std::vector<std::string> before = test::ListFixtures("board");
        // Links are followed here, so a planted link's entry records the bytes of the outside
        // file.
        std::map<std::string, std::optional<std::string>> oldBytes;
        for (const std::string& name : before) {
            // A FIFO would never end.
            if (fs::is_regular_file(fs::path("board") / name)) {
                oldBytes[name] = test::ReadFixture("board", name);
            }
        }
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        // The change of user is confined to a child, which leaves the parent root for the checks
        // and the next case.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            // A fixed mask keeps the 0644 expected of a new file independent of the caller's.
            umask(022);
            const bool switched = c.runner == Who::Root ||
                                  test::BecomeUser(ids.nobody, c.runner == Who::NobodyInUsers
                                                                   ? std::vector<gid_t>{ids.users}
                                                                   : std::vector<gid_t>{});
            if (!switched || chdir("board") != 0) {
                // _exit skips the exit handlers and buffered output inherited from the test
                // program. Status 2 means the user or directory could not be taken, 1 that the
                // text was not fully written.
                _exit(2);
            }
            const std::string text = Serialise(PlanThenWrite("Areas.BBs", c.policy));
            _exit(write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size())
                      ? 0
                      : 1);
        }
        // While the parent held its own writing end open, the loop below would never see the end
        // of the pipe.
        close(channel[1]);
        std::string text;
        char chunk[256];
        for (ssize_t got; (got = read(channel[0], chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(got));
        }
        close(channel[0]);
        int status = 0;
        // Waiting comes after the pipe is drained, so a child with much to write cannot block on a
        // full pipe while the parent waits for it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_EQ(chmod("board", 0755), 0);
        const Observed seen = Parse(text);
        const OutputPlan& plan = seen.plan;

        EXPECT_EQ(seen.planFailure, c.failure);
        EXPECT_EQ(seen.diskFailure, c.failure);
        EXPECT_EQ(plan.complete, seen.planFailure.empty());
        // When just one device failed, neither set of checks below fits, and the comparisons above
        // have already recorded it.
        if (seen.diskFailure.empty() != seen.planFailure.empty()) {
            continue;
        }
        if (!seen.diskFailure.empty()) {
            // Nothing changed: not the file, not the directory, not a
            // file a link points to.
            EXPECT_EQ(test::ListFixtures("board"), before);
            for (const auto& [name, bytes] : oldBytes) {
                EXPECT_EQ(test::ReadFixture("board", name), bytes) << name;
            }
            if (fs::exists("outside")) {
                EXPECT_EQ(test::ReadFixture(".", "outside"), OldBytes);
            }
            continue;
        }
        EXPECT_EQ(plan.name, c.plannedName);
        EXPECT_EQ(plan.exists, c.exists);
        EXPECT_EQ(plan.unchanged, c.unchanged);
        EXPECT_EQ(plan.oldReadError, c.oldReadError);
        EXPECT_EQ(plan.backup, c.backup);
        EXPECT_EQ(plan.newSize, std::string_view(NewBytes).size());
        const std::optional<std::string> old =
            c.exists ? oldBytes[plan.name] : std::optional<std::string>{};
        // This holds for the unreadable file too: root read its 5 bytes beforehand, and the plan
        // must say 5, not 0.
        EXPECT_EQ(plan.oldSize, old ? old->size() : 0U);
        // The disk device wrote the file the plan named, and kept the old
        // one under the backup name the plan gave.
        EXPECT_EQ(test::ReadFixture("board", plan.name), NewBytes);
        std::vector<std::string> expected = before;
        if (!c.exists) {
            expected.push_back(plan.name);
        }
        if (!plan.backup.empty()) {
            EXPECT_EQ(test::ReadFixture("board", plan.backup), old);
            expected.push_back(plan.backup);
        }
        std::sort(expected.begin(), expected.end());
        // Comparing the whole listing also catches a temporary file left behind or a twin removed.
        EXPECT_EQ(test::ListFixtures("board"), expected);
        if (c.result) {
            struct stat info {};
            ASSERT_EQ(stat(("board/" + plan.name).c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, c.result->owner == Who::Root ? 0 : ids.nobody.uid);
            const gid_t group = c.result->group == Group::Root     ? 0
                                : c.result->group == Group::Nobody ? ids.nobody.gid
                                                                   : ids.users;
            EXPECT_EQ(info.st_gid, group);
            // The set-group-ID case starts at 02664 and must end at 0664, which a mask of 0777
            // could not tell apart.
            EXPECT_EQ(info.st_mode & 07777, c.result->mode);
        }
    }
}

// The old file is read only as far as the new bytes go, a block at a time:
// a file of 3 GB costs the plan neither the time nor the memory to hold it.
TEST_F(OutputPlans, ALargeOldFileIsNeverReadWhole) {
    // 3,221,225,472 bytes. The shift is done in off_t because the result does not fit a 32-bit
    // int.
    constexpr off_t Large = off_t{3} << 30;
    WriteFile("AREAS.BBS", NewBytes);
    // Extending the file leaves a hole that reads as zeros, so it takes hardly any disk space. Its
    // first 5 bytes still match the new ones, so the difference shows only in FinishComparing:
    // with more than 5 bytes in the block, pos is short of end and the answer is false without
    // another read.
    ASSERT_EQ(truncate("AREAS.BBS", Large), 0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    OutputPlan plan;
    TextFile file;
    BindPlannedOutput(file, "AREAS.BBS", {}, plan);
    WriteThrough(file);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(plan.complete);
    EXPECT_EQ(plan.oldSize, static_cast<std::uint64_t>(Large));
    EXPECT_FALSE(plan.unchanged);
    EXPECT_EQ(plan.oldReadError, 0);
    // ru_maxrss is the peak so far, in kilobytes on Linux, so the difference is how far the write
    // raised it: less than 16 MB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);
}

}  // namespace
}  // namespace kestrune
