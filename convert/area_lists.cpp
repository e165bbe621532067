#include "convert/area_lists.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "convert/area_warnings.h"
#include "convert/credits.h"
#include "convert/data_files.h"
#include "convert/keywords.h"
#include "textfile/text_file.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

void WriteLine(TextFile& file, const ShortString& text) {
    WriteText(file, text);
    WriteLineEnd(file);
}

void WriteHeader(TextFile& out, const ShortString& systemName, const ShortString& nextLineValue) {
    WriteLine(out, CreditLine);
    WriteLine(out, ";");
    WriteLine(out, "; ** There should only be one ! in the next line** ");
    WriteLine(out, systemName + " ! " + nextLineValue.view());
    WriteLineEnd(out);
}

void WritePathClosingComments(TextFile& out) {
    WriteLine(out, ";");
    WriteLine(out, ";");
    WriteLine(out, "; The format of this file is : ");
    WriteLine(out, ";");
    WriteLine(out, ";    Message Path          Echo Name   Forwarded to  ");
    WriteLine(out, ";");
    WriteLine(out,
              ShortString("; C:\\ECHOMAIL\\WILDCAT       WILDCAT      ") + FirstExampleAddress);
    WriteLine(out,
              ShortString("; C:\\ECHOMAIL\\DAZIRIV       DAZIRIV      ") + SecondExampleAddress);
    WriteLine(out, "; ");
    WriteLine(out, "; ");
    WriteLine(out, "; Lines beginning with a semi-colon are for comments only, and");
    WriteLine(out, "; may be deleted");
}

void WriteBoardClosingComments(TextFile& out) {
    WriteLine(out, ";");
    WriteLine(out, CreditLine);
    WriteLine(out, ";");
    WriteLine(out, ";");
    WriteLine(out, "; The format of this file is : ");
    WriteLine(out, ";");
    WriteLine(out, "; Message Board #    Echo Name   Forwarded to  ");
    WriteLine(out, ";");
    WriteLine(out, ShortString("; 1                   WILDCAT      ") + FirstExampleAddress);
    WriteLine(out, ShortString("; 2                   DAZIRIV      ") + SecondExampleAddress);
    WriteLine(out, "; ");
    WriteLine(out, "; ");
    WriteLine(out, "; Lines beginning with a semi-colon are for comments only, and");
    WriteLine(out, "; may be deleted");
}

// An entry's first two columns, laid out as EntryStart makes them: the
// first column's text, blanks to its width, a blank, the echo name and
// blanks to its width, all of it cut to a short string's room.
struct EntryColumns {
    std::string_view first;
    std::string_view echoName;
    std::size_t nameStart;
    std::size_t size;

    EntryColumns(std::string_view firstText, std::uint8_t firstWidth, std::string_view name)
        : first(firstText.substr(0, ShortString::MaxLength)),
          echoName(name),
          nameStart(std::min(std::max<std::size_t>(first.size(), firstWidth) + 1,
                             ShortString::MaxLength)),
          size(std::min(nameStart + std::max<std::size_t>(echoName.size(), EchoNameWidth),
                        ShortString::MaxLength)) {}

    // Puts the `size` bytes at `at`: blanks, then the texts over them.
    void Put(char* at) const {
        Blank(at, size);
        Copy(at, first, first.size());
        Copy(at + nameStart, echoName, std::min(echoName.size(), size - nameStart));
    }

    // Sixteen blanks at a time, the last sixteen ending where the entry
    // ends: the fill of a few dozen bytes costs less than starting a fill of
    // any length does.
    static void Blank(char* at, std::size_t count) {
        static constexpr std::size_t Piece = 16;
        static constexpr std::array<char, Piece> Blanks = [] {
            std::array<char, Piece> blanks{};
            blanks.fill(' ');
            return blanks;
        }();
        if (count < Piece) {
            std::memset(at, ' ', count);
            return;
        }
        for (std::size_t i = 0; i + Piece < count; i += Piece) {
            std::memcpy(at + i, Blanks.data(), Piece);
        }
        std::memcpy(at + count - Piece, Blanks.data(), Piece);
    }

    // A column's text is mostly a few bytes, copied here without a call:
    // from 4 to 16 bytes as two copies of a fixed width that overlap as
    // the count asks. An empty text may point nowhere, which memcpy must
    // not be handed.
    static void Copy(char* at, std::string_view text, std::size_t count) {
        const char* const from = text.data();
        if (count >= sizeof(std::uint64_t) && count <= 2 * sizeof(std::uint64_t)) {
            CopyTwo<std::uint64_t>(at, from, count);
        } else if (count >= sizeof(std::uint32_t) && count < sizeof(std::uint64_t)) {
            CopyTwo<std::uint32_t>(at, from, count);
        } else if (count != 0) {
            std::memcpy(at, from, count);
        }
    }

    template <typename Word>
    static void CopyTwo(char* at, const char* from, std::size_t count) {
        Word head = 0;
        Word tail = 0;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
        std::memcpy(at, &head, sizeof head);
        std::memcpy(at + count - sizeof tail, &tail, sizeof tail);
    }
};

// Writes an entry's first two columns straight into the output.
void WriteEntryStart(TextFile& out, std::string_view first, std::uint8_t firstWidth,
                     std::string_view echoName) {
    const EntryColumns columns(first, firstWidth, echoName);
    WriteBuilt(out, columns.size, [&columns](char* at) { columns.Put(at); });
}

// Once an area list holds this many entries, it tells its output how it
// grows with the configuration, for the room of the rest to be set aside in
// one piece: by then the rate is a fair forecast, and a list any shorter
// gains nothing worth a system call.
constexpr std::size_t GrowthForecastEntries = 256;

// Counts the entry just written to `out` and, at the forecast's count, tells
// `out` how it grows with the configuration.
void CountEntry(Conversion& conversion, TextFile& out, AreaListFindings& findings) {
    if (++findings.areaCount == GrowthForecastEntries) {
        ExpectGrowthWithInput(out, conversion.cfgFile);
    }
}

// The area passes look at each line where the configuration's input holds
// it; one cut across the input's fills is put together in conversion.line.
std::string_view NextLine(Conversion& conversion) {
    return LendLine(conversion.cfgFile, conversion.line);
}

// Tells the warnings, when they are checked, of `line`, the line just read,
// which they take from conversion.line.
void Note(Conversion& conversion, std::string_view line, LineUse use) {
    if (conversion.warnings != nullptr) {
        conversion.line = line;
        NoteLine(conversion, use);
    }
}

// The warnings are told of an ECHO TO line as it is written, upper-cased;
// apart, so that the writes need no room for its copy.
[[gnu::noinline]] void NoteForwardedTo(Conversion& conversion, std::string_view line) {
    Note(conversion, UpCaseString(ShortString(line)), LineUse::ForwardedTo);
}

// The piece that an ECHO TO line, the line just read, adds to its entry: a
// blank and the upper-cased line from column 8 on, upper-cased on its way
// into the output. Only these lines of an area block are upper-cased: the
// others are only tested for keywords, which take no notice of case.
[[gnu::always_inline]] inline void WriteForwardedTo(Conversion& conversion, TextFile& out,
                                                    std::string_view line) {
    if (conversion.warnings != nullptr) {
        NoteForwardedTo(conversion, line);
    }
    const std::string_view value = KeywordValue(line, Keyword::EchoTo);
    WriteBuilt(out, value.size() + 1, [value](char* at) {
        *at = ' ';
        UpCaseInto(value, at + 1);
    });
}

// Reads the rest of an area block, writing each ECHO TO line's piece to
// `out`, up to a line that carries `ending` or the end; true when such a
// line ended the block, which `line` then holds. No line carries both ECHO
// TO and `ending` (SECURIT, or ECHO AR, which parts from ECHO TO at its
// sixth character), so the lines that come most often are tested first, and
// for nothing else.
[[gnu::always_inline]] inline bool WriteForwardedLines(Conversion& conversion, TextFile& out,
                                                       std::string_view& line, Keyword ending) {
    for (;;) {
        line = NextLine(conversion);
        if (HasKeyword(line, Keyword::EchoTo)) {
            WriteForwardedTo(conversion, out, line);
        } else if (HasKeyword(line, ending)) {
            return true;
        }
        if (AtEnd(conversion.cfgFile)) {
            return false;
        }
    }
}

// The header pass: reads from the top of the configuration until the first
// SYSTEM NAME line, which with the line after it gives the header; true when
// it met one.
bool WriteAreaListHeader(Conversion& conversion) {
    bool found = false;
    do {
        ReadLine(conversion.cfgFile, conversion.line);
        if (HasKeyword(conversion.line, Keyword::SystemName)) {
            NoteLine(conversion, LineUse::SystemName);
            found = true;
            const ShortString systemName = KeywordValue(conversion.line, Keyword::SystemName);
            ReadLine(conversion.cfgFile, conversion.line);
            NoteLine(conversion, LineUse::SysopName);
            WriteHeader(conversion.outFile, systemName,
                        DeleteFirst(conversion.line, SystemNameNextLineStart));
        }
    } while (!found && !AtEnd(conversion.cfgFile));
    return found;
}

// The message-path area pass: reads the configuration from its first line
// through cfgFile, writes the body of the list to `out`, stores the mail path
// and counts the entries.
AreaListFindings RunPathAreaPass(Conversion& conversion, TextFile& out) {
    TextFile& cfg = conversion.cfgFile;
    AreaListFindings findings;
    ReadFromStart(cfg);
    // The line that ended an area block stands as it was read, the input
    // not filled since; it is examined again as a line outside any block.
    // It begins with ECHO AR, so it is no mail path's.
    std::string_view line;
    bool kept = false;
    do {
        if (kept) {
            kept = false;
        } else {
            line = NextLine(conversion);
            if (HasKeyword(line, Keyword::NetworkMailPath)) {
                Note(conversion, line, LineUse::MailPath);
                findings.mailPath = KeywordValue(line, Keyword::NetworkMailPath);
                WriteLine(out, findings.mailPath);
            }
        }
        if (HasKeyword(line, Keyword::EchoArea)) {
            Note(conversion, line, LineUse::PathEntry);
            const auto words =
                FirstWords<3>(DeleteFirst(line, Entry(Keyword::EchoArea).valueStart));
            WriteEntryStart(out, RemoveLast(words[2]), PathWidth, words[1]);
            CountEntry(conversion, out, findings);
            kept = WriteForwardedLines(conversion, out, line, Keyword::EchoArPrefix);
            WriteLineEnd(out);
        }
    } while (kept || !AtEnd(cfg));
    return findings;
}

}  // namespace

ShortString EntryStart(std::string_view first, std::uint8_t firstWidth, std::string_view echoName) {
    const EntryColumns columns(first, firstWidth, echoName);
    ShortString entry;
    entry.Resize(columns.size);
    columns.Put(entry.data());
    return entry;
}

AreaListFindings WritePathAreaList(Conversion& conversion) {
    const bool hasHeader = WriteAreaListHeader(conversion);
    AreaListFindings findings = RunPathAreaPass(conversion, conversion.outFile);
    findings.hasHeader = hasHeader;
    WritePathClosingComments(conversion.outFile);
    return findings;
}

AreaListFindings WriteAreaList(Conversion& conversion, AreaListForm form) {
    switch (form) {
        case AreaListForm::MessagePath:
            return WritePathAreaList(conversion);
        case AreaListForm::BoardNumber:
            return WriteBoardAreaList(conversion);
    }
    return {};
}

ShortString StoredMailPath(Conversion& conversion) {
    if (conversion.cfgFile.mode != FileMode::Input) {
        BindText(conversion.cfgFile, conversion.configName);
    }
    TextFile dropped;
    BindDevice(dropped, AreaListName, DiscardDevice);
    OpenWrite(dropped);
    // The lines are noted for the area list's own pass, not this one.
    WarningScan* const warnings = std::exchange(conversion.warnings, nullptr);
    const AreaListFindings findings = RunPathAreaPass(conversion, dropped);
    conversion.warnings = warnings;
    CloseText(dropped);
    ReadFromStart(conversion.cfgFile);
    return findings.mailPath;
}

AreaListFindings WriteBoardAreaList(Conversion& conversion) {
    AreaListFindings findings;
    std::string_view line;
    do {
        line = NextLine(conversion);
        if (HasKeyword(line, Keyword::EchoArea)) {
            Note(conversion, line, LineUse::BoardEntry);
            const auto words =
                FirstWords<2>(DeleteFirst(line, Entry(Keyword::EchoArea).valueStart));
            WriteEntryStart(conversion.outFile, words[0], BoardWidth, words[1]);
            CountEntry(conversion, conversion.outFile, findings);
            WriteForwardedLines(conversion, conversion.outFile, line, Keyword::SecuritPrefix);
            WriteLineEnd(conversion.outFile);
        }
    } while (!AtEnd(conversion.cfgFile));
    WriteBoardClosingComments(conversion.outFile);
    return findings;
}

}  // namespace kestrune
