/*
 * Runs FindTypeLineMiss over small configurations written to a file and compares the line number
 * and the full wording of the reason. The cases cover each kind of near miss, a file with LF line
 * ends, the first of two close lines winning, and files where nothing comes close.
 */
#include "convert/bbs_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/in_scratch_directory.h"

namespace kestrune {
namespace {

class TypeLineMissTest : public test::InScratchDirectory {};

// A configuration that names no type: the first line that comes close, and
// why it does not name one.
TEST_F(TypeLineMissTest, NamesTheNearestLineAndWhy) {
    // Nineteen characters, so that what follows starts in column 20.
    const std::string pad(19, '.');
    // A line of 0 expects a reason for the whole file; nullopt expects no miss at all, and its
    // reason is not compared.
    const struct {
        const char* title;
        std::string config;
        std::optional<std::size_t> line;
        std::string reason;
    } cases[] = {
        {"letter case", "x\r\n" + pad + "fido\r\n", 2,
         "line 2 would name \"Fido\" but for letter case"},
        {"capitals", pad + "QUICKBBS\r\n", 1, "line 1 would name \"QuickBBS\" but for letter case"},
        {"a trailing blank", pad + "Fido \r\n", 1,
         "line 1 would name \"Fido\" but for a trailing blank"},
        {"both", pad + "FIDO  \r\n", 1,
         "line 1 would name \"Fido\" but for letter case and a trailing blank"},
        {"a column early", "BBS TYPE          Fido\r\n", 1,
         "line 1 would name \"Fido\" but for its column: it starts in column 19, not 20"},
        {"a column late", "BBS TYPE            QuickBBS\r\n", 1,
         "line 1 would name \"QuickBBS\" but for its column: it starts in column 21, not 20"},
        {"after a TAB", "BBS TYPE\tFido\r\n", 1,
         "line 1 would name \"Fido\" but for its column: it starts in column 10 (a TAB counts "
         "as one), not 20"},
        {"LF line ends", "ZONE 1\n" + pad + "Fido\n", 0,
         "LF line ends only: the file reads as one line; convert it to CR LF, e.g. with "
         "unix2dos"},
        {"the first close line decides", pad + "fido\r\n" + pad + "Fido \r\n", 1,
         "line 1 would name \"Fido\" but for letter case"},
        {"nothing close", "SYSTEM NAME Fido Board\r\nZONE 1\r\n", std::nullopt, ""},
        {"empty", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Names the case in a failure's message, as all cases share one loop.
        SCOPED_TRACE(c.title);
        WriteFile("DAZIRIV.CFG", c.config);
        const std::optional<TypeLineMiss> miss = FindTypeLineMiss("DAZIRIV.CFG");
        // Does not stop the case when it fails, so the check below keeps either empty optional
        // from being read.
        EXPECT_EQ(miss.has_value(), c.line.has_value());
        if (miss && c.line) {
            EXPECT_EQ(miss->line, *c.line);
            EXPECT_EQ(miss->reason, c.reason);
        }
    }
}

}  // namespace
}  // namespace kestrune
