#include "convert/area_warnings.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "convert/area_lists.h"
#include "convert/keywords.h"
#include "convert/node_config.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// One reader takes AREAS.BBS in pieces of 255 bytes, so a longer line gives
// a bogus area of its rest.
constexpr std::size_t ReaderLineLimit = 254;
// Readers split a line's fields at TABs as well as at blanks.
constexpr std::string_view ReaderBlanks = " \t";
// First characters of a message path that some readers take for a flag or a
// comment rather than a path; a digit makes it a board number.
constexpr std::string_view FlagStarts = "#$-@%";
// The system line is the system name, " ! " and the sysop name.
constexpr std::size_t OriginSeparatorLength = 3;

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

bool Holds(std::string_view text, char ch) {
    return text.find(ch) != std::string_view::npos;
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The same number however many zeros lead it.
std::string NumberKey(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// The words of a value as readers split it.
std::vector<std::string_view> ReaderWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = text.find_first_not_of(ReaderBlanks);
    while (start != std::string_view::npos) {
        const std::size_t end = text.find_first_of(ReaderBlanks, start);
        words.push_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of(ReaderBlanks, end);
    }
    return words;
}

enum class AddressForm : std::uint8_t { Full, NetNode, Node, Point, Invalid };

struct Address {
    AddressForm form = AddressForm::Invalid;
    std::string_view zone;
};

// zone:net/node[.point], net/node, node or .point, in decimal numbers.
Address ParseAddress(std::string_view word) {
    if (word.starts_with('.')) {
        return {IsDigits(word.substr(1)) ? AddressForm::Point : AddressForm::Invalid, {}};
    }
    const std::size_t colon = word.find(':');
    const std::size_t slash = word.find('/');
    if (colon == std::string_view::npos && slash == std::string_view::npos) {
        return {IsDigits(word) ? AddressForm::Node : AddressForm::Invalid, {}};
    }
    if (slash == std::string_view::npos || (colon != std::string_view::npos && colon > slash)) {
        return {};
    }
    const std::string_view zone =
        colon == std::string_view::npos ? std::string_view() : word.substr(0, colon);
    const std::size_t netStart = colon == std::string_view::npos ? 0 : colon + 1;
    const std::string_view net = word.substr(netStart, slash - netStart);
    std::string_view node = word.substr(slash + 1);
    const std::size_t dot = node.find('.');
    std::string_view point;
    if (dot != std::string_view::npos) {
        point = node.substr(dot + 1);
        node = node.substr(0, dot);
    }
    const bool numbers = IsDigits(net) && IsDigits(node);
    if (colon == std::string_view::npos) {
        return {
            numbers && dot == std::string_view::npos ? AddressForm::NetNode : AddressForm::Invalid,
            {}};
    }
    const bool pointOk = dot == std::string_view::npos || IsDigits(point);
    return {numbers && IsDigits(zone) && pointOk ? AddressForm::Full : AddressForm::Invalid, zone};
}

void Warn(WarningScan& scan, const TextFile& cfg, std::string text) {
    scan.warnings.push_back({cfg.lineNumber, std::move(text)});
}

// What a cut through the last word of an ECHO TO value leaves of an address:
// the value ends inside the word and the character after the cut is not a
// blank either.
std::optional<std::string_view> SplitAddress(std::string_view value, const TextFile& cfg) {
    if (cfg.lineLength <= ShortString::MaxLength || value.empty() ||
        Holds(ReaderBlanks, cfg.firstCutOff) || Holds(ReaderBlanks, value.back())) {
        return std::nullopt;
    }
    const std::size_t lastBlank = value.find_last_of(ReaderBlanks);
    return lastBlank == std::string_view::npos ? value : value.substr(lastBlank + 1);
}

void CheckCut(WarningScan& scan, const TextFile& cfg, std::optional<std::string_view> split) {
    if (cfg.lineLength <= ShortString::MaxLength) {
        return;
    }
    std::string text = "line of " + std::to_string(cfg.lineLength) +
                       " characters: everything after its first 255 is ignored";
    if (split) {
        text += ", and the cut leaves the address " + Quoted(*split) +
                ", which readers take as another node or stop at";
    }
    Warn(scan, cfg, std::move(text));
}

void CheckTab(WarningScan& scan, const TextFile& cfg, std::string_view written,
              std::string_view keyword) {
    if (Holds(written, '\t')) {
        Warn(scan, cfg,
             "TAB in the " + std::string(keyword) +
                 " value: only blanks separate its words here, but readers split at TABs too, "
                 "so the fields of its AREAS.BBS line shift");
    }
}

void CheckSemicolon(WarningScan& scan, const TextFile& cfg, std::string_view what,
                    std::string_view value, bool startsLine) {
    const std::size_t at = value.find(';');
    if (at == std::string_view::npos) {
        return;
    }
    Warn(scan, cfg,
         "';' in the " + std::string(what) + " " + Quoted(value) +
             (startsLine && at == 0 ? ": readers take its AREAS.BBS line as a comment and lose it"
                                    : ": readers cut its AREAS.BBS line there and lose the rest"));
}

// A new entry: its first columns as written, and its tag against the
// earlier ones.
void StartEntry(WarningScan& scan, const TextFile& cfg, std::size_t fieldsLength,
                const ShortString& tag) {
    ++scan.entries;
    scan.entryLength = std::min(fieldsLength, ShortString::MaxLength);
    scan.entryTag = tag.view();
    scan.readerZone = scan.systemZone;
    if (scan.entryLength > ReaderLineLimit) {
        Warn(scan, cfg,
             "the AREAS.BBS line of this area is longer than 254 characters: a reader that takes "
             "255 bytes at a time makes a bogus area of the rest");
    }
    if (tag.empty()) {
        return;
    }
    const auto [first, isNew] =
        scan.tags.try_emplace(std::string(UpCaseString(tag).view()), cfg.lineNumber);
    if (!isNew) {
        Warn(scan, cfg,
             "echo tag " + Quoted(tag) + " again, first on line " + std::to_string(first->second) +
                 ": readers merge the two areas");
    }
}

void CheckPathEntry(WarningScan& scan, const ShortString& line, const TextFile& cfg) {
    const ShortString value = DeleteFirst(line, Entry(Keyword::EchoArea).valueStart);
    const ShortString word1 = Word(1, value);
    const ShortString tag = Word(2, value);
    const ShortString word3 = Word(3, value);
    const ShortString path = RemoveLast(word3);
    StartEntry(scan, cfg,
               std::max<std::size_t>(path.size(), PathWidth) + 1 +
                   std::max<std::size_t>(tag.size(), EchoNameWidth),
               tag);
    // Only what stands before the path's dropped character reaches the list.
    CheckTab(scan, cfg, word1 + tag.view() + path.view(), "ECHO AREA");
    if (word3.empty()) {
        Warn(scan, cfg,
             tag.empty()
                 ? std::string("ECHO AREA line of fewer than three words: the path and tag "
                               "columns are written empty, and readers take the first "
                               "forwarded node as the path and the next as the tag")
                 : "ECHO AREA line of fewer than three words: the path column is written "
                   "empty, and readers take the tag " +
                       Quoted(tag) + " as the path and the first forwarded node as the tag");
    } else if (const char last = static_cast<char>(word3[word3.size() - 1]);
               last != '\\' && last != '/') {
        Warn(scan, cfg,
             "message path " + Quoted(word3) +
                 " does not end with a backslash: its last character is dropped, and it is "
                 "written " +
                 Quoted(path));
    }
    CheckSemicolon(scan, cfg, "message path", path.view(), true);
    CheckSemicolon(scan, cfg, "echo tag", tag.view(), false);
    if (path.empty()) {
        return;
    }
    const char first = static_cast<char>(path[0]);
    if (first >= '0' && first <= '9') {
        Warn(scan, cfg,
             "message path " + Quoted(path) +
                 " starts with a digit: some readers take it as a board number");
    } else if (Holds(FlagStarts, first) || path == "P") {
        Warn(scan, cfg,
             "message path " + Quoted(path) + " starts with " +
                 Quoted(path == "P" ? "P " : std::string(1, first)) +
                 ": some readers take it as a flag or a comment");
    }
}

void CheckFirstBoardLine(WarningScan& scan, const TextFile& cfg, std::string_view written) {
    if (scan.boardForm && scan.entries == 1 && Holds(written, '!')) {
        Warn(scan, cfg,
             "'!' in the first area's line: readers take that line of AREAS.BBS as the origin "
             "line and lose the area");
    }
}

void CheckBoardEntry(WarningScan& scan, const ShortString& line, const TextFile& cfg) {
    const ShortString value = DeleteFirst(line, Entry(Keyword::EchoArea).valueStart);
    const ShortString board = Word(1, value);
    const ShortString tag = Word(2, value);
    scan.boardForm = true;
    StartEntry(scan, cfg,
               std::max<std::size_t>(board.size(), BoardWidth) + 1 +
                   std::max<std::size_t>(tag.size(), EchoNameWidth),
               tag);
    CheckTab(scan, cfg, board + tag.view(), "ECHO AREA");
    if (tag.empty()) {
        Warn(scan, cfg,
             board.empty() ? "ECHO AREA line without words: the board and tag columns are written "
                             "empty, and readers take the first forwarded node as the board "
                             "number and the next as the tag"
                           : "ECHO AREA line without a tag: the tag column is written empty, and "
                             "readers take the first forwarded node as the tag");
    }
    CheckSemicolon(scan, cfg, "board number", board.view(), true);
    CheckSemicolon(scan, cfg, "echo tag", tag.view(), false);
    CheckFirstBoardLine(scan, cfg, board + tag.view());
}

void CheckForwardedTo(WarningScan& scan, const ShortString& value, const TextFile& cfg,
                      std::optional<std::string_view> split) {
    const std::size_t before = scan.entryLength;
    scan.entryLength += 1 + value.size();
    if (before <= ReaderLineLimit && scan.entryLength > ReaderLineLimit) {
        Warn(scan, cfg,
             "the AREAS.BBS line of area " + Quoted(scan.entryTag) +
                 " grows past 254 characters here: a reader that takes 255 bytes at a time makes "
                 "a bogus area of the rest");
    }
    CheckTab(scan, cfg, value.view(), "ECHO TO");
    CheckFirstBoardLine(scan, cfg, value.view());
    std::vector<std::string_view> words = ReaderWords(value.view());
    if (split && !words.empty()) {
        words.pop_back();
    }
    for (const std::string_view word : words) {
        const Address address = ParseAddress(word);
        if (address.form == AddressForm::Invalid) {
            Warn(scan, cfg,
                 "forwarded address " + Quoted(word) +
                     " is not of the form zone:net/node[.point], net/node, node or .point: "
                     "readers misread it or stop at it");
        } else if (address.form == AddressForm::Full) {
            scan.readerZone = NumberKey(address.zone);
        } else if (address.form == AddressForm::NetNode && !scan.systemZone.empty() &&
                   scan.readerZone != scan.systemZone) {
            Warn(scan, cfg,
                 "address " + Quoted(word) + " has no zone and follows one of zone " +
                     scan.readerZone + ": readers carry that zone over and read it as " +
                     Quoted(scan.readerZone + ":" + std::string(word)) + ", not as " +
                     Quoted(scan.systemZone + ":" + std::string(word)));
        }
    }
}

void CheckBlank(WarningScan& scan, const TextFile& cfg, std::string_view what,
                std::string_view value) {
    if (Holds(value, ' ')) {
        Warn(scan, cfg,
             "blank in the " + std::string(what) + " " + Quoted(value) +
                 ": readers take what follows it as another field");
    }
}

void CheckOrigin(WarningScan& scan, const TextFile& cfg, std::string_view what,
                 std::string_view value) {
    if (Holds(value, '!')) {
        Warn(scan, cfg,
             "'!' in the " + std::string(what) +
                 ": the origin line of AREAS.BBS then holds more than one, and readers take the "
                 "origin from the wrong part");
    }
}

}  // namespace

void StartWarnings(Conversion& run, WarningScan& scan) {
    const ShortString zone = ConfiguredZone(run.ConfigName);
    scan.systemZone = IsDigits(zone.view()) ? NumberKey(zone.view()) : std::string();
    run.Warnings = &scan;
}

void CheckLine(WarningScan& scan, LineUse use, const ShortString& line, const TextFile& cfg) {
    // The piece an ECHO TO line adds to its entry.
    const ShortString forwarded =
        use == LineUse::ForwardedTo ? KeywordValue(line, Keyword::EchoTo) : ShortString();
    const std::optional<std::string_view> split =
        use == LineUse::ForwardedTo ? SplitAddress(forwarded.view(), cfg) : std::nullopt;
    CheckCut(scan, cfg, split);
    switch (use) {
        case LineUse::SystemName: {
            const ShortString name = KeywordValue(line, Keyword::SystemName);
            scan.systemNameLength = name.size();
            CheckOrigin(scan, cfg, "system name", name.view());
            break;
        }
        case LineUse::SysopName: {
            const ShortString name = DeleteFirst(line, SystemNameNextLineStart);
            CheckOrigin(scan, cfg, "sysop name", name.view());
            // The system line is cut at 255 characters.
            if (scan.systemNameLength + OriginSeparatorLength + name.size() > ReaderLineLimit) {
                Warn(scan, cfg,
                     "the system line of AREAS.BBS is longer than 254 characters: a reader that "
                     "takes 255 bytes at a time makes a bogus area of the rest");
            }
            break;
        }
        case LineUse::MailPath: {
            const ShortString path = KeywordValue(line, Keyword::NetworkMailPath);
            CheckBlank(scan, cfg, "mail path", path.view());
            CheckSemicolon(scan, cfg, "mail path", path.view(), true);
            break;
        }
        case LineUse::PathEntry:
            CheckPathEntry(scan, line, cfg);
            break;
        case LineUse::BoardEntry:
            CheckBoardEntry(scan, line, cfg);
            break;
        case LineUse::ForwardedTo:
            CheckForwardedTo(scan, forwarded, cfg, split);
            break;
        case LineUse::InboundPath:
            CheckBlank(scan, cfg, "inbound files path",
                       KeywordValue(line, Keyword::InboundFilesPath).view());
            break;
        case LineUse::NodeValue:
            break;
    }
}

std::vector<ConfigWarning> FinishWarnings(WarningScan& scan) {
    std::vector<ConfigWarning> warnings = std::move(scan.warnings);
    std::stable_sort(
        warnings.begin(), warnings.end(),
        [](const ConfigWarning& a, const ConfigWarning& b) { return a.line < b.line; });
    // A line that two writers take values from is checked twice.
    std::set<std::pair<std::size_t, std::string>> seen;
    std::erase_if(warnings, [&](const ConfigWarning& warning) {
        return !seen.insert({warning.line, warning.text}).second;
    });
    return warnings;
}

}  // namespace kestrune
