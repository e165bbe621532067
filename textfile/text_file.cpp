#include "textfile/text_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "textfile/break_request.h"
#include "textfile/output_checks.h"
#include "textfile/run_error.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr char EndOfData = 26;
constexpr int AtEndOfData = -1;

// A failure of the file's device, reported where the device says: at a
// location of its own, at the operation and another file that the device
// names (the backup of an output), or at the operation and the file's name.
[[noreturn]] void FailOnDevice(std::uint16_t number, std::string_view operation, TextFile& file) {
    if (file.device->failureLocation != nullptr) {
        Fail(number, file.device->failureLocation(file), "");
    }
    const std::string name = file.failedName.empty() ? file.name : std::move(file.failedName);
    file.failedName.clear();
    const std::string_view shown =
        file.failedOperation.empty() ? operation : std::exchange(file.failedOperation, {});
    Fail(number, shown, name);
}

void Check(std::uint16_t number, std::string_view operation, TextFile& file) {
    if (number != 0) {
        FailOnDevice(number, operation, file);
    }
}

// After a device call that a person may have interrupted: the break request
// is taken, marked on the device and ends the run.
void TestBreak(TextFile& file, std::string_view operation) {
    if (file.device->breakMark == nullptr || !BreakRequested()) {
        return;
    }
    // The request stands until its mark is shown: a mark that fails is
    // known to have failed after the break.
    Check(file.device->breakMark(file), operation, file);
    ClearBreak();
    throw ProgramExit{BreakStatus};
}

void RequireInput(const TextFile& file, std::string_view operation) {
    if (file.mode != FileMode::Input) {
        Fail(ErrorNotOpenForInput, operation, file.name);
    }
}

void RequireOutput(const TextFile& file, std::string_view operation) {
    if (file.mode != FileMode::Output) {
        Fail(ErrorNotOpenForOutput, operation, file.name);
    }
}

// Refills the input from the device; false at the physical end. Kept out of
// Peek, which calls it only when the input is used up, so that the common
// case of a byte at hand costs a comparison.
[[gnu::noinline]] bool Refill(TextFile& file, std::string_view operation) {
    std::size_t count = 0;
    file.input = file.buffer.data();
    Check(file.device->fill(file, count), operation, file);
    TestBreak(file, operation);
    file.inputOffset += file.end;
    file.pos = 0;
    file.end = count;
    const auto* stop = static_cast<const char*>(std::memchr(file.input, EndOfData, count));
    file.dataEnd = stop == nullptr ? count : static_cast<std::size_t>(stop - file.input);
    file.wholeLinesEnd = file.dataEnd < count || count == 0 ? file.dataEnd : count - 1;
    file.lineEndNext = TextFile::NoLineEnds;
    return count != 0;
}

// The next byte without consuming it, or AtEndOfData at the physical end or
// at a Ctrl-Z, which is never consumed.
inline int Peek(TextFile& file, std::string_view operation) {
    if (file.pos == file.end && !Refill(file, operation)) {
        return AtEndOfData;
    }
    const char ch = file.input[file.pos];
    return ch == EndOfData ? AtEndOfData : static_cast<unsigned char>(ch);
}

// How many of the next `size` bytes of the input, none of them a Ctrl-Z,
// come before a carriage return.
std::size_t RunBeforeLineEnd(const TextFile& file, std::size_t size) {
    const char* const start = file.input + file.pos;
    const auto* stop = static_cast<const char*>(std::memchr(start, CarriageReturn, size));
    return stop == nullptr ? size : static_cast<std::size_t>(stop - start);
}

// A failed output is given up at once, so the file it would have replaced
// stays exactly as it was.
void Drain(TextFile& file, std::string_view operation) {
    if (const std::uint16_t number = file.device->drain(file); number != 0) {
        file.device->discard(file);
        file.mode = FileMode::Closed;
        file.inPlaceRoom = 0;
        FailOnDevice(number, operation, file);
    }
    // The text has been passed on: a break ending the run here must not leave
    // it in the buffer to be passed on again.
    file.pos = 0;
    TestBreak(file, operation);
}

void Put(TextFile& file, char ch, std::string_view operation) {
    if (file.pos == file.outRoom) {
        Drain(file, operation);
    }
    file.outBuffer[file.pos++] = ch;
}

void EndWrite(TextFile& file, std::string_view operation) {
    if (file.device->drainEveryWrite) {
        Drain(file, operation);
    }
}

// No input at hand, from `offset` in the file on: the next read fills it.
void EmptyInput(TextFile& file, std::uint64_t offset) {
    file.input = file.buffer.data();
    file.inputOffset = offset;
    file.pos = 0;
    file.end = 0;
    file.dataEnd = 0;
    file.wholeLinesEnd = 0;
    file.lineEndNext = TextFile::NoLineEnds;
}

// The read position and what is noted of the lines at the input's start.
void StartInput(TextFile& file) {
    EmptyInput(file, 0);
    file.outBuffer = file.buffer.data();
    file.outRoom = file.buffer.size();
    file.inPlaceRoom = 0;
    file.lineNumber = 0;
    file.lineLength = 0;
}

// An input's index is used only on the file as its pass found it.
void OpenIndex(TextFile& file) {
    if (file.index != nullptr) {
        FileIdentity identity;
        const bool known = file.device->identify != nullptr && file.device->seek != nullptr &&
                           file.device->readAt != nullptr && file.device->identify(file, identity);
        file.index->Open(known ? &identity : nullptr);
    }
}

void Open(TextFile& file, FileMode mode, std::string_view operation) {
    CloseText(file);
    file.mode = mode;
    StartInput(file);
    if (const std::uint16_t number = file.device->open(file); number != 0) {
        file.mode = FileMode::Closed;
        FailOnDevice(number, operation, file);
    }
    if (mode == FileMode::Input) {
        OpenIndex(file);
    } else if (!file.device->drainEveryWrite) {
        file.inPlaceRoom = file.outRoom;
    }
}

// Reads `size` bytes at `offset` whole, or fewer at the end: false when the
// device fails.
bool ReadBytesAt(const TextFile& file, std::uint64_t offset, char* into, std::size_t size,
                 std::size_t& got) {
    return file.device->readAt(file, offset, into, size, got) == 0;
}

// Whether the line `place` notes still begins there: after a line end (or
// at the file's start), with the text it had, and, for a line a short
// string holds whole, ending where it ended.
bool LineStandsAt(const TextFile& file, const LinePlace& place) {
    std::array<char, ShortString::MaxLength + 2> bytes{};
    const std::size_t before = place.offset == 0 ? 0 : 1;
    const std::size_t length = std::min(place.length, ShortString::MaxLength);
    const bool whole = place.length <= ShortString::MaxLength;
    const std::size_t wanted = before + length + (whole ? 1 : 0);
    std::size_t got = 0;
    if (!ReadBytesAt(file, place.offset - before, bytes.data(), wanted, got) ||
        got < before + length) {
        return false;
    }
    if (before != 0 && bytes[0] != CarriageReturn && bytes[0] != LineFeed) {
        return false;
    }
    if (whole && got == wanted && bytes[wanted - 1] != CarriageReturn &&
        bytes[wanted - 1] != EndOfData) {
        return false;
    }
    return LineTextHash(std::string_view(bytes.data() + before, length)) == place.textHash;
}

// Moves a search on to the line at `place`, leaving what reading every line
// up to it would: the line count, the last length and the last cut character
// (a cut before the search's first line is in effect already). Within the
// input at hand the position moves; beyond it the device seeks. A seek that
// fails leaves the search to read its way there: false then.
bool MoveToLine(TextFile& file, const LinePlace& place) {
    if (place.offset < file.inputOffset + file.end) {
        file.pos = static_cast<std::size_t>(place.offset - file.inputOffset);
    } else if (file.device->seek(file, place.offset) == 0) {
        EmptyInput(file, place.offset);
    } else {
        file.index->Abandon();
        return false;
    }
    file.lineNumber = place.lineNumber;
    file.lineLength = place.lengthBefore;
    if (place.lastCut != LinePlace::NoLine) {
        file.firstCutOff = place.lastCutOff;
    }
    return true;
}

std::uint16_t Accept(TextFile&) {
    return 0;
}

std::uint16_t GiveNothing(TextFile&, std::size_t& count) {
    count = 0;
    return 0;
}

void KeepNothing(TextFile&) {}

}  // namespace

const TextDevice DiscardDevice = {
    .open = Accept,
    .fill = GiveNothing,
    .drain = Accept,
    .close = Accept,
    .discard = KeepNothing,
    .drainEveryWrite = false,
};

// A file still open at its end was never finished: an output is given up,
// an input released.
TextFile::TextFile() = default;

TextFile::~TextFile() {
    if (mode == FileMode::Output) {
        device->discard(*this);
    } else if (mode == FileMode::Input) {
        device->close(*this);
    }
}

void BindText(TextFile& file, std::string_view name) {
    BindDevice(file, name, DiskDevice);
}

void BindOutput(TextFile& file, std::string_view name, const BackupPolicy& policy) {
    BindDevice(file, name, DiskDevice);
    file.backup = policy;
}

void BindDevice(TextFile& file, std::string_view name, const TextDevice& device, void* owner) {
    CloseText(file);
    file.name = name;
    file.device = &device;
    file.owner = owner;
    file.backup = {};
    file.mustNotReplace.clear();
    file.calls = &SystemCalls;
    file.plan = nullptr;
    file.completion = nullptr;
    file.whenAppeared = nullptr;
}

void OpenRead(TextFile& file) {
    Open(file, FileMode::Input, OpenReadOperation);
}

void ReadFromStart(TextFile& file) {
    if (file.mode != FileMode::Input || file.device->seek == nullptr) {
        OpenRead(file);
        return;
    }
    StartInput(file);
    if (const std::uint16_t number = file.device->seek(file, 0); number != 0) {
        FailOnDevice(number, OpenReadOperation, file);
    }
    OpenIndex(file);
}

void ExpectGrowthWithInput(TextFile& output, const TextFile& input) {
    if (output.mode != FileMode::Output || output.device->expectGrowth == nullptr ||
        input.mode != FileMode::Input || input.device->identify == nullptr) {
        return;
    }
    FileIdentity identity;
    const std::uint64_t read = input.inputOffset + input.pos;
    if (read != 0 && input.device->identify(input, identity) && identity.size > read) {
        output.device->expectGrowth(output, read, identity.size);
    }
}

void OpenWrite(TextFile& file) {
    Open(file, FileMode::Output, OpenWriteOperation);
}

void CloseText(TextFile& file) {
    if (file.mode == FileMode::Closed) {
        return;
    }
    if (file.mode == FileMode::Output && file.pos != 0) {
        Drain(file, CloseTextOperation);
    }
    const std::uint16_t number = file.device->close(file);
    file.mode = FileMode::Closed;
    file.inPlaceRoom = 0;
    EmptyInput(file, 0);
    if (number == BreakStatus) {
        throw ProgramExit{BreakStatus};
    }
    Check(number, CloseTextOperation, file);
}

ShortString ReadLine(TextFile& file) {
    ShortString line;
    ReadLine(file, line);
    return line;
}

void ReadLineInPieces(TextFile& file, ShortString& line) {
    constexpr std::string_view operation = ReadLineOperation;
    RequireInput(file, operation);
    const std::uint64_t start = file.inputOffset + file.pos;
    line = ShortString();
    // A run of the line's characters is taken from the input at once, up to
    // a carriage return, a Ctrl-Z, the end of what the last fill gave or the
    // line's room: a line costs a few steps, not a call a character.
    while (!line.full()) {
        const int ch = Peek(file, operation);
        if (ch == AtEndOfData || ch == CarriageReturn) {
            break;
        }
        const std::size_t taken = RunBeforeLineEnd(
            file, std::min(file.dataEnd - file.pos, ShortString::MaxLength - line.size()));
        line.Append(std::string_view(file.input + file.pos, taken));
        file.pos += taken;
    }
    // The rest of the line, its carriage return and a line feed after it;
    // what the line's room cut off is passed over in runs as well.
    std::size_t cut = 0;
    bool ended = false;
    for (;;) {
        const int ch = Peek(file, operation);
        if (ch == AtEndOfData) {
            break;
        }
        if (ch == CarriageReturn) {
            ++file.pos;
            if (Peek(file, operation) == LineFeed) {
                ++file.pos;
            }
            ended = true;
            break;
        }
        if (cut == 0) {
            file.firstCutOff = static_cast<char>(ch);
        }
        const std::size_t skipped = RunBeforeLineEnd(file, file.dataEnd - file.pos);
        cut += skipped;
        file.pos += skipped;
    }
    if (ended || !line.empty()) {
        if (file.index != nullptr && file.index->Noting()) {
            file.index->Note(start, line.view(), line.size() + cut, file.firstCutOff);
        }
        ++file.lineNumber;
    }
    file.lineLength = line.size() + cut;
}

bool AtEndAfterFill(TextFile& file) {
    constexpr std::string_view operation = AtEndOperation;
    RequireInput(file, operation);
    const bool atEnd = Peek(file, operation) == AtEndOfData;
    if (atEnd && file.index != nullptr && file.index->Finish(file.lineNumber)) {
        // The last line's text, which no pass keeps, for a search that goes
        // to it to tell it is still there; an index without it is none.
        const LinePlace& last = file.index->LastLine();
        std::array<char, ShortString::MaxLength> text{};
        const std::size_t length = std::min(last.length, ShortString::MaxLength);
        std::size_t got = 0;
        if (ReadBytesAt(file, last.offset, text.data(), length, got) && got == length) {
            file.index->SealLastLine(LineTextHash(std::string_view(text.data(), length)));
        } else {
            file.index->Abandon();
        }
    }
    return atEnd;
}

namespace {

// Passes over the lines at the read position that do not begin with
// `upperPrefix`, as long as each stands whole in the input and another line
// begins in the data after it: lines that the search below would only look
// at and count, gone over here in a tight loop. The line it stops at, which
// may be the one the search ends at or the last of the input, is left to
// the search.
void SkipLinesWithout(TextFile& file, std::string_view upperPrefix) {
    const char* const input = file.input;
    const char* const dataEnd = input + file.dataEnd;
    const char* const wholeLinesEnd = input + file.wholeLinesEnd;
    const char* start = input + file.pos;
    std::size_t lines = 0;
    std::size_t length = 0;
    // A line shorter than the prefix has its carriage return, which no
    // prefix holds, where the prefix goes on: the bytes from the line's
    // start tell as well as the line.
    while (static_cast<std::size_t>(dataEnd - start) > upperPrefix.size() &&
           !BeginsUpperCased(std::string_view(start, upperPrefix.size()), upperPrefix)) {
        const char* const stop = FindByte(start, wholeLinesEnd, CarriageReturn);
        if (stop == nullptr) {
            break;
        }
        const char* next = stop + 1;
        if (*next == LineFeed) {
            ++next;
        }
        if (next >= dataEnd) {
            break;
        }
        // What the file notes of a line stands until another line is read
        // whole: a failure in the next leaves it as it is.
        length = static_cast<std::size_t>(stop - start);
        if (length > ShortString::MaxLength) {
            file.firstCutOff = start[ShortString::MaxLength];
        }
        start = next;
        ++lines;
    }
    if (lines != 0) {
        file.pos = static_cast<std::size_t>(start - input);
        file.lineNumber += lines;
        file.lineLength = length;
    }
}

}  // namespace

bool ReadLinesUntil(TextFile& file, ShortString& line, std::string_view upperPrefix) {
    RequireInput(file, ReadLineOperation);
    if (file.index != nullptr) {
        // The lines passed over below are not noted.
        if (file.index->Noting()) {
            file.index->Abandon();
        }
        const std::uint64_t from = file.inputOffset + file.pos;
        // As after reading the line before it, the end is tested on the
        // line's first byte, so that a failure there is met by the same step.
        // A line that is not where it was noted means the file changed:
        // the search reads every line instead.
        const LinePlace* place = file.index->SearchStart(upperPrefix, from);
        if (place != nullptr && place->offset > from) {
            if (!LineStandsAt(file, *place)) {
                file.index->Abandon();
            } else if (MoveToLine(file, *place) && AtEnd(file)) {
                return false;
            }
        }
    }
    for (;;) {
        SkipLinesWithout(file, upperPrefix);
        std::string_view text;
        if (TakeWholeLine(file, text)) {
            // Copied only when it is the line the search stops at, or when
            // the AtEnd after it may refill the input under it.
            const bool carries = BeginsUpperCased(text, upperPrefix);
            if (carries || file.pos == file.dataEnd || file.pos == file.end) {
                line.Assign(text);
                if (carries) {
                    return true;
                }
            }
        } else {
            ReadLineInPieces(file, line);
            if (BeginsUpperCased(line, upperPrefix)) {
                return true;
            }
        }
        if (AtEnd(file)) {
            return false;
        }
    }
}

void WriteTextInPieces(TextFile& file, std::string_view text) {
    constexpr std::string_view operation = WriteTextOperation;
    RequireOutput(file, operation);
    std::string_view rest = text.substr(0, ShortString::MaxLength);
    while (!rest.empty()) {
        if (file.pos == file.outRoom) {
            Drain(file, operation);
        }
        const std::size_t taken = std::min(rest.size(), file.outRoom - file.pos);
        std::memcpy(file.outBuffer + file.pos, rest.data(), taken);
        file.pos += taken;
        rest.remove_prefix(taken);
    }
    EndWrite(file, operation);
}

void WriteCharInPieces(TextFile& file, char ch) {
    constexpr std::string_view operation = WriteTextOperation;
    RequireOutput(file, operation);
    Put(file, ch, operation);
    EndWrite(file, operation);
}

void WriteLineEndInPieces(TextFile& file) {
    constexpr std::string_view operation = WriteLineEndOperation;
    RequireOutput(file, operation);
    Put(file, CarriageReturn, operation);
    Put(file, LineFeed, operation);
    EndWrite(file, operation);
}

}  // namespace kestrune
