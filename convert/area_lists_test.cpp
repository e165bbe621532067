/*
 * Checks how AREAS.BBS is written in its message-path and board-number forms, and how the stored
 * mail path is found without writing a list. The table cases build a configuration as text, run a
 * writer over it and compare the whole output with a list put together from padded entries and the
 * closing lines cut from the sample lists. Path cases go through StoredMailPath as well as the
 * full list, because both must agree on the mail path. The last tests arrange the files by hand: a
 * configuration already read into, one that cannot be opened, and one renamed over while it is
 * open.
 */
#include "convert/area_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "convert/conversion.h"
#include "convert/data_files.h"
#include "convert/writer_test_support.h"
#include "textfile/run_error.h"

namespace kestrune {
namespace {

// An entry's columns for texts of every length around the copies made at
// once: the first text, blanks to its width, a blank, the echo name and
// blanks to its width, cut to a short string's room.
TEST(EntryColumns, EveryLengthOfEitherText) {
    // The two widths put the echo name at different offsets: for a first text of 10 characters it
    // starts at 26 with PathWidth and at 11 with BoardWidth, where the text is wider than its
    // column.
    for (const std::uint8_t width : {PathWidth, BoardWidth}) {
        // Lengths 0 to 40 cross each point where the copy changes its method (4, 8 and 16 bytes,
        // and the empty text) and both column widths up to 25.
        for (std::size_t first = 0; first <= 40; ++first) {
            for (std::size_t name = 0; name <= 40; ++name) {
                const std::string firstText(first, 'f');
                const std::string nameText(name, 'n');
                std::string expected = firstText;
                expected.resize(std::max<std::size_t>(first, width), ' ');
                expected += ' ';
                expected += nameText;
                // Blanks are added only for a name shorter than its column; the test on the length
                // keeps the unsigned subtraction from wrapping for longer names.
                expected.resize(expected.size() + (name < EchoNameWidth ? EchoNameWidth - name : 0),
                                ' ');
                // The longest entry here is 40 + 1 + 40 = 81 characters, so the cut at 255 changes
                // nothing in these loops; the check after them covers it.
                ASSERT_EQ(EntryStart(firstText, width, nameText), expected.substr(0, 255))
                    << first << " and " << name;
            }
        }
    }
    // The name starts at 251, which leaves four characters: 250 + 1 + 4 = 255. "name" just fits
    // and its 16 blanks of padding are cut off.
    EXPECT_EQ(EntryStart(std::string(250, 'f'), PathWidth, "name"),
              std::string(250, 'f') + " name");
}

using test::CrLf;
using test::FirstLines;
using test::Fixture;
using test::LastLines;

class AreaLists : public test::WriterTest {};

// The fixed parts of both forms, as the sample lists in testdata show them.
std::string PathClosing() {
    // WritePathClosingComments writes 12 lines, the last ones of a path list; a line added there
    // needs this count and the sample list changed with it.
    return LastLines(Fixture("path_form.bbs"), 12);
}
std::string BoardClosing() {
    // The board form closes with 14 lines, two more than the path form, because the credit line
    // and another semicolon line come here instead of in a header.
    return LastLines(Fixture("board_form.bbs"), 14);
}
std::string Header(const std::string& systemLine) {
    // The first three lines of a path list do not depend on the configuration. After them come the
    // system line and the empty line that WriteHeader ends with.
    return FirstLines(Fixture("path_form.bbs"), 3) + CrLf({systemLine, ""});
}

// Fills up to the width but never cuts: a text longer than its column comes back whole, as the
// writers leave it.
std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}
std::string PathEntry(const std::string& path, const std::string& name) {
    // The widths are plain numbers rather than PathWidth and EchoNameWidth, so a change to those
    // constants makes these tests fail instead of moving the expected text along with it.
    return Pad(path, 25) + " " + Pad(name, 20);
}
std::string BoardEntry(const std::string& board, const std::string& name) {
    return Pad(board, 4) + " " + Pad(name, 20);
}

// The path form fills all three findings: the mail path without its last character, the header
// flag and the number of entries.
TEST_F(AreaLists, PathFormOfTheSampleConfiguration) {
    EXPECT_EQ(PathForm(Fixture("path_form.cfg")), Fixture("path_form.bbs"));
    EXPECT_EQ(found.mailPath, "C:\\MAIL");
    EXPECT_TRUE(found.hasHeader);
    EXPECT_EQ(found.areaCount, 3U);
    EXPECT_EQ(Listing(), "AREAS.BBS;DAZIRIV.CFG;");
}

// The board pass sets nothing but areaCount, so mailPath and hasHeader must still hold their
// defaults.
TEST_F(AreaLists, BoardFormOfTheSampleConfiguration) {
    EXPECT_EQ(BoardForm(Fixture("board_form.cfg")), Fixture("board_form.bbs"));
    EXPECT_EQ(found.mailPath, "");
    EXPECT_FALSE(found.hasHeader);
    // The ECHO AREA line inside the third block joins it: three entries.
    EXPECT_EQ(found.areaCount, 3U);
    EXPECT_EQ(Listing(), "AREAS.BBS;DAZIRIV.CFG;");
}

// A configuration long enough for its list to forecast how it grows, whose
// forecast overshoots: its later lines are comments, which add nothing.
struct LongList {
    // One configuration with the entry lines that each form must make of it, closing comments not
    // included.
    std::string config;
    std::string pathEntries;
    std::string boardEntries;
};
LongList LongAreaList() {
    const std::string nodes = " 100/201 100/202 100/203 100/204 100/205 100/206 100/207 100/208";
    LongList list;
    // 400 areas pass the 256 entries at which CountEntry gives its forecast, so 144 more entries
    // are written after it.
    for (int i = 1; i <= 400; ++i) {
        const std::string n = std::to_string(i);
        // Each area has four lines. SECURITY 10 ends the block in the board form; the path form
        // reads past it, since only an ECHO AR line ends its blocks.
        list.config += CrLf({"ECHO AREA " + n + " AREA" + n + " C:\\E\\" + n + "\\",
                             "ECHO TO" + nodes, "echo to 1/" + n, "SECURITY 10"});
        // An ECHO TO line adds a blank and then its text from column 8 on, which itself starts
        // with a blank. That is why two blanks stand before the first node and before "1/" in the
        // expected line.
        list.pathEntries += CrLf({PathEntry("C:\\E\\" + n, "AREA" + n) + " " + nodes + "  1/" + n});
        list.boardEntries += CrLf({BoardEntry(n, "AREA" + n) + " " + nodes + "  1/" + n});
    }
    // Each comment line is 251 characters, below the 255 at which a line is cut. In the path form
    // they are read as part of the last area's block, in the board form outside any block; neither
    // writes anything for them.
    for (int i = 0; i < 400; ++i) {
        list.config += CrLf({";" + std::string(250, '-')});
    }
    return list;
}

// MailPath starts as this in every case, so that a pass that stores none
// shows it.
constexpr char Untouched[] = "untouched";

// A configuration with the complete list expected from it and the mail path the pass must store;
// Untouched there means that it stores none.
struct PathCase {
    const char* title;
    std::string config;
    std::string expected;
    std::string mailPath;
};

TEST_F(AreaLists, PathFormCases) {
    // With "ECHO TO " before it this makes a line of 300 characters. The cut at 255 leaves 255 - 8
    // = 247 of the x's.
    const std::string x292(292, 'x');
    // 64 characters, so each ECHO TO line made with it adds 65 to its entry. Four of them add 260,
    // more than a short string holds, which shows that the pieces go straight to the output and
    // are not gathered in one.
    const std::string nodes = " 100/201 100/202 100/203 100/204 100/205 100/206 100/207 100/208";
    // 30 characters, five more than the path column, so one blank and the name follow the path at
    // once.
    const std::string path30 = "C:\\ECHO\\ABCDEFGHIJKLMNOPQRSTUV";
    const LongList longList = LongAreaList();
    // Some expected values come from counting. The line after SYSTEM NAME loses its first 14
    // characters, hence the dots. A system line is cut at 243 + 3 + 9 = 255. An entry with a path
    // of 240 characters keeps 13 of its name's 19 blanks: 240 + 1 + 1 + 13 = 255. Words joined by
    // tabs leave the second and third word empty, giving 25 + 1 + 20 = 46 blanks. A line feed
    // alone ends no line, so such a file is read as a single line and its line feeds stay inside
    // the values.
    const PathCase cases[] = {
        {"a list long enough to forecast its growth", longList.config,
         longList.pathEntries + PathClosing(), Untouched},
        {"keywords in small letters, values keep their case",
         CrLf({"system name harbor", "..............pat", "network mail path  c:\\mail\\",
               "echo area 1 tech c:\\echo\\tech\\", "echo to   1/2 1/3"}),
         Header("harbor ! pat") +
             CrLf({"c:\\mail", PathEntry("c:\\echo\\tech", "tech") + "    1/2 1/3"}) +
             PathClosing(),
         "c:\\mail"},
        {"a leading blank defeats every keyword",
         CrLf({" SYSTEM NAME X", "..............Y", " NETWORK MAIL PATH  C:\\M\\",
               " ECHO AREA 1 A C:\\A\\", "ECHO TO 1/1"}),
         PathClosing(), Untouched},
        {"only the first SYSTEM NAME line counts",
         CrLf(
             {"SYSTEM NAME First", "..............one", "SYSTEM NAME Second", "..............two"}),
         Header("First ! one") + PathClosing(), Untouched},
        {"SYSTEM NAME as the last line", "SYSTEM NAME Solo", Header("Solo ! ") + PathClosing(),
         Untouched},
        {"SYSTEM NAME and its next line too short for values", CrLf({"SYSTEM NAME", "short"}),
         Header(" ! ") + PathClosing(), Untouched},
        {"the system line is cut at 255",
         CrLf({"SYSTEM NAME " + std::string(243, 'n'), "abcdefghijklmn" + std::string(241, 'v')}),
         Header(std::string(243, 'n') + " ! " + std::string(9, 'v')) + PathClosing(), Untouched},
        {"a mail path line of 20 characters carries no value", CrLf({"NETWORK MAIL PATH  X"}),
         CrLf({""}) + PathClosing(), ""},
        {"two mail path lines, the second is stored",
         CrLf({"NETWORK MAIL PATH  C:\\ONE\\", "NETWORK MAIL PATH  C:\\TWO\\"}),
         CrLf({"C:\\ONE", "C:\\TWO"}) + PathClosing(), "C:\\TWO"},
        {"a path without a trailing backslash loses its last character",
         CrLf({"ECHO AREA 1 TECH C:\\ECHO\\TECH"}),
         CrLf({PathEntry("C:\\ECHO\\TEC", "TECH")}) + PathClosing(), Untouched},
        {"a 30-character path is written whole", CrLf({"ECHO AREA 1 NAME " + path30 + "\\"}),
         CrLf({path30 + " NAME" + std::string(16, ' ')}) + PathClosing(), Untouched},
        {"words joined by tabs are one word", CrLf({"ECHO AREA 1\tTECH\tC:\\T\\"}),
         CrLf({std::string(46, ' ')}) + PathClosing(), Untouched},
        {"the joined fields are cut at 255",
         CrLf({"ECHO AREA 1 E " + std::string(241, 'p'), "ECHO TO 1/1"}),
         CrLf({std::string(240, 'p') + " E" + std::string(13, ' ') + "  1/1"}) + PathClosing(),
         Untouched},
        {"two ECHO AREA lines in a row",
         CrLf({"ECHO AREA 1 FIRST C:\\A\\", "ECHO AREA 2 SECOND C:\\B\\", "ECHO TO 1/1"}),
         CrLf({PathEntry("C:\\A", "FIRST"), PathEntry("C:\\B", "SECOND") + "  1/1"}) +
             PathClosing(),
         Untouched},
        {"an ECHO AR line that is not ECHO AREA ends the block and gives nothing",
         CrLf({"ECHO AREA 1 A C:\\A\\", "ECHO TO 1/1", "Echo Archive", "ECHO TO 1/2",
               "ECHO AREA 2 B C:\\B\\", "ECHO TO 1/3"}),
         CrLf({PathEntry("C:\\A", "A") + "  1/1", PathEntry("C:\\B", "B") + "  1/3"}) +
             PathClosing(),
         Untouched},
        {"a mail path line inside a block is skipped",
         CrLf({"ECHO AREA 1 A C:\\A\\", "NETWORK MAIL PATH  C:\\MAIL\\", "ECHO TO 1/1"}),
         CrLf({PathEntry("C:\\A", "A") + "  1/1"}) + PathClosing(), Untouched},
        {"ECHO TO lines outside every block give nothing",
         CrLf({"ECHO TO 1/1", "NETWORK MAIL PATH  C:\\M\\", "ECHO TO 1/2"}),
         CrLf({"C:\\M"}) + PathClosing(), "C:\\M"},
        {"an empty ECHO TO adds one blank", CrLf({"ECHO AREA 1 A C:\\A\\", "ECHO TO"}),
         CrLf({PathEntry("C:\\A", "A") + " "}) + PathClosing(), Untouched},
        {"forwarded-to text beyond 255 characters stays on one line",
         CrLf({"ECHO AREA 1 BIG C:\\BIG\\", "ECHO TO" + nodes, "ECHO TO" + nodes, "ECHO TO" + nodes,
               "ECHO TO" + nodes}),
         CrLf({PathEntry("C:\\BIG", "BIG") + " " + nodes + " " + nodes + " " + nodes + " " +
               nodes}) +
             PathClosing(),
         Untouched},
        {"an ECHO AREA line as the last line", "ECHO AREA 1 LAST C:\\L\\",
         CrLf({PathEntry("C:\\L", "LAST")}) + PathClosing(), Untouched},
        {"the line that ends a block at the very end still gets its entry",
         CrLf({"ECHO AREA 1 A C:\\A\\"}) + "ECHO AREA 2 B C:\\B\\",
         CrLf({PathEntry("C:\\A", "A"), PathEntry("C:\\B", "B")}) + PathClosing(), Untouched},
        {"forwarded-to text is upper-cased, accented letters too",
         CrLf({"ECHO AREA 1 Caf\x82 c:\\caf\x82\\",
               "echo to caf\x82 \x87"
               "a"}),
         CrLf({PathEntry("c:\\caf\x82", "Caf\x82") + "  CAF\x90 \x80"
                                                     "A"}) +
             PathClosing(),
         Untouched},
        {"none of its keywords",
         CrLf({"BBS TYPE           Fido", "ZONE 1", "ALIAS 1:1/1", "SECURITY 10",
               "INBOUND FILES PATH C:\\IN\\"}),
         PathClosing(), Untouched},
        {"an empty configuration", "", PathClosing(), Untouched},
        {"line feeds only: the whole file is the SYSTEM NAME line",
         "SYSTEM NAME X\n..............Y\nECHO AREA 1 A C:\\A\\\n",
         Header("X\n..............Y\nECHO AREA 1 A C:\\A\\\n ! ") + PathClosing(), Untouched},
        {"line feeds only: the whole file is one ECHO AREA line",
         "ECHO AREA 1 A C:\\A\\\nECHO TO 1/1\n",
         CrLf({PathEntry("C:\\A\\\nECH", "A")}) + PathClosing(), Untouched},
        {"nothing behind a Ctrl-Z is read",
         CrLf({"ECHO AREA 1 A C:\\A\\", "ECHO TO 1/1"}) + "\x1a" +
             CrLf({"ECHO TO 1/2", "NETWORK MAIL PATH  C:\\M\\"}),
         CrLf({PathEntry("C:\\A", "A") + "  1/1"}) + PathClosing(), Untouched},
        {"a 300-character line yields 255 and the next line follows",
         CrLf({"ECHO AREA 1 A C:\\A\\", "ECHO TO " + x292, "ECHO TO 1/2"}),
         CrLf({PathEntry("C:\\A", "A") + "  " + std::string(247, 'X') + "  1/2"}) + PathClosing(),
         Untouched},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.title);
        // StoredMailPath opens the configuration by name, so the file has to exist before it is
        // called.
        WriteFile("DAZIRIV.CFG", c.config);
        // A pass that meets no mail path line leaves the finding empty, and so does a line too
        // short to carry a value; both are compared as the empty string.
        const std::string stored = c.mailPath == Untouched ? "" : c.mailPath;
        // A separate Conversion whose cfgFile is not open yet makes StoredMailPath bind the file
        // by the configuration's name, and keeps this reading apart from the fixture's own
        // conversion.
        Conversion scratch{std::string(ConfigName)};
        EXPECT_EQ(StoredMailPath(scratch), stored);
        EXPECT_EQ(PathForm(c.config), c.expected);
        EXPECT_EQ(found.mailPath, stored);
    }
}

// Has no mail path, because the board form does not look for one.
struct BoardCase {
    const char* title;
    std::string config;
    std::string expected;
};

TEST_F(AreaLists, BoardFormCases) {
    const std::string nodes = " 100/201 100/202 100/203 100/204 100/205 100/206 100/207 100/208";
    const LongList longList = LongAreaList();
    // Only a SECURIT line or the end of the file closes a block here. An ECHO AREA line inside a
    // block is therefore passed over, and the ECHO TO lines after it join the entry already begun.
    // Nothing is taken off the board number, unlike the path. An area line without words gives 4 +
    // 1 + 20 = 25 blanks, and a number of 240 characters again leaves room for 13 blanks after the
    // name.
    const BoardCase cases[] = {
        {"a list long enough to forecast its growth", longList.config,
         longList.boardEntries + BoardClosing()},
        {"keywords in small letters, values keep their case",
         CrLf({"echo area 7 talk c:\\t\\", "echo to 1/2", "securit"}),
         CrLf({BoardEntry("7", "talk") + "  1/2"}) + BoardClosing()},
        {"a leading blank defeats ECHO AREA", CrLf({" ECHO AREA 1 A", "ECHO TO 1/1"}),
         BoardClosing()},
        {"two ECHO AREA lines in a row: the second joins the first",
         CrLf({"ECHO AREA 1 A C:\\A\\", "ECHO TO 1/1", "ECHO AREA 2 B C:\\B\\", "ECHO TO 1/2",
               "SECURITY 10", "ECHO AREA 3 C C:\\C\\"}),
         CrLf({BoardEntry("1", "A") + "  1/1  1/2", BoardEntry("3", "C")}) + BoardClosing()},
        {"SECURIT followed directly by the next area",
         CrLf({"ECHO AREA 1 A", "SECURIT", "ECHO AREA 2 B", "ECHO TO 1/1"}),
         CrLf({BoardEntry("1", "A"), BoardEntry("2", "B") + "  1/1"}) + BoardClosing()},
        {"a board number of five characters is written whole, nothing dropped",
         CrLf({"ECHO AREA 12345 NAME C:\\X\\"}),
         CrLf({"12345 NAME" + std::string(16, ' ')}) + BoardClosing()},
        {"words joined by tabs are one word", CrLf({"ECHO AREA 1\tA"}),
         CrLf({"1\tA  " + std::string(20, ' ')}) + BoardClosing()},
        {"an ECHO AREA line without words", CrLf({"ECHO AREA"}),
         CrLf({std::string(25, ' ')}) + BoardClosing()},
        {"the joined fields are cut at 255", CrLf({"ECHO AREA " + std::string(240, 'b') + " N"}),
         CrLf({std::string(240, 'b') + " N" + std::string(13, ' ')}) + BoardClosing()},
        {"ECHO TO lines outside every block give nothing",
         CrLf({"ECHO TO 1/1", "ECHO AREA 1 A", "SECURIT", "ECHO TO 1/2"}),
         CrLf({BoardEntry("1", "A")}) + BoardClosing()},
        {"a SECURIT line in small letters ends the block",
         CrLf({"ECHO AREA 1 A", "security 10", "ECHO TO 1/1"}),
         CrLf({BoardEntry("1", "A")}) + BoardClosing()},
        {"an empty ECHO TO adds one blank", CrLf({"ECHO AREA 1 A", "ECHO TO", "SECURIT"}),
         CrLf({BoardEntry("1", "A") + " "}) + BoardClosing()},
        {"forwarded-to text beyond 255 characters stays on one line",
         CrLf({"ECHO AREA 1 BIG", "ECHO TO" + nodes, "ECHO TO" + nodes, "ECHO TO" + nodes,
               "ECHO TO" + nodes, "SECURIT"}),
         CrLf({BoardEntry("1", "BIG") + " " + nodes + " " + nodes + " " + nodes + " " + nodes}) +
             BoardClosing()},
        {"an ECHO AREA line as the last line", "ECHO AREA 9 LAST",
         CrLf({BoardEntry("9", "LAST")}) + BoardClosing()},
        {"forwarded-to text is upper-cased, accented letters too",
         CrLf({"ECHO AREA 1 Caf\x82", "echo to caf\x82"}),
         CrLf({BoardEntry("1", "Caf\x82") + "  CAF\x90"}) + BoardClosing()},
        {"none of its keywords: SYSTEM NAME and NETWORK MAIL PATH have no effect",
         CrLf({"SYSTEM NAME X", "..............Y", "NETWORK MAIL PATH  C:\\M\\", "ZONE 1",
               "ALIAS 1:1/1"}),
         BoardClosing()},
        {"an empty configuration", "", BoardClosing()},
        {"line feeds only: the whole file is one ECHO AREA line",
         "ECHO AREA 1 A\nECHO TO 1/1\nSECURIT\n",
         CrLf({BoardEntry("1", "A\nECHO")}) + BoardClosing()},
        {"nothing behind a Ctrl-Z is read",
         CrLf({"ECHO AREA 1 A", "ECHO TO 1/1"}) + "\x1a" +
             CrLf({"ECHO TO 1/2", "SECURIT", "ECHO AREA 2 B"}),
         CrLf({BoardEntry("1", "A") + "  1/1"}) + BoardClosing()},
        {"a 300-character line yields 255 and the next line follows",
         CrLf({"ECHO AREA 1 A", "ECHO TO " + std::string(292, 'x'), "ECHO TO 1/2", "SECURIT"}),
         CrLf({BoardEntry("1", "A") + "  " + std::string(247, 'X') + "  1/2"}) + BoardClosing()},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(BoardForm(c.config), c.expected);
    }
}

// The run has cfgFile open after the type line when the writers start.
TEST_F(AreaLists, EachPassReadsFromTheFirstLineWhateverCfgFileHeld) {
    const std::string config =
        CrLf({"SYSTEM NAME Top", "..............next", "ECHO AREA 1 A C:\\A\\", "SECURIT"});
    WriteFile("DAZIRIV.CFG", config);
    // The name differs in case from the file just written and still has to open it.
    BindText(conversion.cfgFile, "Daziriv.cfg");
    OpenRead(conversion.cfgFile);
    // Three of the four lines are read, so only SECURIT is left. A writer that went on from here
    // would find neither the system name nor the area; WriteAreaListHeader and WriteBoardAreaList
    // do not go back to the start themselves, so the file must be at its first line when they are
    // called.
    for (int i = 0; i < 3; ++i) {
        (void)ReadLine(conversion.cfgFile);
    }
    EXPECT_EQ(PathForm(config),
              Header("Top ! next") + CrLf({PathEntry("C:\\A", "A")}) + PathClosing());

    // Puts the file behind the third line again, so that the board form meets the same starting
    // point as the path form did.
    OpenRead(conversion.cfgFile);
    for (int i = 0; i < 3; ++i) {
        (void)ReadLine(conversion.cfgFile);
    }
    EXPECT_EQ(BoardForm(config), CrLf({BoardEntry("1", "A")}) + BoardClosing());
}

// The configuration is opened before the list is created: one that cannot
// be opened leaves an existing list exactly as it was, and nothing else.
TEST_F(AreaLists, AConfigurationThatCannotBeOpenedLeavesAnExistingListAlone) {
    // The first two writers take their form from the type they are given; the third never creates
    // a list and must leave the existing one alone all the same.
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"message-path form", [this] { (void)WriteAreas(conversion, FidoType()); }},
        {"board-number form", [this] { (void)WriteAreas(conversion, QuickType()); }},
        {"mail path only", [] {
             // A new Conversion has no open cfgFile, so StoredMailPath has to open the
             // configuration itself and meets the failure there.
             Conversion scratch{std::string(ConfigName)};
             (void)StoredMailPath(scratch);
         }}};
    for (const auto& [title, writer] : writers) {
        SCOPED_TRACE(title);
        ExpectUnreadableConfigurationLeaves("AREAS.BBS", writer);
    }
}

// The mail path for a run that does not write the list comes from a reading
// of the run's own configuration, on its descriptor, which is then read from
// its start again: the configuration renamed over meanwhile is not read, and
// an existing list stays as it is.
TEST_F(AreaLists, StoredMailPathReadsTheRunsConfigurationAndLeavesTheListAlone) {
    WriteFile("DAZIRIV.CFG", Fixture("path_form.cfg"));
    WriteFile("AREAS.BBS", "old list\r\n");
    BindText(conversion.cfgFile, "Daziriv.cfg");
    OpenRead(conversion.cfgFile);
    // Moves past the first line, so that the ReadLine after the call can tell whether the file was
    // set back to its start.
    conversion.line = ReadLine(conversion.cfgFile);
    WriteFile("other.cfg", "NETWORK MAIL PATH  C:\\ELSE\\\r\n");
    // The rename gives the name to another file while cfgFile's descriptor stays on the old one.
    // Opening by name again would yield C:\ELSE instead of C:\MAIL.
    ASSERT_EQ(std::rename("other.cfg", "DAZIRIV.CFG"), 0);
    // Taken after the rename, when other.cfg is no longer there, so that a difference later can
    // only come from the call.
    const std::string before = Listing();

    EXPECT_EQ(StoredMailPath(conversion), "C:\\MAIL");

    // An open cfgFile is neither bound anew nor closed by the call, so the run can go on reading
    // from it.
    EXPECT_EQ(conversion.cfgFile.mode, FileMode::Input);
    EXPECT_EQ(ReadLine(conversion.cfgFile), "SYSTEM NAME The Harbor Light");
    // The pass writes to a text file of its own on the discard device; the run's outFile is never
    // opened.
    EXPECT_EQ(conversion.outFile.mode, FileMode::Closed);
    EXPECT_EQ(ReadFile("AREAS.BBS"), "old list\r\n");
    EXPECT_EQ(Listing(), before);
}

}  // namespace
}  // namespace kestrune
