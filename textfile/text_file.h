#pragma once

#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/backups.h"
#include "textfile/line_index.h"
#include "textfile/planted_links.h"
#include "textutil/short_string.h"
#include "textutil/text_routines.h"

namespace kestrune {

enum class FileMode : std::uint8_t { Closed, Input, Output };

struct TextFile;
struct OutputPlan;
struct OutputCompletion;
struct DiskOutput;

// The system calls of a disk output whose failure nothing in the file system
// can bring about on demand: a test hands a file a table that fails them, or
// that lets something happen at that moment (a break), or records them in
// their order. A member a table leaves out is the system's own call.
struct DiskCalls {
    // The output's sync, and a copied backup's, before it takes its name.
    int (*sync)(int fd) = fsync;
    // Every rename that makes an output final or names its backup.
    int (*rename)(int fromDirectory, const char* from, int toDirectory, const char* to,
                  unsigned flags) = renameat2;
    // The sync of a directory (open for reading) that makes the names given
    // in it durable: once for the run, for each directory outputs were made
    // final in (SyncFinalDirectories).
    int (*syncDirectory)(int fd) = fsync;
    // The hard link by which a backup is the replaced file itself; where it
    // cannot be made (another file system), the backup is a copy.
    int (*link)(int fromDirectory, const char* from, int toDirectory, const char* to,
                int flags) = linkat;
    // The random bytes a temporary file's name is drawn from.
    ssize_t (*random)(void* bytes, std::size_t size, unsigned flags) = getrandom;
    // Each directory of an output's link chain, opened once it is found to
    // be no link, never through one.
    OpenDirectoryCall openDirectory = OpenDirectoryHere;
};

extern const DiskCalls SystemCalls;

// A file as the system tells it from every other: its device and inode.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileKey&) const = default;
};

// The key of the file that `info` tells of.
[[nodiscard]] inline FileKey KeyOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Asked when a file appears at the name of an output that did not exist
// when the run decided to write it: true replaces the file (with its
// backup), false keeps it and gives the output up.
class AppearedFileDecision {
  public:
    virtual bool ReplaceAppeared() = 0;

  protected:
    ~AppearedFileDecision() = default;
};

// What a TextFile is bound to. A disk file and a console stream differ only
// in this table, so every caller uses the same eight operations on both.
// Each function returns 0 or the error number of its failure and never
// throws; the operation that called it reports the failure under its own
// name, at the file's name or, when the device names another file (a
// backup), at that one.
struct TextDevice {
    // Opens file.name in file.mode (already set). An output's text gathers
    // in file.buffer, unless the device lends a block of its own for it to
    // gather in straight away (file.outBuffer and file.outRoom).
    std::uint16_t (*open)(TextFile& file);
    // Input: refills file.buffer from its start, or points file.input at as
    // many bytes of the device's own that stay in place until the next fill,
    // and sets count to the bytes given, 0 at the physical end. file.pos
    // still holds the read position of the previous fill when this is called.
    std::uint16_t (*fill)(TextFile& file, std::size_t& count);
    // Output: passes on file.outBuffer[0, file.pos).
    std::uint16_t (*drain)(TextFile& file);
    // Input: releases the file. Output: everything has been drained; makes
    // the output final, unless a break stands: then the output is given up
    // and the function returns BreakStatus, on which CloseText ends the
    // program in order.
    std::uint16_t (*close)(TextFile& file);
    // Abandons an output that was not closed: the previous file stays as it was.
    void (*discard)(TextFile& file);
    // Output is passed on at the end of every write statement, not only when
    // the buffer is full (the console shows everything at once).
    bool drainEveryWrite;
    // A device a person watches honours the break: after each of its drains
    // and fills, a standing break request is marked by this where the person
    // sees it, cleared, and ends the run with ProgramExit{255}. Returns 0, or
    // the error number of a mark that could not be shown, which is then the
    // run's failure, thrown while the request still stands. Null for a
    // device that takes no break.
    std::uint16_t (*breakMark)(TextFile& file) = nullptr;
    // Where this device's failures are reported, in place of the operation
    // and the file's name; null for those.
    std::string_view (*failureLocation)(const TextFile& file) = nullptr;
    // Input, for a device whose bytes stay where they are: what the open
    // file's contents are, false when that cannot be told; and a move of the
    // read position to a byte of them, after which the next fill gives the
    // bytes from there. Null for a device that has no such place.
    bool (*identify)(const TextFile& file, FileIdentity& identity) = nullptr;
    std::uint16_t (*seek)(TextFile& file, std::uint64_t offset) = nullptr;
    // Input, for the same devices: up to `size` bytes from `offset` into
    // `into` without moving the read position, `got` fewer only at the end.
    std::uint16_t (*readAt)(const TextFile& file, std::uint64_t offset, char* into,
                            std::size_t size, std::size_t& got) = nullptr;
    // Output, a hint: the output has had its input read `inputRead` bytes
    // into its `inputSize` so far, and will likely grow with the rest of it
    // as it has grown with that, so room for that much may be set aside now.
    // Null for a device that has no use for it.
    void (*expectGrowth)(TextFile& file, std::uint64_t inputRead,
                         std::uint64_t inputSize) = nullptr;
};

extern const TextDevice DiskDevice;
// Accepts every output and drops it, and gives no input: for a pass whose
// output nobody wants.
extern const TextDevice DiscardDevice;

inline constexpr std::size_t TextBufferSize = 128;

struct TextFile {
    // As the program spells it, of any length: opened so and shown so in an
    // error's location.
    std::string name;
    FileMode mode = FileMode::Closed;
    const TextDevice* device = &DiskDevice;
    std::array<char, TextBufferSize> buffer{};
    std::size_t pos = 0;
    std::size_t end = 0;
    // Input only: where the bytes of the last fill, [pos, end), stand: the
    // buffer, or what the device lent; and where among them the data ends:
    // at the first Ctrl-Z, else at `end`. A line is then found by one search.
    // No data stands there while the file is no input.
    const char* input = nullptr;
    std::size_t dataEnd = 0;
    // Input only: a carriage return before this has the byte after it at
    // hand too, so a line found ending there is taken whole: `dataEnd`, or
    // one byte short of it where the data runs to the fill's end.
    std::size_t wholeLinesEnd = 0;
    // Input only: the carriage returns not yet taken in a window of the
    // input, MaskedBytes from `lineEndWindow` on, one bit each, for the line
    // that begins at `lineEndNext` (NoLineEnds when no window serves): the
    // line ends of a pass are found a window at a time, so that finding one
    // does not wait for the search that found the one before.
    static constexpr std::size_t NoLineEnds = SIZE_MAX;
    std::size_t lineEndWindow = 0;
    std::uint64_t lineEnds = 0;
    std::size_t lineEndNext = NoLineEnds;
    // Input only: where in the file input[0] stands.
    std::uint64_t inputOffset = 0;
    // Output only: where the text written since the last drain gathers,
    // [0, pos), and how much it holds: the buffer, or what the device lent.
    char* outBuffer = nullptr;
    std::size_t outRoom = 0;
    // Output only: how much of that room the writes may fill in place, with
    // no drain before or after them: none while the file is no output or
    // its device drains every write.
    std::size_t inPlaceRoom = 0;
    // Input only: an index of the lines its searches look for, noted as a
    // pass reads the file. It stays with the file when it is bound again,
    // and is used only on a file as the pass found it.
    LineIndex* index = nullptr;

    // Disk files only: the open descriptor (an output's temporary file).
    // The file moves through a block of it, in a few large system calls
    // rather than one per 128 bytes: an input lends the block to its reads,
    // an output's text is written straight into it.
    int handle = -1;
    // Disk and planned outputs, while open: where the output goes, its
    // temporary file and the old bytes it is compared with.
    std::unique_ptr<DiskOutput> output;
    std::unique_ptr<char[]> block;
    // Input only: the bytes of the block's last read not yet lent.
    std::size_t blockPos = 0;
    std::size_t blockEnd = 0;
    // Disk and planned outputs: how the file replaced is kept, and the files
    // it must never replace (the configuration, the other outputs).
    BackupPolicy backup;
    std::vector<FileKey> mustNotReplace;
    const DiskCalls* calls = &SystemCalls;
    // Set by a device whose failure belongs to another file than `name`, or
    // to another operation than the one that met it.
    std::string failedName;
    std::string_view failedOperation;

    // Planned outputs only: the record the plan device fills.
    OutputPlan* plan = nullptr;
    // Disk outputs, when given: the record of what their close did.
    OutputCompletion* completion = nullptr;
    // Disk outputs, when given: the decision on a file that appears at the
    // name of a new output; without one such a file is kept.
    AppearedFileDecision* whenAppeared = nullptr;

    // What the device serves, for a device that serves more than one (the
    // console of a console stream); null for the others.
    void* owner = nullptr;

    // Input only: the lines read since the file was opened (a read at the end
    // of the data reads none), and the length the last one had before it was
    // cut to a short string, with the first character that the cut dropped.
    std::size_t lineNumber = 0;
    std::size_t lineLength = 0;
    char firstCutOff = 0;

    TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();
};

// The operations as a failure's location names them ("OpenWrite Areas.BBs").
inline constexpr std::string_view OpenReadOperation = "OpenRead";
inline constexpr std::string_view OpenWriteOperation = "OpenWrite";
inline constexpr std::string_view CloseTextOperation = "CloseText";
inline constexpr std::string_view ReadLineOperation = "ReadLine";
inline constexpr std::string_view AtEndOperation = "AtEnd";
inline constexpr std::string_view WriteTextOperation = "WriteText";
inline constexpr std::string_view WriteLineEndOperation = "WriteLineEnd";

// Binds `file` to the disk file `name`, for input or for an output that
// keeps no backup.
void BindText(TextFile& file, std::string_view name);
// Binds `file` to the disk file `name` as an output, whose old file is kept
// under `policy` when it is replaced.
void BindOutput(TextFile& file, std::string_view name, const BackupPolicy& policy);
void BindDevice(TextFile& file, std::string_view name, const TextDevice& device,
                void* owner = nullptr);
void OpenRead(TextFile& file);
// Reads an open input again from its first byte, on the descriptor it has,
// as if just opened (a device that cannot move its position is opened
// again); a closed file is opened. A failure is OpenRead's.
void ReadFromStart(TextFile& file);
void OpenWrite(TextFile& file);
// Makes an output final. While a break stands, it gives the output up (the
// previous file stays as it was) and throws ProgramExit{BreakStatus}, leaving
// the break standing.
void CloseText(TextFile& file);
[[nodiscard]] ShortString ReadLine(TextFile& file);
// The same into `line`, which a pass that reads every line keeps for them all.
inline void ReadLine(TextFile& file, ShortString& line);
// The same line, lent where it stands in the input when it stands there
// whole (its line end and the byte after it too), leaving `copy` as it was;
// a line cut across the input's fills is put together in `copy`. What it
// lends lasts until the input is filled again: until the next read, AtEnd
// included, or open of the file.
[[nodiscard]] inline std::string_view LendLine(TextFile& file, ShortString& copy);
[[nodiscard]] inline bool AtEnd(TextFile& file);
// Reads lines into `line` until one that begins with `upperPrefix` once
// upper-cased, or the end; true when the last line read begins so. In every
// effect, the place of a failure included, the same as
//     do { ReadLine(file, line); } while (!(prefix matches) && !AtEnd(file));
// but the lines it passes over are looked at where they stand, not copied.
// With the file's index finished, it goes straight to the first line it may
// stop at, or to the last line, without reading the lines before: a failure
// among those is not met, and a failure after leaves `line` as it was.
[[nodiscard]] bool ReadLinesUntil(TextFile& file, ShortString& line, std::string_view upperPrefix);
// A hint to an output whose text follows its input, as an area list follows
// the configuration: with what it holds so far and how far the input is
// read, its device may set the room for the rest aside at once (a disk file
// then has its blocks found in one piece, not one write at a time). Nothing
// is written; a device that cannot use it, or an input that cannot tell its
// size, leaves it unused.
void ExpectGrowthWithInput(TextFile& output, const TextFile& input);
// Writes the text as a short string holds it: its first 255 bytes.
inline void WriteText(TextFile& file, std::string_view text);
inline void WriteText(TextFile& file, char ch);
inline void WriteLineEnd(TextFile& file);
// Writes the `size` bytes (`size` at most 255) that `build(char* at)` puts
// at `at`, as WriteText writes them: built in place in the output when they
// fit in the room it has, else built apart and then written.
template <typename Build>
void WriteBuilt(TextFile& file, std::size_t size, Build build);

// Removes every temporary output file not yet renamed into place. Safe to
// call from a signal handler.
void RemovePendingOutputs();

// An output's new name is durable only once its directory is synced. The
// directories of the outputs made final are kept open and synced here, each
// once however many outputs it holds, and then forgotten: a run calls this
// before it reports its files in place, and every earlier end of it (a
// break, a run-time error, a signal) calls it too. Safe to call from a
// signal handler.
void SyncFinalDirectories();

inline constexpr char CarriageReturn = 13;
inline constexpr char LineFeed = 10;

// What the writes do when the text does not simply fit in the output's room
// (a drain is due, the device drains every write) or the file is no output.
void WriteTextInPieces(TextFile& file, std::string_view text);
void WriteCharInPieces(TextFile& file, char ch);
void WriteLineEndInPieces(TextFile& file);

// Whether `size` more bytes go straight into the output's room: no drain
// comes before them, nor one after, as on a device that drains every write.
[[nodiscard]] inline bool FitsInPlace(const TextFile& file, std::size_t size) {
    return file.pos + size <= file.inPlaceRoom;
}

inline void WriteText(TextFile& file, std::string_view text) {
    if (FitsInPlace(file, text.size()) && text.size() <= ShortString::MaxLength) {
        // An empty view may point nowhere, which memcpy must not be handed.
        if (!text.empty()) {
            std::memcpy(file.outBuffer + file.pos, text.data(), text.size());
        }
        file.pos += text.size();
        return;
    }
    WriteTextInPieces(file, text);
}

inline void WriteText(TextFile& file, char ch) {
    if (FitsInPlace(file, 1)) {
        file.outBuffer[file.pos++] = ch;
        return;
    }
    WriteCharInPieces(file, ch);
}

inline void WriteLineEnd(TextFile& file) {
    if (FitsInPlace(file, 2)) {
        file.outBuffer[file.pos] = CarriageReturn;
        file.outBuffer[file.pos + 1] = LineFeed;
        file.pos += 2;
        return;
    }
    WriteLineEndInPieces(file);
}

// Kept out of WriteBuilt, so that the writes in place need no room for the
// short string.
template <typename Build>
[[gnu::noinline]] void WriteBuiltApart(TextFile& file, std::size_t size, Build build) {
    ShortString text;
    text.Resize(size);
    build(text.data());
    WriteTextInPieces(file, text);
}

template <typename Build>
void WriteBuilt(TextFile& file, std::size_t size, Build build) {
    if (FitsInPlace(file, size)) {
        build(file.outBuffer + file.pos);
        file.pos += size;
        return;
    }
    WriteBuiltApart(file, size, build);
}

// What ReadLine and AtEnd do when the input does not hold the answer: a line
// read a piece at a time, meeting every refill and its failure; the end
// tested on the next byte, filling the input for it.
void ReadLineInPieces(TextFile& file, ShortString& line);
[[nodiscard]] bool AtEndAfterFill(TextFile& file);

// The carriage return that ends the line at the read position, from the
// windows of line ends, when it stands before `wholeLinesEnd` and the
// windows reach it; null, for a search, otherwise.
[[nodiscard]] inline const char* TakeLineEnd(TextFile& file) {
#if defined(__SSE2__)
    std::size_t window = file.lineEndWindow;
    std::uint64_t ends = file.lineEnds;
    if (file.pos != file.lineEndNext) {
        window = file.pos;
        ends = window + MaskedBytes <= file.end
                   ? ByteMask(file.input + window, MaskedBytes, CarriageReturn)
                   : 0;
    }
    while (ends == 0) {
        if (window + 2 * MaskedBytes > file.end) {
            return nullptr;
        }
        window += MaskedBytes;
        ends = ByteMask(file.input + window, MaskedBytes, CarriageReturn);
    }
    const std::size_t at = window + static_cast<std::size_t>(std::countr_zero(ends));
    if (at >= file.wholeLinesEnd) {
        return nullptr;
    }
    file.lineEndWindow = window;
    file.lineEnds = ends & (ends - 1);
    return file.input + at;
#else
    static_cast<void>(file);
    return nullptr;
#endif
}

// A line whose carriage return, and the byte after it, stand in the input
// is taken where it stands, as much of it as a short string holds, with
// what ReadLine notes of it; false, with nothing taken, for any other. Here,
// with ReadLine and AtEnd, so that a pass over every line costs no call for
// most of them.
[[nodiscard]] inline bool TakeWholeLine(TextFile& file, std::string_view& text) {
    const char* const start = file.input + file.pos;
    const char* stop = TakeLineEnd(file);
    const bool windowed = stop != nullptr;
    if (!windowed) {
        stop = FindByte(start, file.input + file.wholeLinesEnd, CarriageReturn);
        if (stop == nullptr) {
            return false;
        }
    }
    const auto length = static_cast<std::size_t>(stop - start);
    text = std::string_view(start, length);
    const std::size_t lineStart = file.pos;
    file.pos = static_cast<std::size_t>(stop - file.input) + 1 + (stop[1] == LineFeed ? 1 : 0);
    file.lineEndNext = windowed ? file.pos : TextFile::NoLineEnds;
    ++file.lineNumber;
    file.lineLength = length;
    if (length > ShortString::MaxLength) {
        file.firstCutOff = text[ShortString::MaxLength];
        text = text.substr(0, ShortString::MaxLength);
    }
    if (file.index != nullptr && file.index->Noting()) {
        file.index->Note(file.inputOffset + lineStart, text, length, file.firstCutOff);
    }
    return true;
}

inline void ReadLine(TextFile& file, ShortString& line) {
    if (std::string_view text; TakeWholeLine(file, text)) {
        line.Assign(text);
        return;
    }
    ReadLineInPieces(file, line);
}

inline std::string_view LendLine(TextFile& file, ShortString& copy) {
    if (std::string_view text; TakeWholeLine(file, text)) {
        return text;
    }
    ReadLineInPieces(file, copy);
    return copy.view();
}

// Before the data's end the input holds no Ctrl-Z, and the next byte is at hand.
inline bool AtEnd(TextFile& file) {
    if (file.pos < file.dataEnd) {
        return false;
    }
    return AtEndAfterFill(file);
}

}  // namespace kestrune
