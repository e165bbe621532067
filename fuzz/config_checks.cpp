/*
 * Derives from the raw bytes of a configuration what the reader and the writers should yield, and
 * compares that with what they do yield. ReferenceLines splits the bytes without going through
 * TextFile, and the expected outputs are built from its lines, so a reading fault is told apart
 * from a writing fault. CheckConfiguration writes the bytes to disk, checks the reading, then the
 * writers; a shorter input is read once more behind filler lines, to move a block boundary into
 * it. A failure travels up as a non-empty string, gaining a prefix on the way. Files are created
 * and removed in the current directory, so EnterScratchDirectory has to come first.
 */
#include "fuzz/config_checks.h"

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "console/streams.h"
#include "convert/area_lists.h"
#include "convert/area_warnings.h"
#include "convert/bbs_types.h"
#include "convert/conversion.h"
#include "convert/credits.h"
#include "convert/node_config.h"
#include "convert/outputs.h"
#include "tests/support/escaped.h"
#include "tests/support/scratch_directory.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// Serves two rules: a line read from the configuration is cut to this length, and an output line
// that is not an area entry may not exceed it.
constexpr std::size_t MaxLineLength = 255;
constexpr char EndOfData = 26;
constexpr std::string_view ConfigName = "DAZIRIV.CFG";
constexpr std::string_view LineEnd = "\r\n";
// Disk files are read and written in blocks of this size, far more than an
// input of the fuzzer holds.
constexpr std::size_t DiskBlockSize = 64 * 1024;

// Readable in a report: printable ASCII as it is, every other byte as \xNN,
// and at most a few hundred characters of it.
std::string Shown(std::string_view text) {
    // The limit counts characters before escaping, so 300 control bytes shown as \xNN still take
    // 1200 characters.
    constexpr std::size_t MaxShown = 300;
    std::string shown = "\"";
    shown += test::Escaped(text.substr(0, MaxShown));
    shown += text.size() > MaxShown ? "\"..." : "\"";
    return shown + " (" + std::to_string(text.size()) + " characters)";
}

// The result of UpCaseString lasts no longer than the statement, so its characters are copied into
// a string the caller can keep.
std::string Upper(std::string_view line) {
    return std::string(UpCaseString(line).view());
}

// Whether the line begins with the keyword in any case; only as much of it
// as the keyword is wide is upper-cased.
bool Carries(std::string_view line, std::string_view keyword) {
    // The keyword must be given in upper case. A line shorter than the keyword compares unequal,
    // and the test is on the prefix alone: "echo areas" carries both "ECHO AREA" and "ECHO AR".
    return Upper(line.substr(0, keyword.size())) == keyword;
}

// The count is clamped because substr throws when it starts past the end; dropping 14 characters
// from a line of 5 gives an empty string.
std::string Drop(std::string_view text, std::size_t count) {
    return std::string(text.substr(std::min(count, text.size())));
}

// Removes the last character whatever it is: "C:\NET\" becomes "C:\NET", but "C:\NET" becomes
// "C:\NE". The test for empty is needed since pop_back on an empty string is undefined.
std::string DropLast(std::string text) {
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

// Applied to a line put together from several parts. An area entry is cut before its forwarding
// pieces are added, so it can still grow past the limit afterwards.
std::string Cut(std::string text) {
    if (text.size() > MaxLineLength) {
        text.resize(MaxLineLength);
    }
    return text;
}

// Widens but does not shorten: a path of 30 characters in a column of 25 keeps its 30 and shifts
// what follows.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

// Word n (from 1) of the text, only the blank separating words.
std::string WordOf(std::string_view text, std::size_t n) {
    // For word 2 of " 1 BIG", the first round spans positions 1 to 2 and moves on to the blank at
    // 2; the second starts at 3 and returns "BIG". A tab counts as part of a word.
    std::size_t pos = 0;
    for (std::size_t word = 1;; ++word) {
        pos = text.find_first_not_of(' ', pos);
        // Also reached when the previous word ended the text, so asking for a word that is not
        // there gives an empty string.
        if (pos == std::string_view::npos) {
            return {};
        }
        // The last word has no blank after it; find then gives npos, which the minimum turns into
        // the end of the text.
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (word == n) {
            return std::string(text.substr(pos, end - pos));
        }
        pos = end;
    }
}

// Marks the lines as no entries, so the length limit of CheckOutput applies to them.
std::vector<ExpectedLine> Fixed(std::initializer_list<std::string> texts) {
    std::vector<ExpectedLine> lines;
    for (const std::string& text : texts) {
        lines.push_back({text, false});
    }
    return lines;
}

void Append(std::vector<ExpectedLine>& to, const std::vector<ExpectedLine>& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

// The piece an ECHO TO line adds to its entry, when the line carries it.
std::optional<std::string> ForwardedTo(const std::string& line) {
    if (!Carries(line, "ECHO TO")) {
        return std::nullopt;
    }
    // The blank put in front comes on top of the one after the keyword: "echo to 1:2/3" gives "
    // 1:2/3" with two blanks. The piece is upper-cased, whereas area names and paths stay as read.
    std::string piece = " ";
    return piece.append(Drop(Upper(line), 7));
}

// The lines of an output's bytes, each ended by CR LF with no other CR in
// it and nothing after the last line end; otherwise what is wrong.
std::string SplitOutput(std::string_view name, std::string_view bytes,
                        std::vector<std::string_view>& lines) {
    const std::string file(name);
    // An empty output passes and has no lines. For other outputs the loop below relies on this
    // test: with CR LF at the very end, its search finds a line end each time.
    if (!bytes.empty() && !bytes.ends_with(LineEnd)) {
        return file + " does not end with CR LF: its end is " +
               Shown(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 40)));
    }
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = bytes.find(LineEnd, pos);
        // The lines are views into the bytes, so the caller must keep the bytes alive while it
        // uses them.
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + LineEnd.size();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A CR can survive the split: "a\r\r\n" is split at the second CR and leaves the line
        // "a\r". A lone LF is not reported here and stays part of its line.
        if (lines[i].find(CarriageReturn) != std::string_view::npos) {
            return file + " line " + std::to_string(i + 1) +
                   " holds a CR without LF: " + Shown(lines[i]);
        }
    }
    return {};
}

// The output as it stands in the current directory, whatever the case of
// its name: its lines as expected, or, for an output these checks have no
// reference of, its lines well ended.
std::string CheckOutputFile(std::string_view name,
                            const std::optional<std::vector<ExpectedLine>>& expected) {
    const std::string resolved = ResolveName(name);
    if (resolved.empty()) {
        return std::string(name) + " was not written";
    }
    const std::optional<std::string> bytes = test::ReadFixture(".", resolved);
    if (!bytes) {
        return std::string(name) + " cannot be read back";
    }
    if (expected) {
        return CheckOutput(name, *bytes, *expected);
    }
    std::vector<std::string_view> lines;
    return SplitOutput(name, *bytes, lines);
}

// Reads the open configuration to its end and beyond, line by line.
std::string CheckLines(TextFile& cfg, const std::vector<std::string>& reference) {
    std::size_t count = 0;
    while (!AtEnd(cfg)) {
        // Asking twice in a row shows that the question itself does not move the reading position.
        if (AtEnd(cfg)) {
            return "AtEnd changed its answer without a read, after line " + std::to_string(count);
        }
        const ShortString line = ReadLine(cfg);
        const std::string number = std::to_string(++count);
        // The reference lines hold neither a CR nor a Ctrl-Z, so the comparison below would catch
        // both; testing them first gives a report that names the cause.
        if (line.view().find(CarriageReturn) != std::string_view::npos) {
            return "line " + number + " holds a CR: " + Shown(line.view());
        }
        if (line.view().find(EndOfData) != std::string_view::npos) {
            return "line " + number + " holds a Ctrl-Z: " + Shown(line.view());
        }
        // Must come before the comparison, which indexes the reference with count - 1.
        if (count > reference.size()) {
            return "more lines than the " + std::to_string(reference.size()) +
                   " in the file; line " + number + " is " + Shown(line.view());
        }
        if (line.view() != reference[count - 1]) {
            return "line " + number + " reads as " + Shown(line.view()) + " instead of " +
                   Shown(reference[count - 1]);
        }
    }
    // Too many lines have already been reported inside the loop, so a difference here means that
    // AtEnd became true too early.
    if (count != reference.size()) {
        return "AtEnd after " + std::to_string(count) + " lines of " +
               std::to_string(reference.size());
    }
    // Reading past the end must yield empty lines and leave AtEnd true, however often it is
    // repeated; the node file's reference counts on such empty lines.
    for (int extra = 1; extra <= 3; ++extra) {
        const ShortString line = ReadLine(cfg);
        if (!line.empty()) {
            return "read " + std::to_string(extra) + " past the end yields " + Shown(line.view());
        }
        if (!AtEnd(cfg)) {
            return "AtEnd false after read " + std::to_string(extra) + " past the end";
        }
    }
    // Opening again without closing must go back to the first line, even after the reads past the
    // end.
    OpenRead(cfg);
    const std::string first(ReadLine(cfg).view());
    // With no lines in the file, the first read is already one past the end and must yield an
    // empty line.
    const std::string expectedFirst = reference.empty() ? std::string() : reference.front();
    if (first != expectedFirst) {
        return "after a rescan the first line reads as " + Shown(first) + " instead of " +
               Shown(expectedFirst);
    }
    return {};
}

std::string CheckReading(std::string_view bytes) {
    TextFile cfg;
    // The case differs from that of the name the file is written under, so opening it also tests
    // that the name is found whatever its case.
    BindText(cfg, "Daziriv.cfg");
    OpenRead(cfg);
    const std::string failed = CheckLines(cfg, ReferenceLines(bytes));
    CloseText(cfg);
    return failed;
}

// What an output must hold for a type, found by the output's name and the
// form of the type's area list; none for an output these checks have no
// reference of.
std::optional<std::vector<ExpectedLine>> ExpectedOutput(const BbsType& type,
                                                        const OutputFile& output,
                                                        const std::vector<std::string>& lines) {
    if (output.name == ExistingAreaListName) {
        switch (type.areaListForm) {
            case AreaListForm::MessagePath:
                return ExpectedPathAreaList(lines);
            case AreaListForm::BoardNumber:
                return ExpectedBoardAreaList(lines);
        }
    }
    // The mail path is worked out from the lines for both area list forms, so a type with board
    // numbers is expected to get the same path in its node file.
    if (output.name == NodeConfigName) {
        return ExpectedNodeConfig(lines, ExpectedMailPath(lines));
    }
    return std::nullopt;
}

std::string CheckWriters(std::string_view bytes) {
    const std::vector<std::string> lines = ReferenceLines(bytes);
    const std::string mailPath = ExpectedMailPath(lines);
    Conversion scratch{std::string(ConfigName)};
    // Checked first and with a conversion of its own: the node file contains this path, and a
    // wrong one would otherwise show up as a wrong output line.
    if (const ShortString stored = StoredMailPath(scratch); stored.view() != mailPath) {
        return "StoredMailPath gives " + Shown(stored.view()) + " instead of " + Shown(mailPath);
    }
    // Every type's outputs in the run's order, whatever type the configuration
    // names, with the dry run's checks listening: they must change nothing
    // the writers write.
    for (const BbsType& type : BbsTypes) {
        // A fresh conversion for each type, so that a mail path or reading position left by one
        // type cannot help or disturb the next.
        Conversion conversion{std::string(ConfigName)};
        WarningScan scan;
        // The scan has to listen before ConvertOutputs runs, and its warnings are collected after
        // that.
        StartWarnings(conversion, scan);
        RunFindings findings{.type = &type, .areaList = std::nullopt};
        DiskTarget disk;
        ConvertOutputs(conversion, findings, disk);
        for (const OutputFile& output : Outputs) {
            if (!Writes(type, output)) {
                continue;
            }
            if (std::string failed =
                    CheckOutputFile(std::string(output.name), ExpectedOutput(type, output, lines));
                !failed.empty()) {
                return std::string(type.reportedName) + ": " + failed;
            }
        }
        // The form is tested first because areaList starts out empty; it is looked into just for a
        // message-path type, after ConvertOutputs has run.
        if (type.areaListForm == AreaListForm::MessagePath &&
            findings.areaList->mailPath.view() != mailPath) {
            return "the mail path stored is " + Shown(findings.areaList->mailPath.view()) +
                   " instead of " + Shown(mailPath);
        }
        // Line 0 is the whole file's.
        for (const ConfigWarning& warning : FinishWarnings(scan, &type)) {
            // With 3 lines in the file, the numbers 0 to 3 pass and 4 fails.
            if (warning.line > lines.size()) {
                return "a warning names line " + std::to_string(warning.line) + " of " +
                       std::to_string(lines.size()) + ": " + warning.text;
            }
        }
    }
    return {};
}

// An output left by an earlier input would hide that a writer wrote nothing, since CheckOutputFile
// would find the old file.
void RemoveOutputs() {
    for (const OutputFile& output : Outputs) {
        if (const std::string resolved = ResolveName(output.name); !resolved.empty()) {
            std::filesystem::remove(resolved);
        }
    }
}

std::string CheckReadingAndWriters(std::string_view bytes) {
    // Reading comes first because the writers depend on it: a misread line would otherwise be
    // reported as a fault of an output.
    if (std::string failed = CheckReading(bytes); !failed.empty()) {
        return "reading: " + failed;
    }
    return CheckWriters(bytes);
}

// Writes the bytes as the configuration and checks it with `check`.
std::string CheckAsConfiguration(std::string_view bytes,
                                 std::string (*check)(std::string_view bytes)) {
    RemoveOutputs();
    {
        // Binary mode keeps CR, LF and Ctrl-Z as they are in the input. The enclosing block closes
        // the stream before the check opens the file, and the flush makes a failed write visible
        // while it can still be reported.
        std::ofstream config(std::string(ConfigName), std::ios::binary | std::ios::trunc);
        config.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!config.flush()) {
            return "cannot write " + std::string(ConfigName);
        }
    }
    // A run error or a program exit during the check becomes the report, so the caller can name
    // the input instead of being ended by the exception. Other exceptions pass through.
    try {
        return check(bytes);
    } catch (const RunError& error) {
        return RunErrorReport(error);
    } catch (const ProgramExit& exit) {
        return "ProgramExit " + std::to_string(exit.status);
    }
}

// Comment lines, enough to put the boundary of the first block read from
// disk into the middle of the input behind them, which is shorter than a block.
std::string Filler(std::size_t inputSize) {
    // An input of 1000 bytes gives 65536 - 500 = 65036 bytes of filler, so the block ends 500
    // bytes into the input. The input must be shorter than a block, which leaves more than 32768
    // bytes here and keeps the subtractions below from wrapping.
    const std::size_t length = DiskBlockSize - inputSize / 2;
    std::string filler;
    const auto addLine = [&filler](std::size_t lineLength) {
        // The length includes the semicolon and CR LF, hence the 3, and must not be less than
        // that.
        filler.append(";").append(lineLength - 3, '-').append("\r\n");
    };
    constexpr std::size_t FullLine = 250;
    // Stops with 251 to 500 bytes left, enough for two more lines that are neither tiny nor longer
    // than a full one. For 65036 bytes it adds 259 lines and leaves 286.
    while (length - filler.size() > 2 * FullLine) {
        addLine(FullLine);
    }
    const std::size_t room = length - filler.size();
    addLine(room / 2);
    // The second line takes the odd byte: 286 splits into 143 and 143, 287 into 143 and 144. The
    // filler thus has exactly the wanted length.
    addLine(room - room / 2);
    return filler;
}

}  // namespace

void EnterScratchDirectory() {
    // Removed at the exit of the process.
    static std::optional<test::ScratchDirectory> scratch;
    // The fuzz target calls this for each input, so a repeated call must leave the directory as it
    // is.
    if (scratch) {
        return;
    }
    // Every writer syncs its output when closing it; in memory that costs nothing.
    std::filesystem::path base = "/dev/shm";
    // Falls back to the usual temporary directory where the one in memory is missing or not
    // writable.
    if (access(base.c_str(), W_OK) != 0) {
        base = std::filesystem::temp_directory_path();
    }
    scratch.emplace(base);
    // This holds for the whole process: relative paths used from here on start at the scratch
    // directory.
    std::filesystem::current_path(scratch->path);
}

std::vector<std::string> ReferenceLines(std::string_view bytes) {
    // Without a Ctrl-Z, find gives npos and substr takes the whole input.
    const std::string_view data = bytes.substr(0, bytes.find(EndOfData));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t cr = data.find(CarriageReturn, pos);
        const std::size_t end = cr == std::string_view::npos ? data.size() : cr;
        // The rest of an overlong line is dropped, not carried into a next line: 300 characters
        // before a CR give one line of 255, and the reading goes on behind that CR.
        lines.emplace_back(data.substr(pos, std::min(end - pos, MaxLineLength)));
        // A line end at the very end of the data adds no empty line: "A\r\n" is one line,
        // "A\r\n\r\n" is "A" and an empty one.
        pos = end == data.size() ? end : end + 1;
        // An LF is skipped just behind a CR; elsewhere it is an ordinary character, so "A\nB\n" is
        // a single line.
        if (pos < data.size() && data[pos] == '\n') {
            ++pos;
        }
    }
    return lines;
}

std::vector<ExpectedLine> ExpectedPathAreaList(const std::vector<std::string>& lines) {
    std::vector<ExpectedLine> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (Carries(lines[i], "SYSTEM NAME")) {
            // The following line is used whatever its keyword, and counts as empty when there is
            // none. "SYSTEM NAME Big" followed by "ZONE 1" gives "Big ! ", as dropping 14
            // characters leaves nothing of the second line.
            const std::string next = i + 1 < lines.size() ? Drop(lines[i + 1], 14) : "";
            Append(out, Fixed({std::string(CreditLine.view()), ";",
                               "; ** There should only be one ! in the next line** ",
                               Cut(Drop(lines[i], 12) + " ! " + next), ""}));
            break;
        }
    }
    // The areas are gathered in a second pass from the first line on, so areas and mail paths
    // ahead of the system name count too. Without a system name the output starts with them.
    bool inBlock = false;
    for (const std::string& line : lines) {
        if (inBlock) {
            if (const auto piece = ForwardedTo(line)) {
                // The last line of the output is the open entry here, because nothing else is
                // added while a block is open.
                out.back().text += *piece;
            }
            // Other lines inside a block are passed over, so a mail path between an area and the
            // next "ECHO AR" line does not reach the output.
            if (!Carries(line, "ECHO AR")) {
                continue;
            }
            // The line that ends the block is looked at again, as read.
            inBlock = false;
        }
        if (Carries(line, "NETWORK MAIL PATH")) {
            // The keyword has 17 characters and the two behind it go as well: "NETWORK MAIL PATH
            // C:\NET\" leaves "C:\NET".
            out.push_back({DropLast(Drop(line, 19)), false});
        }
        if (Carries(line, "ECHO AREA")) {
            const std::string rest = Drop(line, 9);
            const std::string path = DropLast(WordOf(rest, 3));
            // "ECHO AREA 1 BIG C:\BIG\" gives "C:\BIG" filled to 25 characters, a blank and "BIG"
            // filled to 20, 46 in all. Forwarding pieces follow without a limit, which is why the
            // line is marked as an entry.
            out.push_back({Cut(Padded(path, 25) + " " + Padded(WordOf(rest, 2), 20)), true});
            inBlock = true;
        }
    }
    // Added whatever the configuration holds; an empty one yields these 12 lines alone.
    Append(out,
           Fixed({";", ";", "; The format of this file is : ", ";",
                  ";    Message Path          Echo Name   Forwarded to  ", ";",
                  "; C:\\ECHOMAIL\\WILDCAT       WILDCAT      " + std::string(FirstExampleAddress),
                  "; C:\\ECHOMAIL\\DAZIRIV       DAZIRIV      " + std::string(SecondExampleAddress),
                  "; ", "; ", "; Lines beginning with a semi-colon are for comments only, and",
                  "; may be deleted"}));
    return out;
}

std::string ExpectedMailPath(const std::vector<std::string>& lines) {
    std::string mailPath;
    bool inBlock = false;
    for (const std::string& line : lines) {
        // Keeps the block rule of ExpectedPathAreaList: a path inside an area block is skipped,
        // and the line that ends the block is looked at again. Change the two together.
        if (inBlock && !Carries(line, "ECHO AR")) {
            continue;
        }
        inBlock = Carries(line, "ECHO AREA");
        if (Carries(line, "NETWORK MAIL PATH")) {
            // A later path replaces an earlier one, so the last one outside a block remains.
            mailPath = DropLast(Drop(line, 19));
        }
    }
    return mailPath;
}

std::vector<ExpectedLine> ExpectedBoardAreaList(const std::vector<std::string>& lines) {
    std::vector<ExpectedLine> out;
    bool inBlock = false;
    for (const std::string& line : lines) {
        // Unlike in the message-path list, an "ECHO AREA" line does not end a block: a second area
        // before the "SECURIT" line is passed over and gets no entry.
        if (inBlock) {
            if (const auto piece = ForwardedTo(line)) {
                out.back().text += *piece;
            }
            // The line that ends the block is used up.
            inBlock = !Carries(line, "SECURIT");
            continue;
        }
        if (Carries(line, "ECHO AREA")) {
            const std::string rest = Drop(line, 9);
            out.push_back(
                {Cut(Padded(WordOf(rest, 1), 4) + " " + Padded(WordOf(rest, 2), 20)), true});
            inBlock = true;
        }
    }
    Append(out, Fixed({";", std::string(CreditLine.view()), ";", ";",
                       "; The format of this file is : ", ";",
                       "; Message Board #    Echo Name   Forwarded to  ", ";",
                       "; 1                   WILDCAT      " + std::string(FirstExampleAddress),
                       "; 2                   DAZIRIV      " + std::string(SecondExampleAddress),
                       "; ", "; ", "; Lines beginning with a semi-colon are for comments only, and",
                       "; may be deleted"}));
    return out;
}

std::vector<ExpectedLine> ExpectedNodeConfig(const std::vector<std::string>& lines,
                                             std::string_view mailPath) {
    // Reading past the end yields empty lines.
    const auto lineAt = [&lines](std::size_t i) { return i < lines.size() ? lines[i] : ""; };
    // A result of lines.size() or more means not found. It can be more when the search starts past
    // the end: with ZONE as the first of 2 lines, the search from 3 returns 3.
    const auto firstWith = [&lines](std::string_view keyword, std::size_t from) {
        std::size_t i = from;
        while (i < lines.size() && !Carries(lines[i], keyword)) {
            ++i;
        }
        return i;
    };
    std::vector<ExpectedLine> out;
    if (const std::size_t zone = firstWith("ZONE", 0); zone < lines.size()) {
        // The two lines after ZONE are used by position, not by keyword: "ZONE 1", "NET 2", "NODE
        // 3" give "NODE  1:2/3". A missing line leaves its number empty.
        out.push_back({Cut("NODE  " + WordOf(lineAt(zone), 2) + ":" + WordOf(lineAt(zone + 1), 2) +
                           "/" + WordOf(lineAt(zone + 2), 2)),
                       false});
        out.push_back({Cut("MAIL  " + std::string(mailPath)), false});
        // Searched for behind the three address lines, so an inbound path ahead of ZONE is not
        // found.
        if (const std::size_t inbound = firstWith("INBOUND FILES PATH", zone + 3);
            inbound < lines.size()) {
            out.push_back({"FILES " + DropLast(Drop(lines[inbound], 19)), false});
        }
    }
    // Starts again at the first line, independent of whether or where ZONE was found.
    const std::size_t alias = firstWith("ALIAS", 0);
    // Without an alias the closing empty line and the credit line are left out too.
    if (alias == lines.size()) {
        return out;
    }
    // The first ALIAS line gives no AKA line; those directly behind it do, up to the first other
    // line. "ALIAS a", "ALIAS b" yield just "AKA  b", with two blanks because the one after the
    // keyword is kept. Past the end lineAt gives an empty line, which ends the loop.
    for (std::size_t i = alias + 1; Carries(lineAt(i), "ALIAS"); ++i) {
        out.push_back({"AKA " + Drop(lines[i], 5), false});
    }
    Append(out, Fixed({"", std::string(CreditLine.view())}));
    return out;
}

std::string CheckOutput(std::string_view name, std::string_view bytes,
                        const std::vector<ExpectedLine>& expected) {
    const std::string file(name);
    std::vector<std::string_view> lines;
    if (std::string failed = SplitOutput(name, bytes, lines); !failed.empty()) {
        return failed;
    }
    // Settled before the loops below, which index both lists with the same number. The report adds
    // the first differing line within the common length, as that is mostly where a line was lost
    // or added.
    if (lines.size() != expected.size()) {
        std::ostringstream report;
        report << file << " has " << lines.size() << " lines instead of " << expected.size();
        for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
            if (lines[i] != expected[i].text) {
                report << "; line " << i + 1 << " is " << Shown(lines[i]) << " instead of "
                       << Shown(expected[i].text);
                break;
            }
        }
        return report.str();
    }
    // Needs a pass of its own: an expected text can itself be too long, and comparing the two
    // would then find nothing wrong.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!expected[i].isEntry && lines[i].size() > MaxLineLength) {
            return file + " line " + std::to_string(i + 1) +
                   ", not an area entry, is longer than " + std::to_string(MaxLineLength) + ": " +
                   Shown(lines[i]);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != expected[i].text) {
            return file + " line " + std::to_string(i + 1) + " is " + Shown(lines[i]) +
                   " instead of " + Shown(expected[i].text);
        }
    }
    return {};
}

std::string CheckConfiguration(std::string_view bytes) {
    if (std::string failed = CheckAsConfiguration(bytes, CheckReadingAndWriters); !failed.empty()) {
        return failed;
    }
    // A longer input passes a block boundary by itself. The writers read
    // through the same routines; the reading check suffices there.
    if (bytes.size() >= DiskBlockSize) {
        return {};
    }
    const std::string filler = Filler(bytes.size());
    if (std::string failed = CheckAsConfiguration(filler + std::string(bytes), CheckReading);
        !failed.empty()) {
        // Line numbers in this report count the filler's lines as well, so its size is given to
        // help find the place in the input.
        return "behind " + std::to_string(filler.size()) +
               " bytes of comment lines, reading: " + failed;
    }
    return {};
}

}  // namespace kestrune
