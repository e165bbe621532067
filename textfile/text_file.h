#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textutil/short_string.h"

namespace kestrune {

enum class FileMode : std::uint8_t { Closed, Input, Output };

struct TextFile;

// What a TextFile is bound to. A disk file and a console stream differ only
// in this table, so every caller uses the same eight operations on both.
// Each function returns 0 or the error number of its failure; the operation
// that called it reports the failure under its own name.
struct TextDevice {
    // Opens file.name in file.mode (already set).
    std::uint16_t (*open)(TextFile& file);
    // Input: refills file.buffer from its start and sets count to the bytes
    // placed there, 0 at the physical end. file.pos still holds the read
    // position of the previous fill when this is called.
    std::uint16_t (*fill)(TextFile& file, std::size_t& count);
    // Output: passes on file.buffer[0, file.pos).
    std::uint16_t (*drain)(TextFile& file);
    // Input: releases the file. Output: everything has been drained; makes
    // the output final.
    std::uint16_t (*close)(TextFile& file);
    // Abandons an output that was not closed: the previous file stays as it was.
    void (*discard)(TextFile& file);
    // Output is passed on at the end of every write statement, not only when
    // the buffer is full (the console shows everything at once).
    bool drainEveryWrite;
    // A device a person watches honours the break: after each of its drains
    // and fills, a standing break request is cleared, marked by this where
    // the person sees it, and ends the run with ProgramExit{255}. Returns 0,
    // or the error number of a mark that could not be shown, which is then
    // the run's failure. Null for a device that takes no break.
    std::uint16_t (*breakMark)(TextFile& file) = nullptr;
    // Where this device's failures are reported, in place of the operation
    // and the file's name; null for those.
    std::string_view (*failureLocation)(const TextFile& file) = nullptr;
};

extern const TextDevice DiskDevice;
// Accepts every output and drops it, and gives no input: for a pass whose
// output nobody wants.
extern const TextDevice DiscardDevice;
// Keeps every byte of an output in the file's `memory`, which the open
// empties and the close leaves in place; gives no input. For a report of what
// a run would write, made without touching the disk.
extern const TextDevice MemoryDevice;

inline constexpr std::size_t TextBufferSize = 128;

struct TextFile {
    ShortString name;
    FileMode mode = FileMode::Closed;
    const TextDevice* device = &DiskDevice;
    std::array<char, TextBufferSize> buffer{};
    std::size_t pos = 0;
    std::size_t end = 0;

    // Disk files only: the open descriptor, and while writing, the temporary
    // file, the name it replaces when the file is closed and, when that is an
    // existing file, the file's spelling in its directory. Between the
    // system and the transfer buffer stands a block of the file, so that the
    // file moves in a few large system calls rather than one per 128 bytes.
    int handle = -1;
    std::string tempPath;
    std::string finalPath;
    std::string existingPath;
    std::unique_ptr<char[]> block;
    std::size_t blockPos = 0;
    std::size_t blockEnd = 0;

    // Memory outputs only: everything written so far.
    std::string memory;

    // What the device serves, for a device that serves more than one (the
    // console of a console stream); null for the others.
    void* owner = nullptr;

    // Input only: the lines read since the file was opened (a read at the end
    // of the data reads none), and the length the last one had before it was
    // cut to a short string, with the first character that the cut dropped.
    std::size_t lineNumber = 0;
    std::size_t lineLength = 0;
    char firstCutOff = 0;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();
};

void BindText(TextFile& file, const ShortString& name);
void BindDevice(TextFile& file, const ShortString& name, const TextDevice& device,
                void* owner = nullptr);
void OpenRead(TextFile& file);
void OpenWrite(TextFile& file);
void CloseText(TextFile& file);
[[nodiscard]] ShortString ReadLine(TextFile& file);
[[nodiscard]] bool AtEnd(TextFile& file);
void WriteText(TextFile& file, const ShortString& text);
void WriteText(TextFile& file, char ch);
void WriteLineEnd(TextFile& file);

// Removes every temporary output file not yet renamed into place. Safe to
// call from a signal handler.
void RemovePendingOutputs();

// Runs just before a disk output takes its final name. It may end the run by
// throwing (the console's break test does); the output is then given up and
// the previous file stays as it was.
void SetBeforeOutputFinal(void (*check)());

}  // namespace kestrune
