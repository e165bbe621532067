#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "textfile/backups.h"
#include "textfile/break_request.h"
#include "textfile/disk_blocks.h"
#include "textfile/output_checks.h"
#include "textfile/run_error.h"
#include "textfile/temporary_files.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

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

std::uint16_t OpenForReading(TextFile& file) {
    int listingError = 0;
    const std::string resolved = ResolveName(file.name, listingError);
    if (listingError != 0) {
        return ErrorNumberFromErrno(listingError, IoDirection::Read);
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

std::uint16_t OpenForWriting(TextFile& file) {
    auto output = std::make_unique<DiskOutput>();
    OutputPlace& place = output->place;
    if (const std::uint16_t number = CheckOutputOpen(file.name, place); number != 0) {
        return number;
    }
    // Unchanged bytes matter only to whether a backup is made: without one,
    // the old file is not read.
    if (file.backup.control != BackupControl::None) {
        if (const std::uint16_t number = StartComparing(place, output->old); number != 0) {
            return number;
        }
    }
    RemoveStaleTemporaries(place.finalDirectory.Get(), place.finalEntry);
    if (place.exists && place.entry != place.finalEntry) {
        // A copied backup of a link's target is made beside the link.
        RemoveStaleTemporaries(place.entryDirectory.Get(), place.entry);
    }
    int fd = -1;
    if (const std::uint16_t number =
            CreateTemporary(place.finalDirectory.Get(), place.finalEntry, fd, output->temporary);
        number != 0) {
        return number;
    }
    file.handle = fd;
    file.output = std::move(output);
    const std::uint16_t number = place.exists ? TakeOverProtection(fd, place.old)
                                              : (fchmod(fd, NewFileMode()) == 0 ? 0 : WriteError());
    if (number != 0) {
        DiskDevice.discard(file);
    }
    return number;
}

std::uint16_t DiskOpen(TextFile& file) {
    if (const std::uint16_t number = StartBlock(file); number != 0) {
        return number;
    }
    if (file.mode == FileMode::Input) {
        return OpenForReading(file);
    }
    // The text is written straight into the block, which goes out whole.
    file.outBuffer = file.block.get();
    file.outRoom = DiskBlockSize;
    return OpenForWriting(file);
}

std::uint16_t DiskFill(TextFile& file, std::size_t& count) {
    if (file.blockPos == file.blockEnd) {
        std::size_t got = 0;
        if (const std::uint16_t number =
                ReadSome(file.handle, file.block.get(), DiskBlockSize, got);
            number != 0) {
            return number;
        }
        if (got == 0) {
            count = 0;
            return 0;
        }
        file.blockPos = 0;
        file.blockEnd = got;
    }
    // The block is lent whole rather than copied 128 bytes at a time: the
    // next fill, and with it the next read of the file, comes when all of it
    // is used, as it would through the buffer.
    file.input = file.block.get() + file.blockPos;
    count = file.blockEnd - file.blockPos;
    file.blockPos = file.blockEnd;
    return 0;
}

bool DiskIdentify(const TextFile& file, FileIdentity& identity) {
    struct stat info {};
    if (fstat(file.handle, &info) != 0) {
        return false;
    }
    constexpr std::int64_t NsPerSecond = 1'000'000'000;
    identity = {
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .modifiedNs = info.st_mtim.tv_sec * NsPerSecond + info.st_mtim.tv_nsec,
        .changedNs = info.st_ctim.tv_sec * NsPerSecond + info.st_ctim.tv_nsec,
    };
    return true;
}

std::uint16_t DiskSeek(TextFile& file, std::uint64_t offset) {
    if (lseek(file.handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return ReadError();
    }
    file.blockPos = 0;
    file.blockEnd = 0;
    return 0;
}

// Once this much of an output is written, the system is asked to start
// sending it to the disk: the disk then works while the conversion goes on,
// and the sync that makes the file final waits only for the last of it.
constexpr std::uint64_t EarlyWritebackSize = 4 * DiskBlockSize;

void StartWriteback(DiskOutput& output, int fd) {
    if (output.written - output.sentToDisk < EarlyWritebackSize) {
        return;
    }
    // Only a hint: the sync at the close is what makes the file durable, so
    // a system that refuses it, or has no such call, loses nothing.
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd, static_cast<off_t>(output.sentToDisk),
                    static_cast<off_t>(output.written - output.sentToDisk), SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(fd);
#endif
    output.sentToDisk = output.written;
}

// Writes out the block; an output's text gathers in it until it is full or
// the file is closed.
std::uint16_t WriteBlock(TextFile& file) {
    Compare(file.output->old, file.block.get(), file.blockEnd);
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
    file.output->written += file.blockEnd;
    StartWriteback(*file.output, file.handle);
    file.blockEnd = 0;
    return 0;
}

// The text stands in the block already: a drain writes it out.
std::uint16_t DiskDrain(TextFile& file) {
    file.blockEnd = file.pos;
    return WriteBlock(file);
}

void DiskDiscard(TextFile& file) {
    if (file.handle >= 0) {
        close(file.handle);
        file.handle = -1;
    }
    if (file.output && !file.output->temporary.empty()) {
        RemoveTemporary(file.output->place.finalDirectory.Get(), file.output->temporary);
    }
    file.output.reset();
}

// The directory entry of a renamed file is durable only once its directory is.
void SyncDirectory(int directory) {
    const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Gives the output up with the failure `number`, which belongs to
// `failedName` when that is not empty.
[[nodiscard]] std::uint16_t GiveUp(TextFile& file, std::uint16_t number,
                                   const std::string& failedName = {}) {
    DiskDiscard(file);
    file.failedName = failedName;
    return number;
}

std::uint16_t DiskClose(TextFile& file) {
    if (file.mode == FileMode::Input) {
        const int fd = file.handle;
        file.handle = -1;
        return close(fd) == 0 ? 0 : ReadError();
    }
    if (const std::uint16_t number = WriteBlock(file); number != 0) {
        return GiveUp(file, number);
    }
    DiskOutput& output = *file.output;
    const OutputPlace& place = output.place;
    const bool changed = !FinishComparing(output.old);
    BackupTarget backup;
    std::string failedName;
    if (const std::uint16_t number =
            CheckOutputClose(place, changed, file.backup, backup, failedName);
        number != 0) {
        return GiveUp(file, number, failedName);
    }
    const int finalDirectory = place.finalDirectory.Get();
    PreparedBackup prepared;
    if (!backup.name.empty()) {
        if (const std::uint16_t number =
                PrepareBackup(finalDirectory, place.finalEntry, place.entryDirectory.Get(),
                              place.entry, prepared);
            number != 0) {
            return GiveUp(file, number, ShownName(place, backup.name));
        }
    }
    if (file.calls->sync(file.handle) != 0) {
        const std::uint16_t number = WriteError();
        DiscardBackup(prepared);
        return GiveUp(file, number);
    }
    // A break that came while the backup was made and the file synced still
    // keeps everything as it was, an earlier backup under the name included.
    if (BreakRequested()) {
        DiscardBackup(prepared);
        return GiveUp(file, BreakStatus);
    }
    if (!backup.name.empty()) {
        if (const std::uint16_t number =
                CommitBackup(prepared, finalDirectory, place.finalEntry, place.entry, backup);
            number != 0) {
            return GiveUp(file, number, ShownName(place, backup.name));
        }
    }
    // The descriptor, and with it the lock, is kept until the file has its
    // name, so no other run takes it for a stale one.
    if (renameat(finalDirectory, output.temporary.c_str(), finalDirectory,
                 place.finalEntry.c_str()) != 0) {
        return GiveUp(file, WriteError());
    }
    ForgetTemporary(finalDirectory, output.temporary);
    output.temporary.clear();
    const std::uint16_t number = close(file.handle) == 0 ? 0 : WriteError();
    file.handle = -1;
    SyncDirectory(finalDirectory);
    file.output.reset();
    return number;
}

}  // namespace

std::uint16_t StartBlock(TextFile& file) {
    if (!file.block) {
        try {
            file.block = std::make_unique_for_overwrite<char[]>(DiskBlockSize);
        } catch (const std::bad_alloc&) {
            return ErrorNumberFromErrno(ENOMEM, IoDirection::Read);
        }
    }
    file.blockPos = 0;
    file.blockEnd = 0;
    return 0;
}

std::uint16_t ReadSome(int fd, char* into, std::size_t size, std::size_t& got) {
    for (;;) {
        const ssize_t count = read(fd, into, size);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return 0;
        }
        if (errno != EINTR) {
            return ReadError();
        }
    }
}

const TextDevice DiskDevice = {
    .open = DiskOpen,
    .fill = DiskFill,
    .drain = DiskDrain,
    .close = DiskClose,
    .discard = DiskDiscard,
    .drainEveryWrite = false,
    .identify = DiskIdentify,
    .seek = DiskSeek,
};

const DiskCalls SystemCalls = {
    .sync = fsync,
};

}  // namespace kestrune
