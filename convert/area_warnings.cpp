#include "convert/area_warnings.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "convert/area_checks.h"
#include "convert/area_lists.h"
#include "convert/keywords.h"
#include "textfile/text_file.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

using area_checks::AddressForm;
using area_checks::EndsNodeList;
using area_checks::Field;
using area_checks::Holds;
using area_checks::IsDigits;
using area_checks::IsReaderBlank;
using area_checks::NumberKey;
using area_checks::OriginSeparator;
using area_checks::ParseAddress;
using area_checks::ReaderBlanks;
using area_checks::ReaderLineLimit;
using area_checks::ReaderWord;
using area_checks::ReaderWords;
using area_checks::Value;

// The values of one reported line.
struct Reported {
    // Room for the values of most lines: an entry's, with the node list of
    // the one before it.
    static constexpr std::size_t UsualValues = 16;
    std::vector<Value> values;

    Reported() { values.reserve(UsualValues); }

    void Add(Field field, std::string text, std::size_t line, std::string aside = {},
             std::size_t count = 0) {
        values.push_back({field, std::move(text), line, std::move(aside), count});
    }
};

// What a cut through the last word of an ECHO TO value leaves of an address:
// the value ends inside the word and the character after the cut is not a
// blank either.
std::optional<std::string_view> SplitAddress(std::string_view value, const TextFile& cfg) {
    if (cfg.lineLength <= ShortString::MaxLength || value.empty() ||
        IsReaderBlank(cfg.firstCutOff) || IsReaderBlank(value.back())) {
        return std::nullopt;
    }
    const std::size_t lastBlank = value.find_last_of(ReaderBlanks);
    return lastBlank == std::string_view::npos ? value : value.substr(lastBlank + 1);
}

// The whole configuration as a run reads it: word 2 of the first ZONE line
// as readers split it, the first line of each keyword, and the lines that
// look mistyped.
void ReadWholeConfiguration(std::string_view configName, WarningScan& scan, std::string& zone) {
    TextFile cfg;
    BindText(cfg, configName);
    OpenRead(cfg);
    ShortString line;
    while (!AtEnd(cfg)) {
        ReadLine(cfg, line);
        for (const KeywordEntry& entry : KeywordTable) {
            std::size_t& first = scan.firstLines[static_cast<std::size_t>(entry.keyword)];
            if (first == 0 && HasKeyword(line, entry.keyword)) {
                first = cfg.lineNumber;
                if (entry.keyword == Keyword::Zone) {
                    zone = ReaderWord(line.view(), 2);
                }
            }
        }
        if (area_checks::MistypedKeyword(line)) {
            scan.mistyped.push_back({cfg.lineNumber, std::string(line.view())});
        }
    }
    CloseText(cfg);
}

// What a writer writes of an entry's line: the first two areas' lines when
// nothing comes before them, and each piece past the first that the text
// adds to.
void AddToEntry(WarningScan& scan, Reported& reported, std::string_view text, std::size_t line) {
    if (scan.entries <= 2 && !scan.lineBeforeAreas) {
        reported.Add(Field::FirstAreaLine, std::string(text), line, scan.firstAreaBang ? "!" : "",
                     scan.entries);
        if (scan.entries == 1 && Holds(text, '!')) {
            scan.firstAreaBang = true;
        }
    }
    ReaderPieces& pieces = scan.entryPieces;
    // Most lines end before the cut.
    if (pieces.length + text.size() <= ReaderLineLimit) {
        pieces.length += text.size();
        return;
    }
    bool grew = false;
    const auto report = [&] {
        reported.Add(Field::EntryRest, pieces.piece, pieces.pieceLine, scan.entryTag,
                     pieces.length - pieces.piece.size());
    };
    for (const char ch : text) {
        if (pieces.length >= ReaderLineLimit && pieces.length % ReaderLineLimit == 0) {
            if (grew) {
                report();
            }
            pieces.piece.clear();
            pieces.pieceLine = line;
            grew = false;
        }
        if (pieces.length >= ReaderLineLimit) {
            pieces.piece += ch;
            grew = true;
        }
        ++pieces.length;
    }
    if (grew) {
        report();
    }
}

bool IsAddress(std::string_view word) {
    return ParseAddress(word).form != AddressForm::Invalid;
}

// The complete node list of the entry just written. Readers end the list at
// a word that starts with ';' or '!': the words after it are no nodes. Each
// word before it is checked with the zone a reader holds when it meets it,
// and as a word that an address follows when one does before the end; the
// end, when an address follows it.
void ReportNodeList(WarningScan& scan, Reported& reported) {
    std::vector<NodeListWord>& words = scan.nodeList;
    const auto end = static_cast<std::size_t>(
        std::find_if(words.begin(), words.end(),
                     [](const NodeListWord& word) { return EndsNodeList(word.text); }) -
        words.begin());
    bool addressAfter = false;
    bool endFollowed = false;
    for (std::size_t i = words.size(); i-- > 0;) {
        if (i == end) {
            endFollowed = addressAfter;
            addressAfter = false;
            continue;
        }
        words[i].followed = addressAfter;
        addressAfter = addressAfter || IsAddress(words[i].text);
    }
    if (endFollowed) {
        reported.Add(Field::FollowedWord, words[end].text, words[end].line);
    }
    std::string zone = scan.systemZone;
    for (std::size_t i = 0; i < end; ++i) {
        const NodeListWord& word = words[i];
        if (!word.cut) {
            reported.Add(Field::ForwardedWord, word.text, word.line, zone, i);
            if (word.followed) {
                reported.Add(Field::FollowedWord, word.text, word.line);
            }
        }
        if (const std::string_view carried = ParseAddress(word.text).zone; !carried.empty()) {
            zone = NumberKey(carried);
        }
    }
    words.clear();
}

// A new entry: the one before it complete, its tag against the earlier ones,
// and its first columns as written.
void StartEntry(WarningScan& scan, Reported& reported, bool boardForm, const ShortString& tag,
                const ShortString& fields, std::size_t line) {
    ReportNodeList(scan, reported);
    ++scan.entries;
    scan.boardForm = boardForm;
    scan.entryTag = tag.view();
    scan.entryPieces = {};
    std::string earlier;
    if (!tag.empty()) {
        const auto [first, isNew] =
            scan.tags.try_emplace(std::string(UpCaseString(tag).view()), line);
        if (!isNew) {
            earlier = std::to_string(first->second);
        }
    }
    reported.Add(Field::EchoTag, std::string(tag.view()), line, std::move(earlier));
    AddToEntry(scan, reported, fields.view(), line);
}

void ReportPathEntry(WarningScan& scan, Reported& reported, const ShortString& line,
                     std::size_t at) {
    const ShortString value = DeleteFirst(line, Entry(Keyword::EchoArea).valueStart);
    const ShortString tag = Word(2, value);
    const ShortString word3 = Word(3, value);
    const ShortString path = RemoveLast(word3);
    StartEntry(scan, reported, false, tag, EntryStart(path, PathWidth, tag), at);
    reported.Add(Field::EntryValue, std::string(value.view()), at);
    reported.Add(Field::MessagePathWord, std::string(word3.view()), at);
    reported.Add(Field::MessagePath, std::string(path.view()), at);
}

void ReportBoardEntry(WarningScan& scan, Reported& reported, const ShortString& line,
                      std::size_t at) {
    const ShortString value = DeleteFirst(line, Entry(Keyword::EchoArea).valueStart);
    const ShortString board = Word(1, value);
    const ShortString tag = Word(2, value);
    StartEntry(scan, reported, true, tag, EntryStart(board, BoardWidth, tag), at);
    reported.Add(Field::EntryValue, std::string(value.view()), at);
    reported.Add(Field::BoardNumber, std::string(board.view()), at);
}

// The words of an ECHO TO value join the entry's node list; a piece of an
// address that the cut leaves is checked as the cut.
void ReportForwarded(WarningScan& scan, Reported& reported, const ShortString& value,
                     std::optional<std::string_view> split, std::size_t at) {
    // The writer puts a blank before the value.
    std::string written(1, ' ');
    written += value.view();
    AddToEntry(scan, reported, written, at);
    const std::vector<std::string_view> words = ReaderWords(value.view());
    for (std::size_t i = 0; i < words.size(); ++i) {
        scan.nodeList.push_back({std::string(words[i]), at, split && i + 1 == words.size(), false});
    }
}

// The ZONE line and the two after it give CONFIG.DOG's NODE line; the ALIAS
// lines that follow them matter only for their length.
void ReportNodeValue(WarningScan& scan, Reported& reported, const ShortString& line,
                     std::size_t at) {
    const std::size_t index = scan.nodeLines;
    if (index >= scan.nodeWords.size() || (index == 0 && !HasKeyword(line, Keyword::Zone))) {
        return;
    }
    ++scan.nodeLines;
    scan.nodeWords[index] = Word(2, line);
    scan.nodeWordLines[index] = at;
    if (index == 0) {
        reported.Add(Field::ZoneWord, scan.nodeWords[0], at, ReaderWord(line.view(), 2));
    }
    if (scan.nodeLines < scan.nodeWords.size()) {
        return;
    }
    const auto& [zone, net, node] = scan.nodeWords;
    const std::string address = zone + ":" + net + "/" + node;
    constexpr std::array parts = {Field::NodeZone, Field::NodeNet, Field::NodeNumber};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        reported.Add(parts[i], scan.nodeWords[i], scan.nodeWordLines[i], address);
    }
}

// How many lines of the keyword the writers took a value from.
std::size_t LinesTaken(const WarningScan& scan, Keyword keyword) {
    switch (keyword) {
        case Keyword::SystemName:
            return scan.systemLine ? 1 : 0;
        case Keyword::NetworkMailPath:
            return scan.mailPaths;
        case Keyword::EchoArea:
            return scan.entries;
        case Keyword::Zone:
            return scan.nodeLines == 0 ? 0 : 1;
        case Keyword::InboundFilesPath:
            return scan.inboundPaths;
        case Keyword::EchoTo:
        case Keyword::EchoArPrefix:
        case Keyword::SecuritPrefix:
        case Keyword::Alias:
            break;
    }
    // Nothing is warned of their absence.
    return 1;
}

Reported Report(WarningScan& scan, LineUse use, const ShortString& line, const TextFile& cfg) {
    Reported reported;
    const std::size_t at = cfg.lineNumber;
    // The piece an ECHO TO line adds to its entry.
    const ShortString forwarded(use == LineUse::ForwardedTo ? KeywordValue(line, Keyword::EchoTo)
                                                            : std::string_view());
    const std::optional<std::string_view> split =
        use == LineUse::ForwardedTo ? SplitAddress(forwarded.view(), cfg) : std::nullopt;
    // Only the length the line had matters, and what the cut leaves.
    reported.Add(Field::Line, {}, at, std::string(split.value_or("")), cfg.lineLength);
    switch (use) {
        case LineUse::SystemName: {
            const ShortString name = KeywordValue(line, Keyword::SystemName);
            scan.systemName = name.view();
            scan.systemLine = true;
            scan.lineBeforeAreas = true;
            reported.Add(Field::SystemName, scan.systemName, at);
            break;
        }
        case LineUse::SysopName: {
            const std::string sysop(DeleteFirst(line, SystemNameNextLineStart));
            reported.Add(Field::SysopName, sysop, at);
            reported.Add(Field::SystemLine, scan.systemName + std::string(OriginSeparator) + sysop,
                         at);
            break;
        }
        case LineUse::MailPath: {
            std::string path(KeywordValue(line, Keyword::NetworkMailPath));
            ++scan.mailPaths;
            if (scan.entries == 0) {
                reported.Add(Field::EarlyMailPath, path, at);
                scan.lineBeforeAreas = true;
            }
            reported.Add(Field::MailPath, std::move(path), at);
            break;
        }
        case LineUse::PathEntry:
            ReportPathEntry(scan, reported, line, at);
            break;
        case LineUse::BoardEntry:
            ReportBoardEntry(scan, reported, line, at);
            break;
        case LineUse::ForwardedTo:
            ReportForwarded(scan, reported, forwarded, split, at);
            break;
        case LineUse::InboundPath:
            ++scan.inboundPaths;
            reported.Add(Field::InboundPath,
                         std::string(KeywordValue(line, Keyword::InboundFilesPath)), at);
            break;
        case LineUse::NodeValue:
            ReportNodeValue(scan, reported, line, at);
            break;
    }
    return reported;
}

}  // namespace

void StartWarnings(Conversion& conversion, WarningScan& scan) {
    std::string zone;
    ReadWholeConfiguration(conversion.configName, scan, zone);
    scan.systemZone = IsDigits(zone) ? NumberKey(zone) : std::string();
    conversion.warnings = &scan;
}

void CheckLine(WarningScan& scan, LineUse use, const ShortString& line, const TextFile& cfg) {
    area_checks::RunChecks(Report(scan, use, line, cfg).values, scan);
}

std::vector<ConfigWarning> FinishWarnings(WarningScan& scan, const BbsType* type) {
    scan.type = type;
    Reported last;
    ReportNodeList(scan, last);
    for (ConfigWarning& line : scan.mistyped) {
        last.Add(Field::MistypedLine, std::move(line.text), line.line);
    }
    if (type != nullptr) {
        // Each keyword once, whatever the number of outputs that read it.
        std::array<bool, KeywordTable.size()> added{};
        for (const area_checks::KeywordUse& use : area_checks::KeywordUses()) {
            bool& keywordAdded = added[static_cast<std::size_t>(use.keyword)];
            // Without the line it is looked for after, the other's warning
            // says it all.
            if (!keywordAdded && area_checks::ReadsKeyword(*type, use) &&
                (!use.after || LinesTaken(scan, *use.after) != 0)) {
                keywordAdded = true;
                last.Add(Field::NeededKeyword, std::string(Entry(use.keyword).text), 0, {},
                         LinesTaken(scan, use.keyword));
            }
        }
    }
    area_checks::RunChecks(last.values, scan);
    std::vector<ConfigWarning> warnings = std::move(scan.warnings);
    std::stable_sort(
        warnings.begin(), warnings.end(),
        [](const ConfigWarning& a, const ConfigWarning& b) { return a.line < b.line; });
    // A line that two writers take values from is checked twice, and a piece
    // of an entry's line is checked again as it grows.
    std::set<std::pair<std::size_t, std::string>> seen;
    std::erase_if(warnings, [&](const ConfigWarning& warning) {
        return !seen.insert({warning.line, warning.text}).second;
    });
    return warnings;
}

}  // namespace kestrune
