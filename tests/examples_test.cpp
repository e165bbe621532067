// The bundled examples are what the program makes of their configurations,
// byte for byte, so they can never drift from it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "convert/bbs_types.h"
#include "run/title_window.h"
#include "tests/pty_harness.h"
#include "textutil/text_routines.h"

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

// Each example holds a configuration and files a run makes of it; together
// they show every form of the area list.
TEST(Examples, EachProducesItsOutputFiles) {
    std::set<AreaListForm> shown;
    for (const auto& example : std::filesystem::directory_iterator(Examples)) {
        SCOPED_TRACE(example.path().string());
        ScratchDirectory directory;
        WriteFixture(directory, "DAZIRIV.CFG", Contents(example.path() / "DAZIRIV.CFG"));
        const PipeResult result = RunWithoutTerminal(Program, directory);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 0) << result.output;

        for (const BbsType& type : BbsTypes) {
            if (result.output.find(Centre(type.shownName, MessageWidth).view()) !=
                std::string::npos) {
                shown.insert(type.areaListForm);
            }
        }
        for (const auto& file : std::filesystem::directory_iterator(example.path())) {
            const std::string name = file.path().filename().string();
            EXPECT_EQ(ReadFixture(directory, name), Contents(file.path())) << name;
        }
    }
    for (const BbsType& type : BbsTypes) {
        EXPECT_TRUE(shown.contains(type.areaListForm))
            << "no example of the area list a " << type.reportedName << " board has";
    }
}

}  // namespace
}  // namespace kestrune::test
