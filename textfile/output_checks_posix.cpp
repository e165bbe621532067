#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/break_request.h"
#include "textfile/disk_blocks.h"
#include "textfile/output_checks.h"
#include "textfile/planted_links.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

[[nodiscard]] std::uint16_t WriteError() {
    return ErrorNumberFromErrno(errno, IoDirection::Write);
}

// Whether the file's attributes let nothing remove or rename it, or, for a
// directory, anything in it (append-only, immutable): not even root may
// replace a file then. False where that cannot be told.
[[nodiscard]] bool Unreplaceable(int directory, const char* name) {
    int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A write-only file is opened for writing, which changes nothing;
        // an immutable or append-only one refuses even that.
        fd = openat(directory, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return errno == EPERM;
        }
    }
    const UniqueFd open(fd);
    int flags = 0;
    return ioctl(open.Get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Whether the runner may create and rename entries in `directory`.
[[nodiscard]] std::uint16_t CheckDirectoryWritable(int directory) {
    if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return WriteError();
    }
    return Unreplaceable(directory, ".") ? ErrorNumberFromErrno(EPERM, IoDirection::Write) : 0;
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

namespace {

std::uint16_t CheckOutputOnce(std::string_view name, OutputPlace& place,
                              const std::vector<FileKey>& mustNotReplace, const DiskCalls& calls,
                              bool& swapped) {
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
        if (const std::uint16_t number =
                FollowLinks(place.finalDirectory, target, linkOwners, swapped, calls.openDirectory);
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
    // The configuration, or the other output, through a link or another name.
    const FileKey key = KeyOf(info);
    if (std::ranges::find(mustNotReplace, key) != mustNotReplace.end()) {
        return ErrorAccessDenied;
    }
    for (const uid_t owner : linkOwners) {
        if (owner != geteuid() && !CouldWrite(owner, info)) {
            return ErrorAccessDenied;
        }
    }
    // What keeps the file from being replaced matters only once its bytes
    // are to change: noted, not yet a failure.
    const int finalDirectory = place.finalDirectory.Get();
    if (faccessat(finalDirectory, target.c_str(), W_OK, AT_EACCESS) != 0) {
        place.writeRefusal = WriteError();
    } else if (Unreplaceable(finalDirectory, target.c_str())) {
        place.writeRefusal = ErrorNumberFromErrno(EPERM, IoDirection::Write);
    } else {
        place.writeRefusal = CheckDirectoryWritable(finalDirectory);
    }
    place.entry = std::move(entry);
    place.exists = true;
    place.finalEntry = std::move(target);
    place.old = info;
    return 0;
}

}  // namespace

std::uint16_t CheckOutputOpen(std::string_view name, OutputPlace& place,
                              const std::vector<FileKey>& mustNotReplace, const DiskCalls& calls) {
    bool swapped = false;
    const std::uint16_t number = CheckOutputOnce(name, place, mustNotReplace, calls, swapped);
    if (!swapped) {
        return number;
    }
    // A link swapped while it was read: the name is resolved again, once.
    swapped = false;
    return CheckOutputOnce(name, place, mustNotReplace, calls, swapped);
}

std::optional<FileKey> FileKeyOf(std::string_view name) {
    const std::string resolved = ResolveName(name);
    struct stat info {};
    if (resolved.empty() || stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return KeyOf(info);
}

std::uint16_t CheckOutputClose(const OutputPlace& place, bool changed, const BackupPolicy& policy,
                               BackupTarget& backup, std::string& failedName,
                               std::string_view& failedOperation) {
    backup = {};
    if (BreakRequested()) {
        return BreakStatus;
    }
    // A file whose bytes stay as they were is left as it stands: nothing is
    // renamed, and nothing kept again.
    if (place.exists && !changed) {
        return 0;
    }
    if (place.writeRefusal != 0) {
        failedOperation = RefusedOperation;
        return place.writeRefusal;
    }
    if (const std::uint16_t number = CheckMayReplace(place.finalDirectory.Get(), place.finalEntry);
        number != 0) {
        return number;
    }
    if (!place.exists) {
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

bool StillInPlace(const OutputPlace& place) {
    struct stat now {};
    return fstatat(place.finalDirectory.Get(), place.finalEntry.c_str(), &now,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
           KeyOf(now) == KeyOf(place.old);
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
    // Only the file that was checked is compared with.
    struct stat opened {};
    old.same = fstat(old.fd.Get(), &opened) == 0 && KeyOf(opened) == KeyOf(place.old);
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
