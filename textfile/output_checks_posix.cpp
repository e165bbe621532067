#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/break_request.h"
#include "textfile/disk_blocks.h"
#include "textfile/output_checks.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// Links followed for one name before it counts as a loop, as the system counts.
constexpr int MaxLinksFollowed = 40;

[[nodiscard]] std::uint16_t WriteError() {
    return ErrorNumberFromErrno(errno, IoDirection::Write);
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

[[nodiscard]] UniqueFd OpenDirectoryAt(int directory, const char* name) {
    return UniqueFd(openat(directory, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Follows the link `name` in `directory` and every link after it, a component
// at a time: each directory is opened from the one before without following
// a link, and each link met is read where it stands and its owner noted.
// Leaves `directory` and `name` at the entry the chain ends in, no link.
std::uint16_t FollowLinks(UniqueFd& directory, std::string& name, std::vector<uid_t>& linkOwners) {
    std::vector<std::string> pending{name};
    int followed = 0;
    // The last component met, once it is no link; none when the chain ends
    // in a directory ("/", or a link to "." or "..").
    std::string last;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        const bool isLast = pending.empty();
        struct stat info {};
        if (fstatat(directory.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // A link to nothing names no regular file.
            return errno == ENOENT ? ErrorAccessDenied : WriteError();
        }
        if (S_ISLNK(info.st_mode)) {
            if (++followed > MaxLinksFollowed) {
                return ErrorNumberFromErrno(ELOOP, IoDirection::Write);
            }
            linkOwners.push_back(info.st_uid);
            std::array<char, PATH_MAX> text{};
            const ssize_t length =
                readlinkat(directory.Get(), part.c_str(), text.data(), text.size());
            if (length < 0) {
                return WriteError();
            }
            if (static_cast<std::size_t>(length) >= text.size()) {
                return ErrorNumberFromErrno(ENAMETOOLONG, IoDirection::Write);
            }
            const std::string_view contents(text.data(), static_cast<std::size_t>(length));
            if (contents.starts_with('/')) {
                directory = OpenDirectoryAt(AT_FDCWD, "/");
                if (!directory.Valid()) {
                    return WriteError();
                }
            }
            PushComponents(contents, pending);
            continue;
        }
        if (isLast) {
            last = std::move(part);
            break;
        }
        if (part == ".") {
            continue;
        }
        UniqueFd next = OpenDirectoryAt(directory.Get(), part.c_str());
        if (!next.Valid()) {
            return WriteError();
        }
        directory = std::move(next);
    }
    name = std::move(last);
    if (name.empty()) {
        name.push_back('.');
    }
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

// Whether the runner may create and rename entries in `directory`.
[[nodiscard]] std::uint16_t CheckDirectoryWritable(int directory) {
    return faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : WriteError();
}

// A rename over the existing `name` in a sticky `directory` is the file's
// owner's, the directory's owner's or root's.
[[nodiscard]] std::uint16_t CheckMayReplace(int directory, const std::string& name) {
    struct stat where {};
    struct stat file {};
    if (fstat(directory, &where) != 0 || (where.st_mode & S_ISVTX) == 0 ||
        fstatat(directory, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    const uid_t runner = geteuid();
    return runner == 0 || runner == file.st_uid || runner == where.st_uid
               ? 0
               : ErrorNumberFromErrno(EPERM, IoDirection::Write);
}

// The backup is renamed into a directory the runner can write, over nothing
// or a file the runner may replace there.
[[nodiscard]] std::uint16_t CheckBackupPlace(int directory, const std::string& backup) {
    if (const std::uint16_t number = CheckDirectoryWritable(directory); number != 0) {
        return number;
    }
    struct stat standing {};
    if (fstatat(directory, backup.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing stands there; any other failure (a name too long for the
        // directory) is the backup's own.
        return errno == ENOENT ? 0 : WriteError();
    }
    if (S_ISDIR(standing.st_mode)) {
        return ErrorNumberFromErrno(EISDIR, IoDirection::Write);
    }
    return CheckMayReplace(directory, backup);
}

}  // namespace

std::uint16_t CheckOutputOpen(std::string_view name, OutputPlace& place) {
    place = {};
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    place.directoryPart = name.substr(0, start);
    const std::string_view wanted = name.substr(start);
    // The directory part is taken as given, as the system follows it; from
    // here on nothing is looked up but relative to a directory checked.
    place.entryDirectory =
        UniqueFd(open(place.directoryPart.empty() ? "." : place.directoryPart.c_str(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.entryDirectory.Valid()) {
        return WriteError();
    }
    const int entryDirectory = place.entryDirectory.Get();
    int listingError = 0;
    std::string entry = wanted.empty()
                            ? std::string(".")
                            : ResolveEntry(entryDirectory, wanted, listingError, &place.twins);
    if (listingError != 0) {
        return ErrorNumberFromErrno(listingError, IoDirection::Write);
    }
    struct stat info {};
    if (entry.empty() || fstatat(entryDirectory, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!entry.empty() && errno != ENOENT) {
            return WriteError();
        }
        place.entry = AsciiUpperCase(wanted);
        place.finalEntry = place.entry;
        place.finalDirectory = OpenDirectoryAt(entryDirectory, ".");
        if (!place.finalDirectory.Valid()) {
            return WriteError();
        }
        return CheckDirectoryWritable(place.finalDirectory.Get());
    }
    place.finalDirectory = OpenDirectoryAt(entryDirectory, ".");
    if (!place.finalDirectory.Valid()) {
        return WriteError();
    }
    std::string target = entry;
    std::vector<uid_t> linkOwners;
    if (S_ISLNK(info.st_mode)) {
        if (const std::uint16_t number = FollowLinks(place.finalDirectory, target, linkOwners);
            number != 0) {
            return number;
        }
        if (fstatat(place.finalDirectory.Get(), target.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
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
    const int finalDirectory = place.finalDirectory.Get();
    if (faccessat(finalDirectory, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return WriteError();
    }
    if (const std::uint16_t number = CheckDirectoryWritable(finalDirectory); number != 0) {
        return number;
    }
    place.entry = std::move(entry);
    place.exists = true;
    place.finalEntry = std::move(target);
    place.old = info;
    return 0;
}

std::uint16_t CheckOutputClose(const OutputPlace& place, bool changed, const BackupPolicy& policy,
                               BackupTarget& backup, std::string& failedName) {
    backup = {};
    if (BreakRequested()) {
        return BreakStatus;
    }
    if (const std::uint16_t number = CheckMayReplace(place.finalDirectory.Get(), place.finalEntry);
        number != 0) {
        return number;
    }
    // A file whose bytes stay as they were is rewritten, but keeping it
    // again would only add a copy of what stands.
    if (!place.exists || !changed) {
        return 0;
    }
    const int directory = place.entryDirectory.Get();
    if (const std::uint16_t number = BackupName(directory, place.entry, policy, backup);
        number != 0) {
        failedName = ShownName(place, place.entry);
        return number;
    }
    if (backup.name.empty()) {
        return 0;
    }
    if (const std::uint16_t number = CheckBackupPlace(directory, backup.name); number != 0) {
        failedName = ShownName(place, backup.name);
        backup = {};
        return number;
    }
    return 0;
}

std::string ShownName(const OutputPlace& place, const std::string& entry) {
    return place.directoryPart + entry;
}

std::uint16_t StartComparing(const OutputPlace& place, OldBytes& old) {
    old = {};
    if (!place.exists) {
        return 0;
    }
    try {
        old.block = std::make_unique_for_overwrite<char[]>(DiskBlockSize);
    } catch (const std::bad_alloc&) {
        return ErrorNumberFromErrno(ENOMEM, IoDirection::Write);
    }
    old.fd = UniqueFd(openat(place.finalDirectory.Get(), place.finalEntry.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!old.fd.Valid()) {
        old.readError = ErrorNumberFromErrno(errno, IoDirection::Read);
        return 0;
    }
    old.same = true;
    return 0;
}

namespace {

// Stops comparing: the files differ, or the old one cannot be read on.
void StopComparing(OldBytes& old, std::uint16_t readError) {
    old.same = false;
    old.readError = readError;
    old.fd.Reset();
}

// Makes sure a byte of the old file is in its block, unless it has ended.
[[nodiscard]] bool RefillOld(OldBytes& old) {
    if (old.pos < old.end) {
        return true;
    }
    std::size_t got = 0;
    const std::uint16_t number = ReadSome(old.fd.Get(), old.block.get(), DiskBlockSize, got);
    if (number != 0 || got == 0) {
        StopComparing(old, number);
        return false;
    }
    old.pos = 0;
    old.end = got;
    return true;
}

}  // namespace

void Compare(OldBytes& old, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (old.same && done < size && RefillOld(old)) {
        const std::size_t length = std::min(size - done, old.end - old.pos);
        if (std::memcmp(data + done, old.block.get() + old.pos, length) != 0) {
            StopComparing(old, 0);
            break;
        }
        done += length;
        old.pos += length;
    }
}

bool FinishComparing(OldBytes& old) {
    if (old.same && old.pos == old.end) {
        // The old file must end here too: a byte more means it was longer.
        std::size_t got = 0;
        const std::uint16_t number = ReadSome(old.fd.Get(), old.block.get(), DiskBlockSize, got);
        if (number != 0 || got != 0) {
            StopComparing(old, number);
        }
    } else {
        old.same = false;
    }
    old.fd.Reset();
    return old.same;
}

}  // namespace kestrune
