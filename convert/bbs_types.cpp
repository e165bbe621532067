/*
 * Finds the line of a configuration whose text from column 20 on names an entry of BbsTypes.
 * ReadBbsType stops at that line and leaves cfgFile open there, while FindTypeLineMiss makes its
 * own pass over the file, by name, for lines that come close. Both read a line before they ask for
 * the end, so an empty file still gives one line to test.
 */
#include "convert/bbs_types.h"

#include "convert/keywords.h"
#include "textfile/text_file.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

const BbsType* TypeNamedBy(const ShortString& line) {
    for (const BbsType& type : BbsTypes) {
        if (line == type.configText) {
            return &type;
        }
    }
    return nullptr;
}

// An ASCII letter's case does not count.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           UpCaseString(ShortString(a)).view() == UpCaseString(ShortString(b)).view();
}

// Why `line` would name `type` but does not, or nothing.
std::optional<std::string> MissedBy(std::string_view line, const BbsType& type) {
    // Every reason continues this text, so each return adds only the part that differs.
    const std::string named = "would name \"" + std::string(type.configText) + "\" but for ";
    const std::string_view text = DeleteFirst(line, TypeLineStart);
    // A text that is empty or all blanks has no such place and is trimmed to nothing.
    const std::size_t kept = text.find_last_not_of(' ');
    const std::string_view trimmed = text.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
    // An exact text would be answered here too, so the reason holds only where ReadBbsType found
    // no type.
    if (trimmed == type.configText) {
        return named + "a trailing blank";
    }
    // The untrimmed text goes first: "fido" differs in case alone, while "FIDO  " fails here on
    // its length and is caught below.
    if (SameLetters(text, type.configText)) {
        return named + "letter case";
    }
    if (SameLetters(trimmed, type.configText)) {
        return named + "letter case and a trailing blank";
    }
    // The text alone at the end of the line, after a blank, one column or
    // more away from column 20.
    const std::size_t at = line.rfind(type.configText);
    // The place counts from 0: in "BBS TYPE          Fido" it is 18, reported as column 19.
    // Testing that it is above 0 keeps the look at the character before it inside the line.
    if (at != std::string_view::npos && at != TypeLineStart && at > 0 &&
        (line[at - 1] == ' ' || line[at - 1] == '\t') &&
        at + type.configText.size() == line.size()) {
        const bool tabs = line.substr(0, at).find('\t') != std::string_view::npos;
        return named + "its column: it starts in column " + std::to_string(at + 1) +
               (tabs ? " (a TAB counts as one)" : "") + ", not " +
               std::to_string(TypeLineStart + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<TypeLineMiss> FindTypeLineMiss(std::string_view configName) {
    TextFile file;
    BindText(file, configName);
    OpenRead(file);
    std::optional<TypeLineMiss> miss;
    std::size_t number = 0;
    ShortString line;
    do {
        ReadLine(file, line);
        ++number;
        // A text file with LF line ends reads as one line that holds them.
        if (number == 1 && line.view().find('\n') != std::string_view::npos) {
            miss = TypeLineMiss{0,
                                "LF line ends only: the file reads as one line; convert it to CR "
                                "LF, e.g. with unix2dos"};
            break;
        }
        // On one line the table's order decides between types; the outer loop then ends at the
        // first line with a reason.
        for (const BbsType& type : BbsTypes) {
            if (std::optional<std::string> reason = MissedBy(line.view(), type)) {
                miss = TypeLineMiss{number, "line " + std::to_string(number) + " " + *reason};
                break;
            }
        }
    } while (!miss && !AtEnd(file));
    CloseText(file);
    return miss;
}

const BbsType* TypeNamed(std::string_view reportedName) {
    for (const BbsType& type : BbsTypes) {
        if (type.reportedName == reportedName) {
            return &type;
        }
    }
    return nullptr;
}

const BbsType* ReadBbsType(Conversion& conversion) {
    BindText(conversion.cfgFile, conversion.configName);
    OpenRead(conversion.cfgFile);
    for (;;) {
        const ShortString line = ReadLine(conversion.cfgFile);
        // What stays in line is the text from column 20 on, not the whole line; a shorter line
        // leaves it empty.
        conversion.line = DeleteFirst(line, TypeLineStart);
        if (const BbsType* type = TypeNamedBy(conversion.line); type != nullptr) {
            return type;
        }
        // Asked only after the line was tested, so a type on the last line is still found.
        if (AtEnd(conversion.cfgFile)) {
            return nullptr;
        }
    }
}

}  // namespace kestrune
