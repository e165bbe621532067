#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/outputs.h"
#include "run/settings.h"

namespace kestrune {

// What the command line asks for. With no argument it is the run itself.
enum class Action : std::uint8_t { Run, DryRun, Print, Help, Version };

struct Options {
    Action action = Action::Run;
    // The file --print writes to standard output.
    const OutputFile* printed = nullptr;
    Settings settings;
};

// Scripts tell a wrong command line from a failed run by this status.
inline constexpr int UsageErrorStatus = 64;

// Parses the command line with GNU conventions (getopt_long: abbreviations,
// --opt=value and --opt value, combined short options, -- ends the
// options). --help and --version end the parsing where they stand, as they
// do in the GNU tools. The backup control and suffix take their defaults
// from VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX, as in the GNU tools. On a
// usage error the message and the hint to --help are on standard error, and
// nothing is returned.
[[nodiscard]] std::optional<Options> ParseOptions(int argc, char** argv);

// The --help text.
[[nodiscard]] std::string UsageText();

}  // namespace kestrune
