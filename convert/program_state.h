#pragma once

#include <cstddef>

#include "textfile/text_file.h"
#include "textutil/short_string.h"

namespace kestrune {

struct WarningScan;

// What the writers share over one run; the run owns one and hands it to each
// writer. Each writer binds and opens CfgFile and OutFile itself and leaves
// them open; the run closes them after each output step.
struct Conversion {
    TextFile CfgFile;
    TextFile OutFile;
    // The last line read from CfgFile.
    ShortString Line;
    // Stored by the message-path area pass, written into CONFIG.DOG.
    ShortString MailPath;
    // A scan met its keyword.
    bool Found = false;
    // The entries the last area list held.
    std::size_t AreaCount = 0;
    // What OutFile is bound to: the disk, or memory for a report of what a
    // run would write.
    const TextDevice* OutputDevice = &DiskDevice;
    // Told of every line a writer takes a value from, when the lines are
    // checked for what readers of the outputs would misread.
    WarningScan* Warnings = nullptr;
};

}  // namespace kestrune
