/*
 * Runs the line checks over configurations written to DAZIRIV.CFG and compares the warnings that
 * come back with expected lines and texts. Most tests go one way: a configuration is written,
 * StartWarnings reads the whole of it and hooks a WarningScan to the Conversion, the writers
 * report each line they use, and FinishWarnings returns the sorted findings. Tables of small
 * configurations cover single checks and their limits, and whole files cover what the outputs
 * would lack. Further tests hold the checks to measured reader verdicts, to a fuzz corpus, to
 * unchanged output files and to the manual's lists. Because the file names are fixed, each step
 * overwrites or removes what an earlier one left.
 */
#include "convert/area_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/config_generator.h"
#include "convert/writer_test_support.h"

namespace kestrune {
namespace {

using test::CrLf;

// Which form of AREAS.BBS is written: Path stands for the run with FidoType(), Board for the run
// with QuickType(). The same configuration may give different findings in the two, since the
// writers take different lines and words from it.
enum class Form : std::uint8_t { Path, Board };

// The tests' way to run the writers with and without the checks. The helpers share nothing but the
// files on disk: each call of Check builds its own Conversion and WarningScan, so tags, counts and
// zones of one case cannot reach the next.
class AreaWarnings : public test::WriterTest {
  protected:
    // The writers of one form over DAZIRIV.CFG as a run calls them.
    static void Write(Conversion& state, Form form) {
        // WriteNode needs the mail path that WriteAreas found, so the area file comes first here.
        // The board-number form writes no node file, and its result is dropped on purpose.
        if (form == Form::Path) {
            WriteNode(state, WriteAreas(state, FidoType()).mailPath);
        } else {
            (void)WriteAreas(state, QuickType());
        }
    }
    // The same with the lines checked: the findings.
    static std::vector<ConfigWarning> Check(Form form) {
        // A Conversion starts at the top of the configuration, so each check takes a new one
        // instead of going on with one that a writer has already read to some point.
        Conversion state{std::string(ConfigName)};
        // StartWarnings stores the address of this scan in the Conversion, so the scan has to live
        // until the writers are done.
        WarningScan scan;
        // This has to come before the writers run: NoteLine does nothing while the Conversion has
        // no scan, and the system's zone must be known before the first node list is checked.
        StartWarnings(state, scan);
        Write(state, form);
        // The type decides which keywords count as missing, so it must be the one Write used for
        // this form. FinishWarnings also checks the last entry's node list, which no later entry
        // completes, and it moves the warnings out of the scan; call it once, after the writers.
        return FinishWarnings(scan, form == Form::Path ? &FidoType() : &QuickType());
    }
    // Replaces the configuration on disk and then checks it. The file stays there afterwards, so a
    // following Check without a text reads the same one.
    static std::vector<ConfigWarning> Check(Form form, const std::string& config) {
        WriteFile("DAZIRIV.CFG", config);
        return Check(form);
    }
};

// Used to bring lines to an exact length: " 100/201" has 8 characters, so 31 of them after the 7
// of "ECHO TO" give 7 + 248 = 255. With times 0 the result is empty.
std::string Repeat(const std::string& text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// One line for each warning, in the order given, and an empty string for none. Comparing the
// result with "" therefore prints the unexpected warnings themselves when a test fails, not just
// their number.
std::string Listed(const std::vector<ConfigWarning>& warnings) {
    std::string listed;
    for (const ConfigWarning& warning : warnings) {
        listed += std::to_string(warning.line) + ": " + warning.text + "\n";
    }
    return listed;
}

// Numbered addresses of the form 100/2NN, each with the blank before it.
std::string Addresses(std::size_t first, std::size_t count) {
    // The zero put before a single digit keeps each address at 8 characters with its blank, which
    // the length sums of the tests rest on: Addresses(1, 26) runs from " 100/201" to " 100/226"
    // and has 26 * 8 = 208 characters. That holds while the numbers stay below 100.
    std::string addresses;
    for (std::size_t n = first; n < first + count; ++n) {
        addresses += " 100/2" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    }
    return addresses;
}

// Each case gives the lines that must be warned of and, for each, a piece of the warning's text.
// The pieces are short so that a change of wording elsewhere in a sentence leaves the table alone;
// LinesAtTheChecksEdges compares whole texts instead.
TEST_F(AreaWarnings, EachFindingNamesItsLine) {
    const std::string zone = "ZONE 1\r\nNET 100\r\nNODE 250\r\n";
    // One line with its line end. The path ends with a backslash because the message-path form
    // drops the path's last character; without it that form would lose a letter and warn.
    const std::string area = "ECHO AREA 1 TECH C:\\ECHO\\TECH\\\r\n";
    // 31 addresses fill the ECHO TO line to 255 characters; one more digit
    // and the cut falls inside the last of them.
    const std::string fullEchoTo = "ECHO TO" + Repeat(" 100/201", 31);
    const std::string tenNodes = "ECHO TO" + Repeat(" 100/200", 10) + "\r\n";
    // The area's columns take 46 characters and the writer's blank before
    // the value one more: 26 addresses make its line 255 characters, one
    // past the reader's cut, the last shortened by a digit 254.
    const std::string twentySix = "ECHO TO" + Addresses(1, 26) + "\r\n";
    // 25 * 8 + 7 = 207 characters of value, so the entry comes to 46 + 1 + 207 = 254 and exactly
    // fills a reader's first piece. The next ECHO TO line then begins the second piece.
    const std::string fullEntry = "ECHO TO" + Addresses(1, 25) + " 100/26\r\n";
    const std::string lastAddress = "ECHO TO 100/227\r\n";
    // An ECHO AREA line of the given length, whose words past the third are
    // never written.
    const auto longAreaLine = [](std::size_t length) {
        // These words take 23 characters, so a length of 255 adds 232 of the filler. The length
        // must not be below 23: the subtraction is unsigned and would wrap to a huge count.
        const std::string words = "ECHO AREA 1 TECH C:\\T\\ ";
        return words + std::string(length - words.size(), 'x') + "\r\n";
    };
    // The trailing blank belongs to the prefix, so the name begins right after it and its length
    // in the cases is the length of the text added: 61, 62 or 80 characters.
    const std::string systemName = "SYSTEM NAME ";
    // The line after SYSTEM NAME is taken by position, not by keyword: its first 14 characters are
    // dropped, which leaves "Pat" here. The cases with 14 dots use the same rule to set the length
    // of the system line: 200 characters of name, 3 of separator and 53 of sysop come to 256,
    // while 60 + 3 + 192 is 255 and still fits.
    const std::string sysop = "SYSOP NAME    Pat\r\n";
    // One expected warning: the configuration line it must name and a piece of text it must
    // contain.
    struct Finding {
        std::size_t line;
        const char* word;
    };
    // One configuration with the warnings it must give for its lines. An empty findings list is a
    // claim too: the line looks odd or stands at a limit, and yet must not be warned of.
    struct Case {
        const char* title;
        Form form;
        std::string config;
        std::vector<Finding> findings;
    };
    // Findings stand in the order FinishWarnings gives them: by line, and within a line in the
    // order the scan found them, since the comparison goes by position. Many cases come in pairs
    // on the two sides of a limit. In the case of nodes after a comment, the words are 2:250/17,
    // ';', hub, 100/200 and x: the list ends at the ';', so 100/200 is not checked with the
    // carried zone 2, and the one warning is for the ';' that an address follows.
    const Case cases[] = {
        // What the program itself writes otherwise than the line stands.
        {"a line of 255 characters", Form::Path, longAreaLine(255), {}},
        {"a line of 256 characters",
         Form::Path,
         "; areas\r\n" + longAreaLine(256),
         {{2, "line of 256 characters"}}},
        {"a cut through an address",
         Form::Board,
         "ECHO AREA 1 TECH\r\n" + fullEchoTo + "4\r\n",
         {{2, "leaves the address '100/201'"}, {2, "grows past 254"}}},
        {"a cut between addresses",
         Form::Board,
         "ECHO AREA 1 TECH\r\n" + fullEchoTo + " 4\r\n",
         {{2, "first 255 only"}, {2, "grows past 254"}}},
        {"a path without its backslash",
         Form::Path,
         "ECHO AREA 1 TECH C:\\ECHO\\TECH\r\n",
         {{1, "writes 'C:\\ECHO\\TEC'"}}},
        {"a path that ends with a slash", Form::Path, "ECHO AREA 1 NETDEV C:/ECHO/NETDEV/\r\n", {}},
        {"a path that ends with neither",
         Form::Path,
         "ECHO AREA 1 NETDEV C:/ECHO/NETDEV\r\n",
         {{1, "does not end with a backslash"}}},
        {"a system line cut",
         Form::Path,
         systemName + std::string(200, 's') + "\r\n" + std::string(14, '.') + std::string(53, 'p') +
             "\r\n",
         {{1, "system name of 200"}, {2, "come to 256 characters"}}},
        {"a system line of 255 characters",
         Form::Path,
         systemName + std::string(60, 's') + "\r\n" + std::string(14, '.') + std::string(192, 'p') +
             "\r\n",
         {}},
        {"a TAB in the ZONE line",
         Form::Path,
         "ZONE\t1\r\nNET 100\r\nNODE 250\r\n" + area + "ECHO TO 2:250/17 100/200\r\n",
         {{1, "gets no zone where readers see '1'"},
          {1, "its zone, word 2 of this line, is missing"},
          {5, "'2:100/200'"}}},
        {"a TAB in the ZONE line, read by the board-number form",
         Form::Board,
         "ZONE\t1\r\nNET 100\r\nNODE 250\r\nECHO AREA 1 TECH\r\nECHO TO 2:250/17 100/200\r\n",
         {{5, "'2:100/200'"}}},

        // What readers misread.
        {"an area without a path",
         Form::Path,
         "ECHO AREA 1 TECH\r\nECHO TO 100/1\r\n",
         {{1, "fewer than three words"}}},
        {"a message path of one character",
         Form::Path,
         "ECHO AREA 2 72BBPQ P C:\\ECHO\\X\\\r\nECHO AREA 3 ROOT \\\r\n",
         {{1, "path 'P' is one character"}, {2, "path '\\' is one character"}}},
        {"an area without a tag",
         Form::Board,
         "ECHO AREA 1\r\nECHO TO 100/1\r\nSECURITY\r\n",
         {{1, "tag column is written empty"}}},
        {"a TAB in a board-form tag",
         Form::Board,
         "ECHO AREA 1 N\tC:\\X\\\r\nSECURITY\r\n",
         {{1, "TAB in the echo tag"}}},
        {"a TAB inside a written message path",
         Form::Path,
         "ECHO AREA 1 TECH C:\\EC\tHO\\\r\n",
         {{1, "TAB in the message path"}}},
        {"a TAB before the first word, not written",
         Form::Path,
         "ECHO AREA\t2399 TAG C:\\P\\\r\n",
         {}},
        {"a TAB before the board number, white space",
         Form::Board,
         "ECHO AREA\t2399 TAG\r\nSECURITY\r\n",
         {}},
        {"a TAB after ECHO TO, white space", Form::Path, area + "ECHO TO\t100/201\r\n", {}},
        {"a TAB between forwarded nodes, white space",
         Form::Board,
         "ECHO AREA 1 TECH\r\nECHO TO 100/201\t100/202\r\n",
         {}},
        {"a ';' in a tag", Form::Path, "ECHO AREA 1 TE;CH C:\\T\\\r\n", {{1, "cut"}}},
        {"a board number that is a comment",
         Form::Board,
         "ECHO AREA ;1 TECH\r\n",
         {{1, "as a comment"}}},
        {"a path that starts with a digit",
         Form::Path,
         "ECHO AREA 1 TECH 1ECHO\\\r\n",
         {{1, "board number"}}},
        {"a path that reads as a flag", Form::Path, "ECHO AREA 1 TECH P\\\r\n", {{1, "'P '"}}},
        {"a path that reads as a flag in lower case",
         Form::Path,
         "ECHO AREA 1 TECH p\\\r\n",
         {{1, "'p '"}}},
        {"a path that is the pass-through word",
         Form::Path,
         "ECHO AREA 1 TECH PASSTHRU\\\r\nECHO AREA 2 PASS C:\\PASSTHRU\\\r\n",
         {{1, "'PASSTHRU '"}}},
        {"a path that reads as a comment",
         Form::Path,
         "ECHO AREA 1 TECH %ECHO\\\r\n",
         {{1, "flag, a comment"}}},
        {"a path that reads as another kind of area",
         Form::Path,
         systemName + "Roost\r\n" + sysop + "ECHO AREA 1 TECH !ECHO\\\r\n",
         {{3, "starts with '!'"}}},
        {"a tag twice, in another case",
         Form::Path,
         area + "ECHO AREA 2 tech C:\\ECHO\\OTHER\\\r\n",
         {{2, "first on line 1"}}},
        {"a tag of 80 characters",
         Form::Board,
         "ECHO AREA 1 " + std::string(80, 'T') + "\r\nSECURITY\r\n",
         {}},
        {"a tag of 81 characters",
         Form::Board,
         "ECHO AREA 1 " + std::string(81, 'T') + "\r\nSECURITY\r\n",
         {{1, "tag of 81 characters"}}},
        // Readers take the board number as the path.
        {"a board number with letters",
         Form::Board,
         "ECHO AREA TE8F TECH\r\nSECURITY\r\nECHO AREA 0F1F CHAT\r\nSECURITY\r\n",
         {}},
        {"a board number that reads as a comment",
         Form::Board,
         "ECHO AREA 1 TECH\r\nSECURITY\r\nECHO AREA -5 NEG\r\nSECURITY\r\n",
         {{3, "'-5' starts with '-'"}}},
        {"a '!' in the first two board lines",
         Form::Board,
         "ECHO AREA 1 NEWS!\r\nSECURITY\r\nECHO AREA 2 CHAT!\r\nSECURITY\r\n"
         "ECHO AREA 3 MORE!\r\nSECURITY\r\n",
         {{1, "the first area's line"}, {3, "the second area's line, after one in the first"}}},
        {"a '!' in the second board line only",
         Form::Board,
         "ECHO AREA 1 NEWS\r\nSECURITY\r\nECHO AREA 2 CHAT!\r\nSECURITY\r\n",
         {}},
        {"a '!' in the first path-form lines without a system line",
         Form::Path,
         "ECHO AREA 1 NEWS C:\\N\\\r\nECHO TO 100/1 !\r\nECHO AREA 2 CHAT! C:\\C\\\r\n",
         {{2, "the first area's line"}, {3, "the second area's line"}}},
        {"a '!' in the first path-form line after a mail path",
         Form::Path,
         "NETWORK MAIL PATH  C:\\MAIL\\\r\nECHO AREA 1 NEWS! C:\\N\\\r\n",
         {}},
        {"a '!' in the mail path, the first line",
         Form::Path,
         "NETWORK MAIL PATH  C:\\FI!DO\\\r\n" + area,
         {{1, "readers take its line of AREAS.BBS as the origin line, with the origin 'C:\\FI'"}}},
        {"a '!' in the mail path after the system line",
         Form::Path,
         systemName + "Roost\r\n" + sysop + "NETWORK MAIL PATH  C:\\FI!DO\\\r\n" + area,
         {{3, "one reader takes its line"}}},
        {"a '!' in the first path-form line after the system line",
         Form::Path,
         systemName + "Roost\r\n" + sysop + "ECHO AREA 1 NEWS! C:\\N\\\r\n",
         {}},
        {"a '!' in the sysop name",
         Form::Path,
         systemName + "Roost\r\nSYSOP NAME    Pat!Ex\r\n",
         {{2, "origin"}}},
        {"a system name of 61 characters",
         Form::Path,
         systemName + std::string(61, 's') + "\r\n" + sysop,
         {}},
        {"a system name of 62 characters",
         Form::Path,
         systemName + std::string(62, 's') + "\r\n" + sysop,
         {{1, "keep only its first 61"}}},
        {"a system name of 80 characters",
         Form::Path,
         systemName + std::string(80, 's') + "\r\n" + sysop,
         {{1, "overflows"}}},
        {"a system name that reads as a flag",
         Form::Path,
         systemName + "P Roost\r\n" + sysop,
         {{1, "starts with 'P '"}}},
        {"a system name that is the flag",
         Form::Path,
         systemName + "P\r\n" + sysop,
         {{1, "starts with 'P '"}}},
        {"a system name that starts with '-'",
         Form::Path,
         systemName + "-Roost-\r\n" + sysop,
         {{1, "starts with '-'"}}},
        {"a system name that starts with a P", Form::Path, systemName + "Pat\r\n" + sysop, {}},
        {"a system name that reads as a flag in lower case",
         Form::Path,
         systemName + "p roost\r\n" + sysop,
         {{1, "starts with 'p '"}}},
        {"a system name that starts with '#'",
         Form::Path,
         systemName + "#1 Roost\r\n" + sysop,
         {{1, "starts with '#'"}}},
        {"a system name that starts with '@'",
         Form::Path,
         systemName + "@Home\r\n" + sysop,
         {{1, "starts with '@'"}}},
        {"a system name that starts with '%'",
         Form::Path,
         systemName + "%100 Fun\r\n" + sysop,
         {{1, "starts with '%'"}}},
        {"a system name that starts with the pass-through word",
         Form::Path,
         systemName + "Passthru Hub\r\n" + sysop,
         {{1, "starts with 'Passthru '"}}},
        {"a system name that starts with a longer word",
         Form::Path,
         systemName + "Passthrough Station\r\n" + sysop,
         {}},
        {"a system name with a ';'",
         Form::Path,
         systemName + "The Board; Est. 1991\r\n" + sysop,
         {{1, "';' in the system name 'The Board; Est. 1991': readers cut"}}},
        {"an entry line whose rest holds more words",
         Form::Path,
         area + tenNodes + tenNodes + tenNodes,
         {{4, "grows past 254"}}},
        {"an entry line of 254 characters", Form::Path, area + fullEntry + lastAddress, {}},
        {"an entry line of 255 characters and a node after it",
         Form::Path,
         area + twentySix + lastAddress,
         {{2, "grows past 254"}}},
        {"an entry line whose rest is one word", Form::Path, area + twentySix, {}},
        {"an entry line whose rest is one word before a ';'",
         Form::Path,
         area + twentySix + "ECHO TO ; hub\r\n",
         {}},
        {"an address that is none",
         Form::Path,
         area + "ECHO TO 100/201 100/2O2\r\n",
         {{2, "'100/2O2'"}}},
        {"a point that is not a number",
         Form::Path,
         area + "ECHO TO 1:100/200.x\r\n",
         {{2, "'1:100/200.X'"}}},
        {"points of the current net", Form::Path, area + "ECHO TO 88/34.2 5.1\r\n", {}},
        {"a word that is no address as the last",
         Form::Path,
         area + "ECHO TO 100/201 ABC\r\nECHO AREA 2 B C:\\B\\\r\nECHO TO 100/201 :100/5\r\n" +
             "ECHO AREA 3 C C:\\C\\\r\nECHO TO /5\r\n",
         {}},
        {"a word that is no address before an address",
         Form::Path,
         area + "ECHO TO ABC\r\nECHO TO 100/201\r\n",
         {{2, "'ABC' is not of the form"}}},
        {"addresses with a domain",
         Form::Path,
         zone + area + "ECHO TO 1:100/202@fidonet 2:2400/10.0@fidonet 100/203\r\n",
         {}},
        {"a zone carried over from an address with a domain",
         Form::Path,
         zone + area + "ECHO TO 2:250/10@fidonet 100/202\r\n",
         {{5, "'2:100/202'"}}},
        {"a domain that makes no address",
         Form::Path,
         area + "ECHO TO 100/202@fidonet 1:100/203@ 1:100/204\r\n",
         {{2, "'100/202@FIDONET'"}, {2, "'1:100/203@'"}}},
        {"a first address without a net",
         Form::Path,
         area + "ECHO TO 202 203\r\nECHO AREA 2 B C:\\B\\\r\nECHO TO .1 100/203\r\n" +
             "ECHO AREA 3 C C:\\C\\\r\nECHO TO\t5.1 617/687\r\n",
         {{2, "'202' has no net"}, {4, "'.1' has no net"}, {6, "'5.1' has no net"}}},
        {"a comment after the nodes",
         Form::Path,
         zone + area + "ECHO TO 100/202 ; uplink hub, 3:1/2O\r\n",
         {}},
        {"a comment or a mark that ends the node list",
         Form::Board,
         "ECHO AREA 1 TECH\r\nECHO TO 100/201 ;3I4Z23Y\r\nSECURITY\r\n"
         "ECHO AREA 2 CHAT\r\nECHO TO !TDL\r\nSECURITY\r\n",
         {}},
        {"nodes after a comment, in no carried zone",
         Form::Board,
         zone + "ECHO AREA 1 TECH\r\nECHO TO 2:250/17 ; hub\r\nECHO TO 100/200 x\r\n",
         {{5, "';' starts with ';'"}}},
        {"a comment or a mark that nodes follow",
         Form::Path,
         area + "ECHO TO 100/201 ;3I4Z23Y 100/202\r\nECHO AREA 2 CHAT C:\\C\\\r\n" +
             "ECHO TO !TDL\r\nECHO TO 100/203\r\n",
         {{2, "';3I4Z23Y' starts with ';'"}, {4, "'!TDL' starts with '!'"}}},
        {"a zone carried over",
         Form::Board,
         zone + "ECHO AREA 1 TECH\r\nECHO TO 100/201\r\nECHO TO 2:250/17 100/200\r\n",
         {{6, "'2:100/200'"}}},
        {"a zone carried over by a word that is no address",
         Form::Board,
         zone + "ECHO AREA 1 TECH\r\nECHO TO 3:100\r\nECHO TO 100/200\r\n",
         {{5, "'3:100'"}, {6, "'3:100/200'"}}},
        {"a mail path with a blank",
         Form::Path,
         "NETWORK MAIL PATH  C:\\MY MAIL\\\r\n",
         {{1, "blank"}}},
        {"a mail path with a TAB",
         Form::Path,
         "NETWORK MAIL PATH  C:\\FIDO\tMAIL\\\r\n",
         {{1, "TAB in the mail path"}}},
        {"a mail path with a ';'", Form::Path, "NETWORK MAIL PATH  C:\\MA;IL\\\r\n", {}},
        {"an inbound path with a blank",
         Form::Path,
         zone + "INBOUND FILES PATH C:\\IN BOUND\\\r\n",
         {{4, "blank"}}},
        {"a NODE line without a zone",
         Form::Path,
         "ZONE\r\nNET 881\r\nNODE 415\r\n",
         {{1, "written ':881/415'"}}},
        {"a NODE line of words",
         Form::Path,
         "ZONE 3\r\nECHO TO 1:1/1\r\nNODE junk\r\n",
         {{2, "its net, word 2 of this line, is 'TO'"},
          {3, "its node, word 2 of this line, is 'junk'"}}},
    };
    // Each case writes its own DAZIRIV.CFG over the one before, so the order of the cases does not
    // matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The configurations are pieces of a file: what the files would lack
        // is checked on whole ones, below.
        std::vector<ConfigWarning> warnings = Check(c.form, c.config);
        std::erase_if(warnings, [](const ConfigWarning& warning) { return warning.line == 0; });
        // The count is checked before the content, and the message lists all the warnings, so a
        // surplus one can be read from the failure.
        EXPECT_EQ(warnings.size(), c.findings.size()) << Listed(warnings);
        // With unequal counts the two lists do not pair up, and the loop below could index past
        // the end of the findings. The other cases still run.
        if (warnings.size() != c.findings.size()) {
            continue;
        }
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].line, c.findings[i].line) << Listed(warnings);
            // A search in the text, not a comparison, since the table holds only the telling piece
            // of each sentence.
            EXPECT_NE(warnings[i].text.find(c.findings[i].word), std::string::npos)
                << Listed(warnings);
        }
    }
}

// Lines near a check's edge, each with every warning it gives in full, so
// that a warning too many, one missing or one that says too much shows.
TEST_F(AreaWarnings, LinesAtTheChecksEdges) {
    // The zone is 2 here, so that 2:100/2 and 02:100/1 name the system's own zone. The second is
    // the point of its case: zones are compared as numbers, so the 100/2 after 02:100/1 is still
    // in zone 2 and nothing is warned of.
    const std::string zone2 = "ZONE 2\r\nNET 100\r\nNODE 250\r\n";
    const std::string area = "ECHO AREA 1 TECH C:\\T\\\r\n";
    // 31 addresses fill an ECHO TO line to 255 characters.
    const std::string fullEchoTo = "ECHO TO" + Repeat(" 100/201", 31);
    // Follows the "line of N characters: " that opens each warning of a cut line. Where the cut
    // falls inside an address, the text goes on after it with the piece that is left.
    const std::string FirstOnly =
        "Kestrune reads its first 255 only, so everything after them is missing from the files "
        "it writes";
    // The second warning of the same ECHO TO lines. Even cut to 255 characters, the line has a
    // value of 248, and with the writer's blank that is 249, which leaves the area's columns 5
    // characters before the entry passes 254.
    const std::string GrowsPast =
        "the AREAS.BBS line of area 'TECH' grows past 254 characters here: a reader that takes "
        "254 characters at a time makes a bogus area of the rest";
    // The cut cases can be counted out. A full line with "4" added has 256 characters, and the cut
    // turns 100/2014 into 100/201. With " 4" it has 257 and the cut falls at the blank, so no
    // piece is named. Thirty addresses make 247 characters, and " 2:10000/5" makes 257: 8 of its
    // 10 characters are kept, which leaves 2:10000. That piece is no address, yet it must be
    // warned of as the cut alone and not a second time as a bad address.
    const struct {
        const char* title;
        Form form;
        std::string config;
        std::vector<std::pair<std::size_t, std::string>> warnings;
    } cases[] = {
        {"a zone of letters is no zone",
         Form::Path,
         zone2 + area + "ECHO TO x:100/1 2:100/2\r\n",
         {{5,
           "forwarded address 'X:100/1' is not of the form zone:net/node[.point], "
           "net/node[.point], node[.point] or .point: readers misread it or stop at it"}}},
        {"a zone with a leading zero is the same zone",
         Form::Path,
         zone2 + area + "ECHO TO 02:100/1 100/2\r\n",
         {}},
        {"a cut at a blank leaves no piece of an address",
         Form::Board,
         "ECHO AREA 1 TECH\r\n" + fullEchoTo + " 4\r\n",
         {{2, "line of 257 characters: " + FirstOnly}, {2, GrowsPast}}},
        {"the piece a cut leaves is warned as the cut, once",
         Form::Board,
         "ECHO AREA 1 TECH\r\n" + fullEchoTo + "4\r\n",
         {{2, "line of 256 characters: " + FirstOnly +
                  ", and the cut leaves the address '100/201', which readers take as another "
                  "node or stop at"},
          {2, GrowsPast}}},
        {"the piece a cut leaves that is no address",
         Form::Board,
         "ECHO AREA 1 TECH\r\nECHO TO" + Repeat(" 100/201", 30) + " 2:10000/5\r\n",
         {{2, "line of 257 characters: " + FirstOnly +
                  ", and the cut leaves the address '2:10000', which readers take as another "
                  "node or stop at"},
          {2, GrowsPast}}},
        {"a TAB inside a board number",
         Form::Board,
         "ECHO AREA 3\t4 TECH\r\nSECURITY\r\n",
         {{1,
           "TAB in the board number: only blanks separate its words here, but readers split "
           "at TABs too, so the fields of its AREAS.BBS line shift"}}},
        {"a zone with a point",
         Form::Path,
         "ZONE 2.1\r\nNET 100\r\nNODE 250\r\n",
         {{1,
           "CONFIG.DOG's NODE line is written '2.1:100/250', not of the form "
           "zone:net/node[.point]: its zone, word 2 of this line, is '2.1', and readers "
           "cannot take the system's address from it"}}},
    };
    // The comparison takes the whole list at once, so a missing warning, a surplus one, a changed
    // text and a changed order each fail the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<ConfigWarning> found = Check(c.form, c.config);
        // Pieces of a configuration lack keywords by design, so the whole file's warnings are left
        // out here as well.
        std::erase_if(found, [](const ConfigWarning& warning) { return warning.line == 0; });
        // ConfigWarning declares no comparison, while pairs of a number and a string have one. The
        // copy lets the table and the findings be compared as vectors.
        std::vector<std::pair<std::size_t, std::string>> warnings;
        for (const ConfigWarning& warning : found) {
            warnings.emplace_back(warning.line, warning.text);
        }
        EXPECT_EQ(warnings, c.warnings) << Listed(found);
    }
}

// The bundled example of each form with one line changed, put in or taken
// out: a line one typing slip from a keyword is not read, and the files lack
// what a writer did not find (a warning of line 0, the whole file's).
TEST_F(AreaWarnings, WhatTheFilesLack) {
    // The directory of the bundled examples comes from the build as a macro, since the tests work
    // on files in their own directory.
    const std::filesystem::path examples = KESTRUNE_EXAMPLES;
    // Binary mode keeps the \r\n line ends as they stand in the file; the search in `changed`
    // looks for them.
    const auto example = [&](const char* board) {
        std::ifstream in(examples / board / "DAZIRIV.CFG", std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    // The line numbers in the findings below count lines of this example, so adding or removing a
    // line there means counting them again.
    const std::string fido = example("fido");
    // Read for the board-number form, whose findings count this file's lines.
    const std::string quick = example("quickbbs");
    // The example with its line `from` (whole, without its line end) made
    // `to`: another line, more lines, or none.
    const auto changed = [](std::string config, const std::string& from, const std::string& to) {
        // The line end is part of the search, so "ZONE 1" does not match a line "ZONE 12". The
        // start of the line is not checked: `from` has to be the whole line, or it may be found as
        // the tail of a longer one. The first match is the one changed.
        const std::size_t at = config.find(from + "\r\n");
        // A line that the example no longer holds is named here. The replace below throws for a
        // position past the end, so the case is not run on an unchanged text.
        EXPECT_NE(at, std::string::npos) << from;
        // The old line goes with its line end, so an empty `to` leaves no blank line behind and
        // the lines after it move up by one. A `to` with \r\n inside puts in several lines.
        return config.replace(at, from.size() + 2, to.empty() ? to : to + "\r\n");
    };
    // Used both to find the line in the example and to put it back elsewhere, so its blanks must
    // match the example's line exactly.
    const std::string mailPath = "NETWORK MAIL PATH  C:\\FIDO\\MAIL\\";
    const std::string inbound = "INBOUND FILES PATH C:\\FIDO\\INBOUND\\";
    const std::string pascal = "ECHO AREA 5 PASCAL C:\\ECHO\\PASCAL\\";
    // Here the text is the whole warning, not a piece of it.
    struct Finding {
        std::size_t line;
        const char* text;
    };
    struct Case {
        const char* title;
        Form form;
        std::string config;
        std::vector<Finding> findings;
    };
    const Case cases[] = {
        {"two letters swapped",
         Form::Path,
         changed(fido, "ZONE 1", "ZOEN 1"),
         {{0, "no ZONE line: CONFIG.DOG will lack its NODE, MAIL and FILES lines"},
          {4, "'ZOEN 1' is no keyword Kestrune reads: ZONE?"}}},
        {"two letters swapped in the last word of three",
         Form::Path,
         changed(fido, mailPath, "NETWORK MAIL PAHT  C:\\FIDO\\MAIL\\"),
         {{0,
           "no NETWORK MAIL PATH line: AREAS.BBS will lack its mail path line, and CONFIG.DOG "
           "the path of its MAIL line"},
          {8,
           "'NETWORK MAIL PAHT  C:\\FIDO\\MAIL\\' is no keyword Kestrune reads: NETWORK "
           "MAIL PATH?"}}},
        {"a letter dropped",
         Form::Path,
         changed(fido, inbound, "INBOUND FILE PATH C:\\FIDO\\INBOUND\\"),
         {{0, "no INBOUND FILES PATH line: CONFIG.DOG will lack its FILES line"},
          {9,
           "'INBOUND FILE PATH C:\\FIDO\\INBOUND\\' is no keyword Kestrune reads: "
           "INBOUND FILES PATH?"}}},
        {"two letters swapped in the second word",
         Form::Path,
         changed(fido, "SYSTEM NAME The Kestrel Roost", "SYSTEM NAEM The Kestrel Roost"),
         {{0,
           "no SYSTEM NAME line: AREAS.BBS will lack its header and its system line, where "
           "readers take the origin from"},
          {1, "'SYSTEM NAEM The Kestrel Roost' is no keyword Kestrune reads: SYSTEM NAME?"}}},
        {"a block's keyword that only ends a block",
         Form::Path,
         changed(fido, pascal, "ECHO ARAE 5 PASCAL C:\\ECHO\\PASCAL\\"),
         {{29,
           "'ECHO ARAE 5 PASCAL C:\\ECHO\\PASCAL\\' is no keyword Kestrune reads: "
           "ECHO AREA?"}}},
        {"a letter doubled, in lower case",
         Form::Path,
         changed(fido, "ECHO TO   100/205", "echoo to   100/205"),
         {{33, "'echoo to   100/205' is no keyword Kestrune reads: ECHO TO?"}}},
        {"a letter put in",
         Form::Path,
         changed(fido, "ALIAS 2:250/17", "ALIUAS 2:250/17"),
         {{13, "'ALIUAS 2:250/17' is no keyword Kestrune reads: ALIAS?"}}},
        {"a digit typed for a letter",
         Form::Path,
         changed(fido, "ECHO TO   100/205", "ECHO T0   100/205"),
         {{33, "'ECHO T0   100/205' is no keyword Kestrune reads: ECHO TO?"}}},
        {"a mark typed for a letter",
         Form::Path,
         changed(fido, "ECHO TO   100/205", "ECHO T-   100/205"),
         {}},
        {"two slips", Form::Path, changed(fido, "ECHO TO   100/205", "EHCO TI   100/205"), {}},
        {"the mail path where the area pass does not read it",
         Form::Path,
         changed(changed(fido, mailPath, ""), "SECURITY 30", "SECURITY 30\r\n" + mailPath),
         {{0,
           "no NETWORK MAIL PATH line outside the area blocks (line 21's is not read where it "
           "stands): AREAS.BBS will lack its mail path line, and CONFIG.DOG the path of its MAIL "
           "line"}}},
        {"the inbound path before the ZONE line",
         Form::Path,
         changed(changed(fido, inbound, ""), "BBS TYPE           Fido",
                 "BBS TYPE           Fido\r\n" + inbound),
         {{0,
           "no INBOUND FILES PATH line after the ZONE line and the two lines after it (line 4's "
           "is not read where it stands): CONFIG.DOG will lack its FILES line"}}},
        {"no area",
         Form::Path,
         fido.substr(0, fido.find("ECHO AREA")),
         {{0, "no ECHO AREA line: AREAS.BBS will lack its areas"}}},
        // The board-number form reads neither the system name nor the mail
        // path, and no node file is written.
        {"the board-number form's own keywords",
         Form::Board,
         changed(changed(changed(quick, "SYSTEM NAME Harbor Light Quick", "SYSTEM NAEM x"),
                         "ZONE 1", ""),
                 "ECHO AREA 2 NET_DEV C:\\BOARD\\MSG\\", "ECHO ARAE 2 NET_DEV x"),
         {{13, "'ECHO ARAE 2 NET_DEV x' is no keyword Kestrune reads: ECHO AREA?"}}},
        {"no area in the board-number form",
         Form::Board,
         quick.substr(0, quick.find("ECHO AREA")),
         {{0, "no ECHO AREA line: AREAS.BBS will lack its areas"}}},
    };
    // No warning is filtered out here: what the whole file lacks is the subject.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<ConfigWarning> warnings = Check(c.form, c.config);
        EXPECT_EQ(warnings.size(), c.findings.size()) << Listed(warnings);
        // The shorter of the two lists sets the end, so a wrong count still shows how the warnings
        // that are there differ, without an index past either end.
        for (std::size_t i = 0; i < std::min(warnings.size(), c.findings.size()); ++i) {
            EXPECT_EQ(warnings[i].line, c.findings[i].line) << Listed(warnings);
            EXPECT_EQ(warnings[i].text, c.findings[i].text) << Listed(warnings);
        }
    }
}

// Every line of the documented shapes, in both forms, and the shorthand
// addresses that readers take as meant.
TEST_F(AreaWarnings, WellFormedConfigurationsGiveNone) {
    const std::filesystem::path examples = KESTRUNE_EXAMPLES;
    // Each example goes with the form its own board type uses; the other form would read the area
    // lines differently.
    const std::pair<std::filesystem::path, Form> bundled[] = {
        {examples / "fido" / "DAZIRIV.CFG", Form::Path},
        {examples / "quickbbs" / "DAZIRIV.CFG", Form::Board},
    };
    for (const auto& [path, form] : bundled) {
        SCOPED_TRACE(path.string());
        // Binary, so that the line ends reach DAZIRIV.CFG unchanged.
        std::ifstream in(path, std::ios::binary);
        const std::string config{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        // A file that cannot be opened reads as an empty string. This says so directly, before the
        // check below fails over missing keywords.
        EXPECT_FALSE(config.empty());
        EXPECT_EQ(Listed(Check(form, config)), "");
    }
    // With the mail processor's own keywords between the lines Kestrune
    // reads: none is one typing slip from one of those.
    const std::string shorthand = CrLf({"SYSTEM NAME Roost",
                                        "SYSOP NAME    Pat Example",
                                        "BBS TYPE           Fido",
                                        "ZONE 1",
                                        "NET 100",
                                        "NODE 250",
                                        "POINT 0",
                                        "NETWORK MAIL PATH  C:\\MAIL\\",
                                        "INBOUND FILES PATH C:\\IN\\",
                                        "OUTBOUND PATH      C:\\OUT\\",
                                        "NETMAIL PATH       C:\\NET\\",
                                        "LOG FILE           C:\\FIDO\\TOSSER.LOG",
                                        "LOG LEVEL 3",
                                        "ORIGIN LINE Roost",
                                        "ECHO AREA 1 TECH C:\\T\\",
                                        "ECHO TO   100/201 202 .1 1:100/203.4 2:250/17 18 .2",
                                        "ECHO TO   3:712/40 1:100/204 100/205",
                                        "SECURITY LEVEL 10",
                                        "SECURITY 10",
                                        "AKA 1:100/251"});
    EXPECT_EQ(Listed(Check(Form::Path, shorthand)), "");
    EXPECT_EQ(Listed(Check(Form::Board, shorthand)), "");

    // The calls of Check below get no text, so both read this generated file. WriteFile is not
    // involved.
    bench::WriteConfig("DAZIRIV.CFG", 5000);
    EXPECT_EQ(Listed(Check(Form::Path)), "");
    EXPECT_EQ(Listed(Check(Form::Board)), "");
}

// Forty odd lines that sysops type, each in a whole configuration, with the
// verdict measured by running the AREAS.BBS a run writes of it through three
// independently written readers of the file: "warn" when at least one reader
// misreads it (or the run itself writes it otherwise than it stands), "no"
// when every reader reads the area as meant. testdata/readers-odd-lines.tsv
// is a copy of the project's shared data set of those measurements
// (shared/data/readers-odd-lines.tsv), so that the test needs nothing outside
// the project; each row holds the case's name, verdict, reason and
// configuration (C escapes, lines joined by \r\n), tab-separated.
struct OddLine {
    std::string name;
    bool warn = false;
    std::string why;
    // The escapes of the data file are already undone, so this text goes to DAZIRIV.CFG as it is.
    std::string config;
};

// \r, \n, \t, \\ and \xNN undone.
std::string Unescaped(std::string_view text) {
    // Goes through the text once from left to right, so a character that an escape yields is not
    // looked at again: \\n gives a backslash and an n, not a line end.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept. The test also keeps
        // the read of the next character within the text.
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char kind = text[++i];
        if (kind == 'x') {
            // Takes exactly two hexadecimal digits, so \x41B is an 'A' and a 'B'; C itself would
            // take all three. Text that does not begin with such a digit makes stoi throw.
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            // A letter with no meaning of its own stands for itself, which is also how a doubled
            // backslash becomes a single one.
            bytes += kind == 'r' ? '\r' : kind == 'n' ? '\n' : kind == 't' ? '\t' : kind;
        }
    }
    return bytes;
}

// Turns the data file into cases. Bad rows are reported and left out, so they also show up in the
// caller's count.
std::vector<OddLine> OddLines() {
    // If the file does not open, the loop below finds no row and the result is empty; the caller's
    // demand for 40 cases then fails.
    std::ifstream in(std::string(KESTRUNE_CONVERT_TESTDATA) + "/readers-odd-lines.tsv");
    std::vector<OddLine> cases;
    for (std::string row; std::getline(in, row);) {
        // Blank rows and rows that start with '#' hold no case.
        if (row.empty() || row.starts_with('#')) {
            continue;
        }
        std::vector<std::string> fields;
        // Splits the row at each tab. Two tabs in a row give an empty field and not a shorter
        // list, so the four columns keep their places.
        for (std::size_t start = 0;;) {
            const std::size_t tab = row.find('\t', start);
            // After the last tab the search gives npos, and substr cuts the oversized length down
            // to what is left of the row.
            fields.push_back(row.substr(start, tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        EXPECT_EQ(fields.size(), 4U) << row;
        // Guards the indexing below: the EXPECT above reports the row but does not stop the loop.
        if (fields.size() == 4) {
            // Any other word would count as a "no" in the comparison on the next line, so a
            // misspelt verdict has to be reported here.
            EXPECT_TRUE(fields[1] == "warn" || fields[1] == "no") << row;
            cases.push_back({fields[0], fields[1] == "warn", fields[2], Unescaped(fields[3])});
        }
    }
    return cases;
}

// Gives the lines in the order that warnings number them, so the line a warning names is found at
// its number minus one.
std::vector<std::string> LinesOf(const std::string& config) {
    std::vector<std::string> lines;
    // The loop ends once the start reaches the size, so a final \r\n adds no empty line:
    // "A\r\nB\r\n" gives A and B. An empty line in the middle is kept, since dropping it would
    // shift the numbers after it.
    for (std::size_t start = 0; start < config.size();) {
        const std::size_t end = config.find("\r\n", start);
        lines.push_back(config.substr(start, end - start));
        // A last line without a line end leaves no \r\n to step over, so the start is set to the
        // end of the text.
        start = end == std::string::npos ? config.size() : end + 2;
    }
    return lines;
}

// Each configuration as the dry run reads it. A "no" gives no warning on a
// line; a "warn" gives one at least, and only on the case's own lines: those
// that most of the configurations do not share.
TEST_F(AreaWarnings, OddLinesGetTheReadersVerdicts) {
    // Runs the dry run and not the fixture's writers, so the type is the one each configuration
    // names and no form has to be given.
    const std::vector<OddLine> cases = OddLines();
    // Stops the test when rows are missing. The count of shared lines below measures a line
    // against the number of cases, so it means little with only a few of them.
    ASSERT_EQ(cases.size(), 40U);
    // For each line, the number of configurations that hold it.
    std::map<std::string, std::size_t> shared;
    for (const OddLine& c : cases) {
        const std::vector<std::string> lines = LinesOf(c.config);
        // The set takes a line once for each configuration, however often it is repeated there, so
        // the count is of configurations and not of lines.
        for (const std::string& line : std::set<std::string>(lines.begin(), lines.end())) {
            ++shared[line];
        }
    }
    for (const OddLine& c : cases) {
        // The measured reason goes into the failure message, since it says why a reader does or
        // does not misread the line.
        SCOPED_TRACE(c.name + ": " + c.why);
        WriteFile("DAZIRIV.CFG", c.config);
        Conversion state{std::string(ConfigName)};
        WarningScan scan;
        // The same order as in Check: the scan is attached first, then the run reads the lines,
        // then the findings are collected.
        StartWarnings(state, scan);
        RunFindings findings;
        // Reports the lines it reads to the scan without writing the output files, and gives back
        // the type, which FinishWarnings needs and which is null when the configuration names
        // none.
        ConvertWithoutOutputs(state, findings);
        // The verdicts are the lines'; what the files lack is the whole file's.
        std::vector<ConfigWarning> warnings = FinishWarnings(scan, findings.type);
        std::erase_if(warnings, [](const ConfigWarning& warning) { return warning.line == 0; });
        const std::vector<std::string> lines = LinesOf(c.config);
        // Only whether there is a warning is compared; how many there are and what they say is
        // left to the tables above.
        EXPECT_EQ(!warnings.empty(), c.warn) << Listed(warnings);
        for (const ConfigWarning& warning : warnings) {
            // Warnings count lines from 1. A line in half of the configurations or more belongs to
            // the common frame, not to the case: with 40 cases, one found in 19 passes (38 < 40)
            // and one found in 20 does not.
            EXPECT_LT(shared[lines.at(warning.line - 1)] * 2, cases.size()) << Listed(warnings);
        }
    }
}

// The fuzzer's seeds hold odd lines on purpose, but none that looks like a
// keyword mistyped.
TEST_F(AreaWarnings, NoLineOfTheFuzzCorpusLooksMistyped) {
    // Counts the seeds visited, for the check after the loop.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KESTRUNE_FUZZ_CORPUS)) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        // The name is the same for each seed, and copy_file fails on a file that is already there
        // unless told to overwrite it.
        std::filesystem::copy_file(entry.path(), "DAZIRIV.CFG",
                                   std::filesystem::copy_options::overwrite_existing);
        Conversion state{std::string(ConfigName)};
        WarningScan scan;
        // No writer needs to run: the mistyped lines are collected while StartWarnings reads the
        // whole configuration.
        StartWarnings(state, scan);
        // At this point the entries hold the raw configuration lines and not yet warnings, so a
        // failure shows the line that was taken for a slip.
        EXPECT_EQ(Listed(scan.mistyped), "");
    }
    // With an empty directory the loop would check nothing and the test would pass.
    EXPECT_GT(files, 0U);
}

// The checks listen to the writers and change nothing they write.
TEST_F(AreaWarnings, TheFilesStayByteForByte) {
    // Odd values for many of the writers' steps at once: blanks and a '!' in values, a path
    // without its backslash, a missing path, a tag used twice, a TAB after a keyword and an ECHO
    // TO line of more than 255 characters. If a check changed the line or the reading position it
    // is handed, the output would differ.
    const std::string config = CrLf({
        "SYSTEM NAME The Kestrel! Roost",
        "SYSOP NAME    Robin Example",
        "ZONE 1",
        "NET 100",
        "NODE 250",
        "NETWORK MAIL PATH  C:\\MY MAIL\\",
        "INBOUND FILES PATH C:\\IN BOUND\\",
        "ECHO AREA 1 TECH C:\\ECHO\\TECH",
        "ECHO TO   2:250/17 100/200 1:100/X",
        "ECHO AREA 2 CHAT",
        "ECHO AREA 3 tech #ECHO\\T;X\\",
        "ECHO TO\t100/203",
        "ECHO TO " + Repeat(" 100/201", 40),
        "ALIAS 1:100/250",
        "ALIAS 1:100/251 x",
        "SECURITY",
    });
    for (const Form form : {Form::Path, Form::Board}) {
        SCOPED_TRACE(form == Form::Path ? "message-path form" : "board-number form");
        WriteFile("DAZIRIV.CFG", config);
        // The board-number form writes no CONFIG.DOG, so the one left by the message-path pass has
        // to go or it would be read as this pass's result.
        std::filesystem::remove("CONFIG.DOG");
        // The run without checks: StartWarnings is not called for it, and its files are the
        // measure for the checked run.
        Conversion plain{std::string(ConfigName)};
        Write(plain, form);
        const std::string areas = ReadFile("AREAS.BBS");
        const std::string node = ReadFile("CONFIG.DOG");
        // Removed so that the second reading cannot find the first run's files and agree with them
        // by mistake.
        std::filesystem::remove("AREAS.BBS");
        std::filesystem::remove("CONFIG.DOG");
        // Shows that the checks were at work. Without a finding, equal files would say nothing
        // about them. The call also writes the files compared next.
        EXPECT_FALSE(Check(form).empty());
        EXPECT_EQ(ReadFile("AREAS.BBS"), areas);
        EXPECT_EQ(ReadFile("CONFIG.DOG"), node);
    }
}

// The bullets of each list in the manual's description of an option, the
// roff escapes they use undone.
std::vector<std::vector<std::string>> ManualLists(const std::string& option) {
    // Reads the manual's source line by line and keeps three things: whether the option's
    // paragraph is open, whether a list in it is open, and the bullet being filled. A line outside
    // the option's paragraph is skipped.
    std::ifstream in(KESTRUNE_MANUAL);
    std::vector<std::vector<std::string>> lists;
    bool inOption = false;
    bool inList = false;
    // Points into the last list, and null means that no bullet of the current list has begun.
    // Adding a bullet may move the strings of that list, so the pointer is set anew each time one
    // is added.
    std::string* item = nullptr;
    for (std::string line; std::getline(in, line);) {
        // .TP begins the next tagged paragraph, so it ends the option's. The .BR line that follows
        // it then decides whether the new one is the option wanted.
        if (line.starts_with(".TP")) {
            inOption = false;
        } else if (line.starts_with(".BR " + option)) {
            // The option is compared as the manual's source spells it, with its hyphen escaped,
            // and as a prefix of what follows .BR.
            inOption = true;
        } else if (!inOption) {
            continue;
        } else if (line == ".RS") {
            inList = true;
        } else if (line == ".RE") {
            // The last bullet has no bullet after it to trim its mark, so that is done where the
            // list closes. Only one character is dropped.
            if (item != nullptr && (item->ends_with(';') || item->ends_with('.'))) {
                item->pop_back();
            }
            inList = false;
            // Makes the next bullet open a new list, which is how one option's lists stay apart.
            item = nullptr;
        } else if (inList && line == ".IP \\(bu 2") {
            // Each item but the last of a list ends in a ';', the last in a '.'.
            if (item != nullptr && item->ends_with(';')) {
                item->pop_back();
            }
            // No bullet is open, so this is the first of its list. Lists are therefore added only
            // together with a bullet, and none is ever empty.
            if (item == nullptr) {
                lists.emplace_back();
            }
            item = &lists.back().emplace_back();
        } else if (item != nullptr && !line.starts_with('.')) {
            // The order matters: \e, which gives a backslash, is undone last. Done first, it would
            // turn \e- into \-, and the next step would take that for an escaped hyphen and drop
            // the backslash.
            for (const auto& [escape, text] : {std::pair{"\\-", "-"}, {"\\&", ""}, {"\\e", "\\"}}) {
                // The search goes on after the text put in, so a replacement is not examined
                // again. For \&, which becomes nothing, it goes on at the same place.
                for (std::size_t at = line.find(escape); at != std::string::npos;
                     at = line.find(escape, at + std::string_view(text).size())) {
                    line.replace(at, std::string_view(escape).size(), text);
                }
            }
            *item += (item->empty() ? "" : " ") + line;
        }
    }
    return lists;
}

// The manual names every kind of warned line the checks know, a list for
// each cause in the order of the causes (what the files lack, the program's
// own changes, the readers' misreadings), each in the checks' order, and
// nothing else.
TEST(WarningClassesTest, AreTheManualsLists) {
    // The order of the manual's lists. A cause's place here is also the index of its list in
    // byCause.
    constexpr std::array causes = {Cause::Lacking, Cause::OwnChange, Cause::ReaderMisreading};
    std::vector<std::vector<std::string>> byCause(causes.size());
    for (const WarningClass& kind : WarningClasses()) {
        const auto cause = std::find(causes.begin(), causes.end(), kind.cause);
        // A cause that is missing above would give an index one past the last list, so the test
        // stops here. A new cause needs its place in the array and a list in the manual.
        ASSERT_NE(cause, causes.end());
        // Keeps the order in which WarningClasses gives the kinds, so the manual's bullets must
        // follow the checks' order within each cause.
        byCause[static_cast<std::size_t>(cause - causes.begin())].emplace_back(kind.summary);
    }
    for (const std::vector<std::string>& list : byCause) {
        // ManualLists returns no empty list, so a cause without any kind could not match; this
        // names that reason before the comparison fails.
        EXPECT_FALSE(list.empty());
    }
    // Compares lists, order and wording exactly. A summary changed in the code has to be changed
    // in the manual too, and the other way round.
    EXPECT_EQ(ManualLists("\\-n"), byCause);
}

}  // namespace
}  // namespace kestrune
