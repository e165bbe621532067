#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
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

constexpr std::size_t CopyBlockSize = 64 * 1024;
// A backup name that another instance's clean-up took from under the link
// is made again; this many tries.
constexpr int LinkTries = 10;

[[nodiscard]] std::uint16_t WriteError(int error) {
    return ErrorNumberFromErrno(error, IoDirection::Write);
}

// N of a numbered backup's name "BASE.~N~", 0 for any other name.
[[nodiscard]] std::uint64_t BackupNumber(std::string_view name, std::string_view base) {
    const std::string_view opening = ".~";
    if (name.size() <= base.size() + opening.size() + 1 || !name.starts_with(base) ||
        name.substr(base.size(), opening.size()) != opening || !name.ends_with('~')) {
        return 0;
    }
    const std::string_view digits =
        name.substr(base.size() + opening.size(), name.size() - base.size() - opening.size() - 1);
    if (digits.front() == '0') {
        return 0;
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc{} && end == digits.data() + digits.size() ? number : 0;
}

// The highest N of the numbered backups of `entry`, 0 when there is none.
[[nodiscard]] std::uint16_t HighestBackupNumber(int directory, const std::string& entry,
                                                std::uint64_t& highest) {
    std::vector<std::string> names;
    if (const int error = ReadEntries(directory, names); error != 0) {
        return WriteError(error);
    }
    highest = 0;
    for (const std::string& name : names) {
        highest = std::max(highest, BackupNumber(name, entry));
    }
    return 0;
}

[[nodiscard]] std::string NumberedName(const std::string& entry, std::uint64_t number) {
    return entry + ".~" + std::to_string(number) + "~";
}

// The number after `number`, or, for a counter at its top, the error of a
// name that cannot be made: a wrapped number would take the name of a
// backup long since made.
[[nodiscard]] std::uint16_t NextNumber(std::uint64_t& number) {
    if (number == std::numeric_limits<std::uint64_t>::max()) {
        return ErrorPathNotFound;
    }
    ++number;
    return 0;
}

// Writes the whole of `size` bytes, or fails with the error number.
[[nodiscard]] std::uint16_t WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
        } else if (put == 0) {
            return ErrorDiskFull;
        } else if (errno != EINTR) {
            return WriteError(errno);
        }
    }
    return 0;
}

[[nodiscard]] std::uint16_t CopyBytes(int from, int to) {
    const auto block = std::make_unique_for_overwrite<char[]>(CopyBlockSize);
    for (;;) {
        const ssize_t got = read(from, block.get(), CopyBlockSize);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorNumberFromErrno(errno, IoDirection::Read);
        }
        if (const std::uint16_t number = WriteAll(to, block.get(), static_cast<std::size_t>(got));
            number != 0) {
            return number;
        }
    }
}

// Where no hard link can be made: a copy, complete and synced before it
// can take the name.
[[nodiscard]] std::uint16_t PrepareCopy(int from, const std::string& original, int directory,
                                        const std::string& entry, PreparedBackup& prepared,
                                        const DiskCalls& calls) {
    const int source =
        openat(from, original.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (source < 0) {
        return ErrorNumberFromErrno(errno, IoDirection::Read);
    }
    struct stat info {};
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(source);
        return ErrorAccessDenied;
    }
    int to = -1;
    std::string temporary;
    std::uint16_t number = CreateTemporary(directory, entry, to, temporary, calls);
    if (number == 0) {
        number = CopyBytes(source, to);
        if (number == 0) {
            number = TakeOverProtection(to, info);
        }
        if (number == 0 && calls.sync(to) != 0) {
            number = WriteError(errno);
        }
        if (number == 0) {
            prepared = {directory, temporary, to, false};
        } else {
            RemoveTemporary(directory, temporary);
            close(to);
        }
    }
    close(source);
    return number;
}

[[nodiscard]] bool LinkImpossible(std::uint16_t number) {
    for (const int error : {EXDEV, EPERM, EMLINK, EOPNOTSUPP, ENOSYS}) {
        if (number == WriteError(error)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::uint16_t BackupName(int directory, const std::string& entry, const BackupPolicy& policy,
                         BackupTarget& backup) {
    backup = {};
    BackupControl control = policy.control;
    if (control == BackupControl::None) {
        return 0;
    }
    std::uint64_t highest = 0;
    if (control != BackupControl::Simple) {
        if (const std::uint16_t number = HighestBackupNumber(directory, entry, highest);
            number != 0) {
            return number;
        }
        if (control == BackupControl::Existing) {
            control = highest == 0 ? BackupControl::Simple : BackupControl::Numbered;
        }
    }
    if (control == BackupControl::Simple) {
        const bool usable = !policy.suffix.empty() && policy.suffix.find('/') == std::string::npos;
        backup.name = entry + (usable ? policy.suffix : BackupPolicy{}.suffix);
        return 0;
    }
    if (const std::uint16_t number = NextNumber(highest); number != 0) {
        return number;
    }
    backup = {NumberedName(entry, highest), highest};
    return 0;
}

std::uint16_t PrepareBackup(int from, const std::string& original, int directory,
                            const std::string& entry, PreparedBackup& prepared,
                            const DiskCalls& calls) {
    std::string temporary;
    const std::uint16_t number = LinkTemporary(from, original, directory, entry, temporary, calls);
    if (number == 0) {
        prepared = {directory, temporary, -1, true};
        return 0;
    }
    return LinkImpossible(number) ? PrepareCopy(from, original, directory, entry, prepared, calls)
                                  : number;
}

namespace {

// Gives the prepared file the name `backup`: a numbered backup's name only
// when nothing stands there, a simple one's over whatever does. Returns 0 or
// the errno.
[[nodiscard]] int NameBackup(const PreparedBackup& prepared, const BackupTarget& backup,
                             const DiskCalls& calls) {
    const int directory = prepared.directory;
    if (backup.number == 0) {
        return calls.rename(directory, prepared.name.c_str(), directory, backup.name.c_str(), 0) ==
                       0
                   ? 0
                   : errno;
    }
    if (calls.rename(directory, prepared.name.c_str(), directory, backup.name.c_str(),
                     RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system that cannot rename without replacing: a link claims the
    // name just as surely, and the temporary name goes.
    if (linkat(directory, prepared.name.c_str(), directory, backup.name.c_str(), 0) != 0) {
        return errno;
    }
    unlinkat(directory, prepared.name.c_str(), 0);
    return 0;
}

}  // namespace

std::uint16_t CommitBackup(PreparedBackup& prepared, int from, const std::string& original,
                           const std::string& entry, BackupTarget& backup, const DiskCalls& calls) {
    const int directory = prepared.directory;
    std::uint16_t number = 0;
    for (int attempt = 0; attempt < LinkTries;) {
        const int error = NameBackup(prepared, backup, calls);
        if (error == 0) {
            NoteOwnChange(directory, prepared.name, backup.name);
            if (prepared.linked) {
                // A rename between two names of one file leaves both in place.
                RemoveTemporary(directory, prepared.name);
            } else {
                ForgetTemporary(directory, prepared.name);
            }
            prepared.name.clear();
            DiscardBackup(prepared);
            return 0;
        }
        number = WriteError(error);
        if (error == EEXIST && backup.number != 0) {
            // Another run took this number since it was chosen.
            if (number = NextNumber(backup.number); number != 0) {
                break;
            }
            backup.name = NumberedName(entry, backup.number);
            continue;
        }
        // Another instance's clean-up may take a link from under the rename:
        // it is made again.
        if (number != ErrorFileNotFound || !prepared.linked) {
            break;
        }
        ++attempt;
        DiscardBackup(prepared);
        number = PrepareBackup(from, original, directory, entry, prepared, calls);
        if (number != 0) {
            break;
        }
    }
    DiscardBackup(prepared);
    return number;
}

std::uint16_t NameReplaced(int directory, const std::string& name, const std::string& entry,
                           BackupTarget& backup, RenameCall rename) {
    for (;;) {
        const unsigned flags = backup.number == 0 ? 0U : static_cast<unsigned>(RENAME_NOREPLACE);
        if (rename(directory, name.c_str(), directory, backup.name.c_str(), flags) == 0) {
            NoteOwnChange(directory, name, backup.name);
            break;
        }
        if (errno != EEXIST || backup.number == 0) {
            return WriteError(errno);
        }
        // Another run took this number since it was chosen.
        if (const std::uint16_t number = NextNumber(backup.number); number != 0) {
            return number;
        }
        backup.name = NumberedName(entry, backup.number);
    }
    // A rename between two names of one file (a backup that was a link to
    // it) leaves both: the replaced file's own name goes.
    struct stat left {};
    struct stat kept {};
    if (fstatat(directory, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(directory, backup.name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 &&
        KeyOf(left) == KeyOf(kept) && unlinkat(directory, name.c_str(), 0) == 0) {
        NoteOwnChange(directory, name, {});
    }
    return 0;
}

void RecoverReplaced(int directory, const std::string& base, const std::string& entry,
                     const BackupPolicy& policy) {
    for (const ReplacedFile& found : FindReplaced(directory, base)) {
        struct stat info {};
        if (fstatat(directory, found.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        if (static_cast<std::uint64_t>(info.st_ino) == found.newInode) {
            if (unlinkat(directory, found.name.c_str(), 0) == 0) {
                NoteOwnChange(directory, found.name, {});
            }
            continue;
        }
        const BackupPolicy kept = policy.control == BackupControl::None
                                      ? BackupPolicy{BackupControl::Numbered, policy.suffix}
                                      : policy;
        BackupTarget backup;
        if (BackupName(directory, entry, kept, backup) == 0 && !backup.name.empty()) {
            static_cast<void>(NameReplaced(directory, found.name, entry, backup, renameat2));
        }
    }
}

void DiscardBackup(PreparedBackup& prepared) {
    if (!prepared.name.empty()) {
        RemoveTemporary(prepared.directory, prepared.name);
    }
    if (prepared.fd >= 0) {
        close(prepared.fd);
    }
    prepared = {};
}

}  // namespace kestrune
