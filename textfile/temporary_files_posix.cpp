#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/run_error.h"
#include "textfile/temporary_files.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// Temporary files not yet renamed into place, kept where a signal handler
// can reach them without allocating: the outputs and a backup being copied,
// each as its directory's descriptor and its name there.
constexpr std::size_t MaxPendingOutputs = 8;
constexpr std::size_t MaxPendingName = NAME_MAX + 1;
std::array<std::array<char, MaxPendingName>, MaxPendingOutputs> PendingNames{};
std::array<int, MaxPendingOutputs> PendingDirectories{};
std::array<volatile std::sig_atomic_t, MaxPendingOutputs> PendingInUse{};

// The letters the six characters of the name are drawn from.
constexpr std::string_view NameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RandomPartLength = 6;
// A name taken by another instance (or in the moment between creating and
// locking) is given up for a fresh one; this many tries, then the failure.
constexpr int CreateTries = 100;
// What tells our temporary files from every other tool's.
constexpr std::string_view OwnMark = "kestrune-";

[[nodiscard]] bool RegisterPending(int directory, const std::string& name) {
    if (name.size() >= MaxPendingName) {
        return false;
    }
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (!PendingInUse[i]) {
            std::memcpy(PendingNames[i].data(), name.c_str(), name.size() + 1);
            PendingDirectories[i] = directory;
            PendingInUse[i] = 1;
            return true;
        }
    }
    return false;
}

[[nodiscard]] std::string TemporaryPrefix(const std::string& base) {
    return "." + base + "." + std::string(OwnMark);
}

[[nodiscard]] bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + RandomPartLength || !name.starts_with(prefix)) {
        return false;
    }
    return name.substr(prefix.size()).find_first_not_of(NameLetters) == std::string_view::npos;
}

// True when `name` in `directory` still names the file open as `fd`.
[[nodiscard]] bool StillNamed(int fd, int directory, const std::string& name) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 &&
           fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           KeyOf(opened) == KeyOf(named);
}

[[nodiscard]] std::string RandomPart(const DiskCalls& calls) {
    std::array<unsigned char, RandomPartLength> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = calls.random(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            break;
        }
    }
    std::string part;
    for (const unsigned char byte : bytes) {
        part += NameLetters[byte % NameLetters.size()];
    }
    return part;
}

[[nodiscard]] bool InGroup(gid_t group) {
    if (group == getegid()) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// The mark of a replaced file's name, after the prefix: ".BASE.kestrune-old-N".
constexpr std::string_view ReplacedMark = "old-";

}  // namespace

SignalsHeld::SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

std::uint16_t CreateTemporary(int directory, const std::string& base, int& fd, std::string& name,
                              const DiskCalls& calls) {
    for (int attempt = 0; attempt < CreateTries; ++attempt) {
        const std::string candidate = TemporaryPrefix(base) + RandomPart(calls);
        const SignalsHeld held;
        const int created = openat(directory, candidate.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR);
        if (created < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return ErrorNumberFromErrno(errno, IoDirection::Write);
        }
        // Another run clearing away stale files may have found the name
        // before the lock was taken; then it removes it, and a new one is
        // made. A file system without locks has its temporaries written
        // unlocked, and no run takes them for stale ones.
        const bool takenByCleaner = flock(created, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (takenByCleaner || !StillNamed(created, directory, candidate)) {
            close(created);
            continue;
        }
        if (!RegisterPending(directory, candidate)) {
            unlinkat(directory, candidate.c_str(), 0);
            close(created);
            return ErrorNumberFromErrno(ENFILE, IoDirection::Write);
        }
        NoteOwnChange(directory, {}, candidate);
        fd = created;
        name = candidate;
        return 0;
    }
    return ErrorNumberFromErrno(EEXIST, IoDirection::Write);
}

std::uint16_t LinkTemporary(int from, const std::string& original, int directory,
                            const std::string& base, std::string& name, const DiskCalls& calls) {
    for (int attempt = 0; attempt < CreateTries; ++attempt) {
        const std::string candidate = TemporaryPrefix(base) + RandomPart(calls);
        const SignalsHeld held;
        if (calls.link(from, original.c_str(), directory, candidate.c_str(), 0) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return ErrorNumberFromErrno(errno, IoDirection::Write);
        }
        if (!RegisterPending(directory, candidate)) {
            unlinkat(directory, candidate.c_str(), 0);
            return ErrorNumberFromErrno(ENFILE, IoDirection::Write);
        }
        NoteOwnChange(directory, {}, candidate);
        name = candidate;
        return 0;
    }
    return ErrorNumberFromErrno(EEXIST, IoDirection::Write);
}

std::string ReplacedName(const std::string& base, std::uint64_t newInode) {
    return TemporaryPrefix(base) + std::string(ReplacedMark) + std::to_string(newInode);
}

std::vector<ReplacedFile> FindReplaced(int directory, const std::string& base) {
    std::vector<ReplacedFile> found;
    std::vector<std::string> names;
    if (ListEntries(directory, names) != 0) {
        return found;
    }
    const std::string prefix = TemporaryPrefix(base) + std::string(ReplacedMark);
    for (const std::string_view name : names) {
        std::uint64_t inode = 0;
        const std::string_view digits = name.substr(std::min(prefix.size(), name.size()));
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), inode);
        if (name.starts_with(prefix) && !digits.empty() && error == std::errc{} &&
            end == digits.data() + digits.size()) {
            found.push_back({std::string(name), inode});
        }
    }
    return found;
}

void RenameTemporary(int directory, const std::string& from, const std::string& to) {
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (PendingInUse[i] && PendingDirectories[i] == directory &&
            from == PendingNames[i].data() && to.size() < MaxPendingName) {
            PendingInUse[i] = 0;
            std::memcpy(PendingNames[i].data(), to.c_str(), to.size() + 1);
            PendingInUse[i] = 1;
            return;
        }
    }
}

void ForgetTemporary(int directory, const std::string& name) {
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (PendingInUse[i] && PendingDirectories[i] == directory &&
            name == PendingNames[i].data()) {
            PendingInUse[i] = 0;
            return;
        }
    }
}

void RemoveTemporary(int directory, const std::string& name) {
    if (unlinkat(directory, name.c_str(), 0) == 0) {
        NoteOwnChange(directory, name, {});
    }
    ForgetTemporary(directory, name);
}

void RemovePendingOutputs() {
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (PendingInUse[i]) {
            unlinkat(PendingDirectories[i], PendingNames[i].data(), 0);
            PendingInUse[i] = 0;
        }
    }
}

void RemoveStaleTemporaries(int directory, const std::string& base) {
    std::vector<std::string> names;
    if (ListEntries(directory, names) != 0) {
        return;
    }
    const std::string prefix = TemporaryPrefix(base);
    for (const std::string& name : names) {
        if (!IsTemporaryName(name, prefix)) {
            continue;
        }
        const int fd = openat(directory, name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        // Held means in use by a run that is writing it; a file of the naming
        // that is not a regular file is not ours.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(fd, directory, name) && unlinkat(directory, name.c_str(), 0) == 0) {
            NoteOwnChange(directory, name, {});
        }
        close(fd);
    }
}

std::uint16_t TakeOverProtection(int fd, const struct stat& old) {
    mode_t mode = old.st_mode & 07777;
    bool ownerKept = old.st_uid == geteuid();
    if (geteuid() == 0) {
        // Refused only where even root may not give files away (some
        // containers): the file then stays root's.
        ownerKept = fchown(fd, old.st_uid, old.st_gid) == 0;
    } else if (InGroup(old.st_gid) && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        return ErrorNumberFromErrno(errno, IoDirection::Write);
    }
    if (!ownerKept) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (fchmod(fd, mode) != 0) {
        return ErrorNumberFromErrno(errno, IoDirection::Write);
    }
    return 0;
}

}  // namespace kestrune
