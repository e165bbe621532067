#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/data_files.h"
#include "textfile/backups.h"

namespace kestrune {

// How the question before an existing output is replaced gets its answer.
enum class Answers : std::uint8_t {
    // The operator answers at the keyboard (or standard input).
    Ask,
    // Every existing output is replaced, nothing asked: -y, and what a report
    // of the run assumes.
    Yes,
    // No existing output is replaced and every absent one is written,
    // nothing asked: -k.
    Keep,
};

// How long a run waits, unless told otherwise, for another run that holds
// its directory.
inline constexpr unsigned DefaultWaitSeconds = 10;

// What one run is told by its command line; main makes it once and hands it
// down. With no argument: DAZIRIV.CFG in the working directory, every
// question asked, no backup.
struct Settings {
    // The configuration: the name it is opened under, and the name reports
    // give it.
    std::string configName = std::string(ConfigName);
    std::string configShown = "DAZIRIV.CFG";
    // -c: the configuration was named on the command line, so its absence is
    // an error of that name, not the missing DAZIRIV.CFG of a run without it.
    bool configGiven = false;
    // -C: where to work, as if started there.
    std::optional<std::string> directory;
    // -b and -S: how a replaced file is kept; none unless asked for.
    BackupPolicy backup;
    // -q: with plain output, no screen text.
    bool quiet = false;
    // -v: after the run, what it did to each output, on standard error.
    bool verbose = false;
    // --wait: how long a run waits for another run in the directory.
    unsigned waitSeconds = DefaultWaitSeconds;
    Answers answers = Answers::Ask;
    // --strict: any warning of the dry run's checks ends the program with
    // StrictStatus, before a run draws, asks or writes anything.
    bool strict = false;
};

}  // namespace kestrune
