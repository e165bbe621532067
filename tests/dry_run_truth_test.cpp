// The dry run held to the truth: in each state a board's directory can be in,
// what `kestrune -n` reports and ends with is what `kestrune` then does there,
// as root and as a user without root's rights. Each state also says what the
// run does to each file, so that a dry run cannot pass by agreeing with a run
// that went wrong the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "convert/outputs.h"
#include "tests/pty_harness.h"
#include "tests/support/sample_boards.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/unprivileged_user.h"
#include "textutil/file_names.h"

namespace kestrune::test {
namespace {

// The path comes from a macro set outside this code, so the tests start the real executable as a
// child process and judge it by its output, its status and its files.
const std::filesystem::path Program = KESTRUNE_PROGRAM;

constexpr char ConfigName[] = "DAZIRIV.CFG";
// Must stay in upper case, as must the node file's name: Slot, ReportedOutputs and Place
// upper-case a name before comparing it, so a small letter here would match nothing.
constexpr char AreaList[] = "AREAS.BBS";
constexpr char NodeFile[] = "CONFIG.DOG";
constexpr char OutsideFile[] = "protected";
// Serves twice, as the exit status expected of a failed run and as the number in its printed
// report, where ExpectTheRunDid turns 5 into "Runtime error 005".
constexpr int AccessDenied = 5;

// The user the child process runs as. The test process itself keeps root's rights for both, since
// it has to give files away with chown.
enum class Runner : std::uint8_t { Root, Nobody };

// GoogleTest finds PrintTo through the namespace of its argument, and so shows these words in
// messages instead of raw bytes.
void PrintTo(Runner runner, std::ostream* out) {
    *out << (runner == Runner::Root ? "root" : "nobody");
}

// Whose an entry is: the runner's own, or a given user's whoever runs.
enum class Owner : std::uint8_t { Runner, Root, Nobody };

enum class Kind : std::uint8_t {
    File,
    Fifo,
    Directory,
    // A symbolic link to a file in another directory.
    LinkOutside,
    // The runner's symbolic link to another entry of the board.
    LinkInside,
};

// A file's bytes: an older version, or exactly what the run writes there.
enum class Bytes : std::uint8_t { Old, AsARunWrites };

struct Placed {
    const char* name;
    Kind kind = Kind::File;
    Owner owner = Owner::Runner;
    mode_t mode = 0644;
    Bytes bytes = Bytes::Old;
    // A link's file outside, and the directory that holds it: the run
    // writes its new file beside the one it replaces.
    Owner targetOwner = Owner::Root;
    // The entry a link inside points to.
    const char* linkTo = nullptr;
    // chattr +a: nothing may remove or rename it, not even root.
    bool appendOnly = false;
};

// What the run does to one output file.
enum class Fate : std::uint8_t { Created, Replaced, Unchanged, Fails, NotReached };

void PrintTo(Fate fate, std::ostream* out) {
    // Indexed by the enumerator's value, so the order must follow Fate: Unchanged is 2 and picks
    // "unchanged".
    constexpr const char* Names[] = {"created", "replaced", "unchanged", "fails", "not reached"};
    *out << Names[static_cast<std::size_t>(fate)];
}

// What one state leads to for one runner: a fate for each output and the exit status of the real
// run, which the dry run has to share.
struct Outcome {
    Fate areas;
    Fate config;
    int status;
};

// A run that ends well, with status 0. The node file defaults to Created because a single state,
// AReadOnlyNodeFile, puts one there beforehand.
[[nodiscard]] constexpr Outcome Writes(Fate areas, Fate config = Fate::Created) {
    return {areas, config, 0};
}
// The area list fails, so the node file is never reached.
constexpr Outcome AreaListFails = {Fate::Fails, Fate::NotReached, AccessDenied};

struct State {
    // The test's name.
    const char* name;
    Owner directoryOwner = Owner::Root;
    mode_t directoryMode = 0777;
    // Besides the configuration.
    std::vector<Placed> entries = {};
    // Given to both runs, after -n to the dry one, and their environment.
    std::vector<std::string> arguments = {};
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
    // chattr +a on the board's directory: files may be created in it, but
    // none removed or renamed.
    bool appendOnlyDirectory = false;
    // Give both outcomes in each row: one left out would be zero-initialised, which reads as
    // Created, Created and status 0 and not as a missing value.
    Outcome asRoot;
    Outcome asNobody;
};

void PrintTo(const State& state, std::ostream* out) {
    *out << state.name;
}

const State States[] = {
    {.name = "NothingThere", .asRoot = Writes(Fate::Created), .asNobody = Writes(Fate::Created)},
    {.name = "TheSameBytes",
     .entries = {{.name = AreaList, .bytes = Bytes::AsARunWrites}},
     .asRoot = Writes(Fate::Unchanged),
     .asNobody = Writes(Fate::Unchanged)},
    // Left as they stand, whatever may not be written.
    {.name = "TheSameBytesInAReadOnlyFile",
     .entries = {{.name = AreaList, .mode = 0444, .bytes = Bytes::AsARunWrites}},
     .asRoot = Writes(Fate::Unchanged),
     .asNobody = Writes(Fate::Unchanged)},
    {.name = "TheSameBytesInAnUnwritableDirectory",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0555,
     .entries = {{.name = AreaList, .bytes = Bytes::AsARunWrites},
                 {.name = NodeFile, .bytes = Bytes::AsARunWrites}},
     .arguments = {"-b"},
     .asRoot = Writes(Fate::Unchanged, Fate::Unchanged),
     .asNobody = Writes(Fate::Unchanged, Fate::Unchanged)},
    {.name = "OtherBytes",
     .entries = {{.name = AreaList}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = Writes(Fate::Replaced)},
    {.name = "AReadOnlyFile",
     .entries = {{.name = AreaList, .mode = 0444}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = AreaListFails},
    // Another user's file, for nobody.
    {.name = "RootsPrivateFile",
     .entries = {{.name = AreaList, .owner = Owner::Root, .mode = 0600}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = AreaListFails},
    // Another user's file, for root.
    {.name = "NobodysFile",
     .entries = {{.name = AreaList, .owner = Owner::Nobody}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = Writes(Fate::Replaced)},
    {.name = "AWriteOnlyFile",
     .entries = {{.name = AreaList, .mode = 0200}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = Writes(Fate::Replaced)},
    // Another user's file that the runner may write but not read: the
    // backup is the file itself, which needs neither a link nor a copy.
    {.name = "AWriteOnlyFileOfAnotherUserWithABackup",
     .entries = {{.name = AreaList, .owner = Owner::Root, .mode = 0622}},
     .arguments = {"-b"},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = Writes(Fate::Replaced)},
    {.name = "AnAppendOnlyDirectory",
     .entries = {{.name = AreaList}},
     .appendOnlyDirectory = true,
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    {.name = "AnAppendOnlyFile",
     .entries = {{.name = AreaList, .mode = 0666, .appendOnly = true}},
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    // A suffix from the environment, which no option checks: the backup's
    // name is longer than a directory entry holds.
    {.name = "ABackupNameTooLong",
     .entries = {{.name = AreaList}},
     .arguments = {"--backup=simple"},
     .environment = {{"SIMPLE_BACKUP_SUFFIX", std::string(250, 'x')}},
     .asRoot = {Fate::Fails, Fate::NotReached, 3},
     .asNobody = {Fate::Fails, Fate::NotReached, 3}},
    {.name = "APlantedLink",
     .directoryOwner = Owner::Nobody,
     .directoryMode = 0755,
     .entries = {{.name = AreaList, .kind = Kind::LinkOutside, .owner = Owner::Nobody}},
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    {.name = "TheRunnersOwnLink",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0755,
     .entries = {{.name = AreaList, .kind = Kind::LinkOutside, .targetOwner = Owner::Runner}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = Writes(Fate::Replaced)},
    // An output that would be the configuration, or the other output.
    {.name = "AListThatIsTheConfiguration",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0755,
     .entries = {{.name = AreaList, .kind = Kind::LinkInside, .linkTo = ConfigName}},
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    {.name = "AListThatIsTheNodeFile",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0755,
     .entries = {{.name = NodeFile},
                 {.name = AreaList, .kind = Kind::LinkInside, .linkTo = NodeFile}},
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    {.name = "AFifo",
     .entries = {{.name = AreaList, .kind = Kind::Fifo, .mode = 0666}},
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    {.name = "ADirectoryInTheWay",
     .entries = {{.name = AreaList, .kind = Kind::Directory, .mode = 0755}},
     .asRoot = AreaListFails,
     .asNobody = AreaListFails},
    // The run opens the list as "Areas.BBs", and an exact spelling wins.
    // Twins: the first in byte order is replaced, whatever spelling is asked.
    {.name = "ADirectoryBesideTheFile",
     .entries = {{.name = AreaList}, {.name = "Areas.BBs", .kind = Kind::Directory, .mode = 0755}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = Writes(Fate::Replaced)},
    {.name = "AnUnwritableDirectory",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0555,
     .asRoot = Writes(Fate::Created),
     .asNobody = AreaListFails},
    {.name = "AnUnwritableDirectoryWithTheFile",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0555,
     .entries = {{.name = AreaList}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = AreaListFails},
    // Only the owner of a file may rename over it in a sticky directory.
    {.name = "RootsWorldWritableFileInAStickyDirectory",
     .directoryMode = 01777,
     .entries = {{.name = AreaList, .owner = Owner::Root, .mode = 0666}},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = AreaListFails},
    // The list is written before the node file fails.
    {.name = "AReadOnlyNodeFile",
     .entries = {{.name = NodeFile, .mode = 0444}},
     .asRoot = Writes(Fate::Created, Fate::Replaced),
     .asNobody = {Fate::Created, Fate::Fails, AccessDenied}},
    // A numbered backup is looked for in a listing.
    {.name = "ABackupInADirectoryThatCannotBeListed",
     .directoryOwner = Owner::Runner,
     .directoryMode = 0333,
     .entries = {{.name = AreaList}},
     .arguments = {"-b"},
     .asRoot = Writes(Fate::Replaced),
     .asNobody = AreaListFails},
};

// For system calls that return nonzero and set errno. It throws, so a state that could not be set
// up ends the test at once instead of being judged half made.
void Check(int result, const std::string& what) {
    if (result != 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// Splits at line feeds and drops one carriage return before each. "a\r\nb" gives "a" and "b"; a
// final line feed adds no empty line, while an empty line in the middle is kept.
[[nodiscard]] std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // With no line feed left, find returns npos and the minimum makes the rest of the text the
        // last line.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        // Steps over the line feed too, but never past the end: remove_prefix with more than the
        // size is undefined, and a last line without a line feed would ask for one too many.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The files a run writes of the configuration, read back.
struct Written {
    std::string areas;
    std::string config;
};

// Gets the expected bytes from a real run in a directory holding only the configuration. The
// static makes that run happen once per process, at the first call, so a failure here shows up in
// whichever test asks first.
const Written& WhatARunWrites() {
    static const Written written = [] {
        ScratchDirectory directory;
        WriteFixture(directory, ConfigName, FidoConfig);
        ProgramOptions options;
        options.environment = {{"TERM", "dumb"}};
        const PipeResult result = RunWithoutTerminal(Program, directory, options);
        EXPECT_EQ(result.status.code, 0) << result.output;
        // A file the run did not write is read back as an empty string, so the fixtures made from
        // it would then be empty as well.
        return Written{ReadFixture(directory, AreaList).value_or(""),
                       ReadFixture(directory, NodeFile).value_or("")};
    }();
    return written;
}

// The defaults are root's numbers, 0 and 0, and Users::Of relies on that when it returns an empty
// initialiser.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The users of one half of the table.
struct Users {
    UnprivilegedUser nobody;
    Runner runner;

    // Turns a row's owner into numbers for the current runner. Owner::Runner gives 0:0 when root
    // runs and nobody's ids when nobody runs; Owner::Root and Owner::Nobody give the same ids in
    // both halves.
    [[nodiscard]] Identity Of(Owner owner) const {
        if (owner == Owner::Nobody || (owner == Owner::Runner && runner == Runner::Nobody)) {
            return {nobody.uid, nobody.gid};
        }
        return {};
    }
};

// Both calls follow symbolic links, so a link's own owner has to be set with lchown instead. The
// chmod gives the exact mode, whatever the umask left when the entry was made.
void GiveTo(const std::filesystem::path& path, const Identity& user, mode_t mode) {
    Check(chown(path.c_str(), user.uid, user.gid), "chown " + path.string());
    Check(chmod(path.c_str(), mode), "chmod " + path.string());
}

// A board's directory in one state, and a directory outside it for links to
// point into.
struct Scene {
    Scene(const State& state, const Users& users) {
        WriteFixture(board, ConfigName, FidoConfig);
        Check(chmod((board.path / ConfigName).c_str(), 0644), "chmod the configuration");
        for (const Placed& entry : state.entries) {
            Place(entry, users);
            if (entry.appendOnly) {
                MakeAppendOnly(board.path / entry.name);
            }
        }
        GiveTo(board.path, users.Of(state.directoryOwner), state.directoryMode);
        if (state.appendOnlyDirectory) {
            MakeAppendOnly(board.path);
        }
    }
    ~Scene() {
        for (const std::filesystem::path& path : appendOnly) {
            SetAppendOnly(path, false);
        }
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    ScratchDirectory board;
    ScratchDirectory outside;
    std::vector<std::filesystem::path> appendOnly;
    // The file system keeps no such attribute (or the runner may not set it).
    bool attributeRefused = false;

  private:
    static bool SetAppendOnly(const std::filesystem::path& path, bool set) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags = set ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL,
                           ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0) {
            close(fd);
        }
        return done;
    }
    void MakeAppendOnly(const std::filesystem::path& path) {
        if (SetAppendOnly(path, true)) {
            appendOnly.push_back(path);
        } else {
            attributeRefused = true;
        }
    }

    void Place(const Placed& entry, const Users& users) {
        const std::filesystem::path path = board.path / entry.name;
        const Identity owner = users.Of(entry.owner);
        switch (entry.kind) {
            case Kind::File: {
                const bool areas = AsciiUpperCase(entry.name) == AreaList;
                const Written& run = entry.bytes == Bytes::AsARunWrites
                                         ? WhatARunWrites()
                                         : Written{OldAreas, OldConfig};
                WriteFixture(board, entry.name, areas ? run.areas : run.config);
                GiveTo(path, owner, entry.mode);
                break;
            }
            case Kind::Fifo:
                Check(mkfifo(path.c_str(), entry.mode), "mkfifo " + path.string());
                GiveTo(path, owner, entry.mode);
                break;
            case Kind::Directory:
                std::filesystem::create_directory(path);
                GiveTo(path, owner, entry.mode);
                break;
            case Kind::LinkOutside: {
                const Identity targetOwner = users.Of(entry.targetOwner);
                WriteFixture(outside, OutsideFile, "outside\n");
                GiveTo(outside.path / OutsideFile, targetOwner, 0644);
                GiveTo(outside.path, targetOwner, 0755);
                std::filesystem::create_symlink(outside.path / OutsideFile, path);
                Check(lchown(path.c_str(), owner.uid, owner.gid), "lchown " + path.string());
                break;
            }
            case Kind::LinkInside:
                std::filesystem::create_symlink(entry.linkTo, path);
                Check(lchown(path.c_str(), owner.uid, owner.gid), "lchown " + path.string());
                break;
        }
    }
};

// An entry as far as a run could change it.
struct EntryState {
    // Holds the type bits as well as the permissions, so a link that became a regular file counts
    // as a change even if the bytes read through it are equal.
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string linkTarget;
    // A file's bytes, through a link those of the file it points to; a
    // directory's names. None for what cannot be read without a wait.
    std::optional<std::string> bytes;

    bool operator==(const EntryState&) const = default;
};

void PrintTo(const EntryState& entry, std::ostream* out) {
    *out << std::oct << entry.mode << std::dec << " " << entry.uid << ":" << entry.gid;
    if (!entry.linkTarget.empty()) {
        *out << " -> " << entry.linkTarget;
    }
    if (entry.bytes) {
        *out << ", " << entry.bytes->size() << " bytes";
    }
}

using DirectoryState = std::map<std::string, EntryState>;

// Records a directory by name, one level deep. Two results compare equal only if names, types,
// modes, owners, link targets and contents all agree.
[[nodiscard]] DirectoryState Take(const std::filesystem::path& directory) {
    DirectoryState state;
    for (const std::string& name : ListFixtures(directory)) {
        const std::filesystem::path path = directory / name;
        struct stat info {};
        // Uses lstat so that a link is recorded with its own mode and owner and not those of its
        // target.
        Check(lstat(path.c_str(), &info), "lstat " + path.string());
        EntryState& entry = state[name];
        entry.mode = info.st_mode;
        entry.uid = info.st_uid;
        entry.gid = info.st_gid;
        if (S_ISLNK(info.st_mode)) {
            entry.linkTarget = std::filesystem::read_symlink(path).string();
            // From here info describes the link's target, which lets the tests below read its
            // content, while the entry keeps the link's own values. A dangling link fails here and
            // stays without bytes.
            if (stat(path.c_str(), &info) != 0) {
                continue;
            }
        }
        // A FIFO matches neither branch and keeps no bytes, since opening one to read would wait
        // for a writer.
        if (S_ISREG(info.st_mode)) {
            entry.bytes = ReadFixture(directory, name);
        } else if (S_ISDIR(info.st_mode)) {
            std::string names;
            for (const std::string& inside : ListFixtures(path)) {
                names += inside + ";";
            }
            entry.bytes = names;
        }
    }
    return state;
}

struct Snapshot {
    DirectoryState board;
    DirectoryState outside;

    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& snapshot, std::ostream* out) {
    *out << ::testing::PrintToString(snapshot.board) << " outside "
         << ::testing::PrintToString(snapshot.outside);
}

[[nodiscard]] Snapshot Take(const Scene& scene) {
    return {Take(scene.board.path), Take(scene.outside.path)};
}

// The entries a run may take for the output `name`: every spelling of it.
[[nodiscard]] DirectoryState Slot(const DirectoryState& state, std::string_view name) {
    // A map sorted by bytes, so begin() is the spelling that comes first: "AREAS.BBS" before
    // "Areas.BBs", because R sorts before r. ExpectTheRunDid depends on that order.
    DirectoryState slot;
    for (const auto& [entry, value] : state) {
        if (AsciiUpperCase(entry) == name) {
            slot.emplace(entry, value);
        }
    }
    return slot;
}

// The bytes of an entry, none when there is no such entry or it has none.
[[nodiscard]] std::optional<std::string> BytesOf(const DirectoryState& state,
                                                 const std::string& name) {
    const auto entry = state.find(name);
    return entry == state.end() ? std::nullopt : entry->second.bytes;
}

[[nodiscard]] PipeResult Kestrune(const Users& users, const Scene& scene, const State& state,
                                  const std::vector<std::string>& arguments) {
    ProgramOptions options;
    options.environment = {{"TERM", "dumb"}};
    options.environment.insert(options.environment.end(), state.environment.begin(),
                               state.environment.end());
    std::filesystem::path program = Program;
    if (users.runner == Runner::Nobody) {
        program = SetprivProgram;
        options.arguments = ArgumentsToRunAs(users.nobody, Program);
    }
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    PipeResult result = RunWithoutTerminal(program, scene.board, options);
    EXPECT_TRUE(result.status.exited) << Describe(result.status);
    return result;
}

// Looks for a whole line in either stream, so the text found inside a longer line does not count.
[[nodiscard]] bool Printed(const PipeResult& result, const std::string& line) {
    for (const std::string* stream : {&result.output, &result.errors}) {
        const std::vector<std::string> lines = Lines(*stream);
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
            return true;
        }
    }
    return false;
}

// The outputs of a "Fido" run the states say what becomes of.
struct Output {
    const char* name;
    Fate Outcome::*fate;
};
constexpr Output Described[] = {{AreaList, &Outcome::areas}, {NodeFile, &Outcome::config}};

// What the run did, against what the state says it does.
void ExpectTheRunDid(const Outcome& expected, const Snapshot& before, const Snapshot& after,
                     const PipeResult& run) {
    EXPECT_EQ(run.status.code, expected.status) << run.output << run.errors;
    if (expected.status != 0) {
        std::array<char, 4> number{};
        std::snprintf(number.data(), number.size(), "%03d", expected.status);
        const std::regex report("Runtime error " + std::string(number.data()) + " at .+\\.");
        const std::vector<std::string> lines = Lines(run.output + run.errors);
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& line) { return std::regex_match(line, report); }))
            << run.output << run.errors;
    }
    for (const Output& output : Described) {
        SCOPED_TRACE(output.name);
        const DirectoryState old = Slot(before.board, output.name);
        const DirectoryState now = Slot(after.board, output.name);
        switch (expected.*output.fate) {
            case Fate::Created:
                EXPECT_TRUE(old.empty()) << ::testing::PrintToString(old);
                ASSERT_EQ(now.size(), 1U) << ::testing::PrintToString(now);
                EXPECT_TRUE(S_ISREG(now.begin()->second.mode));
                EXPECT_TRUE(now.begin()->second.bytes.has_value());
                break;
            case Fate::Replaced:
                // Of twin spellings, the first in byte order is the output;
                // the others are left as they were.
                ASSERT_FALSE(old.empty());
                EXPECT_NE(BytesOf(now, old.begin()->first), old.begin()->second.bytes);
                EXPECT_TRUE(BytesOf(now, old.begin()->first).has_value());
                for (const auto& [twin, entry] : old) {
                    if (twin != old.begin()->first) {
                        EXPECT_EQ(now.at(twin), entry) << twin;
                    }
                }
                break;
            case Fate::Unchanged:
                ASSERT_EQ(old.size(), 1U) << ::testing::PrintToString(old);
                EXPECT_EQ(BytesOf(now, old.begin()->first), old.begin()->second.bytes);
                break;
            case Fate::Fails:
            case Fate::NotReached:
                EXPECT_EQ(now, old);
                break;
        }
    }
}

// One output's line of the report.
struct Reported {
    std::string line;
    std::string name;
    // None for a line that says nothing a run could be held to.
    std::optional<Fate> fate = std::nullopt;
    // Filled for a replacement only. For an unchanged file the single size given goes into
    // newSize.
    std::size_t oldSize = 0;
    std::size_t newSize = 0;
    std::string backup = {};
    // "Runtime error NNN at LOCATION."
    std::string failure = {};
    int status = 0;
};

// Reads what follows the name in a report line. "would be replaced (10 bytes now, 12 bytes new)"
// gives Replaced, 10 and 12, with no backup. Text that fits none of the patterns leaves fate
// empty, which the caller treats as a failure.
[[nodiscard]] Reported Parse(const std::string& line, const std::string& name,
                             const std::string& said) {
    static const std::regex created(R"(would be created \((\d+) bytes?\)(; backup (.+))?)");
    static const std::regex replaced(
        R"(would be replaced \((\d+) bytes? now(?:, unreadable: error \d\d\d;|,) (\d+) bytes? new\)(; backup (.+))?)");
    static const std::regex unchanged(R"(unchanged \((\d+) bytes?\))");
    static const std::regex fails(R"(would fail: (Runtime error (\d\d\d) at .+\.))");
    Reported reported{.line = line, .name = name};
    std::smatch match;
    if (std::regex_match(said, match, created)) {
        reported.fate = Fate::Created;
        reported.newSize = std::stoul(match[1]);
        // The group is optional, and a group that took no part converts to an empty string, which
        // stands for no backup.
        reported.backup = match[3];
    } else if (std::regex_match(said, match, replaced)) {
        reported.fate = Fate::Replaced;
        reported.oldSize = std::stoul(match[1]);
        reported.newSize = std::stoul(match[2]);
        reported.backup = match[4];
    } else if (std::regex_match(said, match, unchanged)) {
        reported.fate = Fate::Unchanged;
        reported.newSize = std::stoul(match[1]);
    } else if (std::regex_match(said, match, fails)) {
        reported.fate = Fate::Fails;
        reported.failure = match[1];
        // Read as decimal despite the leading zeros, so "005" gives 5, to be compared with the
        // exit status.
        reported.status = std::stoi(match[2]);
    } else if (said == "not reached") {
        reported.fate = Fate::NotReached;
    }
    return reported;
}

// The report's lines that name an output, in any spelling.
[[nodiscard]] std::vector<Reported> ReportedOutputs(const std::string& report) {
    std::vector<Reported> outputs;
    for (const std::string& line : Lines(report)) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, colon);
        if (OutputFileNamed(AsciiUpperCase(name)) != nullptr) {
            outputs.push_back(Parse(line, name, line.substr(colon + 2)));
        }
    }
    return outputs;
}

// Each line of the report against what the run then did to that file.
void ExpectTheReportSaid(const Outcome& expected, const PipeResult& dryRun, const Snapshot& before,
                         const Snapshot& after, const PipeResult& run) {
    EXPECT_EQ(dryRun.status.code, run.status.code) << dryRun.output << dryRun.errors;
    const std::vector<Reported> outputs = ReportedOutputs(dryRun.output);
    // Each output the states describe is reported; one they do not is still
    // held to what the run did with it.
    for (const Output& output : Described) {
        EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(),
                                [&output](const Reported& reported) {
                                    return AsciiUpperCase(reported.name) == output.name;
                                }))
            << output.name << " is not reported: " << dryRun.output;
    }
    std::set<std::string> namesAfter;
    for (const auto& [name, entry] : before.board) {
        namesAfter.insert(name);
    }
    bool failed = false;
    bool throughALink = false;
    for (const Reported& reported : outputs) {
        SCOPED_TRACE(reported.line);
        const std::string name = AsciiUpperCase(reported.name);
        ASSERT_TRUE(reported.fate.has_value()) << "not a line a run can be held to";
        for (const Output& output : Described) {
            if (name == output.name) {
                EXPECT_EQ(*reported.fate, expected.*output.fate);
            }
        }
        const DirectoryState old = Slot(before.board, name);
        const DirectoryState now = Slot(after.board, name);
        const std::optional<std::string> oldBytes = BytesOf(before.board, reported.name);
        const std::optional<std::string> newBytes = BytesOf(after.board, reported.name);
        switch (*reported.fate) {
            case Fate::Created:
                EXPECT_TRUE(old.empty()) << ::testing::PrintToString(old);
                EXPECT_EQ(newBytes.value_or("").size(), reported.newSize);
                EXPECT_TRUE(newBytes.has_value());
                namesAfter.insert(reported.name);
                break;
            case Fate::Replaced:
                ASSERT_TRUE(oldBytes.has_value()) << "no such file before the run";
                EXPECT_EQ(oldBytes->size(), reported.oldSize);
                EXPECT_NE(newBytes, oldBytes);
                EXPECT_EQ(newBytes.value_or("").size(), reported.newSize);
                throughALink = throughALink || S_ISLNK(before.board.at(reported.name).mode);
                break;
            case Fate::Unchanged:
                ASSERT_TRUE(oldBytes.has_value()) << "no such file before the run";
                EXPECT_EQ(oldBytes->size(), reported.newSize);
                EXPECT_EQ(newBytes, oldBytes);
                break;
            case Fate::Fails:
                EXPECT_TRUE(Printed(run, reported.failure)) << run.output << run.errors;
                EXPECT_EQ(run.status.code, reported.status);
                EXPECT_EQ(now, old);
                failed = true;
                break;
            case Fate::NotReached:
                EXPECT_TRUE(failed) << "no output before it failed";
                EXPECT_EQ(now, old);
                break;
        }
        if (!reported.backup.empty()) {
            SCOPED_TRACE("the backup");
            EXPECT_FALSE(before.board.contains(reported.backup));
            EXPECT_EQ(BytesOf(after.board, reported.backup), oldBytes);
            namesAfter.insert(reported.backup);
        }
    }
    std::set<std::string> names;
    for (const auto& [name, entry] : after.board) {
        names.insert(name);
    }
    EXPECT_EQ(names, namesAfter) << "the run made or removed something the report did not name";
    if (!throughALink) {
        EXPECT_EQ(after.outside, before.outside);
    }
}

class DryRunTruth : public ::testing::TestWithParam<std::tuple<State, Runner>> {};

TEST_P(DryRunTruth, TheReportAndTheStatusSayWhatTheRunDoes) {
    const auto& [state, runner] = GetParam();
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody: the states give files to both";
    }
    const Users users{*nobody, runner};
    const Outcome& expected = runner == Runner::Root ? state.asRoot : state.asNobody;

    Scene dryScene(state, users);
    if (dryScene.attributeRefused) {
        GTEST_SKIP() << "the file system keeps no append-only attribute";
    }
    const Snapshot beforeDryRun = Take(dryScene);
    std::vector<std::string> dryArguments = {"-n"};
    dryArguments.insert(dryArguments.end(), state.arguments.begin(), state.arguments.end());
    const PipeResult dryRun = Kestrune(users, dryScene, state, dryArguments);
    EXPECT_EQ(Take(dryScene), beforeDryRun) << "the dry run changed the directory";

    // The same state made again, so that nothing the dry run did can matter.
    Scene scene(state, users);
    const Snapshot before = Take(scene);
    const PipeResult run = Kestrune(users, scene, state, state.arguments);
    const Snapshot after = Take(scene);
    {
        SCOPED_TRACE("the run");
        ExpectTheRunDid(expected, before, after, run);
    }
    {
        SCOPED_TRACE("the dry run");
        ExpectTheReportSaid(expected, dryRun, before, after, run);
    }
}

INSTANTIATE_TEST_SUITE_P(States, DryRunTruth,
                         ::testing::Combine(::testing::ValuesIn(States),
                                            ::testing::Values(Runner::Root, Runner::Nobody)),
                         [](const auto& info) {
                             // Joins state and runner, as in "NothingThere_AsRoot"; GoogleTest
                             // needs these names to be unique within the suite.
                             return std::string(std::get<State>(info.param).name) +
                                    (std::get<Runner>(info.param) == Runner::Root ? "_AsRoot"
                                                                                  : "_AsNobody");
                         });

// Where nothing would be written, the dry run and the run end alike: a run
// that converts nothing fails as its dry run does.
TEST(DryRunStatus, IsTheRunsAlsoWhenNothingWouldBeWritten) {
    struct Case {
        const char* title;
        std::optional<std::string> config;
        int status;
    };
    const Case cases[] = {
        {"no configuration", std::nullopt, 10},
        {"no BBS type", UntypedConfig, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDirectory directory;
        if (c.config) {
            WriteFixture(directory, ConfigName, *c.config);
        }
        const DirectoryState before = Take(directory.path);
        ProgramOptions options;
        options.environment = {{"TERM", "dumb"}};
        options.arguments = {"-n"};
        const PipeResult dryRun = RunWithoutTerminal(Program, directory, options);
        EXPECT_EQ(dryRun.status.code, c.status) << dryRun.output << dryRun.errors;
        options.arguments.clear();
        const PipeResult run = RunWithoutTerminal(Program, directory, options);
        EXPECT_EQ(run.status.code, c.status) << run.output << run.errors;
        EXPECT_EQ(Take(directory.path), before);
        if (!c.config) {
            const std::string missing = "Critical Error - DAZIRIV.CFG not in current directory!";
            EXPECT_TRUE(Printed(dryRun, missing)) << dryRun.output;
            EXPECT_TRUE(Printed(run, missing)) << run.output;
        }
    }
}

}  // namespace
}  // namespace kestrune::test
