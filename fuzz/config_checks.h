#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What the fuzz target and its replay test check, given the bytes of one
// DAZIRIV.CFG. Each check returns an empty string when it holds and otherwise
// a description of the first thing that went wrong.

// Makes a scratch directory, enters it and removes it at exit. The checks
// work in the current directory, as the program does; call this once first.
void EnterScratchDirectory();

// Writes the bytes as DAZIRIV.CFG, reads it back line by line, then runs the
// three writers as the run does and checks AREAS.BBS in both forms and
// CONFIG.DOG against the configuration.
[[nodiscard]] std::string CheckConfiguration(std::string_view bytes);

// The lines a reader must see in the bytes: everything up to the first
// Ctrl-Z, split at CR or CR LF, each line cut at 255 characters.
[[nodiscard]] std::vector<std::string> ReferenceLines(std::string_view bytes);

// One line an output file must hold. Only an area entry may be longer than
// 255 characters.
struct ExpectedLine {
    std::string text;
    bool isEntry = false;
};

// The output files the writers must produce from the configuration's lines,
// when MailPath holds `mailPath` before the node file is written.
[[nodiscard]] std::vector<ExpectedLine> ExpectedPathAreaList(const std::vector<std::string>& lines);
[[nodiscard]] std::vector<ExpectedLine> ExpectedBoardAreaList(
    const std::vector<std::string>& lines);
[[nodiscard]] std::vector<ExpectedLine> ExpectedNodeConfig(const std::vector<std::string>& lines,
                                                           std::string_view mailPath);
// The mail path the message-path pass leaves behind, empty when it stores none.
[[nodiscard]] std::string ExpectedMailPath(const std::vector<std::string>& lines);

// Checks the bytes of an output file: every line ends with CR LF and holds
// no other CR, nothing follows the last line end, no line but an entry is
// longer than 255 characters, and the lines are the expected ones.
[[nodiscard]] std::string CheckOutput(std::string_view name, std::string_view bytes,
                                      const std::vector<ExpectedLine>& expected);

}  // namespace kestrune
