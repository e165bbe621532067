#include "convert/area_checks.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "convert/bbs_types.h"
#include "convert/data_files.h"
#include "convert/keywords.h"
#include "convert/outputs.h"
#include "textutil/short_string.h"
#include "textutil/text_routines.h"

namespace kestrune::area_checks {

namespace {

// The first characters of a forwarded word at which readers end the node
// list.
constexpr std::string_view NodeListEnds = ";!";

bool IsAsciiLetterOrDigit(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// The next word readers see in `text` from `at` on, with `at` moved past
// it; empty at the text's end.
constexpr std::string_view NextReaderWord(std::string_view text, std::size_t& at) {
    while (at < text.size() && IsReaderBlank(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !IsReaderBlank(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

// node or node.point, in decimal numbers.
bool IsNodeNumber(std::string_view text) {
    const auto dot =
        static_cast<std::size_t>(std::find(text.begin(), text.end(), '.') - text.begin());
    return dot == text.size() ? IsDigits(text)
                              : IsDigits(text.substr(0, dot)) && IsDigits(text.substr(dot + 1));
}

}  // namespace

// A loop, not a search of the library: the texts are short, and a call for
// each costs more than the look.
bool Holds(std::string_view text, char ch) {
    return std::any_of(text.begin(), text.end(), [ch](char each) { return each == ch; });
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

std::string NumberKey(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

std::vector<std::string_view> ReaderWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    for (std::string_view word; !(word = NextReaderWord(text, at)).empty();) {
        words.push_back(word);
    }
    return words;
}

bool EndsNodeList(std::string_view word) {
    return !word.empty() && Holds(NodeListEnds, word.front());
}

std::string ReaderWord(std::string_view text, std::size_t n) {
    const std::vector<std::string_view> words = ReaderWords(text);
    return n <= words.size() ? std::string(words[n - 1]) : std::string();
}

namespace {

// What may follow the @ of a full address.
bool IsDomain(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        return IsAsciiLetterOrDigit(ch) || ch == '-' || ch == '_';
    });
}

}  // namespace

Address ParseAddress(std::string_view word) {
    // Where the first '@', ':' and '/' stand, in one pass: every forwarded
    // word is parsed, several times.
    std::size_t at = std::string_view::npos;
    std::size_t colon = std::string_view::npos;
    std::size_t slash = std::string_view::npos;
    for (std::size_t i = word.size(); i-- > 0;) {
        switch (word[i]) {
            case '@':
                at = i;
                break;
            case ':':
                colon = i;
                break;
            case '/':
                slash = i;
                break;
            default:
                break;
        }
    }
    Address address;
    if (at != std::string_view::npos) {
        // Readers read the domain, or the address before it: the same node.
        // Of a point address with a domain they carry no zone over.
        address = ParseAddress(word.substr(0, at));
        if (address.form != AddressForm::Full || !IsDomain(word.substr(at + 1))) {
            address.form = AddressForm::Invalid;
        } else if (Holds(word.substr(0, at), '.')) {
            address.zone = {};
        }
        return address;
    }
    std::string_view rest = word;
    if (colon != std::string_view::npos) {
        if (IsDigits(word.substr(0, colon))) {
            address.zone = word.substr(0, colon);
        }
        rest = word.substr(colon + 1);
        slash =
            slash == std::string_view::npos || slash < colon ? rest.find('/') : slash - colon - 1;
    }
    const bool zoned = colon != std::string_view::npos;
    if (!zoned && rest.starts_with('.')) {
        address.form = IsDigits(rest.substr(1)) ? AddressForm::Point : AddressForm::Invalid;
    } else if (slash == std::string_view::npos) {
        address.form = !zoned && IsNodeNumber(rest) ? AddressForm::Node : AddressForm::Invalid;
    } else if (IsDigits(rest.substr(0, slash)) && IsNodeNumber(rest.substr(slash + 1)) &&
               (!zoned || !address.zone.empty())) {
        address.form = zoned ? AddressForm::Full : AddressForm::NetNode;
    }
    return address;
}

namespace {

constexpr std::array<KeywordUse, 8> KeywordUseTable = {{
    {Keyword::SystemName,
     ExistingAreaListName,
     AreaListForm::MessagePath,
     "its header and its system line, where readers take the origin from",
     {},
     std::nullopt},
    {Keyword::NetworkMailPath, ExistingAreaListName, AreaListForm::MessagePath,
     "its mail path line", "outside the area blocks", std::nullopt},
    {Keyword::NetworkMailPath, NodeConfigName, std::nullopt, "the path of its MAIL line",
     "outside the area blocks", std::nullopt},
    {Keyword::EchoArea, ExistingAreaListName, std::nullopt, "its areas", {}, std::nullopt},
    {Keyword::EchoTo, ExistingAreaListName, std::nullopt, {}, {}, std::nullopt},
    {Keyword::Zone,
     NodeConfigName,
     std::nullopt,
     "its NODE, MAIL and FILES lines",
     {},
     std::nullopt},
    {Keyword::InboundFilesPath, NodeConfigName, std::nullopt, "its FILES line",
     "after the ZONE line and the two lines after it", Keyword::Zone},
    {Keyword::Alias, NodeConfigName, std::nullopt, {}, {}, std::nullopt},
}};

bool SameUpperCased(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() && BeginsUpperCased(text, upper);
}

// A word of a line one typing slip from a word of a keyword, whose letters
// are capitals: a letter or digit typed in place of one, one dropped, one
// put in (doubled or not), or two next to each other swapped.
bool OneSlipFrom(std::string_view word, std::string_view upper) {
    const std::size_t shorter = std::min(word.size(), upper.size());
    std::size_t i = 0;
    while (i < shorter &&
           UpCaseChar(static_cast<std::uint8_t>(word[i])) == static_cast<std::uint8_t>(upper[i])) {
        ++i;
    }
    if (word.size() == upper.size()) {
        if (i == word.size()) {
            return false;
        }
        if (IsAsciiLetterOrDigit(word[i]) &&
            SameUpperCased(word.substr(i + 1), upper.substr(i + 1))) {
            return true;
        }
        return i + 1 < word.size() &&
               UpCaseChar(static_cast<std::uint8_t>(word[i])) ==
                   static_cast<std::uint8_t>(upper[i + 1]) &&
               UpCaseChar(static_cast<std::uint8_t>(word[i + 1])) ==
                   static_cast<std::uint8_t>(upper[i]) &&
               SameUpperCased(word.substr(i + 2), upper.substr(i + 2));
    }
    if (word.size() == upper.size() + 1) {
        return IsAsciiLetterOrDigit(word[i]) && SameUpperCased(word.substr(i + 1), upper.substr(i));
    }
    if (word.size() + 1 == upper.size()) {
        return SameUpperCased(word.substr(i), upper.substr(i + 1));
    }
    return false;
}

// The most words a keyword has.
constexpr std::size_t MaxKeywordWords = 3;

// A line's first words as readers split them, up to `MaxKeywordWords`.
struct LineWords {
    std::array<std::string_view, MaxKeywordWords> words{};
    std::size_t count = 0;
};

constexpr LineWords LineWordsOf(std::string_view text) {
    LineWords first;
    std::size_t at = 0;
    for (std::string_view word;
         first.count < MaxKeywordWords && !(word = NextReaderWord(text, at)).empty();) {
        first.words[first.count++] = word;
    }
    return first;
}

// Whether each row is the first of its keyword's: a keyword that several
// rows read is looked for in a line once.
constexpr auto FirstRowOfKeyword = [] {
    std::array<bool, KeywordUseTable.size()> first{};
    for (std::size_t i = 0; i < KeywordUseTable.size(); ++i) {
        first[i] = std::none_of(
            KeywordUseTable.begin(), KeywordUseTable.begin() + i,
            [i](const KeywordUse& use) { return use.keyword == KeywordUseTable[i].keyword; });
    }
    return first;
}();

// The words of each row's keyword, split once.
constexpr auto KeywordUseWords = [] {
    std::array<LineWords, KeywordUseTable.size()> words{};
    for (std::size_t i = 0; i < KeywordUseTable.size(); ++i) {
        words[i] = LineWordsOf(Entry(KeywordUseTable[i].keyword).text);
    }
    return words;
}();

// The line's first words, as many as the keyword has, are the keyword's
// words but for one typing slip in one of them.
bool OneSlipFromKeyword(const LineWords& line, const LineWords& wanted) {
    if (line.count < wanted.count) {
        return false;
    }
    std::size_t slips = 0;
    for (std::size_t i = 0; i < wanted.count; ++i) {
        const std::size_t size = line.words[i].size();
        const std::size_t wantedSize = wanted.words[i].size();
        if (size + 1 < wantedSize || wantedSize + 1 < size) {
            return false;
        }
        if (SameUpperCased(line.words[i], wanted.words[i])) {
            continue;
        }
        if (++slips > 1 || !OneSlipFrom(line.words[i], wanted.words[i])) {
            return false;
        }
    }
    return slips == 1;
}

}  // namespace

std::span<const KeywordUse> KeywordUses() {
    return KeywordUseTable;
}

bool ReadsKeyword(const BbsType& type, const KeywordUse& use) {
    const OutputFile* output = OutputFileNamed(use.output);
    return output != nullptr && Writes(type, *output) &&
           (!use.form || *use.form == type.areaListForm);
}

std::optional<Keyword> MistypedKeyword(std::string_view line) {
    for (std::size_t i = 0; i < KeywordUseTable.size(); ++i) {
        if (FirstRowOfKeyword[i] && HasKeyword(line, KeywordUseTable[i].keyword)) {
            return std::nullopt;
        }
    }
    const LineWords words = LineWordsOf(line);
    for (std::size_t i = 0; i < KeywordUseTable.size(); ++i) {
        if (FirstRowOfKeyword[i] && OneSlipFromKeyword(words, KeywordUseWords[i])) {
            return KeywordUseTable[i].keyword;
        }
    }
    return std::nullopt;
}

namespace {

// First characters of the first word of an AREAS.BBS line, its path to
// readers (the message path, or the board number), that some readers take
// for a flag, a comment or another kind of area rather than a path; a digit
// makes a message path a board number.
constexpr std::string_view FlagStarts = "#$-@%!";
// First characters of a system name after which some readers skip the
// system line.
constexpr std::string_view SystemNameFlagStarts = "#-@%";
// A first word that some readers take for a flag, in either case: a path,
// or a system line they skip.
constexpr std::string_view FlagWord = "P";
// The word one reader marks a pass-through area with, in either case: a
// path, or a system line it skips.
constexpr std::string_view PassThroughWord = "PASSTHRU";
// What one reader keeps of an echo tag.
constexpr std::size_t ReaderTagLimit = 80;
// What one reader keeps of the origin, and the buffer another reads it into.
constexpr std::size_t OriginKept = 61;
constexpr std::size_t OriginBuffer = 80;

constexpr std::string_view FieldName(Field field) {
    switch (field) {
        case Field::MistypedLine:
        case Field::Line:
            return "line";
        case Field::NeededKeyword:
            return "keyword";
        case Field::SystemName:
            return "system name";
        case Field::SysopName:
            return "sysop name";
        case Field::SystemLine:
            return "system line";
        case Field::MailPath:
        case Field::EarlyMailPath:
            return "mail path";
        case Field::InboundPath:
            return "inbound files path";
        case Field::EntryValue:
            return "ECHO AREA value";
        case Field::MessagePathWord:
        case Field::MessagePath:
            return "message path";
        case Field::BoardNumber:
            return "board number";
        case Field::EchoTag:
            return "echo tag";
        case Field::FirstAreaLine:
            return "first area's line";
        case Field::ForwardedWord:
            return "forwarded address";
        case Field::FollowedWord:
            return "forwarded word";
        case Field::EntryRest:
            return "AREAS.BBS line";
        case Field::ZoneWord:
        case Field::NodeZone:
            return "zone";
        case Field::NodeNet:
            return "net";
        case Field::NodeNumber:
            return "node";
    }
    return {};
}

// A check gives the text of its warning when the value is one it warns of.
// It reads the scan as the line being checked leaves it.
using Test = std::optional<std::string> (*)(const Value& value, const WarningScan& scan);

// One bit for each field.
using FieldSet = std::uint32_t;
static_assert(static_cast<unsigned>(LastField) < sizeof(FieldSet) * 8);

constexpr FieldSet Fields(std::initializer_list<Field> fields) {
    FieldSet set = 0;
    for (const Field field : fields) {
        set |= FieldSet{1} << static_cast<unsigned>(field);
    }
    return set;
}

constexpr bool Includes(FieldSet set, Field field) {
    return ((set >> static_cast<unsigned>(field)) & 1U) != 0;
}

// One kind of warned line: what it is and whose doing its harm is, the
// values it looks at and its test.
struct Check {
    WarningClass what;
    FieldSet fields;
    Test test;
};

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

// The written field, with the blank that always follows it, begins with the
// word, in either case.
bool StartsWithWord(std::string_view field, std::string_view word) {
    return BeginsUpperCased(field, word) &&
           (field.size() == word.size() || IsReaderBlank(field[word.size()]));
}

// How the first word of a line of AREAS.BBS starts when some readers take it
// for a flag, a comment or another kind of area: one of `starts`, the flag
// word or the pass-through word, as the field spells it.
std::optional<std::string> FlagStart(std::string_view field, std::string_view starts) {
    for (const std::string_view word : {FlagWord, PassThroughWord}) {
        if (StartsWithWord(field, word)) {
            return std::string(field.substr(0, word.size())) +
                   (word.size() == field.size() ? " " : std::string(1, field[word.size()]));
        }
    }
    if (!field.empty() && Holds(starts, field.front())) {
        return std::string(1, field.front());
    }
    return std::nullopt;
}

// The checks, one function for each kind of warned line.

// Only a keyword that the run's outputs read counts.
std::optional<std::string> Mistyped(const Value& value, const WarningScan& scan) {
    const std::optional<Keyword> keyword = MistypedKeyword(value.text);
    if (!keyword || scan.type == nullptr ||
        std::none_of(KeywordUseTable.begin(), KeywordUseTable.end(), [&](const KeywordUse& use) {
            return use.keyword == *keyword && ReadsKeyword(*scan.type, use);
        })) {
        return std::nullopt;
    }
    return Quoted(value.text) +
           " is no keyword Kestrune reads: " + std::string(Entry(*keyword).text) + "?";
}

// What the outputs of the run's type lack when the writers took no line of
// the keyword, named output by output.
std::optional<std::string> Absent(const Value& value, const WarningScan& scan) {
    if (value.count != 0 || scan.type == nullptr) {
        return std::nullopt;
    }
    const auto entry = std::find_if(KeywordTable.begin(), KeywordTable.end(),
                                    [&](const KeywordEntry& e) { return e.text == value.text; });
    if (entry == KeywordTable.end()) {
        return std::nullopt;
    }
    std::string lacks;
    std::string_view readWhere;
    for (const KeywordUse& use : KeywordUseTable) {
        if (use.keyword != entry->keyword || use.lacks.empty() || !ReadsKeyword(*scan.type, use)) {
            continue;
        }
        lacks += lacks.empty() ? std::string(use.output) + " will lack "
                               : ", and " + std::string(use.output) + " ";
        lacks += use.lacks;
        readWhere = use.readWhere;
    }
    if (lacks.empty()) {
        return std::nullopt;
    }
    const std::size_t first = scan.firstLines[static_cast<std::size_t>(entry->keyword)];
    std::string text = "no " + std::string(entry->text) + " line";
    if (first != 0 && !readWhere.empty()) {
        text += " " + std::string(readWhere) + " (line " + std::to_string(first) +
                "'s is not read where it stands)";
    }
    return text + ": " + lacks;
}

std::optional<std::string> CutLine(const Value& value, const WarningScan& /*scan*/) {
    if (value.count <= ShortString::MaxLength) {
        return std::nullopt;
    }
    std::string text = "line of " + std::to_string(value.count) +
                       " characters: Kestrune reads its first 255 only, so everything after them "
                       "is missing from the files it writes";
    if (!value.aside.empty()) {
        text += ", and the cut leaves the address " + Quoted(value.aside) +
                ", which readers take as another node or stop at";
    }
    return text;
}

std::optional<std::string> DroppedLast(const Value& value, const WarningScan& /*scan*/) {
    const std::string_view path = value.text;
    // A path of one character is written empty, which readers misread.
    if (path.size() <= 1 || path.ends_with('\\') || path.ends_with('/')) {
        return std::nullopt;
    }
    return "message path " + Quoted(path) +
           " does not end with a backslash: Kestrune drops its last character and writes " +
           Quoted(path.substr(0, path.size() - 1));
}

std::optional<std::string> CutSystemLine(const Value& value, const WarningScan& /*scan*/) {
    if (value.text.size() <= ShortString::MaxLength) {
        return std::nullopt;
    }
    return "system name, " + Quoted(OriginSeparator) + " and sysop name come to " +
           std::to_string(value.text.size()) +
           " characters: Kestrune writes the first 255 of them as the system line of AREAS.BBS "
           "and loses the end of the sysop name";
}

std::optional<std::string> ZoneAtBlanks(const Value& value, const WarningScan& /*scan*/) {
    if (value.text == value.aside) {
        return std::nullopt;
    }
    return "TAB in the ZONE line: Kestrune takes its words at blanks only, so CONFIG.DOG's NODE "
           "line gets " +
           (value.text.empty() ? std::string("no zone") : "the zone " + Quoted(value.text)) +
           " where readers see " +
           (value.aside.empty() ? std::string("none") : Quoted(value.aside));
}

std::optional<std::string> TooFewWords(const Value& value, const WarningScan& scan) {
    const ShortString entry(value.text);
    const ShortString first = Word(1, entry);
    const ShortString tag = Word(2, entry);
    if (scan.boardForm) {
        if (!tag.empty()) {
            return std::nullopt;
        }
        return first.empty()
                   ? "ECHO AREA line without words: the board and tag columns are written empty, "
                     "and readers take the first forwarded node as the board number and the next "
                     "as the tag"
                   : "ECHO AREA line without a tag: the tag column is written empty, and readers "
                     "take the first forwarded node as the tag";
    }
    const ShortString path = Word(3, entry);
    if (path.size() == 1) {
        return "ECHO AREA line whose message path " + Quoted(path) +
               " is one character, which Kestrune drops as the last: the path column is written "
               "empty, and readers take the tag " +
               Quoted(tag) + " as the path and the first forwarded node as the tag";
    }
    if (!path.empty()) {
        return std::nullopt;
    }
    return tag.empty() ? std::string(
                             "ECHO AREA line of fewer than three words: the path and tag "
                             "columns are written empty, and readers take the first "
                             "forwarded node as the path and the next as the tag")
                       : "ECHO AREA line of fewer than three words: the path column is written "
                         "empty, and readers take the tag " +
                             Quoted(tag) + " as the path and the first forwarded node as the tag";
}

// A TAB before or after a written word is white space to readers; inside
// it, it makes two words of one.
std::optional<std::string> TabInWord(const Value& value, const WarningScan& /*scan*/) {
    if (!Holds(value.text, '\t') || ReaderWords(value.text).size() == 1) {
        return std::nullopt;
    }
    return "TAB in the " + std::string(FieldName(value.field)) +
           ": only blanks separate its words here, but readers split at TABs too, so the fields "
           "of its AREAS.BBS line shift";
}

std::optional<std::string> Semicolon(const Value& value, const WarningScan& /*scan*/) {
    const std::size_t at = value.text.find(';');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // The path, the board number and the system name begin the line that
    // readers see.
    const bool startsLine =
        value.field != Field::EchoTag && value.text.find_first_not_of(ReaderBlanks) == at;
    return "';' in the " + std::string(FieldName(value.field)) + " " + Quoted(value.text) +
           (startsLine ? ": readers take its AREAS.BBS line as a comment and lose it"
                       : ": readers cut its AREAS.BBS line there and lose the rest");
}

std::optional<std::string> PathStart(const Value& value, const WarningScan& /*scan*/) {
    const std::string_view path = value.text;
    if (path.empty()) {
        return std::nullopt;
    }
    const char first = path.front();
    if (first >= '0' && first <= '9') {
        return "message path " + Quoted(path) +
               " starts with a digit: some readers take it as a board number";
    }
    const std::optional<std::string> start = FlagStart(path, FlagStarts);
    if (!start) {
        return std::nullopt;
    }
    return "message path " + Quoted(path) + " starts with " + Quoted(*start) +
           ": some readers take it as a flag, a comment or another kind of area";
}

std::optional<std::string> RepeatedTag(const Value& value, const WarningScan& /*scan*/) {
    if (value.aside.empty()) {
        return std::nullopt;
    }
    return "echo tag " + Quoted(value.text) + " again, first on line " + value.aside +
           ": readers merge the two areas";
}

std::optional<std::string> LongTag(const Value& value, const WarningScan& /*scan*/) {
    if (value.text.size() <= ReaderTagLimit) {
        return std::nullopt;
    }
    return "echo tag of " + std::to_string(value.text.size()) +
           " characters: some readers keep only its first " + std::to_string(ReaderTagLimit);
}

// Readers take the board number, the first word of its line, for the area's
// path: a number, or any other word, serves as one.
std::optional<std::string> BoardStart(const Value& value, const WarningScan& /*scan*/) {
    const std::string board = ReaderWord(value.text, 1);
    const std::optional<std::string> start = FlagStart(board, FlagStarts);
    // A ';' has a warning of its own.
    if (!start || board.starts_with(';')) {
        return std::nullopt;
    }
    return "board number " + Quoted(board) + " starts with " + Quoted(*start) +
           ": readers take the board number as the area's path, and some take this one as a "
           "flag, a comment or another kind of area";
}

std::optional<std::string> OriginBang(const Value& value, const WarningScan& /*scan*/) {
    if (!Holds(value.text, '!')) {
        return std::nullopt;
    }
    return "'!' in the " + std::string(FieldName(value.field)) +
           ": the origin line of AREAS.BBS then holds more than one, and readers take the origin "
           "from the wrong part";
}

std::optional<std::string> FirstLineBang(const Value& value, const WarningScan& /*scan*/) {
    if (!Holds(value.text, '!')) {
        return std::nullopt;
    }
    if (value.count == 1) {
        return std::string(
            "'!' in the first area's line: readers take that line of AREAS.BBS as the origin "
            "line and lose the area");
    }
    // The second area's line is lost only after a first one with a '!'.
    if (value.aside.empty()) {
        return std::nullopt;
    }
    return std::string(
        "'!' in the second area's line, after one in the first: a reader takes both lines of "
        "AREAS.BBS as origin lines and loses both areas");
}

// A mail path written before the first area: without a system line it is
// the first line readers read, and one reader looks for the origin in it
// even after the system line.
std::optional<std::string> MailPathBang(const Value& value, const WarningScan& scan) {
    const std::size_t bang = value.text.find('!');
    if (bang == std::string::npos) {
        return std::nullopt;
    }
    return "'!' in the mail path " + Quoted(value.text) + ": " +
           (scan.systemLine ? "one reader takes" : "readers take") +
           " its line of AREAS.BBS as the origin line, with the origin " +
           Quoted(value.text.substr(0, bang));
}

std::optional<std::string> LongSystemName(const Value& value, const WarningScan& /*scan*/) {
    const std::size_t length = value.text.size();
    if (length <= OriginKept) {
        return std::nullopt;
    }
    std::string text = "system name of " + std::to_string(length) +
                       " characters: some readers keep only its first " +
                       std::to_string(OriginKept) + " as the origin";
    if (length >= OriginBuffer) {
        text += ", and one reads it into " + std::to_string(OriginBuffer) +
                " bytes, which it overflows";
    }
    return text;
}

std::optional<std::string> SystemNameStart(const Value& value, const WarningScan& /*scan*/) {
    const std::optional<std::string> start = FlagStart(value.text, SystemNameFlagStarts);
    if (!start) {
        return std::nullopt;
    }
    return "system name starts with " + Quoted(*start) +
           ": some readers skip the system line of AREAS.BBS and lose the origin";
}

// A piece of one word makes no area, and readers cut it at a ';'.
std::optional<std::string> LongLineRest(const Value& value, const WarningScan& /*scan*/) {
    if (ReaderWords(std::string_view(value.text).substr(0, value.text.find(';'))).size() < 2) {
        return std::nullopt;
    }
    return "the AREAS.BBS line of area " + Quoted(value.aside) + " grows past " +
           std::to_string(value.count) + " characters here: a reader that takes " +
           std::to_string(ReaderLineLimit) + " characters at a time makes a bogus area of the rest";
}

// Readers read a word that starts as a number does as a node, and stop at
// another; as the last of the list, such a word loses no node and adds none.
bool ReadAsNumber(std::string_view word) {
    return !word.empty() && (Holds("0123456789.-+", word.front()));
}

std::optional<std::string> BadAddress(const Value& value, const WarningScan& /*scan*/) {
    // The word that ends the list has a warning of its own.
    if (EndsNodeList(value.text) || ParseAddress(value.text).form != AddressForm::Invalid ||
        (value.field == Field::ForwardedWord && !ReadAsNumber(value.text))) {
        return std::nullopt;
    }
    return "forwarded address " + Quoted(value.text) +
           " is not of the form zone:net/node[.point], net/node[.point], node[.point] or .point: "
           "readers misread it or stop at it";
}

std::optional<std::string> NodesAfterEnd(const Value& value, const WarningScan& /*scan*/) {
    if (!EndsNodeList(value.text)) {
        return std::nullopt;
    }
    return "forwarded word " + Quoted(value.text) + " starts with " +
           Quoted(value.text.substr(0, 1)) +
           ": readers end the node list there and lose the nodes after it";
}

// One reader takes the net of a node or a point from the address before it,
// and with none before it drops the whole list.
std::optional<std::string> FirstNodeWithoutNet(const Value& value, const WarningScan& /*scan*/) {
    if (value.count != 0) {
        return std::nullopt;
    }
    const AddressForm form = ParseAddress(value.text).form;
    if (form != AddressForm::Node && form != AddressForm::Point) {
        return std::nullopt;
    }
    return "first forwarded address " + Quoted(value.text) +
           " has no net: one reader takes the net from the address before it, has none here "
           "and loses the area's whole node list";
}

std::optional<std::string> CarriedZone(const Value& value, const WarningScan& scan) {
    if (scan.systemZone.empty() || value.aside == scan.systemZone ||
        ParseAddress(value.text).form != AddressForm::NetNode) {
        return std::nullopt;
    }
    const std::string& zone = value.aside;
    const std::string& word = value.text;
    return "address " + Quoted(word) + " has no zone and follows one of zone " + zone +
           ": readers carry that zone over and read it as " + Quoted(zone + ":" + word) +
           ", not as " + Quoted(scan.systemZone + ":" + word);
}

std::optional<std::string> FieldSplit(const Value& value, std::string_view splitters) {
    const std::size_t at = value.text.find_first_of(splitters);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return (value.text[at] == ' ' ? "blank in the " : "TAB in the ") +
           std::string(FieldName(value.field)) + " " + Quoted(value.text) +
           ": readers take what follows it as another field";
}

std::optional<std::string> MailPathSplit(const Value& value, const WarningScan& /*scan*/) {
    return FieldSplit(value, ReaderBlanks);
}

std::optional<std::string> InboundPathSplit(const Value& value, const WarningScan& /*scan*/) {
    return FieldSplit(value, " ");
}

std::optional<std::string> NodeForm(const Value& value, const WarningScan& /*scan*/) {
    const bool valid =
        value.field == Field::NodeNumber ? IsNodeNumber(value.text) : IsDigits(value.text);
    if (valid) {
        return std::nullopt;
    }
    return "CONFIG.DOG's NODE line is written " + Quoted(value.aside) +
           ", not of the form zone:net/node[.point]: its " + std::string(FieldName(value.field)) +
           ", word 2 of this line, is " +
           (value.text.empty() ? std::string("missing") : Quoted(value.text)) +
           ", and readers cannot take the system's address from it";
}

// Every check, one row for each kind of warned line: a new kind is a row and
// its test. They run in the rows' order on each batch of values: what the
// files lack first, then the program's own changes, then the readers'
// misreadings.
constexpr std::array Checks = {
    Check{{"a line that carries no keyword Kestrune reads for the BBS type's files but is one "
           "typing slip from one (a letter wrong, dropped, doubled or put in, or two next to "
           "each other swapped, the words of a keyword of several counted as one): the line is "
           "not read",
           Cause::Lacking},
          Fields({Field::MistypedLine}),
          Mistyped},
    Check{{"no line of a keyword that a file of the BBS type needs, where its writer reads it: "
           "SYSTEM NAME for AREAS.BBS in the message-path form (its header and system line), "
           "NETWORK MAIL PATH outside the area blocks for that form and for CONFIG.DOG (the mail "
           "path line, the path of the MAIL line), ZONE for CONFIG.DOG (its NODE, MAIL and "
           "FILES lines), INBOUND FILES PATH after the ZONE line and the two lines after it for "
           "CONFIG.DOG (its FILES line), ECHO AREA for AREAS.BBS (every area); the warning is "
           "the whole file's",
           Cause::Lacking},
          Fields({Field::NeededKeyword}),
          Absent},
    Check{{"a line longer than 255 characters: Kestrune reads its first 255 only, and the rest "
           "is missing from the files; for an ECHO TO line the warning names the piece of an "
           "address the cut leaves",
           Cause::OwnChange},
          Fields({Field::Line}),
          CutLine},
    Check{{"a message path that does not end with a backslash (or a slash): Kestrune drops its "
           "last character",
           Cause::OwnChange},
          Fields({Field::MessagePathWord}),
          DroppedLast},
    Check{{"a system name and sysop name that make a system line longer than 255 characters: "
           "Kestrune writes its first 255",
           Cause::OwnChange},
          Fields({Field::SystemLine}),
          CutSystemLine},
    Check{{"a TAB in the ZONE line: Kestrune takes its words at blanks only, so the zone of the "
           "NODE line of CONFIG.DOG differs from the one readers see",
           Cause::OwnChange},
          Fields({Field::ZoneWord}),
          ZoneAtBlanks},
    Check{{"an ECHO AREA line with too few words (three in the message-path form, two in the "
           "board-number form), or in the message-path form one whose word 3 is one character, "
           "which Kestrune drops as the last: its path or tag column is then written empty, so "
           "that readers take the tag or the first forwarded node for it",
           Cause::ReaderMisreading},
          Fields({Field::EntryValue}),
          TooFewWords},
    Check{{"a TAB inside a written word of an ECHO AREA line (the message path, the echo tag, "
           "the board number): only blanks separate words here, readers split at TABs too and "
           "the fields shift",
           Cause::ReaderMisreading},
          Fields({Field::MessagePath, Field::EchoTag, Field::BoardNumber}),
          TabInWord},
    Check{{"a ; in a message path, an echo tag, a board number or the system name, where readers "
           "cut the line, or take it as a comment",
           Cause::ReaderMisreading},
          Fields({Field::MessagePath, Field::EchoTag, Field::BoardNumber, Field::SystemName}),
          Semicolon},
    Check{{"a message path that starts with a digit (taken as a board number) or with #, $, -, "
           "@, %, !, a P and a blank or the word PASSTHRU, in either case (taken as a flag, a "
           "comment or another kind of area)",
           Cause::ReaderMisreading},
          Fields({Field::MessagePath}),
          PathStart},
    Check{{"an echo tag written twice, in any letter case: readers merge the two areas",
           Cause::ReaderMisreading},
          Fields({Field::EchoTag}),
          RepeatedTag},
    Check{{"an echo tag longer than 80 characters, of which some readers keep 80",
           Cause::ReaderMisreading},
          Fields({Field::EchoTag}),
          LongTag},
    Check{{"a board number that starts with #, $, -, @, %, !, a P and a blank or the word "
           "PASSTHRU: readers take the board number as the area's path, and some take such a "
           "one as a flag, a comment or another kind of area",
           Cause::ReaderMisreading},
          Fields({Field::BoardNumber}),
          BoardStart},
    Check{{"a ! in the system or sysop name (message-path form), which moves the origin line's "
           "split",
           Cause::ReaderMisreading},
          Fields({Field::SystemName, Field::SysopName}),
          OriginBang},
    Check{{"a ! in the first area's line when no line comes before it (the board-number form, or "
           "the message-path form without a SYSTEM NAME line or a NETWORK MAIL PATH line before "
           "the areas): readers take that line as the origin line; and a ! in the second area's "
           "line after one in the first, which one reader takes as an origin line too",
           Cause::ReaderMisreading},
          Fields({Field::FirstAreaLine}),
          FirstLineBang},
    Check{{"a ! in a NETWORK MAIL PATH that is written before the first area: its line is the "
           "first that readers read when no system line comes before it, and one reader takes it "
           "as the origin line even after one",
           Cause::ReaderMisreading},
          Fields({Field::EarlyMailPath}),
          MailPathBang},
    Check{{"a system name longer than 61 characters, which some readers cut from the origin, or "
           "of 80 or more, which overflows the origin buffer of another",
           Cause::ReaderMisreading},
          Fields({Field::SystemName}),
          LongSystemName},
    Check{{"a system name that starts with #, -, @, %, a P and a blank or the word PASSTHRU, in "
           "either case, after which some readers skip the system line and lose the origin",
           Cause::ReaderMisreading},
          Fields({Field::SystemName}),
          SystemNameStart},
    Check{{"an area's line of AREAS.BBS longer than 254 characters whose rest holds more than "
           "one word before any ;, of which a reader that reads 254 characters at a time makes a "
           "bogus area",
           Cause::ReaderMisreading},
          Fields({Field::EntryRest}),
          LongLineRest},
    Check{{"a forwarded word that is not of the form zone:net/node[.point][@domain], "
           "net/node[.point], node[.point] or .point in decimal numbers, and that starts with a "
           "digit, ., - or + (readers misread it) or that an address of its area follows "
           "(readers stop at it); a word that starts with ; or ! ends the area's node list, and "
           "the words after it are not checked",
           Cause::ReaderMisreading},
          Fields({Field::ForwardedWord, Field::FollowedWord}),
          BadAddress},
    Check{{"a forwarded word that starts with ; or ! and that an address of its area follows, "
           "which readers then lose",
           Cause::ReaderMisreading},
          Fields({Field::FollowedWord}),
          NodesAfterEnd},
    Check{{"a first forwarded address of an area without a net (node[.point] or .point), for "
           "which one reader has no net to carry over and loses the whole node list",
           Cause::ReaderMisreading},
          Fields({Field::ForwardedWord}),
          FirstNodeWithoutNet},
    Check{{"a net/node address after one of another zone than the system's (the ZONE line, split "
           "as readers split it), or after a word that is no address but starts with such a "
           "zone, which readers read in that other zone; a point address with a domain passes "
           "no zone on",
           Cause::ReaderMisreading},
          Fields({Field::ForwardedWord}),
          CarriedZone},
    Check{{"a blank or a TAB in the NETWORK MAIL PATH, where readers see two fields",
           Cause::ReaderMisreading},
          Fields({Field::MailPath}),
          MailPathSplit},
    Check{{"a blank in the INBOUND FILES PATH, where readers see two fields",
           Cause::ReaderMisreading},
          Fields({Field::InboundPath}),
          InboundPathSplit},
    Check{{"a ZONE line, or one of the two lines after it, whose word 2 makes the NODE line of "
           "CONFIG.DOG other than zone:net/node[.point] in decimal numbers",
           Cause::ReaderMisreading},
          Fields({Field::NodeZone, Field::NodeNet, Field::NodeNumber}),
          NodeForm},
};

constexpr auto Classes = [] {
    std::array<WarningClass, Checks.size()> classes{};
    std::transform(Checks.begin(), Checks.end(), classes.begin(),
                   [](const Check& check) { return check.what; });
    return classes;
}();

}  // namespace

void RunChecks(std::span<const Value> values, WarningScan& scan) {
    FieldSet present = 0;
    for (const Value& value : values) {
        present |= Fields({value.field});
    }
    for (const Check& check : Checks) {
        if ((check.fields & present) == 0) {
            continue;
        }
        for (const Value& value : values) {
            if (!Includes(check.fields, value.field)) {
                continue;
            }
            if (std::optional<std::string> text = check.test(value, scan)) {
                scan.warnings.push_back({value.line, std::move(*text)});
            }
        }
    }
}

}  // namespace kestrune::area_checks

namespace kestrune {

std::span<const WarningClass> WarningClasses() {
    return area_checks::Classes;
}

}  // namespace kestrune
