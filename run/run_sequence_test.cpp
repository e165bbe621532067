// Whole runs in the test's process, on the fake terminal and its clock: the
// order of the run's steps, its questions and their answers, its ends, and
// the files it leaves.
#include "run/run_sequence.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/palette.h"
#include "kestrune/version.h"
#include "run/title_window.h"
#include "tests/support/escaped.h"
#include "tests/support/in_process_run.h"
#include "tests/support/run_files.h"
#include "tests/support/sample_boards.h"
#include "tests/support/unprivileged_user.h"

namespace kestrune::test {
namespace {

// The row that names the BBS type, after the three title rows.
constexpr int TypeRow = InsideTop + 3;
// The fake clock's record of the pause on "Finished!" and of a question's buzz.
constexpr std::uint16_t ClosingPauseMs = 2000;
const std::string BuzzPause = "pause:100";

const std::string AreasQuestion = "AREAS.BBS Exists!";
const std::string ConfigQuestion = "CONFIG.DOG Exists!";

// A message as the run centres it in the 38-column field, and the inside's
// last column beside it.
std::string Centred(const std::string& text) {
    const std::size_t left = (MessageWidth - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(InsideColumns - left - text.size(), ' ');
}

std::string InsideRow(const Screen& screen, int row) {
    return ScreenText(screen, InsideLeft, row, InsideColumns);
}

// The three rows of the inside below the type row, where the run reports
// its steps.
std::vector<std::string> Steps(const Screen& screen) {
    std::vector<std::string> steps;
    for (int row = TypeRow + 1; row <= InsideBottom; ++row) {
        steps.push_back(InsideRow(screen, row));
    }
    return steps;
}

const std::string BlankRow(InsideColumns, ' ');
const std::string CreatingAreas = Centred("Creating  Areas.bbs");
const std::string CreatingConfig = Centred("Creating Config.dog");
const std::string Finished = Centred("Finished!");
// "Finished!" follows "Creating Config.dog" without a line end: the first
// blank of its centring stands on that line, the rest wrap.
const std::string FinishedAfterConfig = std::string(13, ' ') + "Finished!" + std::string(17, ' ');
const std::vector<std::string> EveryStep = {CreatingAreas, CreatingConfig, FinishedAfterConfig};

// How often the run stood its two seconds on "Finished!".
std::ptrdiff_t ClosingPauses(const FakeTerminal& terminal) {
    return std::count(terminal.pauses.begin(), terminal.pauses.end(), ClosingPauseMs);
}

// The 1-based column and row where `text` first stands.
std::optional<std::pair<int, int>> FindText(const Screen& screen, const std::string& text) {
    for (int row = 1; row <= ScreenRows; ++row) {
        const std::size_t at = ScreenText(screen, 1, row, ScreenColumns).find(text);
        if (at != std::string::npos) {
            return std::pair{static_cast<int>(at) + 1, row};
        }
    }
    return std::nullopt;
}

// A board in a directory of its own: the configuration, and the old files
// asked for.
struct Board {
    InProcessRun run;

    Board(const std::string& config, bool areasExist, bool configExists) {
        run.WriteFile("DAZIRIV.CFG", config);
        if (areasExist) {
            run.WriteFile("AREAS.BBS", OldAreas);
        }
        if (configExists) {
            run.WriteFile("CONFIG.DOG", OldConfig);
        }
    }
};

// What became of an output.
enum class After { Absent, Old, New };

After Fate(const RunOutcome& outcome, const std::string& name, const std::string& old) {
    const std::optional<std::string> bytes = outcome.File(name);
    if (!bytes) {
        return After::Absent;
    }
    return *bytes == old ? After::Old : After::New;
}

const char* Describe(After after) {
    switch (after) {
        case After::Absent:
            return "absent";
        case After::Old:
            return "old";
        case After::New:
            return "new";
    }
    return "?";
}

// The old files a "Fido" run finds in its way.
enum class InTheWay { NoFile, OldList, OldNode, OldBoth };

const char* Describe(InTheWay inTheWay) {
    switch (inTheWay) {
        case InTheWay::NoFile:
            return "no old file";
        case InTheWay::OldList:
            return "an old list";
        case InTheWay::OldNode:
            return "an old node file";
        case InTheWay::OldBoth:
            return "both old files";
    }
    return "?";
}

const char* Describe(Answers answers) {
    switch (answers) {
        case Answers::Ask:
            return "asked";
        case Answers::Yes:
            return "--yes";
        case Answers::Keep:
            return "--keep";
    }
    return "?";
}

// The answers, asked (keys typed or piped) or given by -y and -k, over every
// set of old files. The keys queued for -y would refuse and those for -k
// accept: neither reads one.
TEST(RunSequence, BothQuestionsAndTheirAnswers) {
    using enum InTheWay;
    using enum After;
    constexpr Answers Ask = Answers::Ask;
    constexpr Answers Yes = Answers::Yes;
    constexpr Answers Keep = Answers::Keep;
    const std::string& List = AreasQuestion;
    const std::string& Node = ConfigQuestion;
    const std::vector<std::string> ConfigAlone = {CreatingConfig, FinishedAfterConfig, BlankRow};
    const std::vector<std::string> AreasAlone = {CreatingAreas, Finished, BlankRow};
    const std::vector<std::string> Neither = {Finished, BlankRow, BlankRow};
    const struct {
        Answers answers;
        InTheWay inTheWay;
        const char* keys;
        std::vector<std::string> asked;
        After areas;
        After config;
        std::vector<std::string> steps;
    } cases[] = {
        {Ask, NoFile, "", {}, New, New, EveryStep},
        {Ask, OldList, "y\r", {List}, New, New, EveryStep},
        // A refused list also keeps a missing node file from being written.
        {Ask, OldList, "n\r", {List}, Old, Absent, Neither},
        {Ask, OldNode, "\r", {Node}, New, New, EveryStep},
        {Ask, OldNode, "n\r", {Node}, New, Old, AreasAlone},
        {Ask, OldBoth, "\r\r", {List, Node}, New, New, EveryStep},
        {Ask, OldBoth, "n\r\r", {List, Node}, Old, New, ConfigAlone},
        {Ask, OldBoth, "Y\rN\r", {List, Node}, New, Old, AreasAlone},
        {Ask, OldBoth, "n\rn\r", {List, Node}, Old, Old, Neither},
        {Yes, NoFile, "n\rn\r", {}, New, New, EveryStep},
        {Yes, OldList, "n\rn\r", {}, New, New, EveryStep},
        {Yes, OldNode, "n\rn\r", {}, New, New, EveryStep},
        {Yes, OldBoth, "n\rn\r", {}, New, New, EveryStep},
        // Each file by itself, as cp -n: a kept list does not stop a missing
        // node file.
        {Keep, NoFile, "\r\r", {}, New, New, EveryStep},
        {Keep, OldList, "\r\r", {}, Old, New, ConfigAlone},
        {Keep, OldNode, "\r\r", {}, New, Old, AreasAlone},
        {Keep, OldBoth, "\r\r", {}, Old, Old, Neither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.answers)) + ", " + Describe(c.inTheWay) + ", keys \"" +
                     Escaped(c.keys) + "\"");
        Board board(FidoConfig, c.inTheWay == OldList || c.inTheWay == OldBoth,
                    c.inTheWay == OldNode || c.inTheWay == OldBoth);
        board.run.settings.answers = c.answers;
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.report;
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(QuestionsAsked(board.run.terminal), c.asked);
        // One bell for each question; asked, every answer was typed, and
        // otherwise no key was read.
        EXPECT_EQ(board.run.terminal.bells, static_cast<int>(c.asked.size()));
        EXPECT_EQ(board.run.terminal.keys.size(),
                  c.answers == Ask ? 0U : std::string_view(c.keys).size());
        EXPECT_EQ(std::count(board.run.terminal.calls.begin(), board.run.terminal.calls.end(),
                             "read") == 0,
                  c.answers != Ask || c.asked.empty());
        EXPECT_EQ(board.run.terminal.readsPastEnd, 0);
        EXPECT_EQ(Describe(Fate(outcome, "AREAS.BBS", OldAreas)), Describe(c.areas));
        EXPECT_EQ(Describe(Fate(outcome, "CONFIG.DOG", OldConfig)), Describe(c.config));
        EXPECT_EQ(InsideRow(outcome.screen, TypeRow), Centred("FIDO"));
        EXPECT_EQ(Steps(outcome.screen), c.steps);
        EXPECT_EQ(Strays(outcome.names), std::vector<std::string>{})
            << "nothing else is left in the directory";
    }
}

// Each question's answer is noted on its output, as typed or as the default
// the end of input gave; an output nobody was asked about has none.
TEST(RunSequence, EachQuestionsAnswerIsNotedOnItsOutput) {
    using enum InTheWay;
    using Given = std::optional<Answer>;
    const Given none;
    const struct {
        const std::string* board;
        Answers answers;
        InTheWay inTheWay;
        const char* keys;
        Given areas;
        Given config;
    } cases[] = {
        {&FidoConfig, Answers::Ask, OldBoth, "y\rn\r", Answer::Yes, Answer::No},
        {&FidoConfig, Answers::Ask, OldBoth, "n\r", Answer::No, Answer::YesAtEndOfInput},
        {&FidoConfig, Answers::Ask, OldBoth, "", Answer::YesAtEndOfInput, Answer::YesAtEndOfInput},
        // A missing node file follows the list's answer, asked nothing.
        {&FidoConfig, Answers::Ask, OldList, "\r", Answer::Yes, none},
        {&FidoConfig, Answers::Yes, OldBoth, "", none, none},
        {&FidoConfig, Answers::Keep, OldBoth, "", none, none},
        // Without a type the list is still asked about.
        {&UntypedConfig, Answers::Ask, OldBoth, "n\r", Answer::No, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.answers)) + ", " + Describe(c.inTheWay) + ", keys \"" +
                     Escaped(c.keys) + "\"");
        Board board(*c.board, c.inTheWay == OldList || c.inTheWay == OldBoth,
                    c.inTheWay == OldNode || c.inTheWay == OldBoth);
        board.run.settings.answers = c.answers;
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(AnswerOn(outcome.answers, *OutputFileNamed("AREAS.BBS")), c.areas);
        EXPECT_EQ(AnswerOn(outcome.answers, *OutputFileNamed("CONFIG.DOG")), c.config);
    }
}

// The settings reach the run as main hands them over: here the backup of
// the one file that is replaced.
TEST(RunSequence, TheSettingsBackupKeepsOnlyWhatIsReplaced) {
    Board board(FidoConfig, true, true);
    board.run.settings.backup = {.control = BackupControl::Simple, .suffix = ".old"};
    board.run.terminal.QueueKeys("\rn\r");
    const RunOutcome outcome = board.run.Run();
    EXPECT_EQ(outcome.status, 0) << outcome.report;
    EXPECT_EQ(outcome.File("AREAS.BBS.old"), OldAreas);
    EXPECT_EQ(outcome.File("CONFIG.DOG"), OldConfig);
    EXPECT_EQ(Strays(outcome.names, {"AREAS.BBS.old"}), std::vector<std::string>{})
        << "no backup of the file that was kept";
}

TEST(RunSequence, OnlyASingleNRefuses) {
    const std::vector<std::pair<std::string, bool>> answers = {
        {"n", false},  {"N", false}, {"y", true},  {"Y", true},  {"", true},
        {"yes", true}, {"no", true}, {"NN", true}, {" N", true}, {"N ", true},
    };
    for (const auto& [answer, replaced] : answers) {
        SCOPED_TRACE("answer [" + answer + "]");
        Board board(QuickConfig, true, false);
        board.run.terminal.QueueKeys(answer + "\r");
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(QuestionsAsked(board.run.terminal), std::vector<std::string>{AreasQuestion});
        EXPECT_EQ(outcome.File("AREAS.BBS") != OldAreas, replaced);
    }
}

TEST(RunSequence, RefusingTheAreaListStillGivesTheNodeFileItsMailPath) {
    Board board(FidoConfig, true, true);
    board.run.terminal.QueueKeys("n\r\r");
    const RunOutcome outcome = board.run.Run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.File("AREAS.BBS"), OldAreas);
    const std::optional<std::string> config = outcome.File("CONFIG.DOG");
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->starts_with("NODE  1:100/250\r\nMAIL  C:\\MAIL\r\n")) << *config;
}

TEST(RunSequence, QuickBbsWritesTheBoardListAndNeverTheNodeFile) {
    const struct {
        const char* title;
        bool listExists;
        const char* keys;
        bool written;
    } cases[] = {
        {"no list", false, "", true},
        {"the list replaced", true, "\r", true},
        {"the list refused", true, "n\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(QuickConfig, c.listExists, true);
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(InsideRow(outcome.screen, TypeRow), Centred("QUICK"));
        // No "Finished!" and no closing pause.
        EXPECT_EQ(
            Steps(outcome.screen),
            (std::vector<std::string>{c.written ? CreatingAreas : BlankRow, BlankRow, BlankRow}));
        EXPECT_EQ(ClosingPauses(board.run.terminal), 0);
        EXPECT_EQ(QuestionsAsked(board.run.terminal), c.listExists
                                                          ? std::vector<std::string>{AreasQuestion}
                                                          : std::vector<std::string>{});
        if (c.written) {
            EXPECT_TRUE(outcome.File("AREAS.BBS")
                            ->starts_with("7    TECH                  100/201\r\n;\r\n"
                                          "; Created By Kestrune "))
                << *outcome.File("AREAS.BBS");
        } else {
            EXPECT_EQ(outcome.File("AREAS.BBS"), OldAreas);
        }
        EXPECT_EQ(outcome.File("CONFIG.DOG"), OldConfig);
    }
}

// A run that converts nothing fails with status 1, however it was answered;
// the screen is the one drawn for it ever since.
TEST(RunSequence, WithoutATypeTheListIsStillAskedAboutButNothingIsWritten) {
    const struct {
        Answers answers;
        const char* keys;
        std::vector<std::string> asked;
    } cases[] = {
        {Answers::Ask, "y\r", {AreasQuestion}},
        {Answers::Ask, "n\r", {AreasQuestion}},
        {Answers::Yes, "", {}},
        {Answers::Keep, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.answers)) + ", keys \"" + Escaped(c.keys) + "\"");
        Board board(UntypedConfig, true, true);
        board.run.settings.answers = c.answers;
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(QuestionsAsked(board.run.terminal), c.asked);
        EXPECT_EQ(outcome.File("AREAS.BBS"), OldAreas);
        EXPECT_EQ(outcome.File("CONFIG.DOG"), OldConfig);
        EXPECT_EQ(InsideRow(outcome.screen, TypeRow), BlankRow);
        EXPECT_EQ(Steps(outcome.screen), (std::vector<std::string>{BlankRow, BlankRow, BlankRow}));
        EXPECT_EQ(ClosingPauses(board.run.terminal), 0);
        EXPECT_EQ(Strays(outcome.names), std::vector<std::string>{});
    }
}

TEST(RunSequence, TheTypeLineIsExactlyTheTextFromColumnTwenty) {
    const std::string pad19(19, '.');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {pad19 + "Fido\r\n", "FIDO"},
        {"any nineteen chars:Fido", "FIDO"},
        {pad19 + "QuickBBS\r\n", "QUICK"},
        {pad19 + "Fido \r\n", ""},
        {pad19 + "FIDO\r\n", ""},
        {pad19 + "fido\r\n", ""},
        {pad19 + "QUICKBBS\r\n", ""},
        {std::string(18, '.') + "Fido\r\n", ""},
        {std::string(20, '.') + "Fido\r\n", ""},
        {pad19 + "QuickBBS\r\n" + pad19 + "Fido\r\n", "QUICK"},
        {"x\r\n" + pad19 + "Fido\r\n" + pad19 + "QuickBBS\r\n", "FIDO"},
    };
    for (const auto& [config, shown] : cases) {
        SCOPED_TRACE(config);
        Board board(config, false, false);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, shown.empty() ? 1 : 0);
        const std::string expected = shown.empty() ? BlankRow : Centred(shown);
        EXPECT_EQ(InsideRow(outcome.screen, TypeRow), expected);
    }
}

// The keys typed while the CONFIG.DOG question is put up, its buzz
// included, came before it stood: the flush after the buzz discards them.
TEST(RunSequence, KeysTypedBeforeTheNodeFileQuestionAreNotItsAnswer) {
    Board board(FidoConfig, true, true);
    FakeTerminal& terminal = board.run.terminal;
    terminal.QueueKeys("n\r");
    terminal.TypeAhead("n\r");
    terminal.QueueKeys("\r");
    const RunOutcome outcome = board.run.Run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.File("AREAS.BBS"), OldAreas);
    EXPECT_NE(outcome.File("CONFIG.DOG"), OldConfig) << "the early answer was taken";

    // Between the second question's bell and its line read: the buzz, then
    // the flush.
    std::vector<std::string> putUp;
    int bells = 0;
    for (const std::string& call : terminal.calls) {
        bells += call == "bell" ? 1 : 0;
        if (bells == 2 && call == "line") {
            break;
        }
        if (bells == 2 && call != "show") {
            putUp.push_back(call);
        }
    }
    EXPECT_EQ(putUp, (std::vector<std::string>{"bell", BuzzPause, "flush"}));
}

TEST(RunSequence, TheBreakAtAQuestionEndsWith255AndTouchesNothing) {
    const struct {
        const char* title;
        const char* keysBefore;
        // 1-based: where "^C" follows the question.
        int markColumn;
    } cases[] = {
        {"at the list's question", "", 3 + 19},
        {"at the node file's question", "n\r", 55 + 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, true, true);
        board.run.terminal.QueueKeys(c.keysBefore);
        board.run.terminal.QueueBreakKey();
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.report, "");
        // Its line end scrolls the window's two rows.
        EXPECT_EQ(ScreenText(outcome.screen, c.markColumn, 4, 2), "^C");
        EXPECT_EQ(outcome.File("AREAS.BBS"), OldAreas);
        EXPECT_EQ(outcome.File("CONFIG.DOG"), OldConfig);
        EXPECT_EQ(Strays(outcome.names), std::vector<std::string>{});
        EXPECT_EQ(board.run.terminal.finishes, 1) << "the terminal is put back";
    }
}

// A failed operation ends the run with its number, reported on standard
// output after the screen; what was not reached is left as it was.
TEST(RunSequence, RunTimeErrorsAreReportedAndEndTheRun) {
    const struct {
        const char* title;
        const char* directoryInTheWay;
        int status;
        const char* report;
        After config;
    } cases[] = {
        {"a directory named as the list", "AREAS.BBS", 5,
         "Runtime error 005 at OpenWrite Areas.BBs.\n", After::Old},
        {"a directory named as the node file", "CONFIG.DOG", 5,
         "Runtime error 005 at OpenWrite CONFIG.DOG.\n", After::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, false, false);
        std::filesystem::create_directory(board.run.directory.path / c.directoryInTheWay);
        if (c.config == After::Old) {
            board.run.WriteFile("CONFIG.DOG", OldConfig);
        }
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(QuestionsAsked(board.run.terminal), std::vector<std::string>{})
            << "a directory is no file to ask about";
        EXPECT_EQ(Describe(Fate(outcome, "CONFIG.DOG", OldConfig)), Describe(c.config));
        EXPECT_EQ(board.run.terminal.finishes, 1);
        EXPECT_EQ(Strays(outcome.names), std::vector<std::string>{}) << "no temporary file is left";
    }
}

// Without root's rights: a file the runner may not read or write.
// The status and the report of a run made by `user` in a forked child, the
// board handed over to that user first; what the child saw comes back
// through a pipe.
std::pair<int, std::string> RunAs(const UnprivilegedUser& user, Board& board) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board.run.directory)) {
        EXPECT_EQ(lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
    }
    EXPECT_EQ(chown(board.run.directory.path.c_str(), user.uid, user.gid), 0);
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe";
        return {-1, ""};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string said = "no user";
        // The run goes back where it started, which must be a place the user
        // may enter whatever directory the tests were started in.
        if (chdir("/") == 0 && BecomeUser(user)) {
            const RunOutcome outcome = board.run.Run();
            said = std::to_string(outcome.status) + "\n" + outcome.report;
        }
        const ssize_t written = write(channel[1], said.data(), said.size());
        _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int waited = 0;
    EXPECT_EQ(waitpid(child, &waited, 0), child);
    EXPECT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 0) << said;
    const std::size_t end = said.find('\n');
    if (end == std::string::npos) {
        return {-1, said};
    }
    return {std::stoi(said.substr(0, end)), said.substr(end + 1)};
}

// As a user without root's rights: root itself, whom no file refuses, runs
// the case as the user nobody.
TEST(RunSequence, FilesTheRunnerMayNotTouchAreRunTimeErrors) {
    const std::optional<UnprivilegedUser> nobody = FindUnprivilegedUser();
    if (geteuid() == 0 && !nobody) {
        GTEST_SKIP() << "root may read and write any file, and there is no user nobody";
    }
    const struct {
        const char* title;
        const char* name;
        std::filesystem::perms perms;
        const char* keys;
        const char* report;
    } cases[] = {
        {"an unreadable configuration", "DAZIRIV.CFG", std::filesystem::perms::none, "",
         "Runtime error 005 at OpenRead Daziriv.cfg.\n"},
        {"a read-only list", "AREAS.BBS", std::filesystem::perms::owner_read, "\r",
         "Runtime error 005 at OpenWrite Areas.BBs.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, true, false);
        std::filesystem::permissions(board.run.directory.path / c.name, c.perms);
        board.run.terminal.QueueKeys(c.keys);
        const auto [status, report] = nobody ? RunAs(*nobody, board) : [&board] {
            const RunOutcome outcome = board.run.Run();
            return std::pair{outcome.status, outcome.report};
        }();
        std::filesystem::permissions(board.run.directory.path / c.name,
                                     std::filesystem::perms::owner_all);
        EXPECT_EQ(status, 5);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(ReadFixture(board.run.directory, "AREAS.BBS"), OldAreas);
        EXPECT_EQ(ListFixtures(board.run.directory).size(), 2U);
    }
}

// A link that another user planted is followed only to a file that user
// could have written; the runner's own links work as ever.
TEST(RunSequence, APlantedLinkNeverReplacesAFileItsOwnerCouldNotWrite) {
    const std::optional<UnprivilegedUser> nobody = FindUnprivilegedUser();
    if (!nobody) {
        GTEST_SKIP() << "needs root and the user nobody to plant links as";
    }
    enum class Made { ByRoot, ByNobody };
    const struct {
        const char* title;
        const char* name;
        // The links from the name on, the last pointing to the outside file.
        std::vector<Made> chain;
        bool targetOwnedByNobody;
        mode_t targetMode;
        bool followed;
    } cases[] = {
        {"planted towards root's file", "AREAS.BBS", {Made::ByNobody}, false, 0644, false},
        {"planted towards the node file", "CONFIG.DOG", {Made::ByNobody}, false, 0644, false},
        {"the user's link to the user's own file", "AREAS.BBS", {Made::ByNobody}, true, 0600, true},
        {"towards a file anyone may write", "AREAS.BBS", {Made::ByNobody}, false, 0666, true},
        {"root's own link", "AREAS.BBS", {Made::ByRoot}, false, 0644, true},
        {"root's link to a planted one",
         "AREAS.BBS",
         {Made::ByRoot, Made::ByNobody},
         false,
         0644,
         false},
        {"a planted link to root's link",
         "AREAS.BBS",
         {Made::ByNobody, Made::ByRoot},
         false,
         0644,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, false, false);
        const std::filesystem::path& directory = board.run.directory.path;
        ScratchDirectory outside;
        const std::filesystem::path target = outside.path / "protected";
        WriteFixture(outside, "protected", "outside\n");
        if (c.targetOwnedByNobody) {
            ASSERT_EQ(chown(target.c_str(), nobody->uid, nobody->gid), 0);
        }
        ASSERT_EQ(chmod(target.c_str(), c.targetMode), 0);
        ASSERT_EQ(chmod(outside.path.c_str(), 0755), 0);
        ASSERT_EQ(chown(directory.c_str(), nobody->uid, nobody->gid), 0);
        std::filesystem::path pointsTo = target;
        for (std::size_t i = c.chain.size(); i-- > 0;) {
            const std::filesystem::path link =
                directory / (i == 0 ? std::string(c.name) : "link" + std::to_string(i));
            std::filesystem::create_symlink(pointsTo, link);
            if (c.chain[i] == Made::ByNobody) {
                ASSERT_EQ(lchown(link.c_str(), nobody->uid, nobody->gid), 0);
            }
            pointsTo = link.filename();
        }
        board.run.terminal.QueueKeys("\r");
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(QuestionsAsked(board.run.terminal),
                  std::vector<std::string>{std::string(c.name) + " Exists!"});
        const bool areas = std::string_view(c.name) == "AREAS.BBS";
        if (c.followed) {
            EXPECT_EQ(outcome.status, 0) << outcome.report;
            EXPECT_NE(ReadFixture(outside, "protected"), "outside\n");
        } else {
            EXPECT_EQ(outcome.status, 5);
            EXPECT_EQ(outcome.report, std::string("Runtime error 005 at OpenWrite ") +
                                          (areas ? "Areas.BBs." : "CONFIG.DOG.") + "\n");
            EXPECT_EQ(ReadFixture(outside, "protected"), "outside\n");
            EXPECT_EQ(ListFixtures(outside), (std::vector<std::string>{"protected"}));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(directory / c.name));
        // The configuration, the links and the outputs after the link's
        // where the run went on to write them; nothing else.
        EXPECT_EQ(Strays(outcome.names, {"link1"}), std::vector<std::string>{});
        EXPECT_EQ(outcome.File("CONFIG.DOG").has_value(), !areas || c.followed);
    }
}

// An output that leads to the configuration or to the other output, through
// the operator's own link, would lose that file: it is refused at its open,
// before anything of it is written, and every other file stays as it was.
TEST(RunSequence, AnOutputNeverReplacesTheConfigurationOrTheOtherOutput) {
    const struct {
        const char* title;
        const char* link;
        const char* to;
        int status;
        const char* report;
        bool areasWritten;
    } cases[] = {
        {"the list, the configuration", "AREAS.BBS", "DAZIRIV.CFG", 5,
         "Runtime error 005 at OpenWrite Areas.BBs.\n", false},
        {"the list, the node file", "AREAS.BBS", "CONFIG.DOG", 5,
         "Runtime error 005 at OpenWrite Areas.BBs.\n", false},
        {"the node file, the configuration", "CONFIG.DOG", "DAZIRIV.CFG", 5,
         "Runtime error 005 at OpenWrite CONFIG.DOG.\n", true},
        // Two outputs in one file: the first is refused.
        {"the node file, the list", "CONFIG.DOG", "AREAS.BBS", 5,
         "Runtime error 005 at OpenWrite Areas.BBs.\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, true, true);
        const std::filesystem::path& directory = board.run.directory.path;
        std::filesystem::remove(directory / c.link);
        std::filesystem::create_symlink(c.to, directory / c.link);
        board.run.settings.answers = Answers::Yes;
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_EQ(outcome.File("DAZIRIV.CFG"), FidoConfig);
        EXPECT_TRUE(std::filesystem::is_symlink(directory / c.link));
        if (std::string_view(c.link) == "CONFIG.DOG") {
            EXPECT_EQ(outcome.File("AREAS.BBS") != OldAreas, c.areasWritten);
        } else {
            EXPECT_EQ(outcome.File("CONFIG.DOG"), OldConfig);
        }
        EXPECT_EQ(outcome.names.size(), 3U) << "no temporary left";
    }
}

// What each output's close did, as the disk target keeps it for a report:
// the name on the disk, whether the file was there, created, replaced or
// left unchanged, the sizes and the backup made; nothing for an output the
// run did not make final.
TEST(RunSequence, EachOutputsCompletionSaysWhatItsCloseDid) {
    const std::string written = [] {
        Board fresh(FidoConfig, false, false);
        return fresh.run.Run().File("AREAS.BBS").value_or("");
    }();
    const struct {
        const char* title;
        std::optional<std::string> areas;
        const char* keys;
        BackupControl backup;
        std::optional<OutputCompletion> expected;
    } cases[] = {
        {"created", std::nullopt, "", BackupControl::None,
         OutputCompletion{true, "AREAS.BBS", false, Completion::Created, 0, written.size(), ""}},
        {"replaced, with its backup", OldAreas, "\r", BackupControl::Simple,
         OutputCompletion{true, "AREAS.BBS", true, Completion::Replaced, OldAreas.size(),
                          written.size(), "AREAS.BBS~"}},
        {"unchanged", written, "\r", BackupControl::Simple,
         OutputCompletion{true, "AREAS.BBS", true, Completion::Unchanged, written.size(),
                          written.size(), ""}},
        {"refused", OldAreas, "n\r", BackupControl::None, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, false, false);
        if (c.areas) {
            board.run.WriteFile("AREAS.BBS", *c.areas);
        }
        board.run.settings.backup = {c.backup, "~"};
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.report;
        const auto found = outcome.completions.find("AREAS.BBS");
        EXPECT_EQ(found != outcome.completions.end(), c.expected.has_value());
        if (found != outcome.completions.end() && c.expected) {
            const OutputCompletion& got = found->second;
            EXPECT_EQ(got.name, c.expected->name);
            EXPECT_EQ(got.existed, c.expected->existed);
            EXPECT_EQ(got.what, c.expected->what);
            EXPECT_EQ(got.oldSize, c.expected->oldSize);
            EXPECT_EQ(got.newSize, c.expected->newSize);
            EXPECT_EQ(got.backup, c.expected->backup);
        }
        // A refused list also keeps the absent node file from being written.
        EXPECT_EQ(outcome.completions.contains("CONFIG.DOG"), c.expected.has_value());
    }
}

// Another program creates AREAS.BBS while the run writes the list it
// decided to create: the rename that would make the list final finds it.
int RenameAfterAnotherCreatesTheList(int fromDirectory, const char* from, int toDirectory,
                                     const char* to, unsigned flags) {
    if ((flags & RENAME_NOREPLACE) != 0 && std::string_view(to) == "AREAS.BBS") {
        WriteFixture(".", "AREAS.BBS", "theirs\r\n");
    }
    return renameat2(fromDirectory, from, toDirectory, to, flags);
}

// A file that appears at an output's name after the run decided to create
// it is never replaced unseen: -k keeps it, an asked run asks about it then
// and does as answered, -y replaces it, each replaced file with its backup.
TEST(RunSequence, AFileThatAppearsDuringTheRunIsDecidedOnAsAnExistingOne) {
    constexpr DiskCalls Appearing{.sync = fsync, .rename = RenameAfterAnotherCreatesTheList};
    const struct {
        const char* title;
        Answers answers;
        const char* keys;
        std::vector<std::string> questions;
        bool replaced;
    } cases[] = {
        {"--keep keeps it", Answers::Keep, "", {}, false},
        {"refused at the question", Answers::Ask, "n\r", {"AREAS.BBS Exists!"}, false},
        {"accepted at the question", Answers::Ask, "\r", {"AREAS.BBS Exists!"}, true},
        {"--yes replaces it", Answers::Yes, "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(QuickConfig, false, false);
        board.run.settings.answers = c.answers;
        board.run.settings.backup = {BackupControl::Simple, "~"};
        board.run.calls = &Appearing;
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.report;
        EXPECT_EQ(QuestionsAsked(board.run.terminal), c.questions);
        // Its question's answer is noted as any other's.
        const std::optional<Answer> answer =
            AnswerOn(outcome.answers, *OutputFileNamed("AREAS.BBS"));
        EXPECT_EQ(answer, c.questions.empty() ? std::nullopt
                          : c.replaced        ? std::optional(Answer::Yes)
                                              : std::optional(Answer::No));
        if (c.replaced) {
            EXPECT_NE(outcome.File("AREAS.BBS"), "theirs\r\n");
            EXPECT_EQ(outcome.File("AREAS.BBS~"), "theirs\r\n");
            EXPECT_EQ(outcome.names,
                      (std::vector<std::string>{"AREAS.BBS", "AREAS.BBS~", "DAZIRIV.CFG"}));
        } else {
            EXPECT_EQ(outcome.File("AREAS.BBS"), "theirs\r\n");
            EXPECT_EQ(outcome.names, (std::vector<std::string>{"AREAS.BBS", "DAZIRIV.CFG"}));
            EXPECT_FALSE(outcome.completions.contains("AREAS.BBS"));
        }
    }
}

// Each directory sync a run asks for: whether it syncs the run's directory,
// and whether the closing pause on "Finished!" had begun. Recorded for the
// run that SyncingRun names.
struct DirectorySync {
    bool ofTheRunsDirectory;
    bool inTheClosingPause;

    bool operator==(const DirectorySync&) const = default;
};
std::vector<DirectorySync> DirectorySyncs;
const InProcessRun* SyncingRun = nullptr;

int RecordDirectorySync(int fd) {
    struct stat synced {};
    struct stat board {};
    DirectorySyncs.push_back({fstat(fd, &synced) == 0 &&
                                  stat(SyncingRun->directory.path.c_str(), &board) == 0 &&
                                  synced.st_dev == board.st_dev && synced.st_ino == board.st_ino,
                              ClosingPauses(SyncingRun->terminal) > 0});
    return fsync(fd);
}

// The new names a run gives its outputs are made durable by one sync of
// their directory, before "Finished!" says the files are in place, and on
// every earlier end once an output was made final: a break after AREAS.BBS
// is final still syncs it. A run that made nothing final syncs nothing.
TEST(RunSequence, TheDirectoryIsSyncedOnceOutputsAreFinal) {
    constexpr DiskCalls Recording{
        .sync = fsync, .rename = renameat2, .syncDirectory = RecordDirectorySync};
    const DirectorySync BeforeFinished{true, false};
    const struct {
        const char* title;
        const std::string& config;
        bool areasExist;
        bool configExists;
        const char* directoryInTheWay;
        bool breakAtTheQuestion;
        bool breakInThePause;
        int status;
        std::vector<DirectorySync> syncs;
    } cases[] = {
        {"both files created",
         FidoConfig,
         false,
         false,
         nullptr,
         false,
         false,
         0,
         {BeforeFinished}},
        {"both files replaced", FidoConfig, true, true, nullptr, false, false, 0, {BeforeFinished}},
        {"a break in the closing pause",
         FidoConfig,
         false,
         false,
         nullptr,
         false,
         true,
         255,
         {BeforeFinished}},
        {"a break at the node file's question, the list final",
         FidoConfig,
         false,
         true,
         nullptr,
         true,
         false,
         255,
         {BeforeFinished}},
        {"a run-time error at the node file, the list final",
         FidoConfig,
         false,
         false,
         "CONFIG.DOG",
         false,
         false,
         5,
         {BeforeFinished}},
        {"a break at the list's question", FidoConfig, true, true, nullptr, true, false, 255, {}},
        {"a \"QuickBBS\" list, the run's only output",
         QuickConfig,
         false,
         false,
         nullptr,
         false,
         false,
         0,
         {BeforeFinished}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(c.config, c.areasExist, c.configExists);
        if (c.directoryInTheWay != nullptr) {
            std::filesystem::create_directory(board.run.directory.path / c.directoryInTheWay);
        }
        if (c.breakAtTheQuestion) {
            board.run.terminal.QueueBreakKey();
        }
        board.run.terminal.breaksInPause = c.breakInThePause;
        board.run.calls = &Recording;
        DirectorySyncs.clear();
        SyncingRun = &board.run;
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, c.status) << outcome.report;
        EXPECT_EQ(DirectorySyncs, c.syncs);
    }
    SyncingRun = nullptr;
}

// The disk's calls of a run, in their order, where the test can read them:
// what the file system of a row cannot do is refused as such a file system
// refuses it, and only the calls that reach the system are noted.
struct DiskCallLog {
    bool exchanges = true;
    bool links = true;
    // The board's directory.
    ino_t board = 0;
    // Each call, with the inode of the file a sync was given.
    std::vector<std::pair<std::string, ino_t>> calls;
};
DiskCallLog Logged;

// The list's names by what they are, the temporary ones having random letters.
std::string NameKind(std::string_view name) {
    if (name.starts_with(".AREAS.BBS.kestrune-old-")) {
        return "replaced";
    }
    return name.starts_with(".AREAS.BBS.kestrune-") ? "temporary" : std::string(name);
}

ino_t InodeOf(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_ino : 0;
}

int LogSync(int fd) {
    Logged.calls.emplace_back("sync", InodeOf(fd));
    return fsync(fd);
}

int LogRename(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned flags) {
    if (flags == RENAME_EXCHANGE && !Logged.exchanges) {
        errno = EINVAL;
        return -1;
    }
    std::string call = flags == RENAME_EXCHANGE ? "exchange " + NameKind(from) + " and "
                                                : "rename " + NameKind(from) + " to ";
    call += NameKind(to);
    if (flags == RENAME_NOREPLACE) {
        call += ", replacing nothing";
    }
    Logged.calls.emplace_back(call, 0);
    return renameat2(fromDirectory, from, toDirectory, to, flags);
}

int LogSyncDirectory(int fd) {
    Logged.calls.emplace_back(
        InodeOf(fd) == Logged.board ? "sync the directory" : "sync another directory", 0);
    return fsync(fd);
}

int LogLink(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
    if (!Logged.links) {
        errno = EXDEV;
        return -1;
    }
    Logged.calls.emplace_back("link " + NameKind(from) + " as " + NameKind(to), 0);
    return linkat(fromDirectory, from, toDirectory, to, flags);
}

// Every file a replaced list leaves is durable where it stands: the new
// list, and a backup copied rather than linked, are synced before they take
// their names, and the directory after the last of its names is given, so
// that a crash at any instant finds each name holding complete bytes. The
// directory's syncs are held to their order only, not counted: one after the
// last name of the run's outputs is final keeps them all, one per output too.
TEST(RunSequence, EachFileIsSyncedBeforeItsNameAndTheDirectoryAfterTheLast) {
    constexpr DiskCalls Logging{
        .sync = LogSync, .rename = LogRename, .syncDirectory = LogSyncDirectory, .link = LogLink};
    const struct {
        const char* title;
        bool oldList;
        BackupControl backup;
        bool exchanges;
        bool links;
        const char* backupName;
        std::vector<std::string> calls;
    } cases[] = {
        {"created",
         false,
         BackupControl::Simple,
         true,
         true,
         "",
         {"sync AREAS.BBS", "rename temporary to AREAS.BBS, replacing nothing"}},
        {"replaced, no backup",
         true,
         BackupControl::None,
         true,
         true,
         "",
         {"sync AREAS.BBS", "rename temporary to AREAS.BBS"}},
        {"replaced, the old file exchanged out as the backup",
         true,
         BackupControl::Simple,
         true,
         true,
         "AREAS.BBS~",
         {"sync AREAS.BBS", "rename temporary to replaced, replacing nothing",
          "exchange replaced and AREAS.BBS", "rename replaced to AREAS.BBS~"}},
        {"no exchange: the backup a second name of the old file",
         true,
         BackupControl::Simple,
         false,
         true,
         "AREAS.BBS~",
         {"sync AREAS.BBS", "rename temporary to replaced, replacing nothing",
          "link AREAS.BBS as temporary", "rename temporary to AREAS.BBS~",
          "rename replaced to AREAS.BBS"}},
        {"no exchange, no link: the backup a copy",
         true,
         BackupControl::Simple,
         false,
         false,
         "AREAS.BBS~",
         {"sync AREAS.BBS", "rename temporary to replaced, replacing nothing", "sync AREAS.BBS~",
          "rename temporary to AREAS.BBS~", "rename replaced to AREAS.BBS"}},
        {"no exchange, no link: a numbered copy",
         true,
         BackupControl::Numbered,
         false,
         false,
         "AREAS.BBS.~1~",
         {"sync AREAS.BBS", "rename temporary to replaced, replacing nothing", "sync AREAS.BBS.~1~",
          "rename temporary to AREAS.BBS.~1~, replacing nothing", "rename replaced to AREAS.BBS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(QuickConfig, c.oldList, false);
        board.run.settings.answers = Answers::Yes;
        board.run.settings.backup = {c.backup, "~"};
        board.run.calls = &Logging;
        struct stat directory {};
        ASSERT_EQ(stat(board.run.directory.path.c_str(), &directory), 0);
        Logged = {c.exchanges, c.links, directory.st_ino, {}};
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.report;
        ASSERT_TRUE(outcome.File("AREAS.BBS").has_value());
        EXPECT_NE(outcome.File("AREAS.BBS"), OldAreas);
        const std::string backupName = c.backupName;
        if (!backupName.empty()) {
            EXPECT_EQ(outcome.File(backupName), OldAreas);
        }
        // A sync is told by the name its file ends at.
        std::map<ino_t, std::string> endsAt;
        for (const std::string& name : outcome.names) {
            struct stat info {};
            if (lstat((board.run.directory.path / name).c_str(), &info) == 0) {
                endsAt[info.st_ino] = name;
            }
        }
        std::vector<std::string> calls;
        std::vector<std::size_t> directorySyncs;
        std::size_t listSynced = 0;
        std::size_t lastRename = 0;
        for (const auto& [call, inode] : Logged.calls) {
            if (call.starts_with("sync ") && call.find("directory") != std::string::npos) {
                EXPECT_EQ(call, "sync the directory");
                directorySyncs.push_back(calls.size());
                continue;
            }
            if (call == "sync") {
                const auto name = endsAt.find(inode);
                calls.push_back("sync " +
                                (name == endsAt.end() ? std::string("a file gone") : name->second));
                if (calls.back() == "sync AREAS.BBS") {
                    listSynced = calls.size();
                }
                continue;
            }
            calls.push_back(call);
            lastRename = calls.size();
        }
        EXPECT_EQ(calls, c.calls);
        // Each index counts the other calls made before it.
        EXPECT_FALSE(directorySyncs.empty()) << "the new names are never made durable";
        if (!directorySyncs.empty()) {
            EXPECT_GE(directorySyncs.front(), listSynced) << "the directory synced before the list";
            EXPECT_GE(directorySyncs.back(), lastRename) << "a name given after the last sync";
        }
    }
}

// The line is passed to the shell's cursor before anything takes the
// terminal over, and nothing is read or written.
TEST(RunSequence, AMissingConfigurationIsOneLineAndStatusTen) {
    for (const bool directoryInTheWay : {false, true}) {
        SCOPED_TRACE(directoryInTheWay ? "a directory of its name" : "no such name");
        InProcessRun run;
        if (directoryInTheWay) {
            std::filesystem::create_directory(run.directory.path / "DAZIRIV.CFG");
        }
        const RunOutcome outcome = run.Run();
        EXPECT_EQ(outcome.status, 10);
        EXPECT_EQ(run.terminal.passed,
                  "Critical Error - DAZIRIV.CFG not in current directory!\r\n");
        EXPECT_EQ(run.terminal.takeOvers, 0);
        EXPECT_EQ(run.terminal.bells, 0);
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(outcome.names.size(), directoryInTheWay ? 1U : 0U);
    }
}

// A "Fido" run stands two seconds on "Finished!", in the title window with
// its cursor hidden, and that is its last wait. The clock is the fake
// terminal's: nothing here waits.
TEST(RunSequence, FinishedStandsTwoSecondsOnTheClock) {
    const struct {
        const char* title;
        bool areasExist;
        const char* keys;
    } cases[] = {
        {"both written", false, ""},
        {"the list refused", true, "n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, c.areasExist, false);
        board.run.terminal.QueueKeys(c.keys);
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, 0);
        const FakeTerminal& terminal = board.run.terminal;
        ASSERT_FALSE(terminal.pauses.empty());
        EXPECT_EQ(terminal.pauses.back(), ClosingPauseMs);
        EXPECT_EQ(ClosingPauses(terminal), 1);
        EXPECT_EQ(terminal.pausedMs, ClosingPauseMs + 100 * terminal.bells) << "and the buzzes";
        const Screen& standing = terminal.pauseScreens.back();
        const std::optional<std::pair<int, int>> finished = FindText(standing, "Finished!");
        ASSERT_TRUE(finished.has_value());
        EXPECT_EQ(ScreenAttribute(standing, finished->first, finished->second),
                  (Blue << 4) | LightCyan);
        EXPECT_TRUE(CursorHidden(standing.cursorShape));
        EXPECT_FALSE(CursorHidden(outcome.screen.cursorShape)) << "shown again at the end";
    }
}

// The pause is for a person: plain output has nobody to wait for, and the
// screen is the same without it.
TEST(RunSequence, PlainOutputEndsWithoutTheClosingPause) {
    Board shown(FidoConfig, false, false);
    const RunOutcome standing = shown.run.Run();
    Board plain(FidoConfig, false, false);
    plain.run.terminal.placesCursor = false;
    const RunOutcome outcome = plain.run.Run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ClosingPauses(plain.run.terminal), 0);
    EXPECT_EQ(plain.run.terminal.pausedMs, 0U);
    EXPECT_EQ(Steps(outcome.screen), EveryStep);
    EXPECT_EQ(outcome.screen.cells, standing.screen.cells);
    EXPECT_EQ(outcome.files, standing.files);
}

// "Finished!" stands once both files are in place: a break in the pause ends
// the run at once, with the files the screen reported.
TEST(RunSequence, ABreakInTheClosingPauseLeavesTheFilesItReported) {
    Board written(FidoConfig, false, false);
    const RunOutcome complete = written.run.Run();
    // No question, so no buzz: the closing pause is the only one.
    Board board(FidoConfig, false, false);
    board.run.terminal.breaksInPause = true;
    const RunOutcome outcome = board.run.Run();
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(ClosingPauses(board.run.terminal), 1);
    EXPECT_TRUE(FindText(outcome.screen, "Finished!").has_value());
    EXPECT_EQ(outcome.File("AREAS.BBS"), complete.File("AREAS.BBS"));
    EXPECT_EQ(outcome.File("CONFIG.DOG"), complete.File("CONFIG.DOG"));
    EXPECT_EQ(outcome.names, complete.names) << "no temporary file left";
    EXPECT_TRUE(FindText(outcome.screen, "^C").has_value());
}

// -v after a run that the break or a failure ended: the output it ended at
// says so, with the answer given before it, the outputs after it were not
// reached, and an end that came once every output was decided has a line of
// its own.
TEST(RunSequence, VerboseTellsWhereTheRunEnded) {
    const RunOutcome written = Board(FidoConfig, false, false).run.Run();
    const std::string areas = std::to_string(written.File("AREAS.BBS").value_or("").size());
    const std::string config = std::to_string(written.File("CONFIG.DOG").value_or("").size());
    const struct {
        const char* title;
        bool oldFiles;
        const char* keys;
        bool breakKey;
        bool breaksInPause;
        const char* directoryInTheWay;
        int status;
        std::string errors;
    } cases[] = {
        {"the break at the list's question", true, "", true, false, nullptr, 255,
         "AREAS.BBS: interrupted (Ctrl-C)\nCONFIG.DOG: not reached\n"},
        {"the break at the node file's question", true, "n\r", true, false, nullptr, 255,
         "AREAS.BBS: refused at the question; answered no\nCONFIG.DOG: interrupted (Ctrl-C)\n"},
        {"the break in the closing pause", false, "", false, true, nullptr, 255,
         "AREAS.BBS: created (" + areas + " bytes)\nCONFIG.DOG: created (" + config +
             " bytes)\nthen interrupted (Ctrl-C)\n"},
        {"a directory named as the node file", false, "", false, false, "CONFIG.DOG", 5,
         "AREAS.BBS: created (" + areas +
             " bytes)\nCONFIG.DOG: failed: cannot replace in @: not a regular file (run-time "
             "error 005)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Board board(FidoConfig, c.oldFiles, c.oldFiles);
        if (c.directoryInTheWay != nullptr) {
            std::filesystem::create_directory(board.run.directory.path / c.directoryInTheWay);
        }
        board.run.settings.verbose = true;
        board.run.terminal.QueueKeys(c.keys);
        if (c.breakKey) {
            board.run.terminal.QueueBreakKey();
        }
        board.run.terminal.breaksInPause = c.breaksInPause;
        const RunOutcome outcome = board.run.Run();
        EXPECT_EQ(outcome.status, c.status);
        std::string errors = c.errors;
        if (const std::size_t at = errors.find('@'); at != std::string::npos) {
            errors.replace(at, 1, std::filesystem::canonical(board.run.directory.path).string());
        }
        EXPECT_EQ(outcome.errors, errors);
    }
}

// A configuration of one line, naming the type.
std::string NamingOnly(const BbsType& type) {
    return std::string(19, '.') + std::string(type.configText) + "\r\n";
}

// Asked, a missing file is written as the output its row names was decided,
// wherever either stands in the table: refused, nothing is written of it;
// replaced, it is written.
TEST(RunSequence, AMissingFileFollowsTheDecisionItsRowNames) {
    for (const BbsType& type : BbsTypes) {
        for (const OutputFile& output : Outputs) {
            const OutputFile* followed = OutputFileNamed(output.missingFollows);
            if (followed == nullptr || !Writes(type, output) || !Writes(type, *followed)) {
                continue;
            }
            for (const bool replaced : {false, true}) {
                SCOPED_TRACE(std::string(type.reportedName) + ", " + std::string(output.name) +
                             " after " + std::string(followed->name) +
                             (replaced ? " replaced" : " refused"));
                InProcessRun run;
                run.WriteFile("DAZIRIV.CFG", NamingOnly(type));
                run.WriteFile(std::string(followed->name), "old\r\n");
                run.terminal.QueueKeys(replaced ? "y\r" : "n\r");
                const RunOutcome outcome = run.Run();
                EXPECT_EQ(outcome.status, 0) << outcome.report;
                EXPECT_EQ(QuestionsAsked(run.terminal),
                          std::vector<std::string>{std::string(followed->name) + " Exists!"});
                EXPECT_EQ(outcome.File(std::string(output.name)).has_value(), replaced);
            }
        }
    }
}

// Every type's steps fit the title window: after the last of them the
// title still stands in the inside's first row.
TEST(RunSequence, EveryTypesStepsLeaveTheTitleInPlace) {
    for (const BbsType& type : BbsTypes) {
        SCOPED_TRACE(type.reportedName);
        InProcessRun run;
        run.WriteFile("DAZIRIV.CFG", NamingOnly(type));
        const RunOutcome outcome = run.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.report;
        EXPECT_EQ(InsideRow(outcome.screen, InsideTop),
                  Centred(std::string("Kestrune v. ") + Version));
        EXPECT_EQ(InsideRow(outcome.screen, TypeRow), Centred(std::string(type.shownName)));
    }
}

}  // namespace
}  // namespace kestrune::test
