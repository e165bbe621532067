#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/pty_harness.h"

namespace kestrune::test {

// Whether the last colour sequence the program sent, if it sent any, resets
// the colours: the shell's prompt must not come back in the program's.
[[nodiscard]] inline bool ColoursResetAtTheEnd(std::string_view output) {
    std::string_view last;
    for (std::size_t at = output.find("\x1b["); at != std::string_view::npos;
         at = output.find("\x1b[", at + 2)) {
        const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
        if (end != std::string_view::npos && output[end] == 'm') {
            last = output.substr(at + 2, end - at - 2);
        }
    }
    return last.empty() || last == "0";
}

// After the program's end the terminal is as the program found it: the same
// modes, the cursor shown, the main screen never left, the colours reset.
inline void ExpectTerminalPutBack(const PtyProgram& program) {
    ASSERT_TRUE(program.modesAfter.has_value());
    EXPECT_TRUE(SameModes(program.modesBefore, *program.modesAfter))
        << "before: " << DescribeModes(program.modesBefore)
        << "\nafter:  " << DescribeModes(*program.modesAfter);
    EXPECT_TRUE(program.view.cursorVisible);
    EXPECT_FALSE(program.view.alternateScreenUsed);
    EXPECT_EQ(program.output.find("\x1b[?1049"), std::string::npos);
    EXPECT_TRUE(ColoursResetAtTheEnd(program.output)) << "the last colours stay set";
}

}  // namespace kestrune::test
