#include <fcntl.h>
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

#include "textfile/run_error.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// A name is cut to this length before it reaches the system, as DOS kept
// at most 79 characters of a path.
constexpr std::size_t MaxNameLength = 79;
constexpr std::size_t DiskBlockSize = 64 * 1024;

// Temporary outputs not yet renamed into place, kept where a signal handler
// can reach them without allocating.
constexpr std::size_t MaxPendingOutputs = 4;
std::array<std::array<char, PATH_MAX>, MaxPendingOutputs> PendingPaths{};
std::array<volatile std::sig_atomic_t, MaxPendingOutputs> PendingInUse{};

void RegisterPending(const std::string& path) {
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (!PendingInUse[i]) {
            const std::size_t length = std::min(path.size(), PATH_MAX - std::size_t{1});
            std::memcpy(PendingPaths[i].data(), path.data(), length);
            PendingPaths[i][length] = '\0';
            PendingInUse[i] = 1;
            return;
        }
    }
}

void UnregisterPending(const std::string& path) {
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (PendingInUse[i] && path == PendingPaths[i].data()) {
            PendingInUse[i] = 0;
            return;
        }
    }
}

[[nodiscard]] std::uint16_t ReadError() {
    return ErrorNumberFromErrno(errno, IoDirection::Read);
}
[[nodiscard]] std::uint16_t WriteError() {
    return ErrorNumberFromErrno(errno, IoDirection::Write);
}

[[nodiscard]] std::string AsciiUpper(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return name;
}

[[nodiscard]] mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

[[nodiscard]] std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[nodiscard]] std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint16_t OpenForReading(TextFile& file, const std::string& name) {
    const std::string resolved = ResolveName(name);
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

// Where the output will finally stand and the mode it gets: an existing file
// keeps its spelling and mode, a link keeps being a link (its target is
// replaced), a new file gets the name in upper case.
std::uint16_t FindFinalPath(const std::string& name, std::string& finalPath, mode_t& mode) {
    const std::string resolved = ResolveName(name);
    struct stat info {};
    if (resolved.empty() || lstat(resolved.c_str(), &info) != 0) {
        if (!resolved.empty() && errno != ENOENT) {
            return WriteError();
        }
        finalPath = name.find('/') == std::string::npos ? AsciiUpper(name) : name;
        mode = NewFileMode();
        return 0;
    }
    std::string target = resolved;
    if (S_ISLNK(info.st_mode)) {
        char* real = realpath(resolved.c_str(), nullptr);
        if (real == nullptr) {
            return ErrorAccessDenied;
        }
        target = real;
        std::free(real);
        if (stat(target.c_str(), &info) != 0) {
            return ErrorAccessDenied;
        }
    }
    if (!S_ISREG(info.st_mode)) {
        return ErrorAccessDenied;
    }
    finalPath = target;
    mode = info.st_mode & 07777;
    return 0;
}

std::uint16_t OpenForWriting(TextFile& file, const std::string& name) {
    std::string finalPath;
    mode_t mode = 0;
    if (const std::uint16_t number = FindFinalPath(name, finalPath, mode); number != 0) {
        return number;
    }
    std::string pattern = DirectoryOf(finalPath) + "/." + BaseOf(finalPath) + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return WriteError();
    }
    RegisterPending(pattern);
    file.handle = fd;
    file.tempPath = pattern;
    file.finalPath = finalPath;
    if (fchmod(fd, mode) != 0) {
        const std::uint16_t number = WriteError();
        DiskDevice.discard(file);
        return number;
    }
    return 0;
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
        unlink(file.tempPath.c_str());
        UnregisterPending(file.tempPath);
        file.tempPath.clear();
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
    if (close(file.handle) != 0 && number == 0) {
        number = WriteError();
    }
    file.handle = -1;
    if (number == 0 && rename(file.tempPath.c_str(), file.finalPath.c_str()) != 0) {
        number = WriteError();
    }
    if (number != 0) {
        DiskDiscard(file);
        return number;
    }
    UnregisterPending(file.tempPath);
    file.tempPath.clear();
    SyncDirectory(file.finalPath);
    return 0;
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

void RemovePendingOutputs() {
    for (std::size_t i = 0; i < MaxPendingOutputs; ++i) {
        if (PendingInUse[i]) {
            unlink(PendingPaths[i].data());
            PendingInUse[i] = 0;
        }
    }
}

}  // namespace kestrune
