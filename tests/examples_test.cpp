// The bundled examples are what the program makes of their configurations,
// byte for byte, so they can never drift from it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/pty_harness.h"

namespace kestrune::test {
namespace {

const std::filesystem::path Program = KESTRUNE_PROGRAM;
const std::filesystem::path Examples = KESTRUNE_EXAMPLES;

// A file that cannot be opened gives an empty string, not an error, so a missing one shows up only
// in the comparisons or in the run itself.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Examples, EachProducesItsOutputFiles) {
    int checked = 0;
    for (const auto& example : std::filesystem::directory_iterator(Examples)) {
        SCOPED_TRACE(example.path().string());
        ScratchDirectory directory;
        // Only the configuration goes in; the example's other files must come from the run itself.
        WriteFixture(directory, "DAZIRIV.CFG", Contents(example.path() / "DAZIRIV.CFG"));
        const PipeResult result = RunWithoutTerminal(Program, directory);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 0) << result.output;

        std::vector<std::string> expected;
        for (const auto& file : std::filesystem::directory_iterator(example.path())) {
            expected.push_back(file.path().filename().string());
        }
        // Directory iteration has no set order, so the names are sorted before the lists are
        // compared. DAZIRIV.CFG is among them, so a run that altered it fails too.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListFixtures(directory), expected);
        for (const std::string& name : expected) {
            EXPECT_EQ(ReadFixture(directory, name), Contents(example.path() / name)) << name;
        }
        ++checked;
    }
    // Without this count an empty Examples directory would pass, since the loop would have checked
    // nothing.
    EXPECT_EQ(checked, 2) << "one Fido and one QuickBBS example";
}

}  // namespace
}  // namespace kestrune::test
