// The console on the real terminal layer, watched through a terminal
// emulator in a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "tests/pty_harness.h"
#include "tests/support/terminal_put_back.h"

namespace kestrune::test {
namespace {

// Runs a separate driver program through scenarios named on its command line, then checks what it
// shows, which status it ends with and how it leaves the terminal. A typical test makes a scratch
// directory, starts the driver there, waits for a text and then for quiet, types keys or sends a
// signal, waits for the exit and compares. The wait for quiet matters because a window is drawn in
// several steps, so its first text can show before its frame is whole. Two ways of counting meet
// here: ShowsFrame takes 1-based corners, while the view's cells, rows and cursor are 0-based.
const std::filesystem::path Driver = CONSOLE_DRIVER;

// The scenario's name is the one argument set; a test that needs an environment, a piped input or
// job control changes the returned options before it starts the driver.
ProgramOptions Mode(const std::string& mode) {
    ProgramOptions options;
    options.arguments = {mode};
    return options;
}

// Takes a string and not a char because a frame glyph such as U+2550 is three bytes in UTF-8,
// which std::string(n, ch) cannot repeat. Zero times gives an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Checks that the frame of (left, top)-(right, bottom), 1-based, shows the
// six code page 437 characters and that the whole rectangle has the colours.
testing::AssertionResult ShowsFrame(const TerminalView& view, int left, int top, int right,
                                    int bottom, const std::array<int, 6>& glyphs, int foreground,
                                    int background) {
    // The names fix the order that DoubleFrame and SingleFrame must keep: horizontal, vertical,
    // then the corners top left, top right, bottom left, bottom right. All six are ints, so two
    // swapped values would compile and fail in the comparison below.
    const auto [horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight] = glyphs;
    // Turns the 1-based, inclusive corners into 0-based cells: (20, 10)-(60, 18) walks rows 9 to
    // 17 and columns 19 to 59, which is 41 by 9 cells.
    for (int row = top - 1; row < bottom; ++row) {
        for (int column = left - 1; column < right; ++column) {
            const bool onTop = row == top - 1;
            const bool onBottom = row == bottom - 1;
            const bool onLeft = column == left - 1;
            const bool onRight = column == right - 1;
            int want = 0x20;
            if (onTop || onBottom) {
                // The corners are decided before the plain edge, since a corner cell lies on two
                // edges at once. In (20, 10)-(60, 18) the cell at column 19, row 9 is onTop and
                // onLeft and so wants topLeft; column 20 of that row wants horizontal.
                want = onLeft    ? (onTop ? topLeft : bottomLeft)
                       : onRight ? (onTop ? topRight : bottomRight)
                                 : horizontal;
            } else if (onLeft || onRight) {
                want = vertical;
            }
            const TerminalCell cell = view.Cell(column, row);
            const bool inside = !onTop && !onBottom && !onLeft && !onRight;
            // A cell inside the frame may hold any character, so a window with text in it still
            // passes, but its colours must match like those of the border. A colour of -1 stands
            // for the terminal's own, as the test without colours passes it.
            if ((!inside && cell.cp437 != want) || cell.foreground != foreground ||
                cell.background != background) {
                char where[64];
                // Reports the cell 1-based, like the corners the caller gave, and stops at the
                // first mismatch; the whole screen follows it in the message.
                std::snprintf(where, sizeof where, "cell %d,%d shows %02X in %d on %d", column + 1,
                              row + 1, cell.cp437, cell.foreground, cell.background);
                return testing::AssertionFailure() << where << "\n" << view.Text();
            }
        }
    }
    return testing::AssertionSuccess();
}

// Code page 437 codes in the order ShowsFrame unpacks them: 0xCD is the double horizontal line,
// 0xBA the vertical one, and 0xC9, 0xBB, 0xC8, 0xBC are the corners from top left to bottom right.
constexpr std::array<int, 6> DoubleFrame{0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
constexpr std::array<int, 6> SingleFrame{0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};

// The state letter of /proc/PID/stat: R running, S sleeping, T stopped, ...
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the command name in parentheses, and the name may itself hold blanks or
    // parentheses, so the search runs from the end. In "42 (a) b) S 1" the last parenthesis is the
    // one after b, and the state S stands two characters further on. A process that is gone leaves
    // the line empty and gives '?'.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Whether the process waits in that system call, as /proc shows it.
bool InSystemCall(pid_t pid, long number) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long current = -1;
    // The stream is tested before the number is compared. For a process that is running the file
    // holds a word instead of a number, and the failed extraction then stores 0, which is itself a
    // system call's number on some machines (read on x86-64).
    return static_cast<bool>(syscall >> current) && current == number;
}

bool KeyboardIsRaw(const PtyProgram& program) {
    termios modes{};
    // Reads the modes through the test's own descriptor of the terminal, as they belong to the
    // terminal and not to a process. Both line mode and echo must be off; modes that cannot be
    // read count as not raw.
    return tcgetattr(program.slave, &modes) == 0 && (modes.c_lflag & (ICANON | ECHO)) == 0;
}

// What OUT.TXT holds before the driver starts; finding these same bytes after the end shows that
// the unfinished new file never took its place.
const std::string OldOutput = "old text\r\n";

// The output's temporary file is there while it is written, and the old file
// as it was.
void ExpectOutputBeingWritten(const ScratchDirectory& directory) {
    const std::vector<std::string> names = ListFixtures(directory);
    // The names come sorted and '.' sorts before 'O', so the temporary file is the first of the
    // two. The size is asserted because the lines below index both names; a failure leaves this
    // helper but not the test that called it.
    ASSERT_EQ(names.size(), 2U);
    // Compares the nine characters ".OUT.TXT." and leaves the rest of the name open, so the test
    // does not depend on how the temporary's name ends.
    EXPECT_EQ(names[0].substr(0, 9), ".OUT.TXT.");
    EXPECT_EQ(names[1], "OUT.TXT");
}

void ExpectOldOutputAlone(const ScratchDirectory& directory) {
    EXPECT_EQ(ListFixtures(directory), std::vector<std::string>{"OUT.TXT"});
    // ReadFixture gives an optional, so a missing file compares unequal and fails here like one
    // with other bytes.
    EXPECT_EQ(ReadFixture(directory, "OUT.TXT"), OldOutput);
}

// Sends the signal while the driver writes a new OUT.TXT over the old one,
// and waits for the end.
ExitStatus SignalWhileWriting(PtyProgram& program, const ScratchDirectory& directory, int signal) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a status. After a failure here the signal is still sent and the exit still
    // awaited.
    EXPECT_TRUE(WaitForText(program, "Writing")) << program.view.Text();
    EXPECT_TRUE(WaitForQuiet(program));
    ExpectOutputBeingWritten(directory);
    SendSignal(program, signal);
    return WaitForExit(program);
}

TEST(Terminal, FramedWindowsOpenAndCloseInTheirColours) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("windows"));
    ASSERT_TRUE(WaitForText(program, "Title")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    EXPECT_TRUE(ShowsFrame(program.view, 20, 10, 60, 18, DoubleFrame, 15, 1));
    // The first cell inside the frame: the corner (20, 10), counted from 1, is column 19, row 9
    // counted from 0, and the text starts one cell right of it and one below.
    EXPECT_EQ(program.view.Find("Title"), (CellPosition{.column = 20, .row = 10}));
    EXPECT_EQ(program.view.Cell(0, 0).background, 0) << "the rest is black";
    EXPECT_EQ(program.view.Cell(0, 0).foreground, 7);
    EXPECT_FALSE(program.view.cursorVisible) << "hidden after the title";

    // The scenario halts for a key after each step, so one key moves it on by one: to the
    // question, to its close, and to the end. Any test that runs "windows" to its end has to
    // supply three.
    Type(program, "k");
    ASSERT_TRUE(WaitForText(program, "Question")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    EXPECT_TRUE(ShowsFrame(program.view, 3, 3, 25, 6, SingleFrame, 15, 4));
    EXPECT_TRUE(program.view.cursorVisible) << "shown for the question";
    // The cell right after the question's text: inside the frame at (3, 3) the first column is 3
    // counted from 0, and the eight letters of "Question" bring the cursor to 11.
    EXPECT_EQ(program.view.Cursor(), (CellPosition{.column = 11, .row = 3}));

    Type(program, "k");
    ASSERT_TRUE(WaitForText(program, "Closed")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    EXPECT_EQ(program.view.Find("Question"), std::nullopt);
    // Looks along the row where the question's top border stood, columns 3 to 25 counted from 1.
    // Both the character and the background are checked, since a blank left on red would still be
    // a trace.
    for (int column = 2; column < 25; ++column) {
        ASSERT_EQ(program.view.Cell(column, 2).cp437, 0x20) << "closed without trace";
        ASSERT_EQ(program.view.Cell(column, 2).background, 0) << "closed without trace";
    }
    EXPECT_FALSE(program.view.cursorVisible) << "the close brings the hidden shape back";
    EXPECT_TRUE(ShowsFrame(program.view, 20, 10, 60, 18, DoubleFrame, 15, 1));

    Type(program, "k");
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited && status.code == 0) << Describe(status);
    // At the end the cursor stands at the start of a line below the window, so the shell's prompt
    // does not overwrite it, and getting there must not scroll the screen.
    EXPECT_EQ(program.view.Cursor(), (CellPosition{.column = 0, .row = 23}));
    EXPECT_EQ(program.view.scrolledLines, 0);
    ExpectTerminalPutBack(program);
}

TEST(Terminal, WithoutColoursBrightIsBoldAndBackgroundsAreReverse) {
    ScratchDirectory directory;
    ProgramOptions options = Mode("windows");
    options.environment = {{"NO_COLOR", "1"}};
    PtyProgram program(Driver, directory, options);
    ASSERT_TRUE(WaitForText(program, "Title")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    EXPECT_TRUE(ShowsFrame(program.view, 20, 10, 60, 18, DoubleFrame, -1, -1));
    const TerminalCell frame = program.view.Cell(19, 9);
    EXPECT_TRUE(frame.bold);
    EXPECT_TRUE(frame.reverse);
    EXPECT_FALSE(program.view.Cell(0, 0).bold);
    EXPECT_FALSE(program.view.Cell(0, 0).reverse);
    // Looks for the start of a colour parameter, first in a sequence or after a semicolon: 3x and
    // 4x are foreground and background, 9x the bright foreground. The match is on text alone, so a
    // cursor move such as ESC[3;3H would count too; the test stays at the title window, whose rows
    // and left edge begin with other digits.
    for (const std::string colour : {"\x1b[3", "\x1b[4", "\x1b[9", ";3", ";4", ";9"}) {
        EXPECT_EQ(program.output.find(colour), std::string::npos) << "a colour was sent";
    }
}

TEST(Terminal, AsciiLocaleShowsLookAlikes) {
    ScratchDirectory directory;
    ProgramOptions options = Mode("windows");
    options.environment = {{"LC_ALL", "C"}};
    PtyProgram program(Driver, directory, options);
    ASSERT_TRUE(WaitForText(program, "Title")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    // Rows and columns count from 0 here: 19 blanks, then a frame 41 cells wide made of two
    // corners and 39 lines. In the next row "Title" and 34 blanks fill the same 39 cells.
    EXPECT_EQ(program.view.RowText(9), std::string(19, ' ') + "+" + std::string(39, '=') + "+");
    EXPECT_EQ(program.view.RowText(10).substr(19), "|Title" + std::string(34, ' ') + "|");
    // Plain char may be signed, in which case a byte of 0x80 or more would be negative and pass
    // the comparison without the cast.
    for (const char ch : program.output) {
        ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
    }
}

// Until the line editor waits for the next key: the text (ASCII) stands with
// the cursor shown right after it, where the editor leaves it once it has
// drawn the prompt or echoed the last key.
testing::AssertionResult LineEditorWaitsAfter(PtyProgram& program, std::string_view text) {
    // Evaluated again as output arrives, so the text is searched afresh each time. The size in
    // bytes is used as a count of cells, which holds for ASCII only: "Answer: ab" found at column
    // 20 puts the cursor at 30.
    const auto waits = [&] {
        const std::optional<CellPosition> at = program.view.Find(text);
        return at.has_value() && program.view.cursorVisible &&
               program.view.Cursor() ==
                   CellPosition{.column = at->column + static_cast<int>(text.size()),
                                .row = at->row};
    };
    if (!WaitUntil(program, waits)) {
        return testing::AssertionFailure() << "cursor at " << program.view.Cursor().column << ","
                                           << program.view.Cursor().row << "\n"
                                           << program.view.Text();
    }
    return testing::AssertionSuccess();
}

TEST(Terminal, CtrlCWhileALineIsReadShowsTheMarkAndEndsWith255) {
    // The two ways reach the program differently: the typed byte 0x03 is turned into SIGINT by the
    // terminal, which works because ISIG stays on in raw mode, while the other signal is sent to
    // the process directly. Both must look the same to the user.
    for (const bool byKill : {false, true}) {
        SCOPED_TRACE(byKill ? "kill -INT" : "Ctrl-C");
        ScratchDirectory directory;
        PtyProgram program(Driver, directory, Mode("line"));
        ASSERT_TRUE(LineEditorWaitsAfter(program, "Answer: "));
        Type(program, "ab");
        // The break must not come before the echo of "ab" is drawn and the editor waits again,
        // because the mark is expected directly after those two letters.
        ASSERT_TRUE(LineEditorWaitsAfter(program, "Answer: ab"));
        if (byKill) {
            SendSignal(program, SIGINT);
        } else {
            Type(program, "\x03");
        }
        const ExitStatus status = WaitForExit(program);
        ASSERT_TRUE(status.exited) << Describe(status);
        EXPECT_EQ(status.code, 255);
        EXPECT_EQ(program.view.Find("Answer: ab^C"), (CellPosition{.column = 20, .row = 10}))
            << program.view.Text();
        EXPECT_EQ(program.view.Cursor(), (CellPosition{.column = 20, .row = 11}));
        ExpectTerminalPutBack(program);
    }
}

TEST(Terminal, KeyboardIsRawWhileTheProgramRuns) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("keys"));
    ASSERT_TRUE(WaitForText(program, "Keys:"));
    termios running{};
    ASSERT_EQ(tcgetattr(program.slave, &running), 0);
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0U);
    // Signal keys stay on so that Ctrl-C still raises SIGINT. The quit and suspend characters are
    // disabled one by one instead, which lets 0x1C and 0x1A arrive as ordinary keys; with IXON
    // off, 0x13 and 0x11 do too.
    EXPECT_NE(running.c_lflag & ISIG, 0U);
    EXPECT_EQ(running.c_iflag & (IXON | ICRNL), 0U);
    EXPECT_EQ(running.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(running.c_cc[VSUSP], _POSIX_VDISABLE);

    // Bytes typed and the codes the scenario prints for them in hexadecimal. Cursor and function
    // keys give 00 and a second code, the two bytes 08 and 7F change places, a CR LF pair counts
    // as one Enter, and UTF-8 letters become code page 437, where the e with an acute accent is
    // 82.
    const struct {
        const char* typed;
        const char* shown;
    } keys[] = {
        {"a", "61"},
        {"\x1b[A", "00 48"},
        {"\x1b[6~", "00 51"},
        {"\x1bOP", "00 3B"},
        {"\x1b", "1B"},
        {"\x7f", "08"},
        {"\x08", "7F"},
        {"\r\n", "0D"},
        {"\n", "0D"},
        {"\xc3\xa9", "82"},
        {"\x1c\x1a\x13\x11\x16", "1C 1A 13 11 16"},
    };
    std::string expected;
    for (const auto& key : keys) {
        Type(program, key.typed);
        expected += (expected.empty() ? "" : " ") + std::string(key.shown);
        // Waits for each key to show before the next is typed. Otherwise the lone Escape could be
        // read together with the byte after it as the start of a sequence. The expected text grows
        // along the row: "61", then "61 00 48".
        ASSERT_TRUE(WaitForText(program, expected)) << key.shown << "\n" << program.view.Text();
    }
    Type(program, "q");
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited && status.code == 0) << Describe(status);
    // Compares the whole row, so a surplus code, such as a second 0D for the CR LF pair, fails
    // even though the searches above would have passed.
    EXPECT_EQ(program.view.RowText(1), expected + " 71");
    ExpectTerminalPutBack(program);
}

// One way a console scenario ends: keys typed at its window, then a signal
// when there is one.
struct WayOut {
    // Labels the failure messages; it has no effect on the run.
    const char* name;
    const char* mode;
    // Empty when the way out needs no key.
    const char* typed;
    // Zero when no signal is sent.
    int signal;
    int status;
    // How long the scenario itself may still wait before it ends.
    std::chrono::milliseconds own{0};
};

// Once the scenario's window stands and the scenario waits.
testing::AssertionResult WindowIsUp(PtyProgram& program) {
    // The top right corner of a double frame tells that the window is there; the quiet after it
    // tells that the rest is drawn and the scenario has stopped sending.
    if (!WaitUntil(program, [&] { return program.view.Find("\u2557").has_value(); }) ||
        !WaitForQuiet(program)) {
        return testing::AssertionFailure() << program.view.Text();
    }
    return testing::AssertionSuccess();
}

void TakeWayOut(PtyProgram& program, const WayOut& way) {
    Type(program, way.typed);
    // The flood's signal comes while a write to the stopped terminal waits.
    if (std::string_view(way.mode) == "flood") {
        EXPECT_TRUE(
            WaitUntil(program, [&] { return InSystemCall(program.programPid, SYS_write); }));
    }
    // The signal comes after the keys, so in "flood" the key has already started the output that
    // the signal is to interrupt.
    if (way.signal != 0) {
        SendSignal(program, way.signal);
    }
}

TEST(Terminal, EveryWayOutPutsTheTerminalBack) {
    const WayOut ways[] = {
        {"normal end", "line", "yes\r", 0, 0},   {"break", "line", "\x03", 0, 255},
        {"run-time error", "failure", "", 0, 2}, {"SIGTERM", "line", "", SIGTERM, 143},
        {"SIGHUP", "line", "", SIGHUP, 129},     {"SIGQUIT", "line", "", SIGQUIT, 131},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ScratchDirectory directory;
        PtyProgram program(Driver, directory, Mode(way.mode));
        ASSERT_TRUE(WindowIsUp(program));
        TakeWayOut(program, way);
        const ExitStatus status = WaitForExit(program);
        ASSERT_TRUE(status.exited) << Describe(status);
        // A fatal signal gives 128 plus its number, the way a shell reports it: SIGHUP 1 gives
        // 129, SIGQUIT 3 gives 131, SIGTERM 15 gives 143. A break gives 255 and a run-time error
        // its own number.
        EXPECT_EQ(status.code, way.status);
        EXPECT_TRUE(program.view.Find("\u2554").has_value()) << "the window stays visible";
        ExpectTerminalPutBack(program);
    }
}

TEST(Terminal, RunTimeErrorIsReportedAfterTheScreen) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("failure"));
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited && status.code == 2) << Describe(status);
    EXPECT_TRUE(program.view.Find("Failing").has_value());
    EXPECT_TRUE(program.view.Find("Runtime error 002 at OpenRead Daziriv.cfg.").has_value())
        << program.view.Text();
}

TEST(Terminal, ToneAndBellCodeRingTheTerminalBell) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("bell"));
    ASSERT_TRUE(WaitForText(program, "Rang"));
    EXPECT_EQ(program.view.bells, 2) << "75 Hz rings, 18 Hz does not, the bell code rings";
    EXPECT_EQ(program.view.Find("BellRang"), (CellPosition{.column = 20, .row = 10}))
        << "the bell code takes no cell";
    Type(program, "k");
    EXPECT_EQ(WaitForExit(program).code, 0);
}

TEST(Terminal, ResizeRepaintsEverything) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("windows"));
    ASSERT_TRUE(WaitForText(program, "Title"));
    ASSERT_TRUE(WaitForQuiet(program));
    // A terminal that lost what it showed, as after a resize that reflowed it.
    program.view.Feed("\x1b[H\x1b[2J\x1b[m");
    // Thirty rows by a hundred columns. The view was wiped behind the program's back, so sending
    // just the differences from what it last drew would leave the window missing; a full repaint
    // is what brings the title back.
    Resize(program, 30, 100);
    ASSERT_TRUE(WaitForText(program, "Title")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    EXPECT_TRUE(ShowsFrame(program.view, 20, 10, 60, 18, DoubleFrame, 15, 1));
    EXPECT_EQ(program.view.Cell(90, 28).cp437, 0x20);
    Type(program, "kkk");
    EXPECT_EQ(WaitForExit(program).code, 0);
}

TEST(Terminal, InputThatIsNotATerminalIsReadAsKeysThenEnterForEver) {
    // Here 0x08 removes one character and 0x7F the whole answer so far, unlike typed keys, where
    // the two change places. The literals are split because a hexadecimal escape takes in every
    // hex digit after it, so the letter c would otherwise become part of the code.
    const struct {
        const char* input;
        const char* shown;
    } cases[] = {
        {"hello\r\nrest\n", "Got [hello]"},
        {"", "Got []"},
        {"ab\x08"
         "c\n",
         "Got [ac]"},
        {"ab\x7f"
         "c\n",
         "Got [c]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDirectory directory;
        ProgramOptions options = Mode("line");
        options.standardInput = c.input;
        PtyProgram program(Driver, directory, options);
        const ExitStatus status = WaitForExit(program);
        ASSERT_TRUE(status.exited && status.code == 0) << Describe(status);
        EXPECT_TRUE(program.view.Find(c.shown).has_value()) << program.view.Text();
        ExpectTerminalPutBack(program);
    }
}

// The title window is printed as it stood when the question's window
// opened over it, and the row that changed after the question closed comes
// after it; the question, which never waited for a line, is not printed.
TEST(Terminal, OutputThatIsNotATerminalGetsTheScreenTextAtTheEnd) {
    ScratchDirectory directory;
    ProgramOptions options = Mode("windows");
    options.standardInput = "abc";
    // The rows inside the frame are 39 cells wide: "Title", these 33 blanks and one more make 39,
    // and so do "Closed" and the 33 blanks.
    const std::string inside = Repeat(" ", 33);
    const std::string expected =
        std::string(19, ' ') + "\u2554" + Repeat("\u2550", 39) + "\u2557\n" + std::string(19, ' ') +
        "\u2551Title" + inside + " \u2551\n" +
        Repeat(std::string(19, ' ') + "\u2551" + Repeat(" ", 39) + "\u2551\n", 6) +
        std::string(19, ' ') + "\u255a" + Repeat("\u2550", 39) + "\u255d\n" + std::string(19, ' ') +
        "\u2551Closed" + inside + "\u2551\n";
    const PipeResult result = RunWithoutTerminal(Driver, directory, options);
    ASSERT_TRUE(result.status.exited && result.status.code == 0) << Describe(result.status);
    EXPECT_EQ(result.output, expected);

    // Runs the same scenario with no input text at all; the three halts must then pass by
    // themselves and the output must stay the same.
    options.standardInput.reset();
    const PipeResult endless = RunWithoutTerminal(Driver, directory, options);
    EXPECT_EQ(endless.status.code, 0) << "input at its end is Enter";
    EXPECT_EQ(endless.output, expected);

    options.environment = {{"LC_ALL", "C"}};
    const PipeResult ascii = RunWithoutTerminal(Driver, directory, options);
    // In ASCII each cell is one byte, so the top row is 19 + 1 + 39 + 1 characters and its line
    // feed: 61 bytes.
    EXPECT_EQ(ascii.output.substr(0, 61),
              std::string(19, ' ') + "+" + std::string(39, '=') + "+\n");
}

TEST(Terminal, TextBeforeTheTakeOverPassesAsItStands) {
    ScratchDirectory directory;
    const PipeResult piped = RunWithoutTerminal(Driver, directory, Mode("passthrough"));
    EXPECT_EQ(piped.status.code, 10);
    EXPECT_EQ(piped.output, "Before the take-over\r\n");

    ProgramOptions options = Mode("passthrough");
    PtyProgram program(Driver, directory, options);
    // Puts a shell prompt into the emulator without telling the program. The text must then follow
    // it in the same row, which a cleared screen or a move to the corner would prevent.
    program.view.Feed("$ ");
    const ExitStatus status = WaitForExit(program);
    EXPECT_EQ(status.code, 10);
    EXPECT_EQ(program.view.RowText(0), "$ Before the take-over") << "at the shell's cursor";
    EXPECT_EQ(program.output.find("\x1b[2J"), std::string::npos) << "nothing cleared";
    EXPECT_EQ(program.output.find("\x1b[H"), std::string::npos) << "no cursor move";
    ExpectTerminalPutBack(program);

    const PipeResult failure = RunWithoutTerminal(Driver, directory, Mode("failure"));
    EXPECT_EQ(failure.status.code, 2);
    EXPECT_NE(failure.output.find("Failing"), std::string::npos);
    EXPECT_EQ(failure.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(failure.output.ends_with("\nRuntime error 002 at OpenRead Daziriv.cfg.\n"));
}

// The break is an end like any other: the rows that changed are printed,
// "^C" after the echoed answer among them, and still no escape sequence.
TEST(Terminal, APlainTerminalGetsTheLastRowsAtABreak) {
    ScratchDirectory directory;
    ProgramOptions options = Mode("line");
    options.environment = {{"TERM", "dumb"}};
    PtyProgram program(Driver, directory, options);
    ASSERT_TRUE(WaitForText(program, "Answer:")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    // A terminal that cannot place the cursor gets the echo wherever its cursor happens to stand,
    // so the row is noted before typing and the typed letters are looked for there.
    const CellPosition echo = program.view.Cursor();
    Type(program, "ab");
    ASSERT_TRUE(WaitUntil(program, [&] { return program.view.RowText(echo.row) == "ab"; }))
        << program.view.Text();
    Type(program, "\x03");
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited) << Describe(status);
    EXPECT_EQ(status.code, 255);
    const std::optional<CellPosition> mark = program.view.Find("Answer: ab^C");
    ASSERT_TRUE(mark.has_value()) << program.view.Text();
    EXPECT_GT(mark->row, echo.row) << "printed after the echo";
    EXPECT_EQ(program.output.find('\x1b'), std::string::npos) << program.output;
    ExpectTerminalPutBack(program);
}

TEST(Terminal, QuietPlainOutputPrintsOnlyErrors) {
    const struct {
        const char* mode;
        int status;
        const char* printed;
    } cases[] = {
        {"windows", 0, ""},
        {"failure", 2, "Runtime error 002 at OpenRead Daziriv.cfg.\n"},
        {"passthrough", 10, "Before the take-over\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDirectory directory;
        ProgramOptions options;
        options.arguments = {c.mode, "-q"};
        const PipeResult result = RunWithoutTerminal(Driver, directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, c.status);
        EXPECT_EQ(result.output, c.printed);
    }

    // On a terminal that cannot place the cursor, not even the typed answer.
    ScratchDirectory directory;
    ProgramOptions options;
    options.arguments = {"line", "-q"};
    options.environment = {{"TERM", "dumb"}};
    PtyProgram program(Driver, directory, options);
    // With -q nothing shows when the question is up, so a fixed time replaces the wait for a text.
    // Keys typed while the terminal still echoes would come back in the output and break the
    // comparison with the empty string.
    Pump(program, 300ms);
    Type(program, "ab\r");
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited && status.code == 0) << Describe(status);
    EXPECT_EQ(program.output, "");
    ExpectTerminalPutBack(program);
}

// How much the renderer sends for the title window and for one echoed key;
// the numbers go to the test's output and its XML record.
TEST(Terminal, OutputSizeOfTheTitleWindowAndOfAnEcho) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("measure"));
    ASSERT_TRUE(
        WaitUntil(program, [&] { return program.output.find("\x1b[2J") != std::string::npos; }));
    ASSERT_TRUE(WaitForQuiet(program));
    // The bytes sent up to here, for taking over and clearing the screen, are the base that the
    // later sizes are counted from; the quiet before it keeps late bytes of the clearing out of
    // the window's figure.
    const std::size_t cleared = program.output.size();
    Type(program, "k");
    ASSERT_TRUE(WaitForText(program, "\u255d"));
    ASSERT_TRUE(WaitForQuiet(program));
    const std::size_t window = program.output.size() - cleared;
    EXPECT_TRUE(ShowsFrame(program.view, 20, 10, 60, 18, DoubleFrame, 15, 1));
    Type(program, "a");
    // The border directly followed by the letter: the echo stands in the first cell inside the
    // window.
    ASSERT_TRUE(WaitForText(program, "\u2551a"));
    ASSERT_TRUE(WaitForQuiet(program));
    const std::size_t echo = program.output.size() - cleared - window;
    Type(program, "\r");
    EXPECT_EQ(WaitForExit(program).code, 0);

    std::printf("clear: %zu bytes, title window 41x9: %zu bytes, one echoed key: %zu bytes\n",
                cleared, window, echo);
    RecordProperty("clear_bytes", std::to_string(cleared));
    RecordProperty("title_window_bytes", std::to_string(window));
    RecordProperty("echo_bytes", std::to_string(echo));
    // 96 frame cells of three UTF-8 bytes and 273 blanks are the least there
    // is; the window is drawn in several steps, each shown as it happens.
    EXPECT_GE(window, 96U * 3 + 273);
    EXPECT_LT(window, 1000U);
    // The letter alone: the cursor already stands in its cell and the colours are already set, so
    // any sequence sent with an echo shows up here.
    EXPECT_EQ(echo, 1U);
}

}  // namespace
}  // namespace kestrune::test

namespace kestrune::test {
namespace {

TEST(Terminal, EveryFatalSignalPutsTheTerminalBackAndLeavesTheOldFile) {
    // SIGRTMIN and SIGRTMAX are calls into the C library rather than constants, which is why this
    // array cannot be constexpr.
    const int signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGPWR,  SIGSYS,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (const int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDirectory directory;
        WriteFixture(directory, "OUT.TXT", OldOutput);
        PtyProgram program(Driver, directory, Mode("writing"));
        const ExitStatus status = SignalWhileWriting(program, directory, signal);
        ASSERT_TRUE(status.exited) << Describe(status);
        // The highest, SIGRTMAX, is 64 on common Linux machines and gives 192, so the sum still
        // fits the eight bits of an exit status.
        EXPECT_EQ(status.code, 128 + signal);
        EXPECT_TRUE(program.view.Find("\u2554").has_value()) << "the window stays visible";
        ExpectTerminalPutBack(program);
        ExpectOldOutputAlone(directory);
    }
}

// A fault ends the process as faults do (by the signal, or through a
// sanitizer's report in such a build), never with the terminal raw or a
// temporary file left.
TEST(Terminal, AFaultSignalPutsTheTerminalBackAndStillEndsAsAFault) {
    // These are sent from outside, so no faulty instruction runs again when a handler returns. A
    // handler that only put the terminal back and returned would let the program go on, and the
    // wait would time out.
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDirectory directory;
        WriteFixture(directory, "OUT.TXT", OldOutput);
        PtyProgram program(Driver, directory, Mode("writing"));
        const ExitStatus status = SignalWhileWriting(program, directory, signal);
        ASSERT_FALSE(status.timedOut);
        EXPECT_TRUE(status.signal == signal || (status.exited && status.code != 0))
            << Describe(status);
        ExpectTerminalPutBack(program);
        ExpectOldOutputAlone(directory);
    }
}

TEST(Terminal, AnUnexpectedExceptionIsARunTimeErrorThatLeavesTheOldFile) {
    // Memory running out has a number of its own, 203; other exceptions give 217. The report ends
    // with the exception's text, or with a fixed phrase when what was thrown is no std::exception
    // and so has none.
    const struct {
        const char* mode;
        int status;
        const char* report;
    } cases[] = {
        {"throw-bad-alloc", 203, "Runtime error 203 at std::bad_alloc."},
        {"throw-runtime-error", 217, "Runtime error 217 at not expected."},
        {"throw-int", 217, "Runtime error 217 at unknown exception."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchDirectory directory;
        WriteFixture(directory, "OUT.TXT", OldOutput);
        PtyProgram program(Driver, directory, Mode(c.mode));
        const ExitStatus status = WaitForExit(program);
        ASSERT_TRUE(status.exited) << Describe(status);
        EXPECT_EQ(status.code, c.status);
        EXPECT_TRUE(program.view.Find("Throwing").has_value()) << program.view.Text();
        EXPECT_TRUE(program.view.Find(c.report).has_value()) << program.view.Text();
        ExpectTerminalPutBack(program);
        ExpectOldOutputAlone(directory);
    }
}

// Output stopped as XOFF stops it: the terminal takes nothing more.
TEST(Terminal, ATerminalThatTakesNoOutputDoesNotHoldTheExit) {
    const WayOut ways[] = {
        {"normal end", "bell", "k", 0, 0},
        {"normal end after the closing pause", "pause", "", 0, 0, 1500ms},
        {"break at a key read", "bell", "", SIGINT, 255},
        {"break in the closing pause", "pause", "", SIGINT, 255},
        {"run-time error after the closing pause", "pause-failure", "", 0, 2, 1500ms},
        {"break during a write to the terminal", "flood", "k", SIGINT, 255},
        {"SIGTERM", "writing", "", SIGTERM, 143},
        {"SIGHUP", "writing", "", SIGHUP, 129},
        {"SIGQUIT", "writing", "", SIGQUIT, 131},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ScratchDirectory directory;
        WriteFixture(directory, "OUT.TXT", OldOutput);
        PtyProgram program(Driver, directory, Mode(way.mode));
        ASSERT_TRUE(WindowIsUp(program));
        // Stops the output only once the window is up, as nothing sent later can reach the view.
        // From here a write to the terminal can block, and the end of the program has to cope with
        // that.
        ASSERT_EQ(tcflow(program.slave, TCOOFF), 0);
        const auto start = std::chrono::steady_clock::now();
        TakeWayOut(program, way);
        // The limit of 8 seconds lies well above the longest time allowed below, 3.5 seconds for
        // the ways with a closing pause, so a slow exit is reported with its real status instead
        // of as a timeout.
        const ExitStatus status = WaitForExit(program, 8s);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(status.exited) << Describe(status);
        EXPECT_EQ(status.code, way.status);
        // Every write of the end shares one deadline of about a second; a
        // deadline for each write would take one for each of the screen,
        // the mark and the reset.
        EXPECT_LT(took, way.own + 2s) << "the exit waits about a second for the terminal";
        // Checks the modes alone and not the cursor or colours: the sequences that reset those may
        // never get through a stopped terminal, whereas modes are set by a call that needs no
        // output.
        ASSERT_TRUE(program.modesAfter.has_value());
        EXPECT_TRUE(SameModes(program.modesBefore, *program.modesAfter));
        if (way.signal != 0) {
            ExpectOldOutputAlone(directory);
        }
    }
}

TEST(Terminal, AResizeWhileOutputIsNotATerminalLeavesTheKeysWorking) {
    ScratchDirectory directory;
    ProgramOptions options = Mode("line");
    options.standardOutputFile = "screen.txt";
    PtyProgram program(Driver, directory, options);
    // The screen goes to a file, so the terminal shows nothing to wait for; the change of the
    // keyboard's modes is the sign that the program has taken over.
    ASSERT_TRUE(WaitUntil(program, [&] { return KeyboardIsRaw(program); }));
    Pump(program, 100ms);
    Resize(program, 30, 100);
    // Leaves time for the resize to be handled before the keys come, so that they are read after
    // it and not before.
    Pump(program, 200ms);
    Type(program, "abc\r");
    const ExitStatus status = WaitForExit(program, 5s);
    ASSERT_TRUE(status.exited && status.code == 0) << Describe(status);
    const std::optional<std::string> screen = ReadFixture(directory, "screen.txt");
    ASSERT_TRUE(screen.has_value());
    EXPECT_NE(screen->find("Got [abc]"), std::string::npos) << *screen;
}

// "ab" typed at the line scenario's question: "c" and Enter end it as usual.
void ExpectTheAnswerToEnd(PtyProgram& program) {
    Type(program, "c\r");
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited && status.code == 0) << Describe(status);
    // Letters typed before and after the interruption must form one answer; a lost or doubled "ab"
    // would show between the brackets.
    EXPECT_TRUE(program.view.Find("Got [abc]").has_value()) << program.view.Text();
    ExpectTerminalPutBack(program);
}

TEST(Terminal, AStopPutsTheTerminalBackAndTheContinueTakesItAgain) {
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDirectory directory;
        ProgramOptions options = Mode("line");
        // Runs the driver in a process group that can be stopped. Without this the group is
        // orphaned and the system discards these stop signals, which is the case the next test
        // covers.
        options.jobControl = true;
        PtyProgram program(Driver, directory, options);
        ASSERT_TRUE(WaitForText(program, "Answer:")) << program.view.Text();
        Type(program, "ab");
        ASSERT_TRUE(WaitForText(program, "Answer: ab"));
        ASSERT_TRUE(WaitForQuiet(program));
        // Marks where the output stood, so that the sequences looked for below are those sent
        // because of the stop and not earlier ones.
        const std::size_t beforeStop = program.output.size();

        SendSignal(program, signal);
        ASSERT_TRUE(WaitUntil(program, [&] { return ProcessState(program.programPid) == 'T'; }))
            << "state " << ProcessState(program.programPid);
        ASSERT_TRUE(WaitForQuiet(program));
        termios stopped{};
        ASSERT_EQ(tcgetattr(program.slave, &stopped), 0);
        // Compared while the process is stopped, not after its end: the shell that gets the
        // terminal in the meantime needs its own modes back.
        EXPECT_TRUE(SameModes(program.modesBefore, stopped))
            << "before: " << DescribeModes(program.modesBefore)
            << "\nstopped: " << DescribeModes(stopped);
        const std::string sentAtStop = program.output.substr(beforeStop);
        EXPECT_NE(sentAtStop.find("\x1b[?25h"), std::string::npos) << "cursor shown";
        EXPECT_NE(sentAtStop.find("\x1b[m"), std::string::npos) << "colours reset";

        // The shell's lines over the window, and a fresh screen.
        program.view.Feed("\r\n[1]+  Stopped\r\n$ fg\r\n\x1b[H\x1b[2J");
        SendSignal(program, SIGCONT);
        // The view was cleared after the stop, so the text can be found again only if the continue
        // made the program repaint.
        ASSERT_TRUE(WaitForText(program, "Answer: ab")) << program.view.Text();
        ASSERT_TRUE(WaitForQuiet(program));
        EXPECT_TRUE(KeyboardIsRaw(program));
        EXPECT_TRUE(ShowsFrame(program.view, 20, 10, 60, 18, DoubleFrame, 15, 1));
        // The window's text starts at column 20, and the eight characters of "Answer: " and the
        // two typed letters put the cursor at 30, where the next key is expected.
        EXPECT_EQ(program.view.Cursor(), (CellPosition{.column = 30, .row = 10}));
        EXPECT_TRUE(program.view.cursorVisible);

        ExpectTheAnswerToEnd(program);
    }
}

// The program leads the terminal's session, so its group is orphaned.
TEST(Terminal, AStopThatCannotHappenGoesOnInRawMode) {
    ScratchDirectory directory;
    PtyProgram program(Driver, directory, Mode("line"));
    ASSERT_TRUE(WaitForText(program, "Answer:")) << program.view.Text();
    Type(program, "ab");
    ASSERT_TRUE(WaitForText(program, "Answer: ab"));
    // For an orphaned group the default action of these signals is dropped. A program that puts
    // the terminal back and then tries to stop therefore runs straight on, and has to take raw
    // mode again without a SIGCONT to tell it so.
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SendSignal(program, signal);
    }
    ASSERT_TRUE(WaitForQuiet(program));
    EXPECT_NE(ProcessState(program.programPid), 'T');
    EXPECT_TRUE(KeyboardIsRaw(program));
    ExpectTheAnswerToEnd(program);
}

TEST(Terminal, OnlyANonEmptyNoColorTakesTheColoursAway) {
    // An absent variable and one set to an empty string are separate cases, which is why the value
    // is an optional; both must keep the colours.
    const struct {
        const char* name;
        std::optional<std::string> value;
        bool colours;
    } cases[] = {
        {"unset", std::nullopt, true},
        {"empty", "", true},
        {"1", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        ProgramOptions options = Mode("windows");
        options.environment = {{"NO_COLOR", c.value}};
        PtyProgram program(Driver, directory, options);
        ASSERT_TRUE(WaitForText(program, "Title")) << program.view.Text();
        ASSERT_TRUE(WaitForQuiet(program));
        // The first letter of "Title", a cell inside the window, where the window's background
        // shows either as a colour or as reverse video.
        const TerminalCell title = program.view.Cell(20, 10);
        if (c.colours) {
            EXPECT_EQ(title.background, 1) << "blue";
            EXPECT_FALSE(title.reverse);
        } else {
            EXPECT_EQ(title.background, -1) << "the terminal's own";
            EXPECT_TRUE(title.reverse);
        }
    }
}

}  // namespace
}  // namespace kestrune::test
