#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/config_checks.h"

namespace kestrune {
namespace {

// Every seed of the fuzzer and every input it has found goes through the
// same checks as in the fuzzer, so that what it found stays fixed.
std::vector<std::filesystem::path> Inputs() {
    std::vector<std::filesystem::path> inputs;
    for (const char* directory : {KESTRUNE_FUZZ_CORPUS, KESTRUNE_FUZZ_REGRESSIONS}) {
        if (!std::filesystem::is_directory(directory)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// One test over all of them: an input added to either directory is replayed
// without a rebuild, and a failure names its file.
TEST(ConfigReplay, EverySeedAndFoundInputPassesTheChecks) {
    const std::vector<std::filesystem::path> inputs = Inputs();
    ASSERT_FALSE(inputs.empty()) << "no seed corpus in " << KESTRUNE_FUZZ_CORPUS;
    EnterScratchDirectory();
    for (const std::filesystem::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        ASSERT_TRUE(in) << input;
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(CheckConfiguration(bytes), "") << input;
    }
}

// Longer than the fuzzer's inputs: reads and writes pass several blocks of
// the disk files, and one area entry alone fills more than a block.
TEST(ConfigReplay, ConfigurationAndOutputsOfSeveralDiskBlocks) {
    std::string bytes = "SYSTEM NAME Big\r\nZONE 1\r\nNET 2\r\nNODE 3\r\nALIAS a\r\nALIAS b\r\n";
    for (int area = 1; area <= 3; ++area) {
        bytes += "ECHO AREA " + std::to_string(area) + " BIG C:\\BIG\\\r\n";
        for (int i = 0; i < 400; ++i) {
            bytes +=
                "echo to " + std::string(200 + i % 40, static_cast<char>('a' + i % 26)) + "\r\n";
        }
        bytes += "SECURITY 10\r\n";
    }
    ASSERT_GT(bytes.size(), std::size_t{3 * 64 * 1024});
    EnterScratchDirectory();
    EXPECT_EQ(CheckConfiguration(bytes), "");
}

TEST(ReferenceLines, FollowTheReadingRules) {
    const std::string longLine(300, 'x');
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"A\r\nB\r\n\x1a", {"A", "B"}},
        {"A\r\n\r\n", {"A", ""}},
        {"A\rB\r\rC", {"A", "B", "", "C"}},
        {"A\nB\n", {"A\nB\n"}},
        {"A\r\nB\x1a\r\nC\r\n", {"A", "B"}},
        {longLine + "\r\nB", {std::string(255, 'x'), "B"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReferenceLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    }
}

// The output checks report each kind of damage they exist for.
TEST(CheckOutput, ReportsEveryBrokenRule) {
    const std::vector<ExpectedLine> expected = {{"head", false}, {std::string(300, 'e'), true}};
    const std::string good = "head\r\n" + std::string(300, 'e') + "\r\n";
    ASSERT_EQ(CheckOutput("OUT", good, expected), "");
    const struct {
        std::string bytes;
        std::vector<ExpectedLine> expected;
        std::string reportStart;
    } cases[] = {
        {good.substr(0, good.size() - 2), expected, "OUT does not end with CR LF"},
        {good + "x", expected, "OUT does not end with CR LF"},
        {good + "\r", expected, "OUT does not end with CR LF"},
        {"he\rad\r\n" + good.substr(6), expected, "OUT line 1 holds a CR without LF"},
        {"head\r\n", expected, "OUT has 1 lines instead of 2"},
        {std::string(256, 'h') + "\r\n",
         {{std::string(256, 'h'), false}},
         "OUT line 1, not an area entry, is longer than 255"},
        {"head\r\n" + std::string(299, 'e') + "\r\n", expected, "OUT line 2 is"},
    };
    for (const auto& c : cases) {
        const std::string report = CheckOutput("OUT", c.bytes, c.expected);
        EXPECT_TRUE(report.starts_with(c.reportStart))
            << testing::PrintToString(c.bytes) << " gives: " << report;
    }
}

}  // namespace
}  // namespace kestrune
