#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include "textfile/backups.h"
#include "textfile/run_error.h"
#include "textfile/temporary_files.h"

namespace kestrune {

namespace {

constexpr std::size_t CopyBlockSize = 64 * 1024;
// A backup name that another instance's clean-up took from under the link
// is made again; this many tries.
constexpr int LinkTries = 10;

[[nodiscard]] std::uint16_t WriteError(int error) {
    return ErrorNumberFromErrno(error, IoDirection::Write);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// N of a numbered backup's name "BASE.~N~", 0 for any other name.
[[nodiscard]] unsigned long BackupNumber(std::string_view name, std::string_view base) {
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
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc{} && end == digits.data() + digits.size() ? number : 0;
}

// The highest N of the numbered backups of `existing`, 0 when there is none.
[[nodiscard]] std::uint16_t HighestBackupNumber(const std::string& existing,
                                                unsigned long& highest) {
    const std::unique_ptr<DIR, DirCloser> dir(opendir(DirectoryOf(existing).c_str()));
    if (!dir) {
        return WriteError(errno);
    }
    const std::string base = BaseOf(existing);
    highest = 0;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        highest = std::max(highest, BackupNumber(entry->d_name, base));
    }
    return errno == 0 ? 0 : WriteError(errno);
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
[[nodiscard]] std::uint16_t PrepareCopy(const std::string& original, const std::string& existing,
                                        const std::string& backup, PreparedBackup& prepared) {
    const int from = open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (from < 0) {
        return ErrorNumberFromErrno(errno, IoDirection::Read);
    }
    struct stat info {};
    if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(from);
        return ErrorAccessDenied;
    }
    int to = -1;
    std::string temporary;
    std::uint16_t number = CreateTemporary(DirectoryOf(backup), BaseOf(existing), to, temporary);
    if (number == 0) {
        number = CopyBytes(from, to);
        if (number == 0) {
            number = TakeOverProtection(to, info);
        }
        if (number == 0 && fsync(to) != 0) {
            number = WriteError(errno);
        }
        if (number == 0) {
            prepared = {temporary, to, false};
        } else {
            RemoveTemporary(temporary);
            close(to);
        }
    }
    close(from);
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

std::uint16_t BackupName(const std::string& existing, const BackupPolicy& policy,
                         std::string& backup) {
    backup.clear();
    BackupControl control = policy.control;
    if (control == BackupControl::None) {
        return 0;
    }
    unsigned long highest = 0;
    if (control != BackupControl::Simple) {
        if (const std::uint16_t number = HighestBackupNumber(existing, highest); number != 0) {
            return number;
        }
        if (control == BackupControl::Existing) {
            control = highest == 0 ? BackupControl::Simple : BackupControl::Numbered;
        }
    }
    const bool usable = !policy.suffix.empty() && policy.suffix.find('/') == std::string::npos;
    const std::string& suffix = usable ? policy.suffix : BackupPolicy{}.suffix;
    backup = control == BackupControl::Simple ? existing + suffix
                                              : existing + ".~" + std::to_string(highest + 1) + "~";
    return 0;
}

std::uint16_t PrepareBackup(const std::string& original, const std::string& existing,
                            const std::string& backup, PreparedBackup& prepared) {
    std::string temporary;
    const std::uint16_t number =
        LinkTemporary(original, DirectoryOf(backup), BaseOf(existing), temporary);
    if (number == 0) {
        prepared = {temporary, -1, true};
        return 0;
    }
    return LinkImpossible(number) ? PrepareCopy(original, existing, backup, prepared) : number;
}

std::uint16_t CommitBackup(PreparedBackup& prepared, const std::string& original,
                           const std::string& existing, const std::string& backup) {
    std::uint16_t number = 0;
    for (int attempt = 0; attempt < LinkTries; ++attempt) {
        if (rename(prepared.path.c_str(), backup.c_str()) == 0) {
            if (prepared.linked) {
                // A rename between two names of one file leaves both in place.
                RemoveTemporary(prepared.path);
            } else {
                ForgetTemporary(prepared.path);
            }
            prepared.path.clear();
            DiscardBackup(prepared);
            return 0;
        }
        number = WriteError(errno);
        // Another instance's clean-up may take a link from under the rename:
        // it is made again.
        if (number != ErrorFileNotFound || !prepared.linked) {
            break;
        }
        DiscardBackup(prepared);
        number = PrepareBackup(original, existing, backup, prepared);
        if (number != 0) {
            break;
        }
    }
    DiscardBackup(prepared);
    return number;
}

void DiscardBackup(PreparedBackup& prepared) {
    if (!prepared.path.empty()) {
        RemoveTemporary(prepared.path);
    }
    if (prepared.fd >= 0) {
        close(prepared.fd);
    }
    prepared = {};
}

}  // namespace kestrune
