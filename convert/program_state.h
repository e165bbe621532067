#pragma once

#include <string>

#include "textfile/text_file.h"
#include "textutil/short_string.h"

namespace kestrune {

struct WarningScan;

// The files and the line the writers share over one run; the run owns one
// and hands it to each writer. The run opens CfgFile and creates OutFile
// before each output step and closes both after it.
struct Conversion {
    // The configuration as the operator named it.
    std::string ConfigName;
    TextFile CfgFile;
    TextFile OutFile;
    // The last line read from CfgFile.
    ShortString Line;
    // Told of every line a writer takes a value from, when the lines are
    // checked for what readers of the outputs would misread.
    WarningScan* Warnings = nullptr;

    explicit Conversion(std::string configName) : ConfigName(std::move(configName)) {}
};

}  // namespace kestrune
