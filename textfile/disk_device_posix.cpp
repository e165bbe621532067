#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <memory>
#include <new>
#include <string>

#include "textfile/backups.h"
#include "textfile/break_request.h"
#include "textfile/disk_blocks.h"
#include "textfile/output_checks.h"
#include "textfile/output_completion.h"
#include "textfile/planted_links.h"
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

// The name resolved under the planted-link rule, as every input's.
std::uint16_t OpenForReading(TextFile& file) {
    UniqueFd fd;
    if (const int error = OpenToRead(file.name, fd); error != 0) {
        return ErrorNumberFromErrno(error, IoDirection::Read);
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return ErrorAccessDenied;
    }
    file.handle = fd.Release();
    return 0;
}

[[nodiscard]] bool SameDirectory(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && KeyOf(first) == KeyOf(second);
}

std::uint16_t OpenForWriting(TextFile& file) {
    auto output = std::make_unique<DiskOutput>();
    OutputPlace& place = output->place;
    if (const std::uint16_t number =
            CheckOutputOpen(file.name, place, file.mustNotReplace, *file.calls);
        number != 0) {
        return number;
    }
    // An old file whose bytes the new ones turn out to be is left alone.
    if (const std::uint16_t number = StartComparing(place, output->old); number != 0) {
        return number;
    }
    if (place.writeRefusal != 0) {
        // A file the runner may not replace is only compared with: it fails
        // at its first new byte that differs, and one that cannot be read
        // cannot turn out unchanged.
        if (!output->old.same) {
            return place.writeRefusal;
        }
        file.output = std::move(output);
        return 0;
    }
    // A file a killed run had exchanged out becomes the backup it was to
    // be; then what other killed runs left goes.
    if (SameDirectory(place.finalDirectory.Get(), place.entryDirectory.Get())) {
        RecoverReplaced(place.finalDirectory.Get(), place.finalEntry, place.entry, file.backup);
    }
    RemoveStaleTemporaries(place.finalDirectory.Get(), place.finalEntry);
    if (place.exists && place.entry != place.finalEntry) {
        // A copied backup of a link's target is made beside the link.
        RemoveStaleTemporaries(place.entryDirectory.Get(), place.entry);
    }
    int fd = -1;
    if (const std::uint16_t number = CreateTemporary(place.finalDirectory.Get(), place.finalEntry,
                                                     fd, output->temporary, *file.calls);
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

std::uint16_t DiskReadAt(const TextFile& file, std::uint64_t offset, char* into, std::size_t size,
                         std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t count =
            pread(file.handle, into + got, size - got, static_cast<off_t>(offset + got));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadError();
        }
        got += static_cast<std::size_t>(count);
    }
    return 0;
}

// Once this much of an output is written, the system is asked to start
// sending it to the disk: the disk then works while the conversion goes on,
// and the sync that makes the file final waits only for the last of it. Each
// request does the file system's share of the writeback there and then, so
// they are made in large pieces: in 256 KiB ones, a 10 MB list took 8% longer.
constexpr std::uint64_t EarlyWritebackSize = 32 * DiskBlockSize;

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

// Sets aside the room the output will take if it goes on growing with its
// input as it has so far, less a sixteenth, so that the forecast seldom
// overshoots, and never more than the input's own size. Its writes then
// find their blocks allocated in one piece, and the sync that makes it
// final has none left to allocate: a run at 100,000 areas takes 5% less
// time, one at 10,000 some 1%. Only a hint: where the system cannot set
// room aside, or has none to spare, the writes find their blocks one by one
// as before. The file keeps its size; room past its end that it did not
// fill is given back at its close.
void DiskExpectGrowth(TextFile& file, std::uint64_t inputRead, std::uint64_t inputSize) {
    if (file.handle < 0 || !file.output) {
        return;
    }
    DiskOutput& output = *file.output;
    const double rate = static_cast<double>(output.written + file.pos) /
                        static_cast<double>(inputRead) * (15.0 / 16.0);
    const std::uint64_t end =
        std::min(inputSize, static_cast<std::uint64_t>(rate * static_cast<double>(inputSize)));
    if (end <= output.written) {
        return;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    if (fallocate(file.handle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(output.written),
                  static_cast<off_t>(end - output.written)) == 0) {
        output.setAsideEnd = end;
    }
#endif
}

// Gives back the room set aside past the end the file came to. A file whose
// room could not be given back still holds every byte right.
void ReturnUnusedRoom(const TextFile& file) {
    const DiskOutput& output = *file.output;
    if (output.setAsideEnd > output.written) {
        [[maybe_unused]] const int returned =
            ftruncate(file.handle, static_cast<off_t>(output.written));
    }
}

// Writes out the block's first `size` bytes; an output keeps its bytes in
// the block until it is full or the file is closed, both of which drain it.
// An output that is only compared with the file it may not replace writes
// nothing, and fails once its bytes differ.
std::uint16_t WriteBlock(TextFile& file, std::size_t size) {
    DiskOutput& output = *file.output;
    Compare(output.old, file.block.get(), size);
    if (file.handle < 0) {
        if (!output.old.same) {
            file.failedOperation = RefusedOperation;
            return output.place.writeRefusal;
        }
        output.written += size;
        return 0;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(file.handle, file.block.get() + done, size - done);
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
    output.written += size;
    StartWriteback(output, file.handle);
    return 0;
}

// The text stands in the block already: a drain writes it out.
std::uint16_t DiskDrain(TextFile& file) {
    return WriteBlock(file, file.pos);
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

// The directories outputs were made final in and that are not synced yet,
// each open for reading (the one that can be synced), with its identity and
// the call that syncs it: kept where a signal handler can reach them. A
// slot is filled before the count takes it in.
constexpr std::size_t MaxFinalDirectories = 8;
std::array<int, MaxFinalDirectories> FinalDirectories{};
std::array<FileKey, MaxFinalDirectories> FinalDirectoryKeys{};
std::array<int (*)(int), MaxFinalDirectories> FinalDirectorySyncs{};
volatile std::sig_atomic_t FinalDirectoryCount = 0;

// The directory entry of a renamed file is durable only once its directory
// is: the directory is kept for the run's one sync of it. One that cannot
// be opened is not synced; where no more can be kept, it is synced now.
void KeepForSync(int directory, int (*syncDirectory)(int)) {
    struct stat info {};
    if (fstat(directory, &info) != 0) {
        return;
    }
    const FileKey key = KeyOf(info);
    const auto kept = static_cast<std::size_t>(FinalDirectoryCount);
    if (std::find(FinalDirectoryKeys.begin(), FinalDirectoryKeys.begin() + kept, key) !=
        FinalDirectoryKeys.begin() + kept) {
        return;
    }
    const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (kept == MaxFinalDirectories) {
        syncDirectory(fd);
        close(fd);
        return;
    }
    FinalDirectories[kept] = fd;
    FinalDirectoryKeys[kept] = key;
    FinalDirectorySyncs[kept] = syncDirectory;
    FinalDirectoryCount = static_cast<std::sig_atomic_t>(kept + 1);
}

// Tells the record of the output, when it has one, what its close did.
void Complete(const TextFile& file, Completion what, const std::string& backup = {}) {
    if (file.completion == nullptr) {
        return;
    }
    const DiskOutput& output = *file.output;
    const OutputPlace& place = output.place;
    *file.completion = {
        .completed = true,
        .name = ShownName(place, place.entry),
        .existed = place.exists,
        .what = what,
        .oldSize = place.exists ? static_cast<std::uint64_t>(place.old.st_size) : 0,
        .newSize = output.written,
        .backup = backup,
    };
}

// Gives the output up with the failure `number`, which belongs to
// `failedName` when that is not empty.
[[nodiscard]] std::uint16_t GiveUp(TextFile& file, std::uint16_t number,
                                   const std::string& failedName = {}) {
    DiskDiscard(file);
    file.failedName = failedName;
    return number;
}

// The end of an output that took its name: the record forgotten, the
// descriptor (and with it the lock, kept until then so that no other run
// takes the file for a stale one) closed, the directory kept for its sync.
std::uint16_t Finished(TextFile& file, Completion what, const std::string& backup = {}) {
    DiskOutput& output = *file.output;
    const int finalDirectory = output.place.finalDirectory.Get();
    ForgetTemporary(finalDirectory, output.temporary);
    output.temporary.clear();
    Complete(file, what, backup);
    const std::uint16_t number = close(file.handle) == 0 ? 0 : WriteError();
    file.handle = -1;
    KeepForSync(finalDirectory, file.calls->syncDirectory);
    file.output.reset();
    return number;
}

// The new file takes the name of one that did not exist, never over a file
// that appeared there since: true in `appeared` then, and nothing renamed.
std::uint16_t TakeFreeName(TextFile& file, bool& appeared) {
    DiskOutput& output = *file.output;
    const int directory = output.place.finalDirectory.Get();
    const char* const from = output.temporary.c_str();
    const char* const to = output.place.finalEntry.c_str();
    if (file.calls->rename(directory, from, directory, to, RENAME_NOREPLACE) == 0) {
        NoteOwnChange(directory, from, to);
        return 0;
    }
    if (errno == EEXIST) {
        appeared = true;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return WriteError();
    }
    // A file system that cannot rename without replacing: a link claims the
    // name just as surely; where links are not made either, the rename.
    if (linkat(directory, from, directory, to, 0) == 0) {
        unlinkat(directory, from, 0);
        NoteOwnChange(directory, from, to);
        return 0;
    }
    if (errno == EEXIST) {
        appeared = true;
        return 0;
    }
    if (file.calls->rename(directory, from, directory, to, 0) != 0) {
        return WriteError();
    }
    NoteOwnChange(directory, from, to);
    return 0;
}

// The new file and the file it replaces exchange their names in one step,
// the old one coming out under its replaced name, which then becomes the
// backup's: no instant has the old file at no name, or the previous backup
// gone while the old file stands. False in `done`, with nothing changed,
// where the file system cannot exchange.
std::uint16_t ExchangeIntoPlace(TextFile& file, BackupTarget& backup, bool& done) {
    DiskOutput& output = *file.output;
    const OutputPlace& place = output.place;
    const int directory = place.finalDirectory.Get();
    struct stat written {};
    if (fstat(file.handle, &written) != 0) {
        return WriteError();
    }
    const std::string replaced =
        ReplacedName(place.finalEntry, static_cast<std::uint64_t>(written.st_ino));
    {
        const SignalsHeld held;
        if (file.calls->rename(directory, output.temporary.c_str(), directory, replaced.c_str(),
                               RENAME_NOREPLACE) != 0) {
            return 0;
        }
        NoteOwnChange(directory, output.temporary, replaced);
        RenameTemporary(directory, output.temporary, replaced);
        output.temporary = replaced;
    }
    {
        const SignalsHeld held;
        if (file.calls->rename(directory, replaced.c_str(), directory, place.finalEntry.c_str(),
                               RENAME_EXCHANGE) != 0) {
            return 0;
        }
        NoteOwnChange(directory, {}, {});
        // The name now holds the old file, which must outlive any end.
        ForgetTemporary(directory, replaced);
        output.temporary.clear();
        done = true;
    }
    const std::uint16_t number =
        NameReplaced(directory, replaced, place.entry, backup, file.calls->rename);
    return number;
}

// The new file takes the place of the existing one: exchanged with it
// where the backup is made beside it, else after the backup's second name
// of it is made; without a backup, renamed over it.
std::uint16_t ReplaceExisting(TextFile& file, BackupTarget& backup) {
    DiskOutput& output = *file.output;
    const OutputPlace& place = output.place;
    const int finalDirectory = place.finalDirectory.Get();
    const bool keeping = !backup.name.empty();
    if (keeping && SameDirectory(finalDirectory, place.entryDirectory.Get())) {
        bool done = false;
        const std::uint16_t number = ExchangeIntoPlace(file, backup, done);
        if (done) {
            // The new file stands at its name; a backup that could not be
            // named leaves the old file under its replaced name, which the
            // next run makes the backup.
            const std::string shown = ShownName(place, backup.name);
            const std::uint16_t closed =
                Finished(file, Completion::Replaced, number == 0 ? shown : std::string{});
            if (number != 0) {
                file.failedName = shown;
                return number;
            }
            return closed;
        }
        if (number != 0) {
            return GiveUp(file, number);
        }
    }
    PreparedBackup prepared;
    if (keeping) {
        if (const std::uint16_t number =
                PrepareBackup(finalDirectory, place.finalEntry, place.entryDirectory.Get(),
                              place.entry, prepared, *file.calls);
            number != 0) {
            return GiveUp(file, number, ShownName(place, backup.name));
        }
        // A break while the backup was copied keeps everything as it was.
        if (BreakRequested()) {
            DiscardBackup(prepared);
            return GiveUp(file, BreakStatus);
        }
    }
    {
        // From the backup's commit to the rename no signal that can be
        // caught ends the run: the old file is never left with its backup
        // made and the new file not in place.
        const SignalsHeld held;
        if (keeping) {
            if (const std::uint16_t number = CommitBackup(
                    prepared, finalDirectory, place.finalEntry, place.entry, backup, *file.calls);
                number != 0) {
                return GiveUp(file, number, ShownName(place, backup.name));
            }
        }
        if (file.calls->rename(finalDirectory, output.temporary.c_str(), finalDirectory,
                               place.finalEntry.c_str(), 0) != 0) {
            return GiveUp(file, WriteError());
        }
        NoteOwnChange(finalDirectory, output.temporary, place.finalEntry);
    }
    return Finished(file, Completion::Replaced,
                    keeping ? ShownName(place, backup.name) : std::string{});
}

// A file appeared at the name of an output that did not exist when the run
// decided on it: kept, and the output given up, unless the run's decision
// says to replace it; then it is met as an existing file is, checked anew,
// and replaced with its backup. It must stand where the temporary does.
std::uint16_t ReplaceAppeared(TextFile& file) {
    // The listings did not show it: the name is resolved in the directory as
    // it stands now.
    ForgetListings();
    if (file.whenAppeared == nullptr || !file.whenAppeared->ReplaceAppeared()) {
        DiskDiscard(file);
        return 0;
    }
    DiskOutput& output = *file.output;
    OutputPlace again;
    if (const std::uint16_t number =
            CheckOutputOpen(file.name, again, file.mustNotReplace, *file.calls);
        number != 0) {
        return GiveUp(file, number);
    }
    if (!again.exists || again.finalEntry != output.place.finalEntry ||
        !SameDirectory(again.finalDirectory.Get(), output.place.finalDirectory.Get())) {
        return GiveUp(file, ErrorAccessDenied);
    }
    if (again.writeRefusal != 0) {
        file.failedOperation = RefusedOperation;
        return GiveUp(file, again.writeRefusal);
    }
    // The temporary stays recorded under the directory it was created in.
    again.finalDirectory = std::move(output.place.finalDirectory);
    output.place = std::move(again);
    BackupTarget backup;
    std::string failedName;
    std::string_view failedOperation;
    if (const std::uint16_t number =
            CheckOutputClose(output.place, true, file.backup, backup, failedName, failedOperation);
        number != 0) {
        file.failedOperation = failedOperation;
        return GiveUp(file, number, failedName);
    }
    return ReplaceExisting(file, backup);
}

std::uint16_t DiskClose(TextFile& file) {
    if (file.mode == FileMode::Input) {
        const int fd = file.handle;
        file.handle = -1;
        return close(fd) == 0 ? 0 : ReadError();
    }
    // CloseText has drained the last of the text: the block is written out.
    ReturnUnusedRoom(file);
    DiskOutput& output = *file.output;
    const OutputPlace& place = output.place;
    const bool changed = !FinishComparing(output.old) || !StillInPlace(place);
    BackupTarget backup;
    std::string failedName;
    std::string_view failedOperation;
    if (const std::uint16_t number =
            CheckOutputClose(place, changed, file.backup, backup, failedName, failedOperation);
        number != 0) {
        file.failedOperation = failedOperation;
        return GiveUp(file, number, failedName);
    }
    // The old file already holds the new bytes: it keeps its inode, times,
    // owner and mode, and the temporary goes.
    if (place.exists && !changed) {
        Complete(file, Completion::Unchanged);
        DiskDiscard(file);
        return 0;
    }
    if (file.calls->sync(file.handle) != 0) {
        return GiveUp(file, WriteError());
    }
    // A break that came while the file was synced still keeps everything as
    // it was, an earlier backup under the name included.
    if (BreakRequested()) {
        return GiveUp(file, BreakStatus);
    }
    if (place.exists) {
        return ReplaceExisting(file, backup);
    }
    bool appeared = false;
    if (const std::uint16_t number = TakeFreeName(file, appeared); number != 0) {
        return GiveUp(file, number);
    }
    return appeared ? ReplaceAppeared(file) : Finished(file, Completion::Created);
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

void SyncFinalDirectories() {
    const auto kept = static_cast<std::size_t>(FinalDirectoryCount);
    for (std::size_t i = 0; i < kept; ++i) {
        FinalDirectorySyncs[i](FinalDirectories[i]);
    }
    FinalDirectoryCount = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        close(FinalDirectories[i]);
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
    .readAt = DiskReadAt,
    .expectGrowth = DiskExpectGrowth,
};

// Each member the system's own.
const DiskCalls SystemCalls{};

}  // namespace kestrune
