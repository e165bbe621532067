#include "convert/area_warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/config_generator.h"
#include "convert/writer_test_support.h"

namespace kestrune {
namespace {

using test::CrLf;

enum class Form : std::uint8_t { Path, Board };

class AreaWarnings : public test::WriterTest {
  protected:
    // The writers of one form over DAZIRIV.CFG as a run calls them.
    static void Write(Conversion& state, Form form) {
        if (form == Form::Path) {
            WriteNode(state, WriteAreas(state, FidoType()).mailPath);
        } else {
            (void)WriteAreas(state, QuickType());
        }
    }
    // The same with the lines checked: the findings.
    static std::vector<ConfigWarning> Check(Form form) {
        Conversion state{std::string(ConfigName)};
        WarningScan scan;
        StartWarnings(state, scan);
        Write(state, form);
        return FinishWarnings(scan);
    }
    static std::vector<ConfigWarning> Check(Form form, const std::string& config) {
        WriteFile("DAZIRIV.CFG", config);
        return Check(form);
    }
};

std::string Repeat(const std::string& text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

std::string Listed(const std::vector<ConfigWarning>& warnings) {
    std::string listed;
    for (const ConfigWarning& warning : warnings) {
        listed += std::to_string(warning.line) + ": " + warning.text + "\n";
    }
    return listed;
}

TEST_F(AreaWarnings, EachFindingNamesItsLine) {
    const std::string zone = "ZONE 1\r\nNET 100\r\nNODE 250\r\n";
    const std::string area = "ECHO AREA 1 TECH C:\\ECHO\\TECH\\\r\n";
    // 31 addresses fill the ECHO TO line to 255 characters; one more digit
    // and the cut falls inside the last of them.
    const std::string fullEchoTo = "ECHO TO" + Repeat(" 100/201", 31);
    const std::string tenNodes = "ECHO TO" + Repeat(" 100/200", 10) + "\r\n";
    struct Finding {
        std::size_t line;
        const char* word;
    };
    struct Case {
        const char* title;
        Form form;
        std::string config;
        std::vector<Finding> findings;
    };
    const Case cases[] = {
        {"an area without a path",
         Form::Path,
         "ECHO AREA 1 TECH\r\nECHO TO 100/1\r\n",
         {{1, "fewer than three words"}}},
        {"an area without a tag",
         Form::Board,
         "ECHO AREA 1\r\nECHO TO 100/1\r\nSECURITY\r\n",
         {{1, "tag column is written empty"}}},
        {"a TAB in a board-form tag",
         Form::Board,
         "ECHO AREA 1 N\tC:\\X\\\r\nSECURITY\r\n",
         {{1, "TAB"}}},
        {"a TAB after ECHO TO", Form::Path, area + "ECHO TO\t100/201\r\n", {{2, "TAB"}}},
        {"a cut ECHO AREA line",
         Form::Path,
         "; areas\r\nECHO AREA 1 TECH C:\\T\\ " + std::string(300, 'x') + "\r\n",
         {{2, "line of 323 characters"}}},
        {"a cut through an address",
         Form::Board,
         "ECHO AREA 1 TECH\r\n" + fullEchoTo + "4\r\n",
         {{2, "leaves the address '100/201'"}, {2, "grows past 254"}}},
        {"a cut between addresses",
         Form::Board,
         "ECHO AREA 1 TECH\r\n" + fullEchoTo + " 4\r\n",
         {{2, "first 255 is ignored"}, {2, "grows past 254"}}},
        {"a path without its backslash",
         Form::Path,
         "ECHO AREA 1 TECH C:\\ECHO\\TECH\r\n",
         {{1, "written 'C:\\ECHO\\TEC'"}}},
        {"a ';' in a tag", Form::Path, "ECHO AREA 1 TE;CH C:\\T\\\r\n", {{1, "cut"}}},
        {"a board number that is a comment",
         Form::Board,
         "ECHO AREA ;1 TECH\r\n",
         {{1, "as a comment"}}},
        {"a '!' in the first board line only",
         Form::Board,
         "ECHO AREA 1 NEWS!\r\nSECURITY\r\nECHO AREA 2 CHAT!\r\nSECURITY\r\n",
         {{1, "origin"}}},
        {"a '!' in the sysop name",
         Form::Path,
         "SYSTEM NAME Roost\r\nSYSOP NAME    Pat!Ex\r\n",
         {{2, "origin"}}},
        {"a tag twice, in another case",
         Form::Path,
         area + "ECHO AREA 2 tech C:\\ECHO\\OTHER\\\r\n",
         {{2, "first on line 1"}}},
        {"an entry line too long",
         Form::Path,
         area + tenNodes + tenNodes + tenNodes,
         {{4, "grows past 254"}}},
        {"a system line too long",
         Form::Path,
         "SYSTEM NAME " + std::string(200, 's') + "\r\n" + std::string(14, '.') +
             std::string(60, 'p') + "\r\n",
         {{2, "system line"}}},
        {"a path that starts with a digit",
         Form::Path,
         "ECHO AREA 1 TECH 1ECHO\\\r\n",
         {{1, "board number"}}},
        {"a path that reads as a flag", Form::Path, "ECHO AREA 1 TECH P\\\r\n", {{1, "'P '"}}},
        {"a path that reads as a comment",
         Form::Path,
         "ECHO AREA 1 TECH %ECHO\\\r\n",
         {{1, "flag or a comment"}}},
        {"an address that is none",
         Form::Path,
         area + "ECHO TO 100/201 100/2O2\r\n",
         {{2, "'100/2O2'"}}},
        {"a zone carried over",
         Form::Board,
         zone + "ECHO AREA 1 TECH\r\nECHO TO 100/201\r\nECHO TO 2:250/17 100/200\r\n",
         {{6, "'2:100/200'"}}},
        {"a mail path with a blank",
         Form::Path,
         "NETWORK MAIL PATH  C:\\MY MAIL\\\r\n",
         {{1, "blank"}}},
        {"an inbound path with a blank",
         Form::Path,
         zone + "INBOUND FILES PATH C:\\IN BOUND\\\r\n",
         {{4, "blank"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<ConfigWarning> warnings = Check(c.form, c.config);
        ASSERT_EQ(warnings.size(), c.findings.size()) << Listed(warnings);
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].line, c.findings[i].line) << Listed(warnings);
            EXPECT_NE(warnings[i].text.find(c.findings[i].word), std::string::npos)
                << Listed(warnings);
        }
    }
}

// Every line of the documented shapes, in both forms, and the shorthand
// addresses that readers take as meant.
TEST_F(AreaWarnings, WellFormedConfigurationsGiveNone) {
    const std::filesystem::path examples = KESTRUNE_EXAMPLES;
    const std::pair<std::filesystem::path, Form> bundled[] = {
        {examples / "fido" / "DAZIRIV.CFG", Form::Path},
        {examples / "quickbbs" / "DAZIRIV.CFG", Form::Board},
    };
    for (const auto& [path, form] : bundled) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::string config{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        ASSERT_FALSE(config.empty());
        EXPECT_EQ(Listed(Check(form, config)), "");
    }
    const std::string shorthand = CrLf({"ZONE 1", "NET 100", "NODE 250", "ECHO AREA 1 TECH C:\\T\\",
                                        "ECHO TO   100/201 202 .1 1:100/203.4 2:250/17 18 .2",
                                        "ECHO TO   3:712/40 1:100/204 100/205", "SECURITY 10"});
    EXPECT_EQ(Listed(Check(Form::Path, shorthand)), "");
    EXPECT_EQ(Listed(Check(Form::Board, shorthand)), "");

    bench::WriteConfig("DAZIRIV.CFG", 5000);
    EXPECT_EQ(Listed(Check(Form::Path)), "");
    EXPECT_EQ(Listed(Check(Form::Board)), "");
}

// The checks listen to the writers and change nothing they write.
TEST_F(AreaWarnings, TheFilesStayByteForByte) {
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
        std::filesystem::remove("CONFIG.DOG");
        Conversion plain{std::string(ConfigName)};
        Write(plain, form);
        const std::string areas = ReadFile("AREAS.BBS");
        const std::string node = ReadFile("CONFIG.DOG");
        std::filesystem::remove("AREAS.BBS");
        std::filesystem::remove("CONFIG.DOG");
        EXPECT_FALSE(Check(form).empty());
        EXPECT_EQ(ReadFile("AREAS.BBS"), areas);
        EXPECT_EQ(ReadFile("CONFIG.DOG"), node);
    }
}

}  // namespace
}  // namespace kestrune
