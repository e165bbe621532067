#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/backups.h"
#include "textfile/run_error.h"
#include "textfile/temporary_files.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// A name is cut to this length before it reaches the system, as DOS kept
// at most 79 characters of a path.
constexpr std::size_t MaxNameLength = 79;
constexpr std::size_t DiskBlockSize = 64 * 1024;
// Links followed for one name before it counts as a loop, as the system counts.
constexpr int MaxLinksFollowed = 40;

void (*BeforeOutputFinal)() = nullptr;

[[nodiscard]] std::uint16_t ReadError() {
    return ErrorNumberFromErrno(errno, IoDirection::Read);
}
[[nodiscard]] std::uint16_t WriteError() {
    return ErrorNumberFromErrno(errno, IoDirection::Write);
}

[[nodiscard]] mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Looks `name` up without regard to case; a directory that cannot be listed
// is an error of its own.
[[nodiscard]] std::uint16_t Resolve(const std::string& name, std::string& resolved,
                                    IoDirection direction) {
    int listingError = 0;
    resolved = ResolveName(name, listingError);
    return listingError == 0 ? 0 : ErrorNumberFromErrno(listingError, direction);
}

std::uint16_t OpenForReading(TextFile& file, const std::string& name) {
    std::string resolved;
    if (const std::uint16_t number = Resolve(name, resolved, IoDirection::Read); number != 0) {
        return number;
    }
    if (resolved.empty()) {
        return ErrorNumberFromErrno(ENOENT, IoDirection::Read);
    }
    const int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return ReadError();
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ErrorAccessDenied;
    }
    file.handle = fd;
    return 0;
}

void PushComponents(std::string_view path, std::vector<std::string>& pending) {
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view part =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!part.empty()) {
            pending.emplace_back(part);
        }
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
}

// Follows every link on the way from `start` to the file it names, as the
// system would, and notes the owner of each link met.
std::uint16_t FollowLinks(const std::string& start, std::string& target,
                          std::vector<uid_t>& linkOwners) {
    std::string done;
    if (!start.starts_with('/')) {
        char* const here = getcwd(nullptr, 0);
        if (here == nullptr) {
            return WriteError();
        }
        done = here;
        std::free(here);
        if (done == "/") {
            done.clear();
        }
    }
    std::vector<std::string> pending;
    PushComponents(start, pending);
    int followed = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            done.erase(std::min(done.size(), done.rfind('/')));
            continue;
        }
        const std::string next = done + "/" + part;
        if (next.size() >= PATH_MAX) {
            return ErrorNumberFromErrno(ENAMETOOLONG, IoDirection::Write);
        }
        struct stat info {};
        if (lstat(next.c_str(), &info) != 0) {
            // A link to nothing names no regular file.
            return errno == ENOENT ? ErrorAccessDenied : WriteError();
        }
        if (!S_ISLNK(info.st_mode)) {
            done = next;
            continue;
        }
        if (++followed > MaxLinksFollowed) {
            return ErrorNumberFromErrno(ELOOP, IoDirection::Write);
        }
        linkOwners.push_back(info.st_uid);
        std::array<char, PATH_MAX> text{};
        const ssize_t length = readlink(next.c_str(), text.data(), text.size());
        if (length < 0) {
            return WriteError();
        }
        if (static_cast<std::size_t>(length) >= text.size()) {
            return ErrorNumberFromErrno(ENAMETOOLONG, IoDirection::Write);
        }
        const std::string_view contents(text.data(), static_cast<std::size_t>(length));
        if (contents.starts_with('/')) {
            done.clear();
        }
        PushComponents(contents, pending);
    }
    target = done.empty() ? "/" : done;
    return 0;
}

[[nodiscard]] bool UserInGroup(uid_t user, gid_t group) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (entry.pw_gid == group) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Whether `user` could write the file described by `info`: its owner, or a
// user its permission bits let write it.
[[nodiscard]] bool CouldWrite(uid_t user, const struct stat& info) {
    return user == 0 || user == info.st_uid || (info.st_mode & S_IWOTH) != 0 ||
           ((info.st_mode & S_IWGRP) != 0 && UserInGroup(user, info.st_gid));
}

// Where an output will stand. A new file gets the name in upper case; an
// existing one keeps its spelling and a link keeps being a link, its target
// is what is replaced. A link that another user planted is followed only to
// a file that user could have written, and a file is replaced only where the
// runner could open it for writing.
struct OutputPlace {
    std::string existing;
    std::string finalPath;
    struct stat old {};
};

std::uint16_t FindOutputPlace(const std::string& name, OutputPlace& place) {
    std::string resolved;
    if (const std::uint16_t number = Resolve(name, resolved, IoDirection::Write); number != 0) {
        return number;
    }
    struct stat info {};
    if (resolved.empty() || lstat(resolved.c_str(), &info) != 0) {
        if (!resolved.empty() && errno != ENOENT) {
            return WriteError();
        }
        place.finalPath = name.find('/') == std::string::npos ? AsciiUpperCase(name) : name;
        return 0;
    }
    std::string target = resolved;
    std::vector<uid_t> linkOwners;
    if (S_ISLNK(info.st_mode)) {
        if (const std::uint16_t number = FollowLinks(resolved, target, linkOwners); number != 0) {
            return number;
        }
        if (stat(target.c_str(), &info) != 0) {
            return WriteError();
        }
    }
    if (!S_ISREG(info.st_mode)) {
        return ErrorAccessDenied;
    }
    for (const uid_t owner : linkOwners) {
        if (owner != geteuid() && !CouldWrite(owner, info)) {
            return ErrorAccessDenied;
        }
    }
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return WriteError();
    }
    place.existing = resolved;
    place.finalPath = target;
    place.old = info;
    return 0;
}

std::uint16_t OpenForWriting(TextFile& file, const std::string& name) {
    OutputPlace place;
    if (const std::uint16_t number = FindOutputPlace(name, place); number != 0) {
        return number;
    }
    const std::string directory = DirectoryOf(place.finalPath);
    const std::string base = BaseOf(place.finalPath);
    RemoveStaleTemporaries(directory, base);
    if (!place.existing.empty() &&
        (DirectoryOf(place.existing) != directory || BaseOf(place.existing) != base)) {
        RemoveStaleTemporaries(DirectoryOf(place.existing), BaseOf(place.existing));
    }
    int fd = -1;
    std::string temporary;
    if (const std::uint16_t number = CreateTemporary(directory, base, fd, temporary); number != 0) {
        return number;
    }
    file.handle = fd;
    file.tempPath = temporary;
    file.finalPath = place.finalPath;
    file.existingPath = place.existing;
    const std::uint16_t number = place.existing.empty()
                                     ? (fchmod(fd, NewFileMode()) == 0 ? 0 : WriteError())
                                     : TakeOverProtection(fd, place.old);
    if (number != 0) {
        DiskDevice.discard(file);
    }
    return number;
}

std::uint16_t DiskOpen(TextFile& file) {
    if (!file.block) {
        try {
            file.block = std::make_unique_for_overwrite<char[]>(DiskBlockSize);
        } catch (const std::bad_alloc&) {
            return ErrorNumberFromErrno(ENOMEM, IoDirection::Read);
        }
    }
    file.blockPos = 0;
    file.blockEnd = 0;
    const std::string name(file.name.view().substr(0, MaxNameLength));
    return file.mode == FileMode::Input ? OpenForReading(file, name) : OpenForWriting(file, name);
}

std::uint16_t DiskFill(TextFile& file, std::size_t& count) {
    while (file.blockPos == file.blockEnd) {
        const ssize_t got = read(file.handle, file.block.get(), DiskBlockSize);
        if (got == 0) {
            count = 0;
            return 0;
        }
        if (got > 0) {
            file.blockPos = 0;
            file.blockEnd = static_cast<std::size_t>(got);
        } else if (errno != EINTR) {
            return ReadError();
        }
    }
    count = std::min(file.buffer.size(), file.blockEnd - file.blockPos);
    std::memcpy(file.buffer.data(), file.block.get() + file.blockPos, count);
    file.blockPos += count;
    return 0;
}

// Writes out the block; an output keeps its bytes in it until it is full or
// the file is closed.
std::uint16_t WriteBlock(TextFile& file) {
    std::size_t done = 0;
    while (done < file.blockEnd) {
        const ssize_t put = write(file.handle, file.block.get() + done, file.blockEnd - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // Part of the block went out and the rest would not: the disk is full.
        return put == 0 || done != 0 ? ErrorDiskFull : WriteError();
    }
    file.blockEnd = 0;
    return 0;
}

std::uint16_t DiskDrain(TextFile& file) {
    if (file.blockEnd + file.pos > DiskBlockSize) {
        if (const std::uint16_t number = WriteBlock(file); number != 0) {
            return number;
        }
    }
    std::memcpy(file.block.get() + file.blockEnd, file.buffer.data(), file.pos);
    file.blockEnd += file.pos;
    return 0;
}

void DiskDiscard(TextFile& file) {
    if (file.handle >= 0) {
        close(file.handle);
        file.handle = -1;
    }
    if (!file.tempPath.empty()) {
        RemoveTemporary(file.tempPath);
        file.tempPath.clear();
    }
}

// An output that is being made final is given up: the previous file stays.
void GiveUpOutput(TextFile& file) {
    DiskDiscard(file);
    file.mode = FileMode::Closed;
}

// Gives up the output and ends the run with the failure, reported at
// `location`.
[[noreturn]] void AbandonOutput(TextFile& file, std::uint16_t number, std::string_view operation,
                                std::string_view location) {
    GiveUpOutput(file);
    Fail(number, operation, location);
}

// The previous file is kept under its backup name, if the policy asks for one.
void KeepPreviousFile(TextFile& file) {
    if (file.existingPath.empty()) {
        return;
    }
    std::string backup;
    if (const std::uint16_t number = BackupName(file.existingPath, backup); number != 0) {
        AbandonOutput(file, number, "CloseText", file.existingPath);
    }
    if (backup.empty()) {
        return;
    }
    if (const std::uint16_t number = MakeBackup(file.finalPath, file.existingPath, backup);
        number != 0) {
        AbandonOutput(file, number, "CloseText", backup);
    }
}

// The directory entry of a renamed file is durable only once its directory is.
void SyncDirectory(const std::string& path) {
    const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::uint16_t DiskClose(TextFile& file) {
    if (file.mode == FileMode::Input) {
        const int fd = file.handle;
        file.handle = -1;
        return close(fd) == 0 ? 0 : ReadError();
    }
    std::uint16_t number = WriteBlock(file);
    if (number == 0 && fsync(file.handle) != 0) {
        number = WriteError();
    }
    if (number != 0) {
        DiskDiscard(file);
        return number;
    }
    if (BeforeOutputFinal != nullptr) {
        try {
            BeforeOutputFinal();
        } catch (...) {
            GiveUpOutput(file);
            throw;
        }
    }
    KeepPreviousFile(file);
    // The descriptor, and with it the lock, is kept until the file has its
    // name, so no other run takes it for a stale one.
    if (rename(file.tempPath.c_str(), file.finalPath.c_str()) != 0) {
        number = WriteError();
        DiskDiscard(file);
        return number;
    }
    ForgetTemporary(file.tempPath);
    file.tempPath.clear();
    number = close(file.handle) == 0 ? 0 : WriteError();
    file.handle = -1;
    SyncDirectory(file.finalPath);
    return number;
}

}  // namespace

const TextDevice DiskDevice = {
    .open = DiskOpen,
    .fill = DiskFill,
    .drain = DiskDrain,
    .close = DiskClose,
    .discard = DiskDiscard,
    .drainEveryWrite = false,
};

void SetBeforeOutputFinal(void (*check)()) {
    BeforeOutputFinal = check;
}

}  // namespace kestrune
