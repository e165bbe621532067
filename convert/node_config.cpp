#include "convert/node_config.h"

#include "convert/area_warnings.h"
#include "convert/credits.h"
#include "convert/data_files.h"
#include "convert/keywords.h"
#include "textfile/text_file.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

void WriteLine(TextFile& out, const ShortString& text) {
    WriteText(out, text);
    WriteLineEnd(out);
}

// Reads the next configuration line into Line; true when it carries the keyword.
bool ReadKeywordLine(Conversion& run, Keyword keyword) {
    run.Line = ReadLine(run.CfgFile);
    return HasKeyword(run.Line, keyword);
}

// Reads lines until one carries the keyword or the configuration ends; true
// when the last line read carries it.
bool ScanFor(Conversion& run, Keyword keyword) {
    bool met = false;
    do {
        met = ReadKeywordLine(run, keyword);
    } while (!met && !AtEnd(run.CfgFile));
    return met;
}

}  // namespace

ShortString ConfiguredZone(std::string_view configName) {
    Conversion scratch{std::string(configName)};
    BindText(scratch.CfgFile, scratch.ConfigName);
    OpenRead(scratch.CfgFile);
    const bool met = ScanFor(scratch, Keyword::Zone);
    CloseText(scratch.CfgFile);
    return met ? Word(2, scratch.Line) : ShortString();
}

void WriteNodeConfig(Conversion& run, const ShortString& mailPath) {
    TextFile& out = run.OutFile;
    bool found = false;
    if (ScanFor(run, Keyword::Zone)) {
        // Net and node stand in the two lines after ZONE, whatever their first words say.
        NoteLine(run, LineUse::NodeValue);
        const ShortString zone = Word(2, run.Line);
        run.Line = ReadLine(run.CfgFile);
        NoteLine(run, LineUse::NodeValue);
        const ShortString net = Word(2, run.Line);
        run.Line = ReadLine(run.CfgFile);
        NoteLine(run, LineUse::NodeValue);
        const ShortString node = Word(2, run.Line);
        WriteLine(out, ShortString("NODE  ") + zone.view() + ":" + net.view() + "/" + node.view());
        WriteLine(out, ShortString("MAIL  ") + mailPath.view());
    }

    // Only the lines after the ZONE block are looked at: no rewind.
    do {
        if (ReadKeywordLine(run, Keyword::InboundFilesPath)) {
            NoteLine(run, LineUse::InboundPath);
            found = true;
            WriteLine(out, ShortString("FILES ") +
                               KeywordValue(run.Line, Keyword::InboundFilesPath).view());
        }
    } while (!found && !AtEnd(run.CfgFile));

    OpenRead(run.CfgFile);
    if (!ScanFor(run, Keyword::Alias)) {
        return;
    }
    // The ALIAS line the search met gives no AKA line; only the run of ALIAS
    // lines right after it does.
    do {
        found = ReadKeywordLine(run, Keyword::Alias);
        if (found) {
            NoteLine(run, LineUse::NodeValue);
            WriteLine(out, ShortString("AKA ") + KeywordValue(run.Line, Keyword::Alias).view());
        }
    } while (found);
    WriteLineEnd(out);
    WriteLine(out, CreditLine);
}

}  // namespace kestrune
