// The lines a run writes on standard error: what a failure says, its file as
// the directory holds it, and the lines left for the end.
#include "console/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/fake_terminal.h"
#include "tests/support/in_scratch_directory.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune::test {
namespace {

class Diagnostics : public InScratchDirectory {};

// The failure `step` ends with.
std::optional<RunError> FailureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const RunError& error) {
        return error;
    }
    return std::nullopt;
}

// A file operation's failure names the file as the directory holds it, or
// as it will be created, its directory and the system's reason.
TEST_F(Diagnostics, AFileFailureNamesTheFileItsDirectoryAndTheReason) {
    std::filesystem::create_directory("AREAS.BBS");
    std::filesystem::create_directory("in\x1bside");
    const std::string here = std::filesystem::canonical(".").string();
    const struct {
        const char* title;
        const char* name;
        bool writes;
        std::string line;
    } cases[] = {
        {"a name that is no regular file", "Areas.BBs", true,
         "AREAS.BBS: cannot replace in " + here + ": not a regular file (run-time error 005)"},
        {"an output in a directory that is not there", "gone/Areas.BBs", true,
         "AREAS.BBS: cannot create in " + here +
             "/gone: No such file or directory (run-time error 002)"},
        {"an input that is not there, as spelled", "Daziriv.cfg", false,
         "Daziriv.cfg: cannot open in " + here +
             ": No such file or directory (run-time error 002)"},
        {"control characters escaped", "in\x1bside/b\x07.cfg", false,
         "b\\a.cfg: cannot open in " + here +
             "/in\\033side: No such file or directory (run-time error 002)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TextFile file;
        BindText(file, c.name);
        const std::optional<RunError> failure =
            FailureOf([&] { c.writes ? OpenWrite(file) : OpenRead(file); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(DescribeRunError(*failure), c.line);
    }
}

// The errno behind a number is the one mapped last, when it gives that
// number; a number the program's own check gave has the number's reason. An
// existing file is named in its own spelling.
TEST_F(Diagnostics, TheReasonIsTheErrnoBehindTheNumber) {
    WriteFile("config.dog", "old\r\n");
    const auto failure = [](int mapped, IoDirection direction, std::uint16_t number) {
        static_cast<void>(ErrorNumberFromErrno(mapped, direction));
        return *FailureOf([number] { Fail(number, OpenWriteOperation, "CONFIG.DOG"); });
    };
    const std::string here = std::filesystem::canonical(".").string();
    const struct {
        const char* title;
        RunError error;
        std::string line;
    } cases[] = {
        {"the errno of the failure", failure(EISDIR, IoDirection::Write, 5),
         "config.dog: cannot replace in " + here + ": Is a directory (run-time error 005)"},
        {"a broken pipe is no full disk", failure(EPIPE, IoDirection::Write, 101),
         "config.dog: cannot replace in " + here + ": Broken pipe (run-time error 101)"},
        {"an errno that gives another number", failure(ENOSPC, IoDirection::Write, 5),
         "config.dog: cannot replace in " + here + ": Permission denied (run-time error 005)"},
        {"the screen", RunError{101, ConsoleOutName, EPIPE},
         "write error on standard output: Broken pipe (run-time error 101)"},
        {"the keys", RunError{5, ConsoleInName, EISDIR},
         "read error on standard input: Is a directory (run-time error 005)"},
        {"a location of its own", RunError{203, "OpenWindow"},
         "OpenWindow: Cannot allocate memory (run-time error 203)"},
        {"a number of the program's own", RunError{104, "ReadLine\x1b"},
         "ReadLine\\033: file not open for input (run-time error 104)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(DescribeRunError(c.error), c.line);
    }
}

// Lines are left for the end only where the console has diagnostics, and
// written there in order, the last one after them.
TEST_F(Diagnostics, LinesLeftForTheEndComeOutInOrder) {
    FakeTerminal terminal;
    Console console(terminal);
    Diagnose(console, "dropped");
    EXPECT_FALSE(Diagnoses(console));
    EXPECT_TRUE(console.closingDiagnostics.empty());

    std::FILE* const log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    console.diagnostics = log;
    Diagnose(console, "first");
    Diagnose(console, "second");
    WriteDiagnostics(console, "last");
    WriteDiagnostics(console);
    std::rewind(log);
    std::string written;
    for (int ch; (ch = std::fgetc(log)) != EOF;) {
        written += static_cast<char>(ch);
    }
    std::fclose(log);
    EXPECT_EQ(written, "kestrune: first\nkestrune: second\nkestrune: last\n");
}

}  // namespace
}  // namespace kestrune::test
