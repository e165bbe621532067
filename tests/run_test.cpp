// The whole program, run in a scratch directory in a pseudo-terminal and
// looked at as an operator would see it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/version.h"
#include "run/overwrite_prompts.h"
#include "run/title_window.h"
#include "tests/pty_harness.h"
#include "tests/support/run_files.h"
#include "tests/support/sample_boards.h"
#include "tests/support/terminal_put_back.h"
#include "tests/support/unprivileged_user.h"

namespace kestrune::test {
namespace {

// Runs the built program in a scratch directory and checks its screen, its exit code and the files
// AREAS.BBS and CONFIG.DOG. A Board writes the configuration, and on request old output files,
// before the start; then PtyProgram or RunWithoutTerminal runs the program, Answer types replies
// to its questions and ExpectExit reads the rest and checks the code. The old contents are the
// yardstick: a file still equal to them was kept, a different one was replaced. Directory listings
// after a run also show that no temporary file stayed behind. Tests that need a second user or a
// shared group skip themselves where there is none.
const std::filesystem::path Program = KESTRUNE_PROGRAM;

// The title window's inside as the emulator counts rows and columns, from 0.
constexpr int ViewInsideTop = InsideTop - 1;
constexpr int ViewInsideLeft = InsideLeft - 1;

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count. "C:\ECHO\TECH" has 12 characters, so a width of 25 adds 13 blanks.
std::string Pad(const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), ' ');
}

std::string Centred(const std::string& text) {
    const std::size_t left = (MessageWidth - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(MessageWidth - left - text.size(), ' ');
}

std::string InsideRow(const TerminalView& view, int row) {
    std::string text;
    for (int column = ViewInsideLeft; column < ViewInsideLeft + InsideColumns; ++column) {
        text += Cp437Utf8(static_cast<std::uint8_t>(view.Cell(column, ViewInsideTop + row).cp437));
    }
    return text;
}

// A scratch directory set up for one run. It owns the directory, so it has to be declared before
// the program that runs there and outlive it.
struct Board {
    ScratchDirectory directory;

    // An output file that exists already makes the program ask before it replaces it, so the two
    // flags decide which questions a test must answer: with both set there are two, first for
    // AREAS.BBS and then for CONFIG.DOG.
    explicit Board(const std::string& config, bool areasExist = false, bool configExists = false) {
        WriteFixture(directory, "DAZIRIV.CFG", config);
        if (areasExist) {
            WriteFixture(directory, "AREAS.BBS", OldAreas);
        }
        if (configExists) {
            WriteFixture(directory, "CONFIG.DOG", OldConfig);
        }
    }
    // Reads the file afresh at each call, so a test sees what is on disk now; a missing file gives
    // no value, which differs from an empty one.
    [[nodiscard]] std::optional<std::string> File(const std::string& name) const {
        return ReadFixture(directory, name);
    }
};

// Types the answer once the question's text stands on the screen.
void Answer(PtyProgram& program, const std::string& question, const std::string& keys) {
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on and
    // later checks fail as well.
    ASSERT_TRUE(WaitForText(program, question)) << program.view.Text();
    // The text can arrive before the rest of the window is drawn; waiting for quiet lets the
    // program finish drawing before the keys are sent.
    ASSERT_TRUE(WaitForQuiet(program, 150ms));
    Type(program, keys);
}

// Demands an ordinary exit: a program that died of a signal or was killed at the timeout fails
// here, with its screen in the message. The call reads the remaining output, so checks on the
// final screen belong after it.
void ExpectExit(PtyProgram& program, int code) {
    const ExitStatus status = WaitForExit(program);
    ASSERT_TRUE(status.exited) << Describe(status) << "\n" << program.view.Text();
    EXPECT_EQ(status.code, code) << program.view.Text();
}

TEST(Run, FidoWithNoOutputsShowsEveryStepAndWritesBothFiles) {
    Board board(FidoConfig);
    PtyProgram program(Program, board.directory);
    ExpectExit(program, 0);
    const TerminalView& view = program.view;

    // The rows of the inside, each a centred message in its colour.
    const std::vector<std::pair<std::string, int>> rows = {
        {Centred(std::string("Kestrune v. ") + Version) + " ", 12},
        {Centred(std::string("(c) ") + Copyright) + " ", 14},
        {Centred("Support: Kestrel Roost 555-0142") + " ", 14},
        {Centred("FIDO") + " ", 15},
        {Centred("Creating  Areas.bbs") + " ", 15},
        {Centred("Creating Config.dog") + " ", 15},
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(InsideRow(view, static_cast<int>(row)), rows[row].first) << view.Text();
        const TerminalCell first =
            view.Cell(ViewInsideLeft + 20, ViewInsideTop + static_cast<int>(row));
        EXPECT_EQ(first.foreground, rows[row].second) << "row " << row;
        EXPECT_EQ(first.background, 1) << "row " << row;
    }
    // "Finished!" follows "Creating Config.dog" without a line end, so it
    // starts one column left of where a line of its own would put it.
    const std::optional<CellPosition> finished = view.Find("Finished!");
    ASSERT_TRUE(finished.has_value()) << view.Text();
    EXPECT_EQ(*finished, (CellPosition{.column = ViewInsideLeft + 13, .row = ViewInsideTop + 6}));
    EXPECT_EQ(view.Cell(finished->column, finished->row).foreground, 11);

    // The double frame in white on blue.
    const std::vector<std::pair<CellPosition, int>> frame = {
        {{19, 9}, 0xC9}, {{59, 9}, 0xBB},  {{19, 17}, 0xC8}, {{59, 17}, 0xBC},
        {{40, 9}, 0xCD}, {{40, 17}, 0xCD}, {{19, 13}, 0xBA}, {{59, 13}, 0xBA},
    };
    for (const auto& [at, code] : frame) {
        const TerminalCell cell = view.Cell(at.column, at.row);
        EXPECT_EQ(cell.cp437, code) << at.column << "," << at.row;
        EXPECT_EQ(cell.foreground, 15);
        EXPECT_EQ(cell.background, 1);
    }
    EXPECT_EQ(view.Cursor(), (CellPosition{.column = 0, .row = 23}));
    ExpectTerminalPutBack(program);
    EXPECT_FALSE(view.alternateScreenUsed);

    const std::optional<std::string> areas = board.File("AREAS.BBS");
    ASSERT_TRUE(areas.has_value());
    EXPECT_TRUE(areas->starts_with("; Created By Kestrune "));
    const std::string body = "\r\nThe Test Board ! Sam Example\r\n\r\nC:\\MAIL\r\n" +
                             Pad("C:\\ECHO\\TECH", 25) + " " + Pad("TECH", 20) + "    100/201\r\n" +
                             Pad("C:\\ECHO\\CHAT", 25) + " " + Pad("CHAT", 20) + "\r\n;\r\n";
    EXPECT_NE(areas->find(body), std::string::npos) << *areas;
    const std::optional<std::string> config = board.File("CONFIG.DOG");
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->starts_with(
        "NODE  1:100/250\r\nMAIL  C:\\MAIL\r\nFILES C:\\IN\r\nAKA  1:100/251\r\n\r\n; Created"))
        << *config;
    EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
}

// Every cell of the screen, to compare before and after a question.
std::vector<TerminalCell> Snapshot(const TerminalView& view) {
    // Cells are stored row by row, so a cell's index is row * columns + column. Tests that patch a
    // snapshot rely on this with 80 columns: column 2 of row 2 is index 162.
    std::vector<TerminalCell> cells;
    for (int row = 0; row < view.rows; ++row) {
        for (int column = 0; column < view.columns; ++column) {
            cells.push_back(view.Cell(column, row));
        }
    }
    return cells;
}

// Compares what a viewer could see: glyph, both colours, bold and reverse. The cursor is no part
// of a snapshot, so a moved cursor makes no difference here.
bool SameCells(const std::vector<TerminalCell>& a, const std::vector<TerminalCell>& b) {
    // Must come first, since the loop uses the size of one list to index both.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].glyph != b[i].glyph || a[i].foreground != b[i].foreground ||
            a[i].background != b[i].background || a[i].bold != b[i].bold ||
            a[i].reverse != b[i].reverse) {
            return false;
        }
    }
    return true;
}

// How long "Finished!" stands on a terminal that places the cursor.
constexpr auto ClosingPause = 2s;

// Timed from when the test sees "Finished!", which a busy machine can make
// a little later than when it was printed: the lower bound is a little short
// of the pause, the upper one passes nothing but a pause far too long.
TEST(Run, FinishedStandsTwoSecondsBeforeTheExit) {
    Board board(FidoConfig);
    PtyProgram program(Program, board.directory);
    ASSERT_TRUE(WaitForText(program, "Finished!")) << program.view.Text();
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil(program, [&] { return program.status.has_value(); }));
    const auto stood = std::chrono::steady_clock::now() - shown;
    EXPECT_GE(stood, ClosingPause - 200ms);
    EXPECT_LT(stood, ClosingPause + 5s);
    ExpectExit(program, 0);
}

// The pause is for a person looking at the screen: plain output (a log, a
// pipe, a terminal that cannot place the cursor) ends at once. A run that
// paused took the whole pause and more, so the whole run, however slow a
// busy machine makes it, is shorter than the pause alone.
TEST(Run, PlainOutputEndsWithoutTheClosingPause) {
    ProgramOptions dumb;
    dumb.environment = {{"TERM", "dumb"}};
    ProgramOptions toFile;
    toFile.standardOutputFile = "run.log";
    const struct {
        const char* name;
        const ProgramOptions& options;
    } cases[] = {{"a dumb terminal", dumb}, {"standard output to a file", toFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board(FidoConfig);
        const auto start = std::chrono::steady_clock::now();
        PtyProgram program(Program, board.directory, c.options);
        ExpectExit(program, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, ClosingPause);
        EXPECT_TRUE(board.File("CONFIG.DOG").has_value());
    }
    Board board(FidoConfig);
    const auto start = std::chrono::steady_clock::now();
    const PipeResult piped = RunWithoutTerminal(Program, board.directory);
    EXPECT_EQ(piped.status.code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, ClosingPause);
    EXPECT_NE(piped.output.find("Finished!"), std::string::npos) << piped.output;
}

// What one question window should look like. The frame is 23 columns wide, from left to left + 22,
// which leaves 21 for text; it covers rows 2 to 5.
struct QuestionLook {
    const char* title;
    int left;  // 0-based screen column of the frame
    const char* exists;
    const char* question;
    // Depends on whether the question ends in a blank. For AREAS.BBS the text starts in column 3
    // and is 18 long with its blank, so the answer stands in column 21; for CONFIG.DOG it starts
    // in 55 and is 17 long, which gives 72.
    int echoColumn;  // 0-based screen column where the answer starts
    int echoColour;
};

// The drawn colours, as the emulator shows them: the question windows'
// palette on a colour terminal.
TEST(Run, QuestionWindowsStandFramedInTheirColoursAndLeaveNoTrace) {
    const QuestionLook areas{"areas",      2, "AREAS.BBS Exists!", "Overwrite <Y/n> ? ", 3 + 18,
                             QuestionFrame};
    const QuestionLook config{"config", 54,          "CONFIG.DOG Exists!", "Overwrite <Y/n> ?",
                              55 + 17,  QuestionText};
    Board board(FidoConfig, true, true);
    PtyProgram program(Program, board.directory);
    for (const QuestionLook& look : {areas, config}) {
        SCOPED_TRACE(look.title);
        if (look.left == config.left) {
            ASSERT_TRUE(WaitForText(program, "CONFIG.DOG Exists!")) << program.view.Text();
        } else {
            ASSERT_TRUE(WaitForText(program, "AREAS.BBS Exists!")) << program.view.Text();
        }
        ASSERT_TRUE(WaitForQuiet(program, 150ms));
        const TerminalView& view = program.view;
        EXPECT_GE(view.bells, 1);
        const std::vector<std::pair<CellPosition, int>> frame = {
            {{look.left, 2}, 0xDA},      {{look.left + 22, 2}, 0xBF}, {{look.left, 5}, 0xC0},
            {{look.left + 22, 5}, 0xD9}, {{look.left + 5, 2}, 0xC4},  {{look.left + 5, 5}, 0xC4},
            {{look.left, 3}, 0xB3},      {{look.left + 22, 4}, 0xB3},
        };
        for (const auto& [at, code] : frame) {
            const TerminalCell cell = view.Cell(at.column, at.row);
            EXPECT_EQ(cell.cp437, code) << at.column << "," << at.row;
            EXPECT_EQ(cell.foreground, QuestionFrame);
            EXPECT_EQ(cell.background, QuestionBackground);
        }
        EXPECT_EQ(view.RowText(3).substr(look.left),
                  std::string("\u2502") + look.exists +
                      std::string(21 - std::strlen(look.exists), ' ') + "\u2502")
            << view.Text();
        EXPECT_EQ(view.Cell(look.left + 1, 3).foreground, QuestionText);
        EXPECT_EQ(view.Cell(look.left + 1, 4).foreground, QuestionText);
        EXPECT_EQ(view.Cell(look.left + 1, 4).background, QuestionBackground);
        EXPECT_TRUE(view.cursorVisible);
        EXPECT_EQ(view.Cursor(), (CellPosition{.column = look.echoColumn, .row = 4}));
        Type(program, "y");
        ASSERT_TRUE(WaitUntil(program, [&] { return view.Cell(look.echoColumn, 4).glyph == U'y'; }))
            << view.Text();
        EXPECT_EQ(view.Cell(look.echoColumn, 4).foreground, look.echoColour);
        EXPECT_EQ(view.Cell(look.echoColumn, 4).background, QuestionBackground);
        Type(program, "\r");
        ASSERT_TRUE(WaitUntil(program, [&] { return view.Cell(look.left, 2).cp437 != 0xDA; }));
        ASSERT_TRUE(WaitForQuiet(program, 100ms));
        if (look.left == config.left) {
            // The last question: the two-second pause follows, in the title
            // window with its hidden cursor.
            EXPECT_FALSE(view.cursorVisible) << "the title window's hidden cursor is back";
        }
        // Nothing of the question is left in its rectangle: it is blank like
        // the rest of the cleared screen.
        const TerminalCell blank = view.Cell(79, 0);
        for (int row = 2; row <= 5; ++row) {
            for (int column = look.left; column <= look.left + 22; ++column) {
                EXPECT_EQ(view.Cell(column, row).glyph, U' ') << column << "," << row;
                EXPECT_EQ(view.Cell(column, row).background, blank.background) << column;
            }
        }
    }
    ExpectExit(program, 0);
    EXPECT_EQ(board.File("AREAS.BBS")->substr(0, 20), "; Created By Kestrun");
    EXPECT_TRUE(board.File("CONFIG.DOG")->starts_with("NODE  1:100/250\r\n"));
}

// Without colours (NO_COLOR, or a monochrome terminal) the run paints its
// windows on black: bright text shows in bold, and no cell in reverse video,
// at a question as at the end.
TEST(Run, WithoutColoursTheScreenIsBoldOnlyNeverReverse) {
    Board board(FidoConfig, true);
    ProgramOptions options;
    options.environment = {{"NO_COLOR", "1"}};
    PtyProgram program(Program, board.directory, options);
    const auto expectNoReverse = [&program] {
        for (int row = 0; row < program.view.rows; ++row) {
            for (int column = 0; column < program.view.columns; ++column) {
                EXPECT_FALSE(program.view.Cell(column, row).reverse) << column << "," << row;
            }
        }
    };
    Answer(program, "AREAS.BBS Exists!", "");
    {
        SCOPED_TRACE("at the question");
        expectNoReverse();
        const std::optional<CellPosition> question = program.view.Find("AREAS.BBS Exists!");
        ASSERT_TRUE(question.has_value());
        EXPECT_TRUE(program.view.Cell(question->column, question->row).bold);
        EXPECT_EQ(program.view.Cell(question->column, question->row).background, -1);
    }
    Type(program, "\r");
    ExpectExit(program, 0);
    SCOPED_TRACE("at the end");
    expectNoReverse();
    const std::optional<CellPosition> title = program.view.Find("Kestrune v. ");
    ASSERT_TRUE(title.has_value()) << program.view.Text();
    EXPECT_TRUE(program.view.Cell(title->column, title->row).bold);
    EXPECT_EQ(program.view.Cell(title->column, title->row).background, -1);
    // Every SGR parameter sent: no colour and no reverse video among them.
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (auto match = std::sregex_iterator(program.output.begin(), program.output.end(), sgr);
         match != std::sregex_iterator(); ++match) {
        std::stringstream parameters((*match)[1].str());
        for (std::string parameter; std::getline(parameters, parameter, ';');) {
            const int value = parameter.empty() ? 0 : std::stoi(parameter);
            EXPECT_TRUE(value != 7 && (value < 30 || value > 49) && (value < 90 || value > 107))
                << "SGR " << (*match)[1].str();
        }
    }
}

TEST(Run, TheTitleWindowIsExactlyAsBeforeEachQuestion) {
    Board board(FidoConfig, true, true);
    PtyProgram program(Program, board.directory);
    // Before the first question the title shows four rows; afterwards the
    // same cells, until the next progress line is written.
    ASSERT_TRUE(WaitForText(program, "AREAS.BBS Exists!"));
    ASSERT_TRUE(WaitForQuiet(program, 150ms));
    std::vector<TerminalCell> title = Snapshot(program.view);
    for (int row = 2; row <= 5; ++row) {
        for (int column = 2; column <= 24; ++column) {
            title[static_cast<std::size_t>(row * 80 + column)] = program.view.Cell(79, 0);
        }
    }
    Type(program, "n\r");
    ASSERT_TRUE(WaitForText(program, "CONFIG.DOG Exists!"));
    ASSERT_TRUE(WaitForQuiet(program, 150ms));
    std::vector<TerminalCell> during = Snapshot(program.view);
    for (int row = 2; row <= 5; ++row) {
        for (int column = 54; column <= 76; ++column) {
            during[static_cast<std::size_t>(row * 80 + column)] = program.view.Cell(79, 0);
        }
    }
    EXPECT_TRUE(SameCells(title, during)) << program.view.Text();
    Type(program, "n\r");
    ExpectExit(program, 0);
    EXPECT_TRUE(SameCells(
        title,
        [&] {
            // Only "Finished!" has been added, in the fifth row of the inside.
            std::vector<TerminalCell> end = Snapshot(program.view);
            for (int column = ViewInsideLeft; column < ViewInsideLeft + InsideColumns; ++column) {
                end[static_cast<std::size_t>((ViewInsideTop + 4) * 80 + column)] =
                    title[static_cast<std::size_t>((ViewInsideTop + 4) * 80 + column)];
            }
            return end;
        }()))
        << program.view.Text();
    EXPECT_EQ(InsideRow(program.view, 4), Centred("Finished!") + " ");
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(board.File("CONFIG.DOG"), OldConfig);
}

TEST(Run, AFailedWriteIsReportedAndLeavesThePreviousFile) {
    Board board(LargeFidoConfig(), true);
    ProgramOptions options;
    options.fileSizeLimit = 2000;
    PtyProgram program(Program, board.directory, options);
    Answer(program, "AREAS.BBS Exists!", "\r");
    ExpectExit(program, 101);
    const std::optional<CellPosition> report = program.view.Find("Runtime error 101 at ");
    ASSERT_TRUE(report.has_value()) << program.view.Text();
    EXPECT_NE(program.view.RowText(report->row).find(" Areas.BBs."), std::string::npos)
        << program.view.RowText(report->row);
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(board.File("CONFIG.DOG"), std::nullopt) << "the run ended at AREAS.BBS";
    EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
    ExpectTerminalPutBack(program);
}

TEST(Run, SigtermDuringAQuestionRestoresTheTerminal) {
    Board board(FidoConfig, true, true);
    PtyProgram program(Program, board.directory);
    Answer(program, "AREAS.BBS Exists!", "y");
    SendSignal(program, SIGTERM);
    ExpectExit(program, 143);
    ExpectTerminalPutBack(program);
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(board.File("CONFIG.DOG"), OldConfig);
    EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
}

TEST(Run, WithoutATerminalItAnswersTheDefaultAndPrintsTheScreen) {
    Board board(FidoConfig, true, true);
    const PipeResult result = RunWithoutTerminal(Program, board.directory);
    ASSERT_TRUE(result.status.exited) << Describe(result.status);
    EXPECT_EQ(result.status.code, 0);
    // Standard input is /dev/null here. The end of input counts as the default answer, so both
    // files are replaced.
    EXPECT_NE(board.File("AREAS.BBS"), OldAreas);
    EXPECT_NE(board.File("CONFIG.DOG"), OldConfig);
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
    EXPECT_NE(result.output.find(std::string("Kestrune v. ") + Version), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\u2554\u2550\u2550"), std::string::npos);
    // Each question is printed when it waits, and what stood before it when
    // its window opened, so the log reads in the order things happened.
    std::size_t from = 0;
    // Each search starts where the previous step was found, so a step printed too early is not
    // found and fails the test.
    for (const char* step : {"Kestrune v. ", "AREAS.BBS Exists!", "Creating  Areas.bbs",
                             "CONFIG.DOG Exists!", "Creating Config.dog", "Finished!"}) {
        const std::size_t at = result.output.find(step, from);
        ASSERT_NE(at, std::string::npos) << step << " after " << from << "\n" << result.output;
        from = at;
    }
}

// `printf 'y\nn\n' | kestrune > run.log`: each answer stands after its
// question as the screen showed it, before its window closes.
TEST(Run, APlainLogHoldsEachStepAndEachPipedAnswerInOrder) {
    Board board(FidoConfig, true, true);
    ProgramOptions options;
    options.standardInput = "y\nn\n";
    const PipeResult result = RunWithoutTerminal(Program, board.directory, options);
    ASSERT_TRUE(result.status.exited) << Describe(result.status);
    EXPECT_EQ(result.status.code, 0);
    EXPECT_NE(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(board.File("CONFIG.DOG"), OldConfig);
    // The prefixes place each window by its blanks: 2 before the list's question, 54 before the
    // configuration's and 19 before the title's double line.
    const std::string areas = "  \u2502";
    const std::string config = std::string(54, ' ') + "\u2502";
    const std::string title = std::string(19, ' ') + "\u2551";
    std::size_t from = 0;
    // Each question appears twice, first when the program waits and then with the answer in it.
    // The "n" stands right after the question mark because that question has no blank at its end.
    for (const std::string& line :
         {title + "                 FIDO                  \u2551",
          areas + "AREAS.BBS Exists!    \u2502", areas + "Overwrite <Y/n> ?    \u2502",
          areas + "Overwrite <Y/n> ? y  \u2502",
          title + "         Creating  Areas.bbs           \u2551",
          config + "CONFIG.DOG Exists!   \u2502", config + "Overwrite <Y/n> ?    \u2502",
          config + "Overwrite <Y/n> ?n   \u2502",
          title + "              Finished!                \u2551"}) {
        // The line ends on both sides force a match of the whole row, so trailing blanks or text
        // from another window would fail.
        const std::size_t at = result.output.find("\n" + line + "\n", from);
        ASSERT_NE(at, std::string::npos) << line << "\nafter " << from << ":\n" << result.output;
        // Steps past the leading line end alone. The one that closes this row can still open the
        // next match, so rows that follow each other directly are found.
        from = at + 1;
    }
    // The second answer was "n", so the step for that file must not be announced.
    EXPECT_EQ(result.output.find("Creating Config.dog"), std::string::npos);
}

TEST(Run, PipedAnswersAreTakenInOrder) {
    // Input that runs out gives the default for whatever is still asked. With "nx", Backspace and
    // Enter the first answer is "n" and keeps the list; the second question then meets the end of
    // the pipe and its file is replaced.
    const struct {
        const char* input;
        bool areasKept;
        bool configKept;
    } cases[] = {
        {"n\nn\n", true, true},
        // 08h is Backspace in a pipe, which has no erase character.
        {"nx\x08\n", true, false},
        // 7Fh is Ctrl-Backspace, which empties the answer.
        {"n\x7f\nn\n", false, true},
        // Esc empties the answer however soon the next byte follows: piped
        // bytes are not read as a terminal's escape sequences.
        {"abc\x1bn\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Board board(FidoConfig, true, true);
        ProgramOptions options;
        options.standardInput = c.input;
        const PipeResult result = RunWithoutTerminal(Program, board.directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 0);
        // Both sides are truth values: whether the file still has its old contents, and whether it
        // should.
        EXPECT_EQ(board.File("AREAS.BBS") == OldAreas, c.areasKept);
        EXPECT_EQ(board.File("CONFIG.DOG") == OldConfig, c.configKept);
    }
}

// A descriptor closed by the caller must not be taken by a file of the run.
// Here the configuration, opened as standard input, would answer the
// question with its own "N" lines, which follow where its first disk block
// ends, and keep the list that a run from /dev/null replaces; opened as
// standard output, it would refuse the screen's text and fail the run.
TEST(Run, ClosedStandardDescriptorsActAsTheNullDevice) {
    constexpr std::size_t FirstBlock = 64 * 1024;
    std::string config = FidoConfig;
    // Makes the distance from the end of this line to the block's end a multiple of 3, so that an
    // "N" line starts exactly there. With a configuration of 1000 bytes, 64534 % 3 is 1 and the
    // filler is 4; the text is then 1006 bytes long, and the 64530 left hold 21510 whole lines.
    const std::size_t filler = (FirstBlock - config.size() - 2) % 3 + 3;
    config += std::string(filler, ' ') + "\r\n";
    // Goes on past the first block, so there are whole "N" lines left to read after it.
    while (config.size() < 3 * FirstBlock) {
        config += "N\r\n";
    }
    Board reference(config, true);
    const PipeResult expected = RunWithoutTerminal(Program, reference.directory);
    ASSERT_EQ(expected.status.code, 0);
    // Makes sure the default really replaces the list; otherwise a run that wrongly read "N" would
    // give the same result as the reference.
    ASSERT_NE(reference.File("AREAS.BBS"), OldAreas);

    for (const std::string closing : {"0<&-", ">&-", "0<&- >&- 2>&-"}) {
        SCOPED_TRACE(closing);
        Board board(config, true);
        ProgramOptions options;
        // The shell closes the descriptors and then becomes the program, which therefore starts
        // without them. The path is passed as "$0", so it needs no quoting inside the command.
        options.arguments = {"-c", "exec \"$0\" " + closing, Program.string()};
        const PipeResult result = RunWithoutTerminal("/bin/sh", board.directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, 0) << result.output << result.errors;
        // Equal to the run from /dev/null, so the closed input was answered with the default and
        // not from the configuration.
        EXPECT_EQ(board.File("AREAS.BBS"), reference.File("AREAS.BBS"));
        EXPECT_EQ(board.File("CONFIG.DOG"), reference.File("CONFIG.DOG"));
    }
}

// With standard error closed by the caller, descriptor 2 is the null device
// while the run holds its configuration open, never that file: a message
// meant for standard error must not land in a file of the run.
TEST(Run, AClosedStandardErrorIsTheNullDeviceWhileTheRunWorks) {
    Board board(FidoConfig, true);
    ProgramOptions options;
    options.arguments = {"-c", "exec \"$0\" 2>&-", Program.string()};
    PtyProgram program("/bin/sh", board.directory, options);
    ASSERT_TRUE(WaitForText(program, "AREAS.BBS Exists!")) << program.view.Text();
    std::error_code error;
    const std::filesystem::path errors = std::filesystem::read_symlink(
        "/proc/" + std::to_string(program.programPid) + "/fd/2", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(errors, "/dev/null");
    Type(program, "n\r");
    ExpectExit(program, 0);
}

// Keys typed while AREAS.BBS is written are no answer to anything after it:
// the run discards them, and the shell that reads the terminal next does not
// get them either.
TEST(Run, KeysTypedWhileTheListIsWrittenReachNothing) {
    // Large enough that the keys come while the list is written.
    Board board(QuickConfigWithAreas(600'000));
    ProgramOptions options;
    options.arguments = {"-c", "\"$0\"; read -r -t 1 left; echo \"left [$left]\"",
                         Program.string()};
    PtyProgram program("/bin/bash", board.directory, options);
    ASSERT_TRUE(WaitForText(program, "Creating  Areas.bbs")) << program.view.Text();
    Type(program, "typed ahead\n");
    ASSERT_TRUE(WaitForText(program, "left [")) << program.view.Text();
    ExpectExit(program, 0);
    EXPECT_TRUE(program.view.Find("left []").has_value()) << program.view.Text();
}

// A terminal that cannot place the cursor gets plain text: each question
// printed before the program waits, the typed answer echoed as it is edited,
// and never an escape sequence.
TEST(Run, APlainTerminalShowsEachQuestionAndTheEchoWithoutEscapes) {
    ScratchDirectory terminfo;
    // The entry can set colours but has no capability for placing the cursor. It checks that
    // colour support alone does not bring escape sequences into the plain output.
    WriteFixture(terminfo, "nocup.src",
                 "nocup|a terminal that cannot place the cursor,\n"
                 "\tam, cols#80, lines#25, colors#8,\n"
                 "\tbel=^G, cr=\\r, cud1=\\n, ind=\\n, setaf=\\E[3%p1%dm,\n");
    const std::string compile = "tic -x -o '" + terminfo.path.string() + "' '" +
                                (terminfo.path / "nocup.src").string() + "' 2>/dev/null";
    // True if tic exists and compiled the entry into the scratch directory, which the last case
    // names in TERMINFO.
    const bool haveNoCup = std::system(compile.c_str()) == 0;
    // TERM has to be the first pair of each list, since the loop reads it by position. A removed
    // variable and an empty one are separate cases.
    const std::vector<std::vector<std::pair<std::string, std::optional<std::string>>>> terminals = {
        {{"TERM", "dumb"}},
        {{"TERM", std::nullopt}},
        {{"TERM", ""}},
        {{"TERM", "nocup"}, {"TERMINFO", terminfo.path.string()}},
    };
    for (const auto& environment : terminals) {
        const std::string term = environment[0].second.value_or("(unset)");
        SCOPED_TRACE("TERM=" + term);
        if (term == "nocup" && !haveNoCup) {
            // Counts as a failure and not as a skip, but the loop goes on, so the other terminals
            // are still tested.
            ADD_FAILURE() << "tic could not compile a test terminfo entry";
            continue;
        }
        Board board(FidoConfig, true, true);
        ProgramOptions options;
        options.environment = environment;
        PtyProgram program(Program, board.directory, options);
        ASSERT_TRUE(WaitForText(program, "Overwrite <Y/n> ?")) << program.view.Text();
        EXPECT_TRUE(program.view.Find("AREAS.BBS Exists!").has_value());
        EXPECT_TRUE(program.view.Find(std::string("Kestrune v. ") + Version).has_value())
            << "all rows the first time";
        ASSERT_TRUE(WaitForQuiet(program));
        // Taken after the output has settled; otherwise late bytes of the question would be
        // counted as printed by the resize.
        const std::size_t printed = program.output.size();
        Resize(program, 30, 100);
        ASSERT_TRUE(WaitForQuiet(program));
        EXPECT_EQ(program.output.size(), printed) << "a resize prints nothing";
        // Where the answer will start. It is a row of its own, because the row is expected to hold
        // nothing but the typed "x".
        const CellPosition echo = program.view.Cursor();
        Type(program, "x");
        ASSERT_TRUE(WaitUntil(program, [&] { return program.view.RowText(echo.row) == "x"; }))
            << program.view.Text();
        // The erase key is read from the terminal's own modes, as it differs between systems and
        // the program has to honour the one that is set.
        Type(program, std::string(1, static_cast<char>(program.modesBefore.c_cc[VERASE])));
        // The cursor comes back to the start as the last step of the erasing, so the row can be
        // checked after this.
        ASSERT_TRUE(WaitUntil(program, [&] { return program.view.Cursor() == echo; }));
        EXPECT_EQ(program.view.RowText(echo.row), "") << "erased with BS, blank, BS";
        Type(program, "n\r");
        Answer(program, "CONFIG.DOG Exists!", "\r");
        ExpectExit(program, 0);
        EXPECT_EQ(program.output.find('\x1b'), std::string::npos) << program.output;
        EXPECT_TRUE(program.view.Find("Finished!").has_value()) << program.view.Text();
        EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
        EXPECT_NE(board.File("CONFIG.DOG"), OldConfig);
        ExpectTerminalPutBack(program);
    }
}

// `kestrune | tee run.log`: the keys come from the terminal, the screen goes
// to a pipe, and each question reaches it before the program waits.
TEST(Run, PipedOutputShowsEachQuestionBeforeKeysFromTheTerminal) {
    Board board(FidoConfig, true, true);
    ProgramOptions options;
    // Without pipefail the pipeline would report the exit code of cat and hide a failure of the
    // program. The option is why bash runs the command and not sh.
    options.arguments = {"-c", "set -o pipefail; \"$0\" | cat", Program.string()};
    // The program's input stays the terminal, while cat copies its piped output to the same
    // screen; that is why Answer can still wait for the text there.
    PtyProgram program("/bin/bash", board.directory, options);
    Answer(program, "AREAS.BBS Exists!", "n\r");
    Answer(program, "CONFIG.DOG Exists!", "y\r");
    ExpectExit(program, 0);
    EXPECT_EQ(program.output.find('\x1b'), std::string::npos) << program.output;
    EXPECT_TRUE(program.view.Find("Creating Config.dog").has_value()) << program.view.Text();
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_NE(board.File("CONFIG.DOG"), OldConfig);
    ExpectTerminalPutBack(program);
}

// Where standard error is not the terminal that shows the screen, a run that
// fails says why there, in one line as GNU tools write theirs: behind a
// screen that goes to a file, or into a log of its own. In front of the
// screen nothing is added, to the byte.
TEST(Run, AFailedRunSaysWhyOnStandardErrorUnlessItShowsTheScreen) {
    std::string lfOnly = FidoConfig;
    for (std::size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;) {
        lfOnly.erase(at, 1);
    }
    const std::string noType = "kestrune: DAZIRIV.CFG: names no BBS type, nothing written: ";
    const struct {
        const char* title;
        std::optional<std::string> config;
        // A directory where AREAS.BBS would go.
        bool areasDirectory;
        int status;
        // The line, the run's directory between its two parts when it has two.
        std::vector<std::string> line;
    } cases[] = {
        {"no type",
         UntypedConfig,
         false,
         1,
         {noType + "line 2 would name \"Fido\" but for letter case"}},
        {"a run-time error",
         FidoConfig,
         true,
         5,
         {"kestrune: AREAS.BBS: cannot replace in ", ": not a regular file (run-time error 005)"}},
        {"the missing configuration",
         std::nullopt,
         false,
         10,
         {"kestrune: no DAZIRIV.CFG in ", ""}},
        {"LF line ends",
         lfOnly,
         false,
         1,
         {noType + "LF line ends only: the file reads as one line; convert it to CR LF, e.g. with "
                   "unix2dos"}},
    };
    enum class Where { ScreenATerminal, ScreenAFile, ErrorsAFile };
    constexpr char ScreenFile[] = "screen.txt";
    constexpr char ErrorsFile[] = "errors.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // What the terminal got with standard error on it, and elsewhere.
        std::vector<std::string> terminalBytes;
        for (const Where where : {Where::ScreenATerminal, Where::ScreenAFile, Where::ErrorsAFile}) {
            SCOPED_TRACE(where == Where::ScreenATerminal ? "the screen a terminal"
                         : where == Where::ScreenAFile   ? "the screen a file"
                                                         : "standard error a file");
            ScratchDirectory directory;
            if (c.config) {
                WriteFixture(directory, "DAZIRIV.CFG", *c.config);
            }
            if (c.areasDirectory) {
                std::filesystem::create_directory(directory.path / "AREAS.BBS");
            }
            const std::string line =
                c.line.size() == 1
                    ? c.line[0]
                    : c.line[0] + std::filesystem::canonical(directory.path).string() + c.line[1];
            ProgramOptions options;
            if (where == Where::ScreenAFile) {
                options.standardOutputFile = ScreenFile;
            } else if (where == Where::ErrorsAFile) {
                options.standardErrorFile = ErrorsFile;
            }
            PtyProgram program(Program, directory, options);
            ExpectExit(program, c.status);
            if (where == Where::ScreenAFile) {
                EXPECT_EQ(program.output, line + "\r\n");
            } else {
                EXPECT_EQ(program.output.find("kestrune:"), std::string::npos) << program.output;
                terminalBytes.push_back(program.output);
            }
            if (where == Where::ErrorsAFile) {
                EXPECT_EQ(ReadFixture(directory, ErrorsFile), line + "\n");
            }
            ExpectTerminalPutBack(program);
        }
        ASSERT_EQ(terminalBytes.size(), 2U);
        EXPECT_EQ(terminalBytes[0], terminalBytes[1]) << "the screen is the same";
    }
}

// `kestrune > run.log` typed at a terminal: the keys come from the terminal
// and the screen goes to the file. Each question and the typing of its
// answer reach the terminal too, on standard error, or the controlling
// terminal when standard error is a file as well, with -q as without; the
// log keeps the questions and the answers as it always did.
TEST(Run, TheQuestionReachesTheTerminalWhileTheScreenGoesToAFile) {
    const struct {
        const char* title;
        std::vector<std::string> arguments;
        bool errorsToAFile;
        bool logged;
    } cases[] = {
        {"standard error the terminal", {}, false, true},
        {"with -q", {"-q"}, false, false},
        {"standard error a file: the controlling terminal", {}, true, true},
    };
    constexpr char Log[] = "run.log";
    constexpr char Errors[] = "errors.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, true, true);
        ProgramOptions options;
        options.arguments = c.arguments;
        options.standardOutputFile = Log;
        if (c.errorsToAFile) {
            options.standardErrorFile = Errors;
        }
        PtyProgram program(Program, board.directory, options);
        const std::string asked = "Overwrite <Y/n> ?";
        ASSERT_TRUE(WaitForText(program, asked)) << program.view.Text();
        const std::optional<CellPosition> question = program.view.Find("AREAS.BBS Exists!");
        ASSERT_TRUE(question.has_value()) << program.view.Text();
        const int row = question->row + 1;
        EXPECT_EQ(program.view.RowText(row), asked);
        EXPECT_EQ(program.view.Cursor(), (CellPosition{.column = 18, .row = row}));
        Type(program, "x");
        ASSERT_TRUE(WaitUntil(program, [&] { return program.view.RowText(row) == asked + " x"; }))
            << program.view.Text();
        Type(program, std::string(1, static_cast<char>(program.modesBefore.c_cc[VERASE])));
        ASSERT_TRUE(WaitUntil(program, [&] { return program.view.RowText(row) == asked; }));
        Type(program, "n\r");
        Answer(program, "CONFIG.DOG Exists!", "\r");
        ExpectExit(program, 0);
        EXPECT_EQ(program.view.RowText(row), asked + " n");
        EXPECT_EQ(program.view.RowText(row + 1), "CONFIG.DOG Exists!");
        EXPECT_EQ(program.view.RowText(row + 2), asked);
        EXPECT_EQ(program.output.find('\x1b'), std::string::npos) << program.output;
        const std::string log = board.File(Log).value_or("");
        EXPECT_EQ(log.find("Overwrite <Y/n> ? n ") != std::string::npos, c.logged) << log;
        EXPECT_EQ(log.find("CONFIG.DOG Exists!") != std::string::npos, c.logged) << log;
        if (c.errorsToAFile) {
            EXPECT_EQ(board.File(Errors), "");
        }
        EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
        EXPECT_NE(board.File("CONFIG.DOG"), OldConfig);
        ExpectTerminalPutBack(program);
    }
}

// `kestrune | tee run.log`: the pipe's reader shows each question on the
// terminal itself, so only the typing of the answer goes there besides, and
// the question stands once.
TEST(Run, BehindAPipeOnlyTheTypingReachesTheTerminal) {
    Board board(FidoConfig, true, true);
    ProgramOptions options;
    options.arguments = {"-c", "\"$0\" | cat", Program.string()};
    PtyProgram program("/bin/bash", board.directory, options);
    ASSERT_TRUE(WaitForText(program, "AREAS.BBS Exists!")) << program.view.Text();
    ASSERT_TRUE(WaitForQuiet(program));
    const CellPosition echo = program.view.Cursor();
    Type(program, "x");
    ASSERT_TRUE(WaitUntil(program, [&] { return program.view.RowText(echo.row) == "x"; }))
        << program.view.Text();
    Type(program, std::string(1, static_cast<char>(program.modesBefore.c_cc[VERASE])));
    ASSERT_TRUE(WaitUntil(program, [&] { return program.view.Cursor() == echo; }));
    EXPECT_EQ(program.view.RowText(echo.row), "");
    Type(program, "n\r");
    Answer(program, "CONFIG.DOG Exists!", "\r");
    ExpectExit(program, 0);
    for (const char* question : {"AREAS.BBS Exists!", "CONFIG.DOG Exists!"}) {
        const std::size_t first = program.output.find(question);
        EXPECT_NE(first, std::string::npos) << question;
        EXPECT_EQ(program.output.find(question, first + 1), std::string::npos)
            << question << " stands twice:\n"
            << program.output;
    }
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_NE(board.File("CONFIG.DOG"), OldConfig);
}

// Whether the process has ended (its descriptors closed), reaped or not.
bool Ended(pid_t pid) {
    const std::optional<std::string> status = ReadFixture("/proc/" + std::to_string(pid), "status");
    return !status || status->find("\nState:\tZ") != std::string::npos;
}

// `kestrune | tee run.log` and Ctrl-C: the pipe's reader dies of the same
// interrupt, so the last print of the screen meets a broken pipe. The run
// ends as the break ends it, 255 and its message, never the write's 101. The
// reader is ended first, so that the print surely finds it gone.
TEST(Run, CtrlCInAPipeWhoseReaderDiesOfItEndsWith255) {
    Board board(FidoConfig, true, true);
    ProgramOptions options;
    options.arguments = {"-c",
                         "{ \"$0\"; echo $? > status; } | { echo $BASHPID > reader; exec cat; }",
                         Program.string()};
    PtyProgram program("/bin/bash", board.directory, options);
    ASSERT_TRUE(WaitForText(program, "AREAS.BBS Exists!")) << program.view.Text();
    ASSERT_TRUE(WaitUntil(program, [&board] { return board.File("reader").has_value(); }));
    const pid_t reader = std::stoi(*board.File("reader"));
    ASSERT_EQ(kill(reader, SIGINT), 0);
    ASSERT_TRUE(WaitUntil(program, [reader] { return Ended(reader); }));
    Type(program, "\x03");
    ASSERT_TRUE(WaitUntil(program, [&board] {
        const std::optional<std::string> status = board.File("status");
        return status && status->ends_with("\n");
    })) << program.view.Text();
    static_cast<void>(WaitForExit(program));
    EXPECT_EQ(board.File("status"), "255\n");
    EXPECT_NE(program.output.find("kestrune: interrupted (Ctrl-C)\r\n"), std::string::npos)
        << program.output;
    EXPECT_EQ(program.output.find("Runtime error"), std::string::npos) << program.output;
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(board.File("CONFIG.DOG"), OldConfig);
    EXPECT_EQ(Strays(ListFixtures(board.directory), {"reader", "status"}),
              std::vector<std::string>{});
}

// Keys that cannot be read are no answer, and a screen that cannot be
// written is no success: either ends the run before a file is replaced.
TEST(Run, UnreadableKeysAndAnUnwritableScreenAreRunTimeErrors) {
    const struct {
        const char* name;
        const char* command;
        int status;
        const char* onOutput;
        const char* onErrors;
    } cases[] = {
        {"keys from a directory", "exec \"$0\" < /", 5, "Runtime error 005 at ConsoleIn.\n",
         "kestrune: read error on standard input: Is a directory (run-time error 005)\n"},
        {"a full device", "exec \"$0\" < /dev/null > /dev/full", 101, "",
         "Runtime error 101 at ConsoleOut.\nkestrune: write error on standard output: No space "
         "left on device (run-time error 101)\n"},
        // The reader is gone before the program starts.
        {"a broken pipe",
         "set -o pipefail; mkfifo gone; { read -r _ < gone; exec \"$0\" < /dev/null; } | "
         "{ exec 0<&-; echo > gone; }",
         101, "",
         "Runtime error 101 at ConsoleOut.\nkestrune: write error on standard output: Broken "
         "pipe (run-time error 101)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board(FidoConfig, true, true);
        ProgramOptions options;
        options.arguments = {"-c", c.command, Program.string()};
        const PipeResult result = RunWithoutTerminal("/bin/bash", board.directory, options);
        ASSERT_TRUE(result.status.exited) << Describe(result.status);
        EXPECT_EQ(result.status.code, c.status) << result.output << result.errors;
        EXPECT_TRUE(result.output.ends_with(c.onOutput)) << result.output;
        EXPECT_EQ(result.errors, c.onErrors);
        EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
        EXPECT_EQ(board.File("CONFIG.DOG"), OldConfig);
    }
}

TEST(Run, HelpAndVersionTouchNothing) {
    struct Case {
        std::string argument;
        std::string start;
        int status;
        // Standard output is /dev/full, which takes no byte.
        bool toFullDevice;
    };
    const std::vector<Case> cases = {
        {"--help", "Usage: kestrune", 0, false},
        {"-h", "Usage: kestrune", 0, false},
        {"--version", std::string("kestrune ") + Version + "\n", 0, false},
        {"--version", "", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument + (c.toFullDevice ? " > /dev/full" : ""));
        Board board(FidoConfig, true);
        ProgramOptions options;
        options.arguments = {c.argument};
        std::filesystem::path program = Program;
        if (c.toFullDevice) {
            program = "/bin/sh";
            options.arguments = {"-c", "exec \"$0\" \"$1\" >/dev/full", Program.string(),
                                 c.argument};
        }
        const PipeResult result = RunWithoutTerminal(program, board.directory, options);
        ASSERT_TRUE(result.status.exited);
        EXPECT_EQ(result.status.code, c.status) << result.errors;
        EXPECT_TRUE(result.output.starts_with(c.start)) << result.output;
        EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
        EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
    }
}

// The GNU layout: the name and the version, then the copyright and the licence.
TEST(Run, VersionNamesTheReleaseItsCopyrightAndLicence) {
    // The directory is empty, so the option has to work without a configuration.
    ScratchDirectory directory;
    ProgramOptions options;
    options.arguments = {"--version"};
    const PipeResult result = RunWithoutTerminal(Program, directory, options);
    ASSERT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, 0);
    std::vector<std::string> lines;
    // Collects the text before each line end. Anything after the last one would not be collected,
    // so the final check for a line end is needed to prove that there are exactly three lines.
    for (std::size_t start = 0, end; (end = result.output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(result.output.substr(start, end - start));
    }
    // Stops the test on a wrong count, since the checks below index the lines.
    ASSERT_EQ(lines.size(), 3U) << result.output;
    EXPECT_EQ(lines[0], std::string("kestrune ") + Version);
    EXPECT_EQ(lines[1], std::string("Copyright (C) ") + Copyright);
    EXPECT_TRUE(lines[2].starts_with("License MIT: ")) << lines[2];
    EXPECT_TRUE(result.output.ends_with("\n"));
}

TEST(Run, ASignalWhileTheAreaListIsWrittenKeepsThePreviousFile) {
    const std::string config = QuickConfigWithAreas(800'000);
    const struct {
        int signal;
        int status;
        bool breakMark;
    } cases[] = {{SIGINT, 255, true}, {SIGTERM, 128 + SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Board board(config, true);
        PtyProgram program(Program, board.directory);
        Answer(program, "AREAS.BBS Exists!", "\r");
        ASSERT_TRUE(WaitForText(program, "Creating  Areas.bbs")) << program.view.Text();
        // Once the line has ended, so that "^C" stands on a row of its own
        // rather than wrapping from the message's last column.
        const int creatingRow = program.view.Find("Creating  Areas.bbs")->row;
        ASSERT_TRUE(WaitUntil(program, [&] { return program.view.Cursor().row > creatingRow; }))
            << program.view.Text();
        SendSignal(program, c.signal);
        ExpectExit(program, c.status);
        EXPECT_EQ(program.view.Find("^C").has_value(), c.breakMark) << program.view.Text();
        EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
        EXPECT_EQ(board.File("CONFIG.DOG"), std::nullopt);
        EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
        ExpectTerminalPutBack(program);
    }
}

// "Finished!" stands once both files are final: a break in the pause ends
// the run at once and leaves the files the screen reported.
TEST(Run, CtrlCInTheClosingPauseEndsAtOnceWithTheFilesItReported) {
    Board written(FidoConfig);
    ASSERT_EQ(RunWithoutTerminal(Program, written.directory).status.code, 0);
    Board board(FidoConfig, false, true);
    PtyProgram program(Program, board.directory);
    Answer(program, "CONFIG.DOG Exists!", "\r");
    ASSERT_TRUE(WaitForText(program, "Finished!")) << program.view.Text();
    const auto start = std::chrono::steady_clock::now();
    SendSignal(program, SIGINT);
    ExpectExit(program, 255);
    // Well inside the pause that the break cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, ClosingPause - 500ms);
    EXPECT_TRUE(program.view.Find("^C").has_value()) << program.view.Text();
    EXPECT_EQ(board.File("CONFIG.DOG"), written.File("CONFIG.DOG"));
    EXPECT_EQ(board.File("AREAS.BBS"), written.File("AREAS.BBS"));
    EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
    ExpectTerminalPutBack(program);
}

// Temporary files of the output's naming that no run holds are what a killed
// run left; one under a lock belongs to a run still writing. Another tool's
// temporary file (rsync's ".AREAS.BBS.Xy12ab", held open without a lock
// while it uploads) is never ours.
TEST(Run, TemporariesThatNobodyHoldsAreClearedAndHeldOnesKept) {
    Board board(QuickConfig, true);
    // One leftover of the list, one that will be locked, one whose ending has five characters and
    // not six, one for the other output, and one with another tool's naming.
    const std::vector<std::string> planted = {
        ".AREAS.BBS.kestrune-a1B2c3", ".AREAS.BBS.kestrune-Held00", ".AREAS.BBS.kestrune-short",
        ".CONFIG.DOG.kestrune-x1y2z3", ".AREAS.BBS.Xy12ab"};
    for (const std::string& name : planted) {
        WriteFixture(board.directory, name, "left");
    }
    const std::string held = (board.directory.path / ".AREAS.BBS.kestrune-Held00").string();
    // Closed on exec, so that the program does not inherit the descriptor and with it a share in
    // the lock.
    const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const PipeResult result = RunWithoutTerminal(Program, board.directory);
    // Closing releases the lock, so it has to wait until the run is over.
    close(fd);
    ASSERT_TRUE(result.status.exited) << Describe(result.status);
    EXPECT_EQ(result.status.code, 0) << result.output;
    EXPECT_NE(board.File("AREAS.BBS"), OldAreas);
    // The unlocked leftover of the list is the one that went. The "short" name does not fit the
    // pattern, and the one for CONFIG.DOG stays because this configuration produces no such file.
    EXPECT_EQ(ListFixtures(board.directory),
              (std::vector<std::string>{".AREAS.BBS.Xy12ab", ".AREAS.BBS.kestrune-Held00",
                                        ".AREAS.BBS.kestrune-short", ".CONFIG.DOG.kestrune-x1y2z3",
                                        "AREAS.BBS", "DAZIRIV.CFG"}));
}

// Another run holds the directory (here the test, by the lock every run
// takes): a run waits for it no longer than --wait says, then ends with a
// status of its own, having written nothing; the dry run says so and ends
// as ever. Once the directory is free, the run goes on.
TEST(Run, ARunWaitsForAnotherRunInTheDirectoryThenGivesUp) {
    Board board(FidoConfig, true);
    const int held = open(board.directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ProgramOptions options;
    options.arguments = {"-y", "--wait=0"};
    const PipeResult refused = RunWithoutTerminal(Program, board.directory, options);
    ASSERT_TRUE(refused.status.exited) << Describe(refused.status);
    EXPECT_EQ(refused.status.code, 75);
    EXPECT_EQ(refused.errors,
              "kestrune: another run holds " + board.directory.path.string() + "\n");
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(ListFixtures(board.directory),
              (std::vector<std::string>{"AREAS.BBS", "DAZIRIV.CFG"}));

    options.arguments = {"-n", "--wait=3"};
    const PipeResult dryRun = RunWithoutTerminal(Program, board.directory, options);
    EXPECT_EQ(dryRun.status.code, 0) << dryRun.errors;
    EXPECT_NE(dryRun.output.find(
                  "\nAnother run holds this directory: a run now waits up to 3 seconds for it\n"),
              std::string::npos)
        << dryRun.output;

    close(held);
    options.arguments = {"-y", "--wait=0"};
    const PipeResult run = RunWithoutTerminal(Program, board.directory, options);
    EXPECT_EQ(run.status.code, 0) << run.errors;
    EXPECT_NE(board.File("AREAS.BBS"), OldAreas);
    options.arguments = {"-n"};
    EXPECT_EQ(RunWithoutTerminal(Program, board.directory, options).output.find("Another run"),
              std::string::npos);
}

// Runs started together in one directory, each with numbered backups and a
// configuration of its own: they take turns, so each backup is the file
// one of them replaced, and every version of the list is kept exactly once.
TEST(Run, RunsAtOnceInOneDirectoryKeepEveryReplacedFileOnce) {
    constexpr int Runs = 8;
    Board board(FidoConfig, true);
    std::vector<std::string> versions = {OldAreas};
    for (int i = 0; i < Runs; ++i) {
        std::string config = FidoConfig;
        config.replace(config.find("The Test Board"), 14, "Board " + std::to_string(i));
        WriteFixture(board.directory, "run" + std::to_string(i) + ".cfg", config);
        ScratchDirectory alone;
        WriteFixture(alone, "DAZIRIV.CFG", config);
        ASSERT_EQ(RunWithoutTerminal(Program, alone).status.code, 0);
        versions.push_back(ReadFixture(alone, "AREAS.BBS").value_or(""));
    }
    std::vector<PipeResult> results(Runs);
    std::vector<std::thread> runs;
    for (int i = 0; i < Runs; ++i) {
        runs.emplace_back([&, i] {
            ProgramOptions options;
            options.arguments = {"-q",        "-y", "--backup=numbered",
                                 "--wait=60", "-c", "run" + std::to_string(i) + ".cfg"};
            results[static_cast<std::size_t>(i)] =
                RunWithoutTerminal(Program, board.directory, options, 90s);
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    for (const PipeResult& result : results) {
        EXPECT_EQ(result.status.code, 0) << Describe(result.status) << result.errors;
    }
    std::vector<std::string> kept = {board.File("AREAS.BBS").value_or("")};
    for (int n = 1; n <= Runs; ++n) {
        kept.push_back(board.File("AREAS.BBS.~" + std::to_string(n) + "~").value_or("missing"));
    }
    std::ranges::sort(kept);
    std::ranges::sort(versions);
    EXPECT_EQ(kept, versions);
    std::vector<std::string> others;
    for (const std::string& name : ListFixtures(board.directory)) {
        if (!name.starts_with("AREAS.BBS") && !name.starts_with("CONFIG.DOG") &&
            !name.starts_with("run") && name != "DAZIRIV.CFG") {
            others.push_back(name);
        }
    }
    EXPECT_EQ(others, std::vector<std::string>{});
}

// Runs the program in a pseudo-terminal as `user`, or as root without one.
PtyProgram StartAs(const std::optional<UnprivilegedUser>& user, const Board& board) {
    // PtyProgram can be neither copied nor moved. Both returns build the object directly in the
    // caller's variable, which works for an unnamed result but would not compile for a named
    // local.
    if (!user) {
        return PtyProgram(Program, board.directory);
    }
    ProgramOptions options;
    options.arguments = ArgumentsToRunAs(*user, Program);
    return PtyProgram(SetprivProgram, board.directory, options);
}

struct Owner {
    uid_t uid;
    gid_t gid;
};

// Looks at the path itself and does not follow a symbolic link. If the call fails, the test is
// marked as failed and the zeroed owner is returned.
Owner OwnerOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid};
}

// The mask keeps the permission, set-ID and sticky bits and drops the file type: a regular file's
// 0104750 becomes 04750.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The protection of a replaced file, and files the runner may not write.
TEST(Run, AReplacedFileKeepsItsProtectionAndAnUnwritableOneStays) {
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    const struct {
        const char* title;
        bool runAsNobody;
        bool ownedByNobody;
        mode_t mode;
        // Refused with 5, or replaced; either way the file ends with this owner and mode.
        bool refused;
        bool newOwnerNobody;
        mode_t newMode;
    } cases[] = {
        {"root over a user's private file", false, true, 0600, false, true, 0600},
        {"root keeps the set-user-ID of an owner it keeps", false, true, 04750, false, true, 04750},
        {"root over a read-only file", false, false, 0444, false, false, 0444},
        {"a user's own read-only file", true, true, 0444, true, true, 0444},
        {"another user's file without write permission", true, false, 0644, true, false, 0644},
        {"another user's writable file: no set-IDs for the new owner", true, false, 06777, false,
         true, 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(QuickConfig, true);
        const std::filesystem::path areas = board.directory.path / "AREAS.BBS";
        ASSERT_EQ(chmod(board.directory.path.c_str(), 0777), 0);
        if (c.ownedByNobody) {
            ASSERT_EQ(chown(areas.c_str(), nobody->uid, nobody->gid), 0);
        }
        ASSERT_EQ(chmod(areas.c_str(), c.mode), 0);
        PtyProgram program = StartAs(c.runAsNobody ? nobody : std::nullopt, board);
        Answer(program, "AREAS.BBS Exists!", "\r");
        ExpectExit(program, c.refused ? 5 : 0);
        EXPECT_EQ(program.view.Find("Runtime error 005 at OpenWrite Areas.BBs.").has_value(),
                  c.refused)
            << program.view.Text();
        EXPECT_EQ(board.File("AREAS.BBS") == OldAreas, c.refused);
        EXPECT_EQ(OwnerOf(areas).uid, c.newOwnerNobody ? nobody->uid : 0U);
        EXPECT_EQ(OwnerOf(areas).gid, c.newOwnerNobody ? nobody->gid : 0U);
        EXPECT_EQ(ModeOf(areas), c.newMode);
        EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
    }
}

TEST(Run, AUsersFileKeepsAGroupTheUserBelongsTo) {
    const auto nobody = FindUnprivilegedUser();
    const group* const shared = getgrnam("users");
    // The shared group must differ from the user's own group, or a file that simply got the
    // default group would pass too.
    if (!nobody || shared == nullptr || shared->gr_gid == nobody->gid) {
        GTEST_SKIP() << "needs root, setpriv, the user nobody and the group users";
    }
    // Copied at once, because getgrnam returns a pointer to storage that a later lookup may
    // overwrite.
    const gid_t sharedGroup = shared->gr_gid;
    Board board(QuickConfig, true);
    const std::filesystem::path areas = board.directory.path / "AREAS.BBS";
    ASSERT_EQ(chown(board.directory.path.c_str(), nobody->uid, nobody->gid), 0);
    ASSERT_EQ(chown(areas.c_str(), nobody->uid, sharedGroup), 0);
    ASSERT_EQ(chmod(areas.c_str(), 0640), 0);
    ProgramOptions options;
    // Adds the shared group to the process. An ordinary user may give a file to a group only as
    // its member, so without this the group could not be kept.
    options.arguments = ArgumentsToRunAs(*nobody, Program, {sharedGroup});
    PtyProgram program(SetprivProgram, board.directory, options);
    Answer(program, "AREAS.BBS Exists!", "\r");
    ExpectExit(program, 0);
    EXPECT_NE(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(OwnerOf(areas).uid, nobody->uid);
    EXPECT_EQ(OwnerOf(areas).gid, sharedGroup);
    EXPECT_EQ(ModeOf(areas), 0640U);
}

// Two runs in one directory at once: neither takes the other's temporary
// file for one left behind.
TEST(Run, TwoRunsInOneDirectoryBothFinish) {
    const std::string config = QuickConfigWithAreas(200'000);
    Board reference(config);
    ASSERT_EQ(RunWithoutTerminal(Program, reference.directory).status.code, 0);
    Board board(config, true);
    PtyProgram first(Program, board.directory);
    Answer(first, "AREAS.BBS Exists!", "\r");
    ASSERT_TRUE(WaitForText(first, "Creating  Areas.bbs")) << first.view.Text();
    PtyProgram second(Program, board.directory);
    Answer(second, "AREAS.BBS Exists!", "\r");
    ExpectExit(second, 0);
    ExpectExit(first, 0);
    EXPECT_EQ(board.File("AREAS.BBS"), reference.File("AREAS.BBS"));
    EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
}

// A directory the runner may search but not list: the names are tried as
// the program spells them and in upper case.
TEST(Run, ADirectoryThatCannotBeListedStillFindsItsFiles) {
    const auto nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    }
    Board board(QuickConfig, true);
    ASSERT_EQ(chown(board.directory.path.c_str(), nobody->uid, nobody->gid), 0);
    ASSERT_EQ(chown((board.directory.path / "AREAS.BBS").c_str(), nobody->uid, nobody->gid), 0);
    ASSERT_EQ(chmod(board.directory.path.c_str(), 0333), 0);
    PtyProgram program = StartAs(nobody, board);
    Answer(program, "AREAS.BBS Exists!", "\r");
    ExpectExit(program, 0);
    ASSERT_EQ(chmod(board.directory.path.c_str(), 0755), 0);
    EXPECT_NE(board.File("AREAS.BBS"), OldAreas);
    EXPECT_EQ(Strays(ListFixtures(board.directory)), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrune::test
