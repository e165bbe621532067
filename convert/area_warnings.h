#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/program_state.h"

namespace kestrune {

// A configuration line that the writers copy as it stands into a file that
// tossers and editors then misread: an area lost, a node taken as the path,
// a node list cut.
struct ConfigWarning {
    std::size_t line;
    std::string text;
};

// What a writer takes from the line it has just read.
enum class LineUse : std::uint8_t {
    // The message-path form's header: the SYSTEM NAME line and the line
    // after it, which give the system line around its " ! ".
    SystemName,
    SysopName,
    // A NETWORK MAIL PATH line that the message-path form writes.
    MailPath,
    // An ECHO AREA line that starts an entry of either form.
    PathEntry,
    BoardEntry,
    // An ECHO TO line of an area block, its line already upper-cased.
    ForwardedTo,
    // The INBOUND FILES PATH line of CONFIG.DOG's FILES line.
    InboundPath,
    // The ZONE line, the two lines after it and the ALIAS lines of
    // CONFIG.DOG: only their length matters here.
    NodeValue,
};

// The checks' state over one run's writers.
struct WarningScan {
    std::vector<ConfigWarning> warnings;
    // The zone of the system, which readers assume where an entry's line
    // begins; empty when it is not known as a number.
    std::string systemZone;
    // Every echo tag written, upper-cased, with the line it came from.
    std::unordered_map<std::string, std::size_t> tags;
    // The system name, until the line after it completes the system line.
    std::size_t systemNameLength = 0;
    // The entry being written: how many came before it and itself, how long
    // its line is so far, and the zone a reader holds at that point.
    std::size_t entries = 0;
    bool boardForm = false;
    std::size_t entryLength = 0;
    std::string entryTag;
    std::string readerZone;
};

// From here on the run's writers report each line they take a value from,
// and the scan checks it. Reads the system's zone from the configuration.
void StartWarnings(Conversion& run, WarningScan& scan);

void CheckLine(WarningScan& scan, LineUse use, const ShortString& line, const TextFile& cfg);

// Called by the writers right after they read a line they take a value from;
// nothing happens unless the run's warnings are checked.
inline void NoteLine(Conversion& run, LineUse use) {
    if (run.Warnings != nullptr) {
        CheckLine(*run.Warnings, use, run.Line, run.CfgFile);
    }
}

// The scan's findings in the order of the configuration's lines, each once.
[[nodiscard]] std::vector<ConfigWarning> FinishWarnings(WarningScan& scan);

}  // namespace kestrune
