// The harness itself, on programs whose behaviour is known: the shell and
// the usual utilities.
#include "tests/pty_harness.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kestrune::test {
namespace {

// Tests that start a program give this shell a short script, so the output and exit status they
// expect can be read off the script itself.
const std::filesystem::path Shell = "/bin/sh";

// The script stays one argument after -c, so its quotes, pipes and redirections are left for the
// shell to interpret. Callers set further options on the returned copy before they start the
// program.
ProgramOptions ShellCommand(const std::string& command) {
    ProgramOptions options;
    options.arguments = {"-c", command};
    return options;
}

TEST(PtyHarness, ShowsWhatTheProgramPrintsAsATerminalWould) {
    ScratchDirectory directory;
    PtyProgram program(Shell, directory,
                       ShellCommand("printf '\\033[3;5H\\033[1;31;44m\\342\\225\\224X\\033[0m"
                                    "\\033[97;42mY\\033[7mZ'; exit 3"));
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited) << Describe(status);
    EXPECT_EQ(status.code, 3);

    // Escape sequences count rows and columns from 1, Cell from 0 with the column first: row 3,
    // column 5 is Cell(4, 2). X, Y and Z follow in columns 5 to 7, which leaves the cursor in
    // column 8.
    const TerminalCell frame = program.view.Cell(4, 2);
    EXPECT_EQ(frame.glyph, U'\u2554');
    EXPECT_EQ(frame.cp437, 0xC9);
    // The two numberings swap the red and blue bits: 31 is ANSI colour 1 and PC colour 4, 44 is
    // ANSI 4 and PC 1. Green, used for Y, is 2 in both.
    EXPECT_EQ(frame.foreground, 4) << "ANSI red is PC red";
    EXPECT_EQ(frame.background, 1) << "ANSI blue is PC blue";
    EXPECT_TRUE(frame.bold);
    const TerminalCell bright = program.view.Cell(6, 2);
    EXPECT_EQ(bright.glyph, U'Y');
    // 97 selects bright white directly, so the colour is 15 while bold stays off; the reset before
    // it ended the bold of the frame character.
    EXPECT_EQ(bright.foreground, 15);
    EXPECT_EQ(bright.background, 2);
    EXPECT_FALSE(bright.bold);
    EXPECT_TRUE(program.view.Cell(7, 2).reverse);
    EXPECT_EQ(program.view.Cell(0, 0).foreground, -1) << "untouched cells keep the defaults";
    EXPECT_EQ(program.view.Cursor(), (CellPosition{.column = 8, .row = 2}));
    // The escape sequences take 6 + 10 + 4 + 8 + 4 = 32 bytes, the box character 3 in UTF-8, and
    // X, Y and Z one each.
    EXPECT_EQ(program.output.size(), 38U) << "every byte is counted";
}

TEST(PtyHarness, GivesAnEightyByTwentyFiveUtf8Terminal) {
    ScratchDirectory directory;
    PtyProgram program(Shell, directory,
                       ShellCommand("stty size; echo \"$TERM\"; locale charmap; pwd"));
    ASSERT_TRUE(WaitForExit(program).exited);
    // stty prints rows before columns.
    EXPECT_EQ(program.view.RowText(0), "25 80");
    EXPECT_EQ(program.view.RowText(1), "xterm-256color");
    EXPECT_EQ(program.view.RowText(2), "UTF-8");
    EXPECT_EQ(std::filesystem::path(program.view.RowText(3)), directory.path);
}

TEST(PtyHarness, EnvironmentCanBeChangedAndCleared) {
    ScratchDirectory directory;
    // The form ${TERM-unset} gives its fallback only for a variable that is absent; an empty TERM
    // would print [] and fail the check.
    ProgramOptions options = ShellCommand("echo \"[$NO_COLOR][${TERM-unset}]\"");
    options.environment = {{"NO_COLOR", "1"}, {"TERM", std::nullopt}};
    PtyProgram program(Shell, directory, options);
    ASSERT_TRUE(WaitForExit(program).exited);
    EXPECT_EQ(program.view.RowText(0), "[1][unset]");
}

TEST(PtyHarness, TypedKeysReachTheProgram) {
    ScratchDirectory directory;
    PtyProgram program(Shell, directory,
                       ShellCommand("printf 'name? '; read answer; echo \"got $answer\""));
    // Keys typed before the prompt could be echoed ahead of it and change the rows checked below.
    ASSERT_TRUE(WaitForText(program, "name?"));
    // Enter sends a carriage return, which the terminal turns into the newline that read waits
    // for. Its echo ends row 0, so the answer lands on row 1.
    Type(program, "abc\r");
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited) << Describe(status);
    EXPECT_EQ(program.view.RowText(1), "got abc") << program.view.Text();
}

TEST(PtyHarness, StandardInputCanBeAPipe) {
    ScratchDirectory directory;
    // cat returns only at the end of its input, so the last line also shows that the pipe was
    // closed after the bytes.
    ProgramOptions options = ShellCommand("[ -t 0 ] || echo piped; cat; [ -t 1 ] && echo tty");
    options.standardInput = "one\ntwo\n";
    PtyProgram program(Shell, directory, options);
    ASSERT_TRUE(WaitForExit(program).exited);
    // The four lines take 6 + 4 + 4 + 4 = 18 characters; the rest of the screen is left out of the
    // comparison.
    EXPECT_EQ(program.view.Text().substr(0, 18), "piped\none\ntwo\ntty\n");
}

TEST(PtyHarness, SignalsEndTheProgramAndTheStatusSaysSo) {
    ScratchDirectory directory;
    // With exec, sleep takes over the shell's process, so the signal reaches it directly and the
    // status reports a signal instead of a shell's exit code.
    PtyProgram program(Shell, directory, ShellCommand("echo ready; exec sleep 30"));
    ASSERT_TRUE(WaitForText(program, "ready"));
    SendSignal(program, SIGTERM);
    const ExitStatus status = WaitForExit(program);
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGTERM);
    EXPECT_FALSE(status.timedOut);
}

TEST(PtyHarness, WaitsEndInTimeAndKillTheProgram) {
    ScratchDirectory directory;
    PtyProgram program(Shell, directory, ShellCommand("exec sleep 30"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForText(program, "never", 200ms));
    EXPECT_TRUE(WaitForQuiet(program, 100ms, 1s));
    const ExitStatus status = WaitForExit(program, 300ms);
    EXPECT_TRUE(status.timedOut);
    EXPECT_EQ(status.signal, SIGKILL);
    // The three waits may take 200 ms, 1 s and 300 ms, so 5 s leaves room for a slow machine yet
    // stays far below the 30 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(PtyHarness, FileSizeLimitHoldsInTheChild) {
    ScratchDirectory directory;
    // head must replace the shell, or the shell would outlive it and turn its death by SIGXFSZ
    // into an ordinary exit code.
    ProgramOptions options = ShellCommand("exec head -c 5000 /dev/zero > big");
    options.fileSizeLimit = 1000;
    PtyProgram program(Shell, directory, options);
    const ExitStatus status = WaitForExit(program);
    EXPECT_EQ(status.signal, SIGXFSZ) << Describe(status);
    // The write that crosses the limit stores what still fits, so exactly 1000 of the 5000 bytes
    // remain.
    EXPECT_EQ(ReadFixture(directory, "big").value_or("").size(), 1000U);
}

TEST(PtyHarness, ModesAfterTheExitShowWhatTheProgramLeft) {
    ScratchDirectory directory;
    PtyProgram tidy(Shell, directory, ShellCommand("stty raw -echo; stty sane"));
    ASSERT_TRUE(WaitForExit(tidy).exited);
    ASSERT_TRUE(tidy.modesAfter.has_value());

    PtyProgram careless(Shell, directory, ShellCommand("stty raw -echo"));
    ASSERT_TRUE(WaitForExit(careless).exited);
    ASSERT_TRUE(careless.modesAfter.has_value());
    EXPECT_FALSE(SameModes(careless.modesBefore, *careless.modesAfter))
        << DescribeModes(*careless.modesAfter);
    // Each program starts from equal modes, so what an earlier one did to its terminal doesn't
    // carry over.
    EXPECT_TRUE(SameModes(careless.modesBefore, tidy.modesBefore));
}

TEST(PtyHarness, SeesCursorVisibilityBellsScrollingAndScreenSwitches) {
    ScratchDirectory directory;
    // The cursor goes to the bottom row first, because only there does a newline scroll: two
    // newlines, two lines. The switch to the alternate screen comes after that.
    PtyProgram program(Shell, directory,
                       ShellCommand("printf '\\033[?25l\\a\\a\\033[25;1H\\n\\n\\033[?1049h'"));
    ASSERT_TRUE(WaitForExit(program).exited);
    EXPECT_FALSE(program.view.cursorVisible);
    EXPECT_EQ(program.view.bells, 2);
    EXPECT_EQ(program.view.scrolledLines, 2);
    EXPECT_TRUE(program.view.alternateScreenUsed);
}

TEST(PtyHarness, ScratchFilesComeAndGo) {
    std::filesystem::path kept;
    {
        // The inner scope ends the directory's life before the last check; the path is copied out
        // because it is needed after that.
        ScratchDirectory directory;
        kept = directory.path;
        // The length is given because a string built from the bare literal would stop at the zero
        // byte.
        WriteFixture(directory, "Daziriv.cfg", std::string("a\r\nb\0c", 6));
        WriteFixture(directory, "AREAS.BBS", "");
        EXPECT_EQ(ReadFixture(directory, "Daziriv.cfg"), std::string("a\r\nb\0c", 6));
        EXPECT_EQ(ReadFixture(directory, "missing"), std::nullopt);
        // The names come back sorted, not in the order of creation.
        EXPECT_EQ(ListFixtures(directory), (std::vector<std::string>{"AREAS.BBS", "Daziriv.cfg"}));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(PtyHarness, RunsWithoutATerminalToo) {
    ScratchDirectory directory;
    ProgramOptions options =
        ShellCommand("[ -t 0 ] || [ -t 1 ] || echo none; tr a-z A-Z; echo oops >&2; exit 4");
    options.standardInput = "quiet\n";
    const PipeResult result = RunWithoutTerminal(Shell, directory, options);
    EXPECT_EQ(result.status.code, 4);
    EXPECT_EQ(result.output, "none\nQUIET\n");
    EXPECT_EQ(result.errors, "oops\n");
}

// A program that reads none of its input, as a dry run reads no answer:
// the input that does not fit in the pipe is dropped, and the test goes on.
TEST(PtyHarness, InputThatIsNotReadEndsNoTest) {
    ScratchDirectory directory;
    ProgramOptions options = ShellCommand("exit 3");
    // 1 MiB is more than a pipe holds by default, so the write can't complete against a shell that
    // exits without reading.
    options.standardInput = std::string(1 << 20, 'n');
    const PipeResult result = RunWithoutTerminal(Shell, directory, options);
    EXPECT_EQ(result.status.code, 3);
    struct sigaction now {};
    // A null new action only reads the current one. By default SIGPIPE ends the process, so the
    // test getting this far matters too.
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the test's own SIGPIPE is as it was";
}

}  // namespace
}  // namespace kestrune::test
