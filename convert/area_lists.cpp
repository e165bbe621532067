#include "convert/area_lists.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/console.h"
#include "console/streams.h"
#include "convert/credits.h"
#include "convert/data_files.h"
#include "convert/keywords.h"
#include "convert/program_state.h"
#include "convert/title_window.h"
#include "textfile/text_file.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr std::uint8_t PathWidth = 25;
constexpr std::uint8_t BoardWidth = 4;
constexpr std::uint8_t EchoNameWidth = 20;

void WriteLine(TextFile& file, const ShortString& text) {
    WriteText(file, text);
    WriteLineEnd(file);
}

// The configuration is opened before the list is created, so one that cannot
// be read never costs the operator an existing AREAS.BBS.
void OpenAreaFiles() {
    BindText(CfgFile, ConfigName);
    BindText(OutFile, AreaListName);
    OpenRead(CfgFile);
    OpenWrite(OutFile);
}

void ReportCreatingAreaList() {
    WriteText(ConsoleOut, Centre("Creating  Areas.bbs", MessageWidth));
    WriteLineEnd(ConsoleOut);
}

void WriteHeader(const ShortString& systemName, const ShortString& nextLineValue) {
    WriteLine(OutFile, CreditLine);
    WriteLine(OutFile, ";");
    WriteLine(OutFile, "; ** There should only be one ! in the next line** ");
    WriteLine(OutFile, systemName + " ! " + nextLineValue.view());
    WriteLineEnd(OutFile);
}

void WritePathClosingComments() {
    WriteLine(OutFile, ";");
    WriteLine(OutFile, ";");
    WriteLine(OutFile, "; The format of this file is : ");
    WriteLine(OutFile, ";");
    WriteLine(OutFile, ";    Message Path          Echo Name   Forwarded to  ");
    WriteLine(OutFile, ";");
    WriteLine(OutFile,
              ShortString("; C:\\ECHOMAIL\\WILDCAT       WILDCAT      ") + FirstExampleAddress);
    WriteLine(OutFile,
              ShortString("; C:\\ECHOMAIL\\DAZIRIV       DAZIRIV      ") + SecondExampleAddress);
    WriteLine(OutFile, "; ");
    WriteLine(OutFile, "; ");
    WriteLine(OutFile, "; Lines beginning with a semi-colon are for comments only, and");
    WriteLine(OutFile, "; may be deleted");
}

void WriteBoardClosingComments() {
    WriteLine(OutFile, ";");
    WriteLine(OutFile, CreditLine);
    WriteLine(OutFile, ";");
    WriteLine(OutFile, ";");
    WriteLine(OutFile, "; The format of this file is : ");
    WriteLine(OutFile, ";");
    WriteLine(OutFile, "; Message Board #    Echo Name   Forwarded to  ");
    WriteLine(OutFile, ";");
    WriteLine(OutFile, ShortString("; 1                   WILDCAT      ") + FirstExampleAddress);
    WriteLine(OutFile, ShortString("; 2                   DAZIRIV      ") + SecondExampleAddress);
    WriteLine(OutFile, "; ");
    WriteLine(OutFile, "; ");
    WriteLine(OutFile, "; Lines beginning with a semi-colon are for comments only, and");
    WriteLine(OutFile, "; may be deleted");
}

// The piece that an ECHO TO line adds to its entry: a blank and the upper
// line from column 8 on.
void WriteForwardedTo(TextFile& out, const ShortString& upperLine) {
    WriteText(out, ' ');
    WriteText(out, KeywordValue(upperLine, Keyword::EchoTo));
}

// The message-path area pass: reads the configuration from its first line
// through `cfg` into `line`, writes the body of the list to `out` and stores
// the mail path in `mailPath`.
void RunPathAreaPass(TextFile& cfg, ShortString& line, ShortString& mailPath, TextFile& out) {
    OpenRead(cfg);
    // The line that ended an area block, as it was read; it is examined again
    // as a line outside any block.
    std::optional<ShortString> kept;
    do {
        if (kept) {
            line = *kept;
            kept.reset();
        } else {
            line = ReadLine(cfg);
        }
        if (HasKeyword(line, Keyword::NetworkMailPath)) {
            mailPath = KeywordValue(line, Keyword::NetworkMailPath);
            WriteLine(out, mailPath);
        }
        if (HasKeyword(line, Keyword::EchoArea)) {
            line = DeleteFirst(line, Entry(Keyword::EchoArea).valueStart);
            const ShortString messagePath = RemoveLast(Word(3, line));
            const ShortString echoName = Word(2, line);
            WriteText(out, PadRight(messagePath, PathWidth) + " " +
                               PadRight(echoName, EchoNameWidth).view());
            for (;;) {
                const ShortString asRead = ReadLine(cfg);
                line = UpCaseString(asRead);
                if (HasKeyword(line, Keyword::EchoTo)) {
                    WriteForwardedTo(out, line);
                }
                if (HasKeyword(line, Keyword::EchoAr)) {
                    kept = asRead;
                    break;
                }
                if (AtEnd(cfg)) {
                    break;
                }
            }
            WriteLineEnd(out);
        }
    } while (kept || !AtEnd(cfg));
}

}  // namespace

void WriteAreaListHeader() {
    OpenAreaFiles();
    ReportCreatingAreaList();
    do {
        Line = ReadLine(CfgFile);
        if (HasKeyword(Line, Keyword::SystemName)) {
            Found = true;
            const ShortString systemName = KeywordValue(Line, Keyword::SystemName);
            Line = ReadLine(CfgFile);
            WriteHeader(systemName, DeleteFirst(Line, SystemNameNextLineStart));
        }
    } while (!Found && !AtEnd(CfgFile));
}

void WritePathAreaList() {
    RunPathAreaPass(CfgFile, Line, MailPath, OutFile);
    WritePathClosingComments();
    FlushKeyboard();
}

ShortString StoredMailPath() {
    TextFile cfg;
    TextFile discarded;
    ShortString line;
    ShortString mailPath;
    BindText(cfg, ConfigName);
    BindDevice(discarded, AreaListName, DiscardDevice);
    OpenWrite(discarded);
    RunPathAreaPass(cfg, line, mailPath, discarded);
    CloseText(discarded);
    CloseText(cfg);
    return mailPath;
}

void WriteBoardAreaList() {
    OpenAreaFiles();
    ReportCreatingAreaList();
    do {
        Line = ReadLine(CfgFile);
        if (HasKeyword(Line, Keyword::EchoArea)) {
            Line = DeleteFirst(Line, Entry(Keyword::EchoArea).valueStart);
            const ShortString boardNumber = Word(1, Line);
            const ShortString echoName = Word(2, Line);
            WriteText(OutFile, PadRight(boardNumber, BoardWidth) + " " +
                                   PadRight(echoName, EchoNameWidth).view());
            do {
                Line = UpCaseString(ReadLine(CfgFile));
                if (HasKeyword(Line, Keyword::EchoTo)) {
                    WriteForwardedTo(OutFile, Line);
                }
            } while (!HasKeyword(Line, Keyword::Securit) && !AtEnd(CfgFile));
            WriteLineEnd(OutFile);
        }
    } while (!AtEnd(CfgFile));
    WriteBoardClosingComments();
    FlushKeyboard();
}

}  // namespace kestrune
