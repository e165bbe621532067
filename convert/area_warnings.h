#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/conversion.h"
#include "convert/keywords.h"

namespace kestrune {

struct BbsType;

// A configuration line that the writers copy into a file that tossers and
// editors then misread (an area lost, a node taken as the path, a node list
// cut), or that the writers themselves write otherwise than it stands; a
// line that the program does not read though it is meant to be read; or
// what the files will lack. The line is 0 when the warning is the whole
// file's.
struct ConfigWarning {
    std::size_t line;
    std::string text;
};

// Whose doing a warned line's harm is.
enum class Cause : std::uint8_t {
    // The files lack what the configuration means them to hold: a line that
    // is one typing slip from a keyword the program reads is not read, and
    // a line a file needs is not there.
    Lacking,
    // The program writes a value as it stands, and what it writes then
    // changes it: a character dropped, a line cut.
    OwnChange,
    // The program writes the line as it stands, and readers of the file
    // misread it.
    ReaderMisreading,
};

// One kind of line the checks warn about: what such a line holds and what
// becomes of it, in a sentence, and whose doing that is.
struct WarningClass {
    std::string_view summary;
    Cause cause;
};

// Every kind the checks know, in the order they check each line: what the
// files lack first, then the program's own changes, then the readers'
// misreadings.
[[nodiscard]] std::span<const WarningClass> WarningClasses();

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
    // CONFIG.DOG.
    NodeValue,
};

// An AREAS.BBS line as a reader that takes 254 characters at a time cuts
// it: every piece after the first becomes a line of its own.
struct ReaderPieces {
    std::size_t length = 0;
    // The piece being written, once the first is full, and the
    // configuration line its first character came from.
    std::string piece;
    std::size_t pieceLine = 0;
};

// A word of an area's node list as readers split the ECHO TO values that
// the entry's line gathers, and the configuration line it stands on.
struct NodeListWord {
    std::string text;
    std::size_t line = 0;
    // The piece of an address that the line's cut leaves, which the cut's
    // warning names.
    bool cut = false;
    // An address of the list stands after it, before any end of the list.
    bool followed = false;
};

// The checks' state over one run's writers.
struct WarningScan {
    std::vector<ConfigWarning> warnings;
    // The zone of the system as readers take it from the ZONE line, which
    // they assume where an entry's line begins; empty when it is not known
    // as a number.
    std::string systemZone;
    // Every echo tag written, upper-cased, with the line it came from.
    std::unordered_map<std::string, std::size_t> tags;
    // The system name, until the line after it completes the system line,
    // and whether a system line was written at all.
    std::string systemName;
    std::size_t systemNameLine = 0;
    bool systemLine = false;
    // A line was written before the first area's: the system line or a
    // mail path.
    bool lineBeforeAreas = false;
    // The entry being written: how many came before it and itself, its line
    // in the pieces a cutting reader makes and its node list, which is
    // checked once the entry is complete; whether the first area's line
    // holds a '!'.
    std::size_t entries = 0;
    bool boardForm = false;
    std::string entryTag;
    ReaderPieces entryPieces;
    std::vector<NodeListWord> nodeList;
    bool firstAreaBang = false;
    // CONFIG.DOG's NODE line: how many of the ZONE line and the two after it
    // were reported, and word 2 of each with its line.
    std::size_t nodeLines = 0;
    std::array<std::string, 3> nodeWords;
    std::array<std::size_t, 3> nodeWordLines{};
    // How many mail paths and inbound files paths the writers took.
    std::size_t mailPaths = 0;
    std::size_t inboundPaths = 0;
    // The whole configuration as StartWarnings read it: the first line that
    // carries each keyword, 0 for none, and the lines that carry none that
    // yields a value but are one typing slip from one.
    std::array<std::size_t, KeywordTable.size()> firstLines{};
    std::vector<ConfigWarning> mistyped;
    // The type whose outputs were written, once the writers are done.
    const BbsType* type = nullptr;
};

// From here on the run's writers report each line they take a value from,
// and the scan checks it. Reads the whole configuration first: the system's
// zone, where each keyword stands, and the lines that look mistyped.
void StartWarnings(Conversion& conversion, WarningScan& scan);

void CheckLine(WarningScan& scan, LineUse use, const ShortString& line, const TextFile& cfg);

// Called by the writers right after they read a line they take a value from;
// nothing happens unless the run's warnings are checked.
inline void NoteLine(Conversion& conversion, LineUse use) {
    if (conversion.warnings != nullptr) {
        CheckLine(*conversion.warnings, use, conversion.line, conversion.cfgFile);
    }
}

// The scan's findings in the order of the configuration's lines, each once,
// once the writers of `type`'s outputs are done (null: the configuration
// names no type, and nothing was written).
[[nodiscard]] std::vector<ConfigWarning> FinishWarnings(WarningScan& scan, const BbsType* type);

}  // namespace kestrune
