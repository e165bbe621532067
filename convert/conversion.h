#pragma once

#include <string>

#include "textfile/text_file.h"
#include "textutil/short_string.h"

namespace kestrune {

struct WarningScan;

// The files and the line the writers share over one run; the run owns one
// and hands it to each writer. The run opens cfgFile and creates outFile
// before each output step and closes both after it.
struct Conversion {
    // The configuration as the operator named it.
    std::string configName;
    // Where the lines that later scans of cfgFile look for stand, when a run
    // attaches it to cfgFile, which it outlives.
    LineIndex cfgIndex;
    TextFile cfgFile;
    TextFile outFile;
    // The last line read from cfgFile. The area lists' passes look at their
    // lines where they stand in its input instead, and keep one here only
    // when it is put together from pieces of the input or the warnings are
    // told of it.
    ShortString line;
    // Told of every line a writer takes a value from, when the lines are
    // checked for what readers of the outputs would misread.
    WarningScan* warnings = nullptr;

    explicit Conversion(std::string name) : configName(std::move(name)) {}
};

}  // namespace kestrune
