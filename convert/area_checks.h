#pragma once

// What the scan of the writers' lines (area_warnings.cpp) hands the checks
// (area_checks.cpp), and the ways of readers of the files that both go by.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/area_lists.h"
#include "convert/area_warnings.h"
#include "convert/keywords.h"

namespace kestrune::area_checks {

// One reader takes AREAS.BBS in pieces of 255 bytes: it keeps 254
// characters of a line and reads what follows as a line of its own.
inline constexpr std::size_t ReaderLineLimit = 254;
// Readers split a line's fields at TABs as well as at blanks.
inline constexpr std::string_view ReaderBlanks = " \t";

// Whether the character is one of ReaderBlanks; tested a character at a
// time, as every line is split.
[[nodiscard]] constexpr bool IsReaderBlank(char ch) {
    for (const char blank : ReaderBlanks) {
        if (ch == blank) {
            return true;
        }
    }
    return false;
}
// Stands between the system name and the sysop name in the system line.
inline constexpr std::string_view OriginSeparator = " ! ";

// What a check looks at: a value of the line a writer has just reported, or
// one that the scan derives from the lines so far.
enum class Field : std::uint8_t {
    // A line that carries no keyword that yields a value but is one typing
    // slip from one.
    MistypedLine,
    // A keyword whose lines an output of the run's type reads, with the
    // number of them the writers took (count), once they are done.
    NeededKeyword,
    // Every reported line.
    Line,
    SystemName,
    SysopName,
    // The system line as the header would write it, were it not cut.
    SystemLine,
    MailPath,
    // A mail path written before the first area, where readers look for
    // the origin line.
    EarlyMailPath,
    InboundPath,
    // The value of an ECHO AREA line, from column 10.
    EntryValue,
    // Word 3 of a message-path entry as it stands, and as it is written.
    MessagePathWord,
    MessagePath,
    BoardNumber,
    EchoTag,
    // What is written of the first two areas' lines when nothing comes
    // before them, where readers look for the origin.
    FirstAreaLine,
    // A word of an area's node list as readers split its ECHO TO values,
    // before any word that ends the list.
    ForwardedWord,
    // A word of the node list that an address of the list follows, or the
    // word that ends the list when an address comes after it.
    FollowedWord,
    // A piece past the first that a reader cutting at 254 characters makes
    // of an entry's line.
    EntryRest,
    // Word 2 of the ZONE line as the program takes it.
    ZoneWord,
    // The parts of CONFIG.DOG's NODE line.
    NodeZone,
    NodeNet,
    NodeNumber,
};

// The last field, which a check's set of fields must have room for.
inline constexpr Field LastField = Field::NodeNumber;

// One value a check looks at, with the configuration line it stands on.
struct Value {
    Field field;
    std::string text;
    std::size_t line;
    // What stands beside the value, by field: the piece of an address that
    // the cut leaves at the end of an ECHO TO line (Line), the line of an
    // earlier equal tag (EchoTag), the zone a reader holds when it meets the
    // word (ForwardedWord), the entry's tag (EntryRest), word 2 as readers
    // split the line (ZoneWord), the address the NODE line is written with
    // (the node fields), a '!' when the first area's line holds one
    // (FirstAreaLine).
    std::string aside;
    // The length of the line as read (Line); where the piece begins in its
    // AREAS.BBS line (EntryRest); the word's place in the node list, from 0
    // (ForwardedWord); which area's line it is, from 1 (FirstAreaLine).
    std::size_t count;
};

// A keyword whose lines an output reads: which output, in which form of the
// area list (any, when none is given), and what the output lacks without
// such a line (nothing that is warned of, when empty); when the writer reads
// such a line only where it stands in some places, which; and the keyword
// whose line it is looked for after, whose absence then says it all.
struct KeywordUse {
    Keyword keyword;
    std::string_view output;
    std::optional<AreaListForm> form;
    std::string_view lacks;
    std::string_view readWhere;
    std::optional<Keyword> after;
};

// Every keyword that yields a value, for each output that reads it.
[[nodiscard]] std::span<const KeywordUse> KeywordUses();

// Whether a run for `type` writes the output of `use` in its form.
[[nodiscard]] bool ReadsKeyword(const BbsType& type, const KeywordUse& use);

// The keyword that yields a value whose words the line's first words are one
// typing slip from (a letter wrong, dropped, doubled or put in, or two next
// to each other swapped, in either case), when the line carries none.
[[nodiscard]] std::optional<Keyword> MistypedKeyword(std::string_view line);

// Runs every check on a batch of values (those of one reported line, or
// those the scan's end gathers from many) and adds its findings to the
// scan's, the checks in the order of WarningClasses.
void RunChecks(std::span<const Value> values, WarningScan& scan);

[[nodiscard]] bool Holds(std::string_view text, char ch);
[[nodiscard]] bool IsDigits(std::string_view text);
// The same number however many zeros lead it.
[[nodiscard]] std::string NumberKey(std::string_view digits);

// The words of a value as readers split it, and word n of them, counted from
// 1: empty past the last.
[[nodiscard]] std::vector<std::string_view> ReaderWords(std::string_view text);
[[nodiscard]] std::string ReaderWord(std::string_view text, std::size_t n);

// Whether readers end the node list at the word.
[[nodiscard]] bool EndsNodeList(std::string_view word);

enum class AddressForm : std::uint8_t { Full, NetNode, Node, Point, Invalid };

struct Address {
    AddressForm form = AddressForm::Invalid;
    // The zone readers carry over to the addresses after it: the one before
    // a colon, when it is a number, whether or not the rest is an address;
    // none from a point address with a domain.
    std::string_view zone;
};

// zone:net/node[.point], net/node[.point], node[.point] or .point, in
// decimal numbers; a full address may end with @ and a domain.
[[nodiscard]] Address ParseAddress(std::string_view word);

}  // namespace kestrune::area_checks
