#include "convert/node_config.h"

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

void WriteLine(const ShortString& text) {
    WriteText(OutFile, text);
    WriteLineEnd(OutFile);
}

// Reads the next configuration line into Line; true when it carries the keyword.
bool ReadKeywordLine(Keyword keyword) {
    Line = ReadLine(CfgFile);
    return HasKeyword(Line, keyword);
}

// Reads lines until one carries the keyword or the configuration ends; true
// when the last line read carries it.
bool ScanFor(Keyword keyword) {
    bool met = false;
    do {
        met = ReadKeywordLine(keyword);
    } while (!met && !AtEnd(CfgFile));
    return met;
}

}  // namespace

void WriteNodeConfig() {
    // The configuration is opened before CONFIG.DOG is created, so one that
    // cannot be read never costs the operator an existing CONFIG.DOG.
    BindText(CfgFile, ConfigName);
    OpenRead(CfgFile);
    BindText(OutFile, NodeConfigName);
    OpenWrite(OutFile);
    WriteText(ConsoleOut, Centre("Creating Config.dog", MessageWidth));

    if (ScanFor(Keyword::Zone)) {
        // Net and node stand in the two lines after ZONE, whatever their first words say.
        const ShortString zone = Word(2, Line);
        Line = ReadLine(CfgFile);
        const ShortString net = Word(2, Line);
        Line = ReadLine(CfgFile);
        const ShortString node = Word(2, Line);
        WriteLine(ShortString("NODE  ") + zone.view() + ":" + net.view() + "/" + node.view());
        WriteLine(ShortString("MAIL  ") + MailPath.view());
        Found = false;
    }

    // Only the lines after the ZONE block are looked at: no rewind.
    do {
        if (ReadKeywordLine(Keyword::InboundFilesPath)) {
            Found = true;
            WriteLine(ShortString("FILES ") + KeywordValue(Line, Keyword::InboundFilesPath).view());
        }
    } while (!Found && !AtEnd(CfgFile));

    OpenRead(CfgFile);
    if (!ScanFor(Keyword::Alias)) {
        return;
    }
    // The ALIAS line the search met gives no AKA line; only the run of ALIAS
    // lines right after it does.
    do {
        Found = ReadKeywordLine(Keyword::Alias);
        if (Found) {
            WriteLine(ShortString("AKA ") + KeywordValue(Line, Keyword::Alias).view());
        }
    } while (Found);
    WriteLineEnd(OutFile);
    WriteLine(CreditLine);
}

}  // namespace kestrune
