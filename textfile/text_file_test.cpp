#include "textfile/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/in_scratch_directory.h"
#include "textfile/break_request.h"
#include "textfile/disk_blocks.h"
#include "textfile/run_error.h"
#include "textutil/text_routines.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class TextFiles : public test::InScratchDirectory {};

// One input and the reads made on it. A table may list more reads than the text has lines: a read
// at the end of the data yields an empty line and AtEnd stays true, so a trailing {"", true}
// checks that nothing moves on past the end.
struct ReadCase {
    const char* title;
    std::string bytes;
    // Each line as ReadLine yields it, with AtEnd right after it.
    std::vector<std::pair<std::string, bool>> lines;
};

TEST_F(TextFiles, ReadsLinesByTheLineEndAndEndOfDataRules) {
    const std::string x300(300, 'x');
    // With 127 characters the carriage return is byte 128, the last that a 128-byte buffer holds,
    // and the line feed is the first byte after it. The reader must still join the two, or the
    // next line would begin with a stray line feed.
    const std::string x127(127, 'x');
    // A line feed counts as part of a line end only straight after a carriage return, so
    // "a\nb\nc\n" is one line of six characters. A Ctrl-Z is never consumed: after "ab" every
    // later read meets it again and gives an empty line, and the bytes behind it never show.
    const ReadCase cases[] = {
        {"CR LF and a final Ctrl-Z", "A\r\nB\r\n\x1a", {{"A", false}, {"B", true}, {"", true}}},
        {"line feeds only", "a\nb\nc\n", {{"a\nb\nc\n", true}, {"", true}}},
        {"Ctrl-Z mid-file", "a\r\n\x1aHIDDEN\r\n", {{"a", true}, {"", true}}},
        {"Ctrl-Z inside a line", "ab\x1a\r\nc", {{"ab", true}, {"", true}}},
        {"300-character line", x300 + "\r\nnext", {{x300.substr(0, 255), false}, {"next", true}}},
        {"empty last line", "a\r\n\r\n", {{"a", false}, {"", true}, {"", true}}},
        {"no final line end", "a\r\nb", {{"a", false}, {"b", true}}},
        {"empty file", "", {{"", true}, {"", true}}},
        {"CR alone", "a\rb", {{"a", false}, {"b", true}}},
        {"line end across the buffer", x127 + "\r\ny", {{x127, false}, {"y", true}}},
        {"cut line ending in CR at the end", x300 + "\r", {{x300.substr(0, 255), true}}},
        {"line end across the disk block",
         std::string(DiskBlockSize - 1, 'x') + "\r\nnext",
         {{std::string(255, 'x'), false}, {"next", true}}},
        {"Ctrl-Z past the first disk block",
         std::string(DiskBlockSize + 10, 'z') + "\x1aHIDDEN\r\n",
         {{std::string(255, 'z'), true}, {"", true}}},
        {"255 characters exactly",
         std::string(255, 'q') + "\r\nr",
         {{std::string(255, 'q'), false}, {"r", true}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.title);
        // The file is stored in upper case and bound below in mixed case, so these cases also
        // depend on the disk device finding a file whose name differs in case.
        WriteFile("DAZIRIV.CFG", c.bytes);
        TextFile file;
        BindText(file, "Daziriv.cfg");
        OpenRead(file);
        // AtEnd is asked between the reads on purpose: it may refill the input to look at the next
        // byte, and the next ReadLine must still see that byte.
        for (const auto& [line, at_end] : c.lines) {
            EXPECT_EQ(ReadLine(file).view(), line);
            EXPECT_EQ(AtEnd(file), at_end);
        }
        CloseText(file);
    }
}

// A line that stands whole in a disk file's block is lent where it stands,
// cut to a short string's room; one cut across two blocks is put together
// in the copy, and so is the first, read as the first fill brings it in.
// Either way the line is the one ReadLine reads.
TEST_F(TextFiles, ALineCutAcrossBlocksIsPutTogetherAndTheOthersLent) {
    struct Line {
        std::string text;
        bool lent;
    };
    struct Case {
        const char* title;
        std::string bytes;
        std::vector<Line> lines;
    };
    // With the first line, ends 10 bytes before the block's end.
    const std::string first = "first\r\n";
    const std::string head(DiskBlockSize - first.size() - 12, 'h');
    const std::vector<Line> top = {{"first", false}, {head.substr(0, 255), true}};
    const auto then = [&top](std::vector<Line> lines) {
        lines.insert(lines.begin(), top.begin(), top.end());
        return lines;
    };
    const Case cases[] = {
        {"a short line across the edge", first + head + "\r\nacross the block edge\r\nafter\r\n",
         then({{"across the block edge", false}, {"after", true}})},
        {"a long line across the edge", first + head + "\r\n" + std::string(300, 'l') + "\r\nafter",
         then({{std::string(255, 'l'), false}, {"after", false}})},
        {"the line feed in the next block", first + head + "\r\n123456789\r\nafter\r\n",
         then({{"123456789", false}, {"after", true}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFile("cfg", c.bytes);
        TextFile file;
        BindText(file, "cfg");
        OpenRead(file);
        ShortString copy;
        for (const Line& line : c.lines) {
            const std::string_view text = LendLine(file, copy);
            EXPECT_EQ(text, line.text);
            EXPECT_EQ(text.data() != copy.data(), line.lent) << line.text.substr(0, 10);
        }
        EXPECT_TRUE(AtEnd(file));
    }
}

// A Ctrl-Z in a block ends the data for a lent line as for a read one:
// within a line, at a line's start, in a later block.
TEST_F(TextFiles, ACtrlZInABlockEndsALentLine) {
    const std::string data[] = {
        "one\r\ntw\x1ao\r\nthree\r\n",
        "one\r\n\x1atwo\r\n",
        std::string(DiskBlockSize + 10, 'z') + "\r\nab\x1a\r\nc\r\n",
        "one\r\n" + std::string(DiskBlockSize, 'y') + "\x1a\r\n",
    };
    for (const std::string& bytes : data) {
        SCOPED_TRACE(bytes.size());
        WriteFile("cfg", bytes);
        TextFile read;
        TextFile lent;
        BindText(read, "cfg");
        BindText(lent, "cfg");
        OpenRead(read);
        OpenRead(lent);
        ShortString copy;
        for (int line = 0; line < 4; ++line) {
            EXPECT_EQ(LendLine(lent, copy), ReadLine(read).view()) << "line " << line;
            EXPECT_EQ(AtEnd(lent), AtEnd(read)) << "line " << line;
            EXPECT_EQ(lent.lineNumber, read.lineNumber) << "line " << line;
        }
    }
}

// Where a line stood and how long it was before the cut, for reports that
// point at a line of the configuration.
TEST_F(TextFiles, EachReadLineIsNumberedWithItsLengthBeforeTheCut) {
    struct Facts {
        std::size_t number;
        std::size_t length;
        // Zero means that the read cut nothing, and the field is then not compared. The file keeps
        // the character of an earlier cut: in the second case it still holds 'y' after the uncut
        // line "w" is read.
        char firstCutOff;
    };
    struct Case {
        const char* title;
        std::string bytes;
        std::vector<Facts> reads;
    };
    // For 255 x's and "yz" the length is 257, and the first dropped character is the one at index
    // 255, 'y'. A read at the end leaves the number as it was and sets the length to 0. The Ctrl-Z
    // text is written as two literals because 'b' is a hex digit and would otherwise be taken into
    // the escape.
    const Case cases[] = {
        {"CR LF lines, then reads at the end",
         "ab\r\n\r\nc",
         {{1, 2, 0}, {2, 0, 0}, {3, 1, 0}, {3, 0, 0}}},
        {"a cut line and a CR alone", std::string(255, 'x') + "yz\rw", {{1, 257, 'y'}, {2, 1, 0}}},
        {"exactly 255 characters", std::string(255, 'x') + "\r\n", {{1, 255, 0}, {1, 0, 0}}},
        {"a Ctrl-Z ends the count",
         "a\r\n\x1a"
         "b\r\n",
         {{1, 1, 0}, {1, 0, 0}}},
        {"empty file", "", {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFile("cfg", c.bytes);
        TextFile file;
        BindText(file, "cfg");
        OpenRead(file);
        for (const Facts& facts : c.reads) {
            // The returned line is a short string, so its size stops at 255 while lineLength keeps
            // the full count: 257 in the file's note goes with 255 here.
            EXPECT_EQ(ReadLine(file).size(), std::min<std::size_t>(facts.length, 255));
            EXPECT_EQ(file.lineNumber, facts.number);
            EXPECT_EQ(file.lineLength, facts.length);
            if (facts.firstCutOff != 0) {
                EXPECT_EQ(file.firstCutOff, facts.firstCutOff);
            }
        }
        // Each opening counts from the first line again.
        OpenRead(file);
        EXPECT_EQ(file.lineNumber, 0U);
    }
}

// Line ends are found a window of the input at a time: lines of every
// length up to past a window's and a short string's, ended by CR LF, by a
// CR alone and by two CRs, across several blocks, come out as the rules
// give them, also when the file is read again from its start halfway and
// when a search has moved the read position between two lines.
TEST_F(TextFiles, LineEndsAreFoundWindowByWindowAsTheRulesGiveThem) {
    const std::string_view ends[] = {"\r\n", "\r", "\r\r\n", "\r\n\n"};
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < 3 * DiskBlockSize; ++i) {
        bytes += std::string(i % 301, static_cast<char>('a' + i % 26));
        bytes += ends[i % std::size(ends)];
    }
    // The lines as the rules cut them: each ends at a CR, and a line feed
    // right after it goes with it.
    std::vector<std::string> expected(1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            expected.back() += bytes[i];
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
        }
        expected.emplace_back();
    }
    expected.pop_back();
    WriteFile("cfg", bytes);
    TextFile file;
    BindText(file, "cfg");
    const auto readFrom = [&](std::size_t first, std::size_t last) {
        ShortString copy;
        for (std::size_t n = first; n < last; ++n) {
            const std::string_view text = LendLine(file, copy);
            ASSERT_EQ(text, std::string_view(expected[n]).substr(0, 255)) << "line " << n + 1;
            ASSERT_EQ(file.lineNumber, n + 1);
            ASSERT_EQ(file.lineLength, expected[n].size()) << "line " << n + 1;
        }
    };
    OpenRead(file);
    readFrom(0, expected.size() / 2);
    ReadFromStart(file);
    readFrom(0, expected.size() / 3);
    // A search for a line that begins with "%" reads every line to the end.
    ShortString found;
    EXPECT_FALSE(ReadLinesUntil(file, found, "%"));
    EXPECT_TRUE(AtEnd(file));
    ReadFromStart(file);
    readFrom(0, expected.size());
    EXPECT_TRUE(AtEnd(file));
}

TEST_F(TextFiles, AtEndConsumesNothingAndOpenReadStartsAgain) {
    WriteFile("cfg", "one\r\ntwo\r\n");
    TextFile file;
    BindText(file, "cfg");
    OpenRead(file);
    EXPECT_FALSE(AtEnd(file));
    EXPECT_FALSE(AtEnd(file));
    EXPECT_EQ(ReadLine(file), "one");
    // The file is still open with "two" unread. Opening closes it first and resets the positions,
    // so the next read gives "one" again rather than going on.
    OpenRead(file);
    EXPECT_EQ(ReadLine(file), "one");
    EXPECT_EQ(ReadLine(file), "two");
    EXPECT_TRUE(AtEnd(file));
}

// The mode is checked before any byte moves, and the failure's location is the operation and the
// name as bound. A file that was bound but not opened is in mode Closed, which fails a read just
// as an output would.
TEST_F(TextFiles, WrongModeFailsWith104And105) {
    WriteFile("cfg", "x");
    TextFile file;
    CloseText(file);  // never opened: nothing happens
    BindText(file, "cfg");
    try {
        (void)ReadLine(file);
        ADD_FAILURE();
    } catch (const RunError& e) {
        EXPECT_EQ(e.status, 104);
        EXPECT_EQ(e.location, "ReadLine cfg");
    }
    OpenRead(file);
    try {
        WriteText(file, "x");
        ADD_FAILURE();
    } catch (const RunError& e) {
        EXPECT_EQ(e.status, 105);
        EXPECT_EQ(e.location, "WriteText cfg");
    }
}

TEST_F(TextFiles, WritesExactlyWhatIsAsked) {
    std::string expected;
    {
        TextFile file;
        BindText(file, "Areas.BBs");
        OpenWrite(file);
        // Each round writes 9 bytes: six of text, a digit and the two of the line end. Forty
        // rounds make 360, so the 128-byte buffer is drained twice on the way, in the middle of a
        // line, and CloseText passes on the last 104.
        for (int i = 0; i < 40; ++i) {
            WriteText(file, "line \x82");
            WriteText(file, static_cast<char>('0' + i % 10));
            WriteLineEnd(file);
            expected += std::string("line \x82") + static_cast<char>('0' + i % 10) + "\r\n";
        }
        // An empty text must add no byte, and must not disturb what is still waiting in the
        // buffer.
        WriteText(file, "");
        CloseText(file);
    }
    // A new file is created with its name in upper case, as DOS stored names.
    EXPECT_EQ(Listing(), "AREAS.BBS;");
    EXPECT_EQ(ReadFile("AREAS.BBS"), expected);
}

TEST_F(TextFiles, LargeFilesReadAndWriteWhole) {
    // Far more than one disk block, with lines of every length across its edges.
    std::string expected;
    std::vector<std::string> lines;
    for (int i = 0; i < 6000; ++i) {
        // Lengths run from 0 to 96 and start over. As 97 shares no factor with the power-of-two
        // buffer size, line ends keep falling at different places in it. The letter changes from
        // line to line, so a lost or repeated line does not compare equal to its neighbour.
        lines.push_back(
            std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)));
        expected += lines.back() + "\r\n";
    }
    {
        TextFile file;
        BindText(file, "big");
        OpenWrite(file);
        for (const std::string& line : lines) {
            WriteText(file, line);
            WriteLineEnd(file);
        }
        CloseText(file);
    }
    // Guards the test itself: the lines add up to 299419 bytes, and a change to the loop above
    // that made the text small would leave the block edges untested.
    ASSERT_GT(expected.size(), 200000U);
    EXPECT_EQ(ReadFile("BIG"), expected);
    TextFile file;
    BindText(file, "big");
    // The same TextFile serves both passes. The second finds positions left at the end of the
    // file, so it shows that opening starts again from the first byte.
    for (int pass = 0; pass < 2; ++pass) {
        OpenRead(file);
        for (const std::string& line : lines) {
            // ASSERT rather than EXPECT, since one lost byte would shift every later line and
            // report thousands of failures.
            ASSERT_EQ(ReadLine(file).view(), line);
        }
        EXPECT_TRUE(AtEnd(file));
    }
}

// Text built in place lands in the disk output as written text does,
// wherever a piece meets the end of the block it is written into.
TEST_F(TextFiles, TextBuiltInPlaceIsWrittenAsWrittenText) {
    std::string expected;
    {
        TextFile file;
        BindText(file, "built");
        OpenWrite(file);
        for (std::size_t i = 0; expected.size() < 3 * DiskBlockSize; ++i) {
            const std::string piece(1 + i * 37 % 255, static_cast<char>('a' + i % 26));
            if (i % 2 == 0) {
                WriteBuilt(file, piece.size(),
                           [&piece](char* at) { piece.copy(at, piece.size()); });
            } else {
                WriteText(file, piece);
            }
            WriteLineEnd(file);
            expected += piece + "\r\n";
        }
        CloseText(file);
    }
    EXPECT_EQ(ReadFile("BUILT"), expected);
}

// The disk blocks a file holds, in the system's units of 512 bytes.
std::int64_t AllocatedBlocks(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
    return info.st_blocks;
}

// An output told how it grows with its input has room set aside for the
// rest at once; whether the forecast falls short of what it then writes or
// overshoots it, the file ends as written and holds no room past its end.
TEST_F(TextFiles, RoomSetAsideForGrowthLeavesTheFileAsWritten) {
    struct GrowthCase {
        const char* title;
        std::size_t before;
        std::size_t after;
    };
    // The input is read a tenth of the way at the forecast, which then comes
    // to some nine times what the output held.
    const GrowthCase cases[] = {
        {"the output grows past the forecast", 70000, 900000},
        {"the output stops well short of the forecast", 70000, 10000},
        {"the forecast made while the first block is filling", 3000, 200000},
    };
    std::string config;
    for (int i = 0; i < 1000; ++i) {
        config += std::string(998, 'c') + "\r\n";
    }
    WriteFile("CONFIG", config);
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::string expected;
        const auto write = [&expected](TextFile& file, std::size_t bytes) {
            for (std::size_t i = 0; i < bytes; i += 200) {
                const std::string piece(std::min<std::size_t>(200, bytes - i),
                                        static_cast<char>('a' + i % 26));
                WriteText(file, piece);
                expected += piece;
            }
        };
        {
            TextFile input;
            BindText(input, "CONFIG");
            OpenRead(input);
            // A line is cut to 255 characters, the read goes on to its end.
            for (int i = 0; i < 100; ++i) {
                static_cast<void>(ReadLine(input));
            }
            TextFile output;
            BindText(output, "hinted");
            OpenWrite(output);
            write(output, c.before);
            ExpectGrowthWithInput(output, input);
            struct stat info {};
            ASSERT_EQ(fstat(output.handle, &info), 0);
            EXPECT_GT(info.st_blocks * 512, static_cast<std::int64_t>(5 * c.before));
            write(output, c.after);
            CloseText(output);
            CloseText(input);
        }
        EXPECT_EQ(ReadFile("HINTED"), expected);
        {
            TextFile plain;
            BindText(plain, "plain");
            OpenWrite(plain);
            WriteText(plain, "");
            for (std::size_t i = 0; i < expected.size(); i += 200) {
                WriteText(plain, std::string_view(expected).substr(i, 200));
            }
            CloseText(plain);
        }
        EXPECT_EQ(ReadFile("PLAIN"), expected);
        EXPECT_LE(AllocatedBlocks("HINTED"), AllocatedBlocks("PLAIN"));
        fs::remove("HINTED");
        fs::remove("PLAIN");
    }
}

TEST_F(TextFiles, ReplacesAtomicallyAndKeepsSpellingModeAndLinks) {
    WriteFile("areas.bbs", "old");
    chmod("areas.bbs", 0640);
    {
        TextFile file;
        BindText(file, "Areas.BBs");
        OpenWrite(file);
        // 200 bytes are more than the 128-byte buffer holds, so the device has been given part of
        // the text by the time the old file is checked. With a shorter text the check would pass
        // merely because nothing had been drained.
        WriteText(file, std::string(200, 'n'));
        EXPECT_EQ(ReadFile("areas.bbs"), "old");
    }
    // Abandoned without a close: the old file stands, and nothing else.
    EXPECT_EQ(ReadFile("areas.bbs"), "old");
    EXPECT_EQ(Listing(), "areas.bbs;");

    TextFile file;
    BindText(file, "Areas.BBs");
    OpenWrite(file);
    WriteText(file, "new");
    CloseText(file);
    // The output was bound as "Areas.BBs", yet the listing shows the old spelling: replacing a
    // file keeps the name it has on disk, and no second file appears beside it.
    EXPECT_EQ(Listing(), "areas.bbs;");
    EXPECT_EQ(ReadFile("areas.bbs"), "new");
    struct stat info {};
    ASSERT_EQ(stat("areas.bbs", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U);

    fs::create_directory("real");
    WriteFile("real/target", "old");
    fs::create_symlink("real/target", "CONFIG.DOG");
    // Binding the finished file again is enough to use it for another output. Here the name is a
    // link, and the output must replace the file it points to, not the link itself.
    BindText(file, "CONFIG.DOG");
    OpenWrite(file);
    WriteText(file, "linked");
    CloseText(file);
    EXPECT_TRUE(fs::is_symlink("CONFIG.DOG"));
    EXPECT_EQ(ReadFile("real/target"), "linked");
}

// No name is cut: a path of any length is opened as given, and an error's
// location shows it so.
TEST_F(TextFiles, NamesOfAnyLengthAreOpenedAsGiven) {
    const std::string directory = std::string(120, 'd');
    fs::create_directory(directory);
    test::WriteFixture(directory, "DAZIRIV.CFG", "BBS TYPE Fido\r\n");
    TextFile file;
    BindText(file, directory + "/Daziriv.cfg");
    OpenRead(file);
    EXPECT_EQ(ReadLine(file), "BBS TYPE Fido");
    // The file is still open for input. Binding closes it before the name and device change, so
    // the input is released through the device that opened it.
    BindText(file, directory + "/Areas.BBs");
    OpenWrite(file);
    WriteText(file, "list");
    CloseText(file);
    EXPECT_EQ(test::ReadFixture(directory, "AREAS.BBS"), "list");
    const std::string missing = directory + "/Missing.cfg";
    BindText(file, missing);
    try {
        OpenRead(file);
        ADD_FAILURE();
    } catch (const RunError& e) {
        EXPECT_EQ(e.location, "OpenRead " + missing);
    }
}

TEST_F(TextFiles, OpenFailuresCarryTheirNumbers) {
    fs::create_directory("AREAS.BBS");
    fs::create_directory("DAZIRIV.CFG");
    // A name that leads nowhere gives 2, whether the file or its directory is missing, and a
    // directory standing where a file is wanted gives 5. The locations keep the spelling of the
    // binding, though the directories are stored in upper case.
    const std::tuple<const char*, bool, std::uint16_t, const char*> cases[] = {
        {"Missing.cfg", false, 2, "OpenRead Missing.cfg"},
        {"Daziriv.cfg", false, 5, "OpenRead Daziriv.cfg"},
        {"Areas.BBs", true, 5, "OpenWrite Areas.BBs"},
        {"nodir/AREAS.BBS", true, 2, "OpenWrite nodir/AREAS.BBS"},
    };
    for (const auto& [name, writing, number, location] : cases) {
        TextFile file;
        BindText(file, name);
        try {
            writing ? OpenWrite(file) : OpenRead(file);
            ADD_FAILURE() << name;
        } catch (const RunError& e) {
            EXPECT_EQ(e.status, number) << name;
            EXPECT_EQ(e.location, location);
        }
        // A failed open must put the mode back to Closed. Otherwise the destructor would call
        // close or discard on a file that the device never opened.
        EXPECT_EQ(file.mode, FileMode::Closed);
    }
    EXPECT_EQ(Listing(), "AREAS.BBS;DAZIRIV.CFG;");
}

// Two links that point at each other, a link whose target name is longer than file systems
// commonly allow, and a link to nothing. The listing at the end shows that the failed outputs
// neither replaced a link nor left a temporary file.
TEST_F(TextFiles, LinksThatCannotBeFollowedCarryTheirNumbers) {
    fs::create_symlink("LOOP.TWO", "AREAS.BBS");
    fs::create_symlink("AREAS.BBS", "LOOP.TWO");
    fs::create_symlink(std::string(300, 'n'), "LONG.BBS");
    fs::create_symlink("nowhere", "DANGLING.BBS");
    const std::tuple<const char*, std::uint16_t> cases[] = {
        {"Areas.BBs", 3},
        {"Long.bbs", 3},
        {"Dangling.bbs", ErrorAccessDenied},
    };
    for (const auto& [name, number] : cases) {
        TextFile file;
        BindText(file, name);
        try {
            OpenWrite(file);
            ADD_FAILURE() << name;
        } catch (const RunError& e) {
            EXPECT_EQ(e.status, number) << name;
            EXPECT_EQ(e.location, std::string("OpenWrite ") + name);
        }
    }
    EXPECT_EQ(Listing(), "AREAS.BBS;DANGLING.BBS;LONG.BBS;LOOP.TWO;");
}

// Where the next open of a link's chain finds a link: at the open of the
// directory `at`, checked a moment before to be no link, it is moved aside
// as "moved" and a link to `to` stands in its place, as another user could
// swap them in that instant.
struct ChainSwap {
    const char* at = "";
    const char* to = "";
    bool done = false;
};
ChainSwap Swap;

int OpenAfterTheSwap(int directory, const char* name) {
    if (!Swap.done && std::string_view(name) == Swap.at) {
        Swap.done = renameat(directory, name, directory, "moved") == 0 &&
                    symlinkat(Swap.to, directory, name) == 0;
    }
    return SystemCalls.openDirectory(directory, name);
}

// A directory of AREAS.BBS's link chain swapped for a link to another
// directory between its check and its open: the output is refused, and
// nothing is written where the link leads, nor where the directory went.
TEST_F(TextFiles, ADirectorySwappedForALinkInTheChainIsNeverEntered) {
    constexpr DiskCalls Swapping{.openDirectory = OpenAfterTheSwap};
    const struct {
        const char* title;
        // The links, each a name and what it holds; the directories made.
        std::vector<std::pair<const char*, const char*>> links;
        std::vector<const char*> directories;
        const char* swapAt;
        const char* swapTo;
        // Where the old list stands once the directory is moved aside.
        const char* oldList;
    } cases[] = {
        {"the link's own directory",
         {{"AREAS.BBS", "real/AREAS.BBS"}},
         {"real"},
         "real",
         "elsewhere",
         "moved/AREAS.BBS"},
        {"a directory further down",
         {{"AREAS.BBS", "real/inner/AREAS.BBS"}},
         {"real", "real/inner"},
         "inner",
         "../elsewhere",
         "real/moved/AREAS.BBS"},
        {"the second link's directory",
         {{"AREAS.BBS", "SECOND"}, {"SECOND", "real/AREAS.BBS"}},
         {"real"},
         "real",
         "elsewhere",
         "moved/AREAS.BBS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        for (const char* directory : c.directories) {
            fs::create_directory(directory);
        }
        for (const auto& [name, target] : c.links) {
            fs::create_symlink(target, name);
        }
        WriteFile(c.links.back().second, "old");
        fs::create_directory("elsewhere");
        WriteFile("elsewhere/AREAS.BBS", "elsewhere's");
        Swap = {c.swapAt, c.swapTo, false};
        {
            TextFile file;
            BindText(file, "AREAS.BBS");
            file.calls = &Swapping;
            try {
                OpenWrite(file);
                WriteText(file, "new");
                CloseText(file);
                ADD_FAILURE() << "written through the swapped link";
            } catch (const RunError& e) {
                EXPECT_EQ(RunErrorReport(e), "Runtime error 003 at OpenWrite AREAS.BBS.");
            }
        }
        EXPECT_TRUE(Swap.done);
        EXPECT_EQ(ReadFile("elsewhere/AREAS.BBS"), "elsewhere's");
        EXPECT_EQ(test::ListFixtures("elsewhere"), std::vector<std::string>{"AREAS.BBS"});
        EXPECT_EQ(ReadFile(c.oldList), "old");
    }
}

TEST_F(TextFiles, ADirectoryThatCannotBeListedIsAnError) {
    WriteFile("DAZIRIV.CFG", "x");
    // The lowered limit and the used-up descriptors stay in the child, so the test runner keeps
    // its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No descriptor left for the listing.
        const rlimit limit{32, 32};
        setrlimit(RLIMIT_NOFILE, &limit);
        // Duplicates descriptor 0 until the system refuses, which leaves no number below the limit
        // of 32 free.
        while (dup(0) >= 0) {
        }
        TextFile file;
        BindText(file, "Daziriv.cfg");
        try {
            OpenRead(file);
        } catch (const RunError& e) {
            // _exit ends the child without unwinding into the test framework or running the
            // fixture's clean-up, which belong to the parent. Status 0 means the expected failure,
            // 1 a different one, and 2 below that the open did not fail.
            _exit(e.status == 4 && e.location == "OpenRead Daziriv.cfg" ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TextFiles, AFullDiskLeavesTheOldFileAndNoTemporary) {
    WriteFile("AREAS.BBS", "previous list\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the size limit raises SIGXFSZ, which ends a process by default. Ignored, it
        // lets the write fail with EFBIG instead, which is reported as 101 like a full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        TextFile file;
        BindText(file, "Areas.BBs");
        try {
            OpenWrite(file);
            // A hundred lines of 52 bytes make 5200, well past the limit of 1000. The failure may
            // surface in a write, a line end or the close, depending on when the bytes reach the
            // disk, so the check below looks just at the end of the location.
            for (int i = 0; i < 100; ++i) {
                WriteText(file, std::string(50, 'z'));
                WriteLineEnd(file);
            }
            CloseText(file);
        } catch (const RunError& e) {
            _exit(e.status == 101 && e.location.ends_with(" Areas.BBs") ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile("AREAS.BBS"), "previous list\r\n");
    EXPECT_EQ(Listing(), "AREAS.BBS;");
}

// While an output is written, its temporary file is held under its lock, so
// that another run's clearing of stale temporaries cannot take it away;
// made final, it is no temporary any more.
TEST_F(TextFiles, ATemporaryIsLockedWhileItIsWritten) {
    TextFile file;
    BindText(file, "AREAS.BBS");
    OpenWrite(file);
    WriteText(file, "new list");
    std::vector<std::string> temporaries;
    for (const std::string& name : test::ListFixtures(".")) {
        if (name.starts_with(".AREAS.BBS.kestrune-")) {
            temporaries.push_back(name);
        }
    }
    ASSERT_EQ(temporaries.size(), 1U) << Listing();
    const int other = open(temporaries.front().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "another run could take it for stale";
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
    CloseText(file);
    EXPECT_EQ(Listing(), "AREAS.BBS;");
}

// The random bytes of temporary names, as a test draws them: each draw's
// bytes are its number, so the first gives the letters "AAAAAA" and the next
// "BBBBBB"; at the first, what the test plants is put at that name, as
// another program could between the draw and the open.
int Draws = 0;
void (*PlantAtFirstName)(const char* name) = nullptr;

ssize_t DrawAndPlant(void* bytes, std::size_t size, unsigned) {
    std::memset(bytes, Draws, size);
    if (Draws++ == 0) {
        PlantAtFirstName(".AREAS.BBS.kestrune-AAAAAA");
    }
    return static_cast<ssize_t>(size);
}

// Whatever stands at the name drawn for a temporary file is left as it is:
// a file is not written into or taken as the output, a link is not written
// through; the output takes the next name drawn.
TEST_F(TextFiles, ATemporaryIsNeverMadeOverWhatStandsAtItsName) {
    constexpr DiskCalls Planting{.random = DrawAndPlant};
    const struct {
        const char* title;
        void (*plant)(const char* name);
        // What the planted link leads to, none for a planted file.
        const char* linkTo;
    } cases[] = {
        {"another program's file",
         [](const char* name) { test::WriteFixture(".", name, "another program's"); }, nullptr},
        {"a link to a file", [](const char* name) { fs::create_symlink("outside", name); },
         "outside"},
        {"a link to no file yet", [](const char* name) { fs::create_symlink("nowhere", name); },
         "nowhere"},
    };
    const std::string planted = ".AREAS.BBS.kestrune-AAAAAA";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove(entry.path());
        }
        WriteFile("outside", "keep me");
        Draws = 0;
        PlantAtFirstName = c.plant;
        try {
            TextFile file;
            BindText(file, "AREAS.BBS");
            file.calls = &Planting;
            OpenWrite(file);
            WriteText(file, "new");
            CloseText(file);
        } catch (const RunError& e) {
            ADD_FAILURE() << RunErrorReport(e);
        }
        EXPECT_EQ(Draws, 2);
        EXPECT_EQ(ReadFile("AREAS.BBS"), "new");
        EXPECT_EQ(ReadFile("outside"), "keep me");
        EXPECT_EQ(Listing(), planted + ";AREAS.BBS;outside;");
        if (c.linkTo == nullptr) {
            EXPECT_FALSE(fs::is_symlink(planted));
            EXPECT_EQ(ReadFile(planted), "another program's");
        } else {
            EXPECT_TRUE(fs::is_symlink(planted));
            EXPECT_EQ(fs::read_symlink(planted), c.linkTo);
        }
    }
}

// A fatal signal ends a run at any point of making an output: however it
// falls, the temporary file is never left behind unrecorded.
TEST_F(TextFiles, ASignalWhileOutputsAreCreatedLeavesNoTemporary) {
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction action {};
            action.sa_handler = [](int) {
                RemovePendingOutputs();
                _exit(0);
            };
            sigaction(SIGTERM, &action, nullptr);
            for (;;) {
                TextFile file;
                BindText(file, "AREAS.BBS");
                OpenWrite(file);
                // The first output is made: the signal may come.
                if (ready[1] >= 0) {
                    close(ready[1]);
                    ready[1] = -1;
                }
            }
        }
        close(ready[1]);
        char ignored = 0;
        ASSERT_EQ(read(ready[0], &ignored, 1), 0);
        close(ready[0]);
        // Not a wait for the child, which is making outputs by now: the
        // signal falls at a point of the making that moves from round to round.
        usleep(static_cast<useconds_t>(500 + round * 97 % 1000));
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << round;
        ASSERT_EQ(Listing(), "") << "round " << round;
    }
}

TEST_F(TextFiles, PendingOutputsCanBeRemovedFromASignalHandler) {
    TextFile file;
    BindText(file, "CONFIG.DOG");
    OpenWrite(file);
    // The temporary file must be there first, or the empty listing after the removal would prove
    // nothing.
    EXPECT_NE(Listing(), "");
    RemovePendingOutputs();
    EXPECT_EQ(Listing(), "");
}

// A device a person watches, as the console is one: what it passed on, the
// break marks it made, and the failures it is told to have.
struct Watched {
    std::string passed;
    int marks = 0;
    // The error number that PassOn returns, 0 for success. markFailure does the same for Mark.
    std::uint16_t drainFailure = 0;
    std::uint16_t markFailure = 0;
    // Lines handed out by fills, one a fill.
    std::vector<std::string> lines;
    // A break arrives during the next drain or fill.
    bool breaks = false;
};

// The owner is an untyped pointer, so this holds only for files bound with a Watched as their
// owner.
Watched& WatchedOf(const TextFile& file) {
    return *static_cast<Watched*>(file.owner);
}

std::uint16_t Accept(TextFile&) {
    return 0;
}

void Drop(TextFile&) {}

// The text is recorded before any break or failure, so a test can see what reached the device even
// when the write that sent it ends in an exception. The break flag is cleared as it is read, so
// one setting interrupts one call.
std::uint16_t PassOn(TextFile& file) {
    Watched& watched = WatchedOf(file);
    watched.passed.append(file.buffer.data(), file.pos);
    if (std::exchange(watched.breaks, false)) {
        RequestBreak();
    }
    return watched.drainFailure;
}

// Gives one line a fill, and no bytes once the lines are used up, which the reader takes for the
// end. A break also gives no bytes, but the reader tests for it before it looks at the count, so
// the run ends instead of an end of data being seen.
std::uint16_t HandOutLine(TextFile& file, std::size_t& count) {
    Watched& watched = WatchedOf(file);
    count = 0;
    if (std::exchange(watched.breaks, false)) {
        RequestBreak();
        return 0;
    }
    if (!watched.lines.empty()) {
        const std::string line = watched.lines.front() + "\r\n";
        watched.lines.erase(watched.lines.begin());
        count = line.copy(file.buffer.data(), file.buffer.size());
    }
    return 0;
}

std::uint16_t Mark(TextFile& file) {
    Watched& watched = WatchedOf(file);
    ++watched.marks;
    return watched.markFailure;
}

std::string_view AtTheStream(const TextFile&) {
    return "TheStream";
}

// Draining after every write makes each write statement reach PassOn at once, so a break or
// failure set just before a write is met by that very write.
constexpr TextDevice WatchedDevice = {
    .open = Accept,
    .fill = HandOutLine,
    .drain = PassOn,
    .close = Accept,
    .discard = Drop,
    .drainEveryWrite = true,
    .breakMark = Mark,
    .failureLocation = AtTheStream,
};

// The same stream without a break mark or a failure location. A break request is then left alone,
// and failures are reported at the operation and the file's name.
constexpr TextDevice UnwatchedDevice = {
    .open = Accept,
    .fill = HandOutLine,
    .drain = PassOn,
    .close = Accept,
    .discard = Drop,
    .drainEveryWrite = true,
};

class WatchedStreams : public ::testing::Test {
  protected:
    // The request outlives a test: one that leaves a break standing on purpose would end the first
    // watched write of the next.
    void SetUp() override { ClearBreak(); }
    void TearDown() override { ClearBreak(); }

    void Open(const TextDevice& device, FileMode mode) {
        BindDevice(file, "Stream", device, &watched);
        if (mode == FileMode::Input) {
            OpenRead(file);
        } else {
            OpenWrite(file);
        }
    }

    // Declared before the file, so it is destroyed after it: the file's destructor still calls the
    // device, whose owner is this object.
    Watched watched;
    TextFile file;
};

// Returns -1 when the action ends without a ProgramExit, so a break that was missed fails the
// comparison. A RunError is not caught and reaches the test.
[[nodiscard]] int ExitStatusOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProgramExit& exit) {
        return exit.status;
    }
    return -1;
}

TEST_F(WatchedStreams, BindingKeepsWhatTheDeviceServes) {
    Open(WatchedDevice, FileMode::Output);
    EXPECT_EQ(file.owner, &watched);
    BindText(file, "OTHER.TXT");
    EXPECT_EQ(file.owner, nullptr);
}

// A device that drains every write gets text built for it at once, as
// written text, through the 128-byte buffer.
TEST_F(WatchedStreams, TextBuiltForADeviceThatDrainsEveryWriteIsPassedOn) {
    Open(WatchedDevice, FileMode::Output);
    const std::string text(200, 'b');
    WriteBuilt(file, text.size(), [&text](char* at) { text.copy(at, text.size()); });
    EXPECT_EQ(watched.passed, text);
    EXPECT_EQ(file.pos, 0U);
}

TEST_F(WatchedStreams, ABreakDuringAWriteIsMarkedOnceAndEndsWith255) {
    Open(WatchedDevice, FileMode::Output);
    watched.breaks = true;
    EXPECT_EQ(ExitStatusOf([&] { WriteText(file, "shown"); }), BreakStatus);
    EXPECT_EQ(watched.passed, "shown");
    EXPECT_EQ(watched.marks, 1);
    EXPECT_FALSE(BreakRequested());
    // The break left the file in output mode but with an empty buffer, because a drain resets the
    // position before it tests for a break. The close therefore has nothing to pass on, and
    // "shown" stays single.
    CloseText(file);
    EXPECT_EQ(watched.passed, "shown") << "text already passed on is not passed on again";
}

TEST_F(WatchedStreams, ABreakDuringARead) {
    Open(WatchedDevice, FileMode::Input);
    watched.lines = {"first"};
    // One fill gives "first" with both bytes of its line end, so this read needs no second fill.
    // The break set next is therefore met by the following ReadLine and not by this one.
    EXPECT_EQ(ReadLine(file), "first");
    watched.breaks = true;
    EXPECT_EQ(ExitStatusOf([&] { static_cast<void>(ReadLine(file)); }), BreakStatus);
    EXPECT_EQ(watched.marks, 1);
    EXPECT_FALSE(BreakRequested());
}

TEST_F(WatchedStreams, ABreakStandingBeforeTheCallIsTakenAfterIt) {
    Open(WatchedDevice, FileMode::Output);
    RequestBreak();
    EXPECT_EQ(ExitStatusOf([&] { WriteLineEnd(file); }), BreakStatus);
    // A break that already stands does not stop the write. Both characters are passed on in one
    // drain, and the request is taken after it.
    EXPECT_EQ(watched.passed, "\r\n");
    EXPECT_EQ(watched.marks, 1);
}

TEST_F(WatchedStreams, AMarkThatCannotBeShownIsTheFailure) {
    Open(WatchedDevice, FileMode::Output);
    watched.breaks = true;
    watched.markFailure = ErrorDiskFull;
    try {
        WriteText(file, "x");
        FAIL() << "the failed mark went unreported";
    } catch (const RunError& error) {
        EXPECT_EQ(error.status, ErrorDiskFull);
        EXPECT_EQ(error.location, "TheStream");
    }
    EXPECT_TRUE(BreakRequested()) << "the request stands: the failure came after it";
}

TEST_F(WatchedStreams, AFailureIsReportedWhereTheDeviceSays) {
    Open(WatchedDevice, FileMode::Output);
    watched.drainFailure = ErrorDiskFull;
    try {
        WriteText(file, "x");
        FAIL() << "the failed drain went unreported";
    } catch (const RunError& error) {
        EXPECT_EQ(error.status, ErrorDiskFull);
        EXPECT_EQ(error.location, "TheStream");
    }
}

TEST_F(WatchedStreams, ADeviceThatTakesNoBreakLeavesItStanding) {
    Open(UnwatchedDevice, FileMode::Output);
    RequestBreak();
    WriteText(file, "x");
    EXPECT_EQ(watched.passed, "x");
    EXPECT_EQ(watched.marks, 0);
    EXPECT_TRUE(BreakRequested());

    // The break still stands while this drain fails. Since the device takes no break, the failure
    // is what gets reported, and TearDown clears the request.
    watched.drainFailure = ErrorDiskFull;
    try {
        WriteText(file, "y");
        FAIL() << "the failed drain went unreported";
    } catch (const RunError& error) {
        EXPECT_EQ(error.location, "WriteText Stream");
    }
}

TEST(RunErrorReportTest, ThreeDigitsAndLocation) {
    EXPECT_EQ(RunErrorReport({2, "OpenRead Daziriv.cfg"}),
              "Runtime error 002 at OpenRead Daziriv.cfg.");
    EXPECT_EQ(RunErrorReport({203, "OpenWindow"}), "Runtime error 203 at OpenWindow.");
}

// A file's name reaches the report escaped: a terminal shows it, never takes
// it for a command.
TEST(RunErrorReportTest, ANameIsShownEscaped) {
    try {
        Fail(ErrorFileNotFound, "OpenRead", "\x1b]2;x\a.cfg");
        FAIL() << "no failure";
    } catch (const RunError& error) {
        EXPECT_EQ(RunErrorReport(error), "Runtime error 002 at OpenRead \\033]2;x\\a.cfg.");
    }
}

// A device that gives `data` and fails the fill that would go past
// `failAt`, either copying into the buffer as a stream does or lending its
// bytes as the disk lends its block, which it uses up exactly at `failAt`,
// where the disk's next read would fail.
struct FailingInput {
    std::string data;
    std::size_t failAt = 0;
    bool lends = false;
    // The most bytes one fill gives.
    std::size_t chunk = std::string::npos;
    // Or the data simply ends at `failAt`.
    bool fails = true;
    // How many bytes have been handed out, and so the offset in the data where the next fill
    // starts.
    std::size_t given = 0;
};

constexpr std::uint16_t ReadFailure = 161;

// A fill is cut short at failAt, so the one after it starts exactly there and fails. With failAt
// 10 and a chunk of 7, the fills give 7 bytes, then 3, then the failure. When `fails` is false
// that last fill gives no bytes, which is the ordinary end.
std::uint16_t GiveUntilFailure(TextFile& file, std::size_t& count) {
    auto& input = *static_cast<FailingInput*>(file.owner);
    if (input.given == input.failAt) {
        count = 0;
        return input.fails ? ReadFailure : 0;
    }
    const std::size_t rest = std::min(input.failAt - input.given, input.chunk);
    if (input.lends) {
        // Lending moves the file's input pointer onto the data itself. In the other branch the
        // pointer can stay, as the reader sets it to the buffer before each fill.
        file.input = input.data.data() + input.given;
        count = rest;
    } else {
        count =
            input.data.copy(file.buffer.data(), std::min(rest, file.buffer.size()), input.given);
    }
    input.given += count;
    return 0;
}

constexpr TextDevice FailingDevice = {
    .open = Accept,
    .fill = GiveUntilFailure,
    .drain = Accept,
    .close = Accept,
    .discard = Drop,
    .drainEveryWrite = false,
};

// The lines a scan reads (ReadLine, or LendLine when it `lends`, then
// AtEnd, as the writers' scans go) and the operation that met the failure.
std::pair<std::vector<std::string>, std::string> ScanUntilFailure(FailingInput input,
                                                                  bool lends = false) {
    TextFile file;
    BindDevice(file, "Cfg", FailingDevice, &input);
    OpenRead(file);
    std::vector<std::string> lines;
    ShortString copy;
    try {
        for (;;) {
            lines.emplace_back(lends ? LendLine(file, copy) : ReadLine(file).view());
            if (AtEnd(file)) {
                return {lines, "none"};
            }
        }
    } catch (const RunError& error) {
        EXPECT_EQ(error.status, ReadFailure);
        return {lines, error.location};
    }
}

// A fill that lends whole blocks reports a failure at the same operation,
// after the same lines, as one through the 128-byte buffer, wherever the
// failure falls: in a line, between its carriage return and line feed, at
// the start of a line, past the room of a cut line.
TEST(ReadFailures, ComeWhereTheyCameThroughTheBuffer) {
    const std::string data = "AB\r\nCD\r\n" + std::string(300, 'x') + "\r\nEF\r\n";
    // The data is 314 bytes long, so every offset from 0 to 313 is tried. Copied input is limited
    // to 128 bytes a fill while lent input comes in one piece, and the place of the failure must
    // not depend on that.
    for (std::size_t failAt = 0; failAt < data.size(); ++failAt) {
        SCOPED_TRACE(failAt);
        const auto copied = ScanUntilFailure({.data = data, .failAt = failAt});
        const auto lent = ScanUntilFailure({.data = data, .failAt = failAt, .lends = true});
        EXPECT_EQ(lent, copied);
    }
    // Three bytes are "AB" and a carriage return: ReadLine looks for the line feed and meets the
    // failure, so the line is not given. With four bytes the line is whole, and the failure falls
    // to the AtEnd after it. At 200 the reader is inside the long line.
    const std::tuple<std::size_t, std::vector<std::string>, std::string> cases[] = {
        {0, {}, "ReadLine Cfg"},        {1, {}, "ReadLine Cfg"},
        {3, {}, "ReadLine Cfg"},        {4, {"AB"}, "AtEnd Cfg"},
        {8, {"AB", "CD"}, "AtEnd Cfg"}, {200, {"AB", "CD"}, "ReadLine Cfg"},
    };
    for (const auto& [failAt, lines, location] : cases) {
        SCOPED_TRACE(failAt);
        const auto [read, failed] =
            ScanUntilFailure({.data = data, .failAt = failAt, .lends = true});
        EXPECT_EQ(read, lines);
        EXPECT_EQ(failed, location);
    }
}

// A line lent where it stands, or put together when the input's pieces cut
// it, meets a failure where ReadLine meets it: in the middle of the line,
// at its line end, at the next line's start, whatever the pieces.
TEST(ReadFailures, ALentLineMeetsAFailureWhereReadingMeetsIt) {
    const std::string data = "AB\r\nCDEFGH\r\n" + std::string(300, 'x') + "\r\nIJ\rKL\r\n";
    for (const std::size_t chunk : {std::size_t{3}, std::size_t{128}, data.size()}) {
        for (std::size_t failAt = 0; failAt < data.size(); ++failAt) {
            SCOPED_TRACE(testing::Message() << "pieces of " << chunk << ", failing at " << failAt);
            const FailingInput input{.data = data, .failAt = failAt, .lends = true, .chunk = chunk};
            EXPECT_EQ(ScanUntilFailure(input, true), ScanUntilFailure(input));
        }
    }
}

// What a search for a line leaves: whether it met one, the line, what the
// file notes of it, and the operation that met a failure, if one came.
struct SearchOutcome {
    bool met = false;
    std::string line;
    std::size_t lineNumber = 0;
    std::size_t lineLength = 0;
    char firstCutOff = 0;
    std::string failure;
    bool atEnd = false;

    // Compares every field, so a search that finds the right line but leaves a wrong count, length
    // or cut character still counts as different.
    bool operator==(const SearchOutcome&) const = default;
};

// Found by the test framework when a comparison fails. The cut character is printed as a number,
// since it is often zero.
void PrintTo(const SearchOutcome& outcome, std::ostream* os) {
    *os << (outcome.met ? "met " : "not met ") << '"' << outcome.line << "\" line "
        << outcome.lineNumber << " length " << outcome.lineLength << " cut "
        << static_cast<int>(outcome.firstCutOff) << (outcome.atEnd ? " at end" : "")
        << (outcome.failure.empty() ? "" : " failed at ") << outcome.failure;
}

// Runs one search in either of two ways: ReadLinesUntil, or the loop of ReadLine and AtEnd that it
// must match. The input is taken by value, so both start from the first byte. The notes are
// collected after a failure too, so the state a failed search leaves is compared as well.
SearchOutcome Search(FailingInput input, bool passesOver) {
    constexpr std::string_view Prefix = "ALIAS";
    TextFile file;
    BindDevice(file, "Cfg", FailingDevice, &input);
    OpenRead(file);
    SearchOutcome outcome;
    ShortString line;
    try {
        if (passesOver) {
            outcome.met = ReadLinesUntil(file, line, Prefix);
        } else {
            do {
                ReadLine(file, line);
                outcome.met = BeginsUpperCased(line, Prefix);
            } while (!outcome.met && !AtEnd(file));
        }
    } catch (const RunError& error) {
        outcome.failure = error.location;
    }
    outcome.line = line.view();
    outcome.lineNumber = file.lineNumber;
    outcome.lineLength = file.lineLength;
    outcome.firstCutOff = file.firstCutOff;
    return outcome;
}

// Passing over lines where they stand leaves what reading each does,
// wherever the input's pieces end and wherever a failure comes.
TEST(ReadFailures, ASearchPassingOverLinesEndsAsReadingThemDoes) {
    // Holds the awkward lines to pass over: an empty one, one ended by a carriage return alone,
    // "three" with a line feed that belongs to the line, and one of 301 characters that is cut at
    // 255.
    const std::string head = "one\r\n\r\ntwo\rthree\n\r\n" + std::string(300, 'x') + "y\r\n";
    const std::string data[] = {
        head + "Alias 1:2/3\r\nrest\r\n",
        head + "none\r\n",
        head + "no end",
        head + "\x1a" + "ALIAS hidden\r\n",
    };
    for (const std::string& bytes : data) {
        // With pieces of one byte no line stands whole in the input, so every line is read
        // piecemeal. With the whole text in one piece the lines are passed over in place. The
        // sizes between mix the two within one search.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                        std::size_t{7}, std::size_t{128}, bytes.size()}) {
            for (std::size_t failAt = 0; failAt <= bytes.size() + 1; ++failAt) {
                SCOPED_TRACE(testing::Message() << bytes.size() << " bytes, pieces of " << chunk
                                                << ", failing at " << failAt);
                FailingInput input{.data = bytes, .failAt = failAt, .lends = true, .chunk = chunk};
                // The last round stands for no failure at all: the data just ends. The round
                // before it, with failAt equal to the size, hands out every byte and then fails
                // the fill that would have found the end.
                if (failAt > bytes.size()) {
                    input.failAt = bytes.size();
                    input.fails = false;
                }
                EXPECT_EQ(Search(input, true), Search(input, false));
            }
        }
    }
}

// A device whose bytes stay in place, as a disk file's do: each open starts
// from the first byte, and a seek moves the next fill. Its identity is the
// version of the data.
struct PlacedInput : FailingInput {
    std::int64_t version = 1;
    std::size_t fills = 0;
};

// The owner was stored as a FailingInput pointer, because GiveUntilFailure casts it back to that
// type. It must return to the same type first and only then be narrowed to PlacedInput.
PlacedInput& PlacedOf(const TextFile& file) {
    return static_cast<PlacedInput&>(*static_cast<FailingInput*>(file.owner));
}

std::uint16_t StartFromTheTop(TextFile& file) {
    PlacedOf(file).given = 0;
    return 0;
}

// Past the failure every read fails, as a bad stretch of a disk does.
std::uint16_t GivePlaced(TextFile& file, std::size_t& count) {
    PlacedInput& placed = PlacedOf(file);
    ++placed.fills;
    // A seek may land beyond failAt. Pulled back to it, the position meets the equality test and
    // the fill fails; left beyond, it would miss the test and the subtraction of the two would
    // wrap round. With failAt 100, a seek to 150 fails at once.
    placed.given = std::min(placed.given, placed.failAt);
    return GiveUntilFailure(file, count);
}

bool IdentifyPlaced(const TextFile& file, FileIdentity& identity) {
    identity = {.modifiedNs = PlacedOf(file).version};
    return true;
}

// Moves just the device's place. The file drops the bytes it has at hand once this succeeds, so
// the next fill starts at the offset.
std::uint16_t SeekPlaced(TextFile& file, std::uint64_t offset) {
    PlacedOf(file).given = static_cast<std::size_t>(offset);
    return 0;
}

// What stands at `offset`, as a read there would find it: failing where the
// fills fail.
std::uint16_t ReadPlacedAt(const TextFile& file, std::uint64_t offset, char* into, std::size_t size,
                           std::size_t& got) {
    const PlacedInput& placed = PlacedOf(file);
    const std::size_t end = std::min(placed.data.size(), placed.failAt);
    if (placed.fails && offset + size > end) {
        return ReadFailure;
    }
    got = offset >= end ? 0 : placed.data.copy(into, std::min(size, end - offset), offset);
    return 0;
}

constexpr TextDevice PlacedDevice = {
    .open = StartFromTheTop,
    .fill = GivePlaced,
    .drain = Accept,
    .close = Accept,
    .discard = Drop,
    .drainEveryWrite = false,
    .identify = IdentifyPlaced,
    .seek = SeekPlaced,
    .readAt = ReadPlacedAt,
};

// AtEnd is asked last and may refill the input. It leaves the line notes alone, but it can meet a
// failure of its own, which then reaches the caller before this outcome is recorded.
SearchOutcome Outcome(TextFile& file, bool met, const ShortString& line) {
    return {.met = met,
            .line = std::string(line.view()),
            .lineNumber = file.lineNumber,
            .lineLength = file.lineLength,
            .firstCutOff = file.firstCutOff,
            .failure = {},
            .atEnd = AtEnd(file)};
}

// A pass over the first `passLines` lines (all of them when npos), then the
// node file's searches as its writer makes them: ZONE from the top and the
// line after it, every ALIAS after that, and, opened again, ALIAS and ZONE.
// `between` may change the file after the pass. The fills counted are the
// searches' own.
std::vector<SearchOutcome> SearchAfterAPass(PlacedInput& placed, LineIndex* index,
                                            std::size_t passLines = std::string::npos,
                                            const std::function<void(PlacedInput&)>& between = {}) {
    TextFile file;
    BindDevice(file, "Cfg", PlacedDevice, static_cast<FailingInput*>(&placed));
    // Set before the first open, since opening an input is what hands the index the identity of
    // the contents. The index stays through the later opens, which let it compare that identity.
    file.index = index;
    OpenRead(file);
    // The AtEnd that finds the end also finishes the index, which makes it fit for searching. A
    // pass stopped by passLines, three lines for example, never gets there and leaves the index
    // unfinished.
    for (std::size_t read = 0; read < passLines; ++read) {
        static_cast<void>(ReadLine(file));
        if (AtEnd(file)) {
            break;
        }
    }
    if (between) {
        between(placed);
    }
    placed.fills = 0;
    std::vector<SearchOutcome> outcomes;
    ShortString line;
    try {
        OpenRead(file);
        bool met = ReadLinesUntil(file, line, "ZONE");
        outcomes.push_back(Outcome(file, met, line));
        ReadLine(file, line);
        outcomes.push_back(Outcome(file, false, line));
        // The loop normally ends at the first search that meets no ALIAS; the bound of 20 stops it
        // if a faulty search kept meeting the same line.
        for (int searches = 0; searches < 20 && met; ++searches) {
            met = ReadLinesUntil(file, line, "ALIAS");
            outcomes.push_back(Outcome(file, met, line));
        }
        OpenRead(file);
        met = ReadLinesUntil(file, line, "ALIAS");
        outcomes.push_back(Outcome(file, met, line));
        // Goes on from where the ALIAS search stopped, not from the top, so a ZONE line that
        // stands before that place must not be met.
        met = ReadLinesUntil(file, line, "ZONE");
        outcomes.push_back(Outcome(file, met, line));
    } catch (const RunError& error) {
        outcomes.push_back({.met = false,
                            .line = std::string(line.view()),
                            .lineNumber = file.lineNumber,
                            .lineLength = file.lineLength,
                            .firstCutOff = file.firstCutOff,
                            .failure = error.location,
                            .atEnd = false});
    }
    return outcomes;
}

// An input that ends normally: failAt is the data's size and `fails` is off. A test that wants a
// failure changes both after the pass.
PlacedInput Placed(const std::string& data, std::size_t chunk) {
    PlacedInput placed;
    placed.data = data;
    placed.failAt = data.size();
    placed.lends = true;
    placed.chunk = chunk;
    placed.fails = false;
    return placed;
}

// Lines that begin with neither ZONE nor ALIAS, so searches pass over them. Every fifth, from the
// first on, ends in a carriage return alone: "ECHO TO 1:2/0" does, and the four after it end in
// both characters.
std::string Filler(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "ECHO TO 1:2/" + std::to_string(i) + (i % 5 == 0 ? "\r" : "\r\n");
    }
    return text;
}

// Searches that the index sends straight to their lines end as reading
// every line up to them does, wherever the input's pieces end: the line,
// its number and length, the character a cut dropped, and where reading
// goes on. Between the searches stand cut lines, lines ended by a carriage
// return alone, more ALIAS lines than the index keeps, a Ctrl-Z and lines
// with no end.
TEST(LineIndexes, SearchesEndAsReadingEveryLineDoes) {
    const std::string cut(300, 'x');
    std::string manyAliases;
    for (int i = 0; i < 12; ++i) {
        manyAliases += "Alias 2:" + std::to_string(i) + "\r\n" + Filler(3);
    }
    const std::string data[] = {
        "ZONE 1\r\nNET 2\r\n" + Filler(40) + cut + "\r\nALIAS a\r\nalias b\r\n" + Filler(30) +
            "ALIAS " + cut + "\r\n" + Filler(10) + "last",
        "; top\r\nzone 1\r\n" + Filler(50) + cut + "\r\n" + Filler(3) + "no alias\r\n",
        "ZONE 1\r\n" + manyAliases + "ZONE 2\r\nend\r\n",
        "ZONE 1\r\n" + Filler(20) + "\x1a" + "ALIAS hidden\r\n",
        "ALIAS first\r\n" + Filler(20) + "ZONE 1\r\nNET 2\r\n" + Filler(20) + "ALIAS x\r\n",
        "\r\n\r\n",
        "",
    };
    for (const std::string& bytes : data) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{128},
                                        std::max<std::size_t>(bytes.size(), 1)}) {
            SCOPED_TRACE(testing::Message() << bytes.size() << " bytes, pieces of " << chunk);
            PlacedInput read = Placed(bytes, chunk);
            PlacedInput indexed = Placed(bytes, chunk);
            LineIndex index{"ZONE", "ALIAS"};
            EXPECT_EQ(SearchAfterAPass(indexed, &index), SearchAfterAPass(read, nullptr));
        }
    }
    // The searches read only the pieces at their lines, a few for each.
    PlacedInput read = Placed(data[0], 7);
    // Pieces of 7 bytes make the saving countable. Given in one piece, the whole text would be at
    // hand after a single fill and the two ways would cost about the same.
    PlacedInput indexed = Placed(data[0], 7);
    LineIndex index{"ZONE", "ALIAS"};
    static_cast<void>(SearchAfterAPass(read, nullptr));
    static_cast<void>(SearchAfterAPass(indexed, &index));
    // The indexed searches must need less than a fifth of the fills. Multiplying instead of
    // dividing keeps the comparison exact in whole numbers.
    EXPECT_LT(indexed.fills * 5, read.fills);
}

// The index is used only when the pass read the file whole and the file is
// still as the pass found it.
TEST(LineIndexes, AFileChangedOrNotReadWholeIsReadAgain) {
    const std::string before = "ZONE 1\r\n" + Filler(30) + "ALIAS a\r\n" + Filler(30);
    const std::string after =
        Filler(7) + "ALIAS b\r\nZONE 2\r\nNET 3\r\n" + Filler(9) + "ALIAS c\r\n";
    for (const std::size_t chunk : {std::size_t{7}, after.size()}) {
        SCOPED_TRACE(chunk);
        PlacedInput changed = Placed(before, chunk);
        LineIndex index{"ZONE", "ALIAS"};
        const auto change = [&after](PlacedInput& placed) {
            placed.data = after;
            placed.failAt = after.size();
            ++placed.version;
        };
        PlacedInput fresh = Placed(after, chunk);
        EXPECT_EQ(SearchAfterAPass(changed, &index, std::string::npos, change),
                  SearchAfterAPass(fresh, nullptr));

        // Rewritten in place within the time stamps' precision, as a file
        // system with one-second times lets it be: the identity stays, the
        // lines move, and every line the index goes to must still be there.
        const std::string moved = "ALIAS a\r\nZONE 1\r\n" + Filler(30) + Filler(30);
        EXPECT_EQ(moved.size(), before.size());
        PlacedInput rewritten = Placed(before, chunk);
        LineIndex same{"ZONE", "ALIAS"};
        const auto rewrite = [&moved](PlacedInput& placed) { placed.data = moved; };
        PlacedInput movedFresh = Placed(moved, chunk);
        EXPECT_EQ(SearchAfterAPass(rewritten, &same, std::string::npos, rewrite),
                  SearchAfterAPass(movedFresh, nullptr));

        PlacedInput partly = Placed(before, chunk);
        PlacedInput read = Placed(before, chunk);
        LineIndex partial{"ZONE", "ALIAS"};
        EXPECT_EQ(SearchAfterAPass(partly, &partial, 3), SearchAfterAPass(read, nullptr, 3));
        EXPECT_EQ(partly.fills, read.fills);
    }
}

// A read that fails in the line a search goes to, or after it, fails where
// reading every line up to it would, leaving the same notes of the lines.
// (The lines the index passes over are not read, so a failure among them is
// not met.)
TEST(LineIndexes, AFailureFromTheSearchedLineOnIsMetAsReadingMeetsIt) {
    const std::string head = "ZONE 1\r\n" + Filler(30) + std::string(290, 'c') + "\r\n";
    const std::string aliases = head + "ALIAS a\r\nalias b\r\n";
    // The last line is cut, like one before it: reading stops in it or after.
    const std::string passedBy = "x\r\n";
    const std::string bytes = aliases + passedBy + std::string(280, 'z');
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
        for (std::size_t failAt = head.size(); failAt < bytes.size(); ++failAt) {
            // Leaves out failures inside "x", the line between the last ALIAS and the last line.
            // The final search jumps over it with the index and would not meet them, while plain
            // reading would.
            if (failAt >= aliases.size() && failAt < aliases.size() + passedBy.size()) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "pieces of " << chunk << ", failing at " << failAt);
            // Applied after the pass, so the index is finished on a readable file. The version
            // stays the same, so the index is still used when the searches begin to fail.
            const auto failLater = [failAt](PlacedInput& placed) {
                placed.failAt = failAt;
                placed.fails = true;
            };
            PlacedInput read = Placed(bytes, chunk);
            PlacedInput indexed = Placed(bytes, chunk);
            LineIndex index{"ZONE", "ALIAS"};
            // What a failed search leaves in its line is not looked at.
            const auto withoutFailedLine = [](std::vector<SearchOutcome> outcomes) {
                // Every offset tried must really end in a failure; two searches that both
                // succeeded would compare equal and show nothing about failures.
                EXPECT_FALSE(outcomes.back().failure.empty());
                outcomes.back().line.clear();
                return outcomes;
            };
            EXPECT_EQ(
                withoutFailedLine(SearchAfterAPass(indexed, &index, std::string::npos, failLater)),
                withoutFailedLine(SearchAfterAPass(read, nullptr, std::string::npos, failLater)));
        }
    }
}

TEST_F(TextFiles, ADiskFileSearchSeeksToItsLine) {
    std::string bytes = "ZONE 1\r\nNET 2\r\n";
    for (int i = 0; i < 5000; ++i) {
        bytes += "ECHO AREA " + std::to_string(i) + " SOME" + std::to_string(i) + " C:\\E\\\r\n";
    }
    bytes += "ALIAS 1:2/3\r\nAlias 1:2/4\r\nend\r\n";
    // With more than two blocks of text between them, the ALIAS lines are not in the block that
    // holds ZONE. In a smaller file the search could move within the bytes at hand and never seek.
    ASSERT_GT(bytes.size(), 2 * DiskBlockSize);
    WriteFile("CFG", bytes);
    const auto searches = [](LineIndex* index) {
        TextFile file;
        BindText(file, "CFG");
        file.index = index;
        OpenRead(file);
        // Reads to the end, so that the last AtEnd finishes the index. The searches after the
        // second open can then use it.
        while (!AtEnd(file)) {
            static_cast<void>(ReadLine(file));
        }
        OpenRead(file);
        ShortString line;
        std::vector<SearchOutcome> outcomes;
        bool met = ReadLinesUntil(file, line, "ZONE");
        outcomes.push_back(Outcome(file, met, line));
        met = ReadLinesUntil(file, line, "ALIAS");
        outcomes.push_back(Outcome(file, met, line));
        // Reads on from the line the search jumped to. It gives the second alias only if the
        // position after the jump is right behind the first.
        ReadLine(file, line);
        outcomes.push_back(Outcome(file, false, line));
        return outcomes;
    };
    LineIndex index{"ZONE", "ALIAS"};
    const auto indexed = searches(&index);
    EXPECT_EQ(indexed, searches(nullptr));
    ASSERT_EQ(indexed.size(), 3U);
    EXPECT_EQ(indexed[2].line, "Alias 1:2/4");
}

TEST(ErrorNumbers, KeepTheirOldMeanings) {
    const std::tuple<int, IoDirection, std::uint16_t> cases[] = {
        {ENOENT, IoDirection::Read, 2},    {ENOTDIR, IoDirection::Read, 3},
        {ELOOP, IoDirection::Read, 3},     {EMFILE, IoDirection::Read, 4},
        {EACCES, IoDirection::Write, 5},   {EISDIR, IoDirection::Write, 5},
        {EBADF, IoDirection::Write, 6},    {ENOMEM, IoDirection::Read, 8},
        {ENOSPC, IoDirection::Write, 101}, {EDQUOT, IoDirection::Write, 101},
        {EFBIG, IoDirection::Write, 101},  {EROFS, IoDirection::Write, 150},
        {ENXIO, IoDirection::Read, 152},   {EIO, IoDirection::Read, 161},
        {EIO, IoDirection::Write, 160},    {EXDEV, IoDirection::Write, EXDEV},
        {EPIPE, IoDirection::Write, 101},  {EOVERFLOW, IoDirection::Read, 101},
    };
    for (const auto& [error, direction, number] : cases) {
        EXPECT_EQ(ErrorNumberFromErrno(error, direction), number) << error;
    }
}

}  // namespace
}  // namespace kestrune
