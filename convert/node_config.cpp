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
bool ReadKeywordLine(Conversion& conversion, Keyword keyword) {
    ReadLine(conversion.cfgFile, conversion.line);
    return HasKeyword(conversion.line, keyword);
}

// Reads lines until one carries the keyword or the configuration ends; true
// when the last line read carries it. The lines passed over are not copied.
bool ScanFor(Conversion& conversion, Keyword keyword) {
    return ReadLinesUntil(conversion.cfgFile, conversion.line, Entry(keyword).text);
}

}  // namespace

LineIndex NodeConfigSearches() {
    return {Entry(Keyword::Zone).text, Entry(Keyword::InboundFilesPath).text,
            Entry(Keyword::Alias).text};
}

void WriteNodeConfig(Conversion& conversion, const ShortString& mailPath) {
    TextFile& out = conversion.outFile;
    if (ScanFor(conversion, Keyword::Zone)) {
        // Net and node stand in the two lines after ZONE, whatever their first words say.
        NoteLine(conversion, LineUse::NodeValue);
        const ShortString zone = Word(2, conversion.line);
        ReadLine(conversion.cfgFile, conversion.line);
        NoteLine(conversion, LineUse::NodeValue);
        const ShortString net = Word(2, conversion.line);
        ReadLine(conversion.cfgFile, conversion.line);
        NoteLine(conversion, LineUse::NodeValue);
        const ShortString node = Word(2, conversion.line);
        WriteLine(out, ShortString("NODE  ") + zone.view() + ":" + net.view() + "/" + node.view());
        WriteLine(out, ShortString("MAIL  ") + mailPath.view());
    }

    // Only the lines after the ZONE block are looked at: no rewind.
    if (ScanFor(conversion, Keyword::InboundFilesPath)) {
        NoteLine(conversion, LineUse::InboundPath);
        WriteLine(out,
                  ShortString("FILES ") + KeywordValue(conversion.line, Keyword::InboundFilesPath));
    }

    ReadFromStart(conversion.cfgFile);
    if (!ScanFor(conversion, Keyword::Alias)) {
        return;
    }
    // The ALIAS line the search met gives no AKA line; only the run of ALIAS
    // lines right after it does.
    bool found = false;
    do {
        found = ReadKeywordLine(conversion, Keyword::Alias);
        if (found) {
            NoteLine(conversion, LineUse::NodeValue);
            WriteLine(out, ShortString("AKA ") + KeywordValue(conversion.line, Keyword::Alias));
        }
    } while (found);
    WriteLineEnd(out);
    WriteLine(out, CreditLine);
}

}  // namespace kestrune
