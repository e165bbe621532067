// The manual's lists of outputs and types are the tables', so that a new row
// cannot leave the manual behind.
#include "convert/outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "convert/bbs_types.h"
#include "tests/support/in_scratch_directory.h"

namespace kestrune {
namespace {

std::vector<std::string> ManualLines() {
    std::ifstream in(KESTRUNE_MANUAL);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "A", "A or B", "A, B or C".
std::string Listed(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

std::vector<std::string> TypesWriting(const OutputFile& output) {
    std::vector<std::string> types;
    for (const BbsType& type : BbsTypes) {
        if (Writes(type, output)) {
            types.emplace_back(type.reportedName);
        }
    }
    return types;
}

// FILES: each output after the configuration, with the types it is written
// for, in the tables' order.
TEST(OutputsTest, TheManualsFilesAreTheOutputs) {
    const std::vector<std::string> lines = ManualLines();
    std::vector<std::string> entries;
    bool inFiles = false;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].starts_with(".SH")) {
            inFiles = lines[i] == ".SH FILES";
        } else if (inFiles && lines[i] == ".TP" && lines[i + 1].starts_with(".B ") &&
                   lines[i + 2].starts_with("written for ")) {
            entries.push_back(lines[i + 1].substr(3) + ": " + lines[i + 2]);
        }
    }
    std::vector<std::string> expected;
    for (const OutputFile& output : Outputs) {
        expected.push_back(std::string(output.name) + ": written for a " +
                           Listed(TypesWriting(output)) + " system.");
    }
    EXPECT_EQ(entries, expected);
}

// --print: each output by its name and its short name.
TEST(OutputsTest, TheManualsPrintChoicesAreTheOutputs) {
    std::vector<std::string> choices;
    bool inPrint = false;
    for (const std::string& line : ManualLines()) {
        if (line.starts_with(".TP")) {
            inPrint = false;
        } else if (line.starts_with(".BR \\-p ")) {
            inPrint = true;
        } else if (inPrint && line.starts_with(".BR ") &&
                   line.find(" \" (or \" ") != std::string::npos) {
            const std::size_t nameEnd = line.find(' ', 4);
            const std::size_t keyStart = line.find("(or \" ") + 6;
            choices.push_back(line.substr(4, nameEnd - 4) + " " +
                              line.substr(keyStart, line.find(' ', keyStart) - keyStart));
        }
    }
    std::vector<std::string> expected;
    for (const OutputFile& output : Outputs) {
        expected.push_back(std::string(output.name) + " " + std::string(output.printKey));
    }
    EXPECT_EQ(choices, expected);
}

// DESCRIPTION: the texts the type line may hold.
TEST(OutputsTest, TheManualsTypeLineTextsAreTheTypes) {
    std::vector<std::string> texts;
    bool inList = false;
    for (const std::string& line : ManualLines()) {
        if (line.ends_with("20th character on is exactly")) {
            inList = true;
        } else if (inList && line.starts_with(".B ")) {
            texts.push_back(line.substr(3));
        } else if (inList && line != "or" && !line.ends_with(",")) {
            break;
        }
    }
    std::vector<std::string> expected;
    for (const BbsType& type : BbsTypes) {
        expected.emplace_back(type.configText);
    }
    EXPECT_EQ(texts, expected);
}

class ReadTypeTest : public test::InScratchDirectory {};

// Reading the type readies the index of the lines a later output searches
// for, for the types that have such an output, so that its scans need not
// read the configuration again; the others do not pay for it.
TEST_F(ReadTypeTest, AttachesTheIndexForATypeWhoseOutputsSearch) {
    for (const BbsType& type : BbsTypes) {
        SCOPED_TRACE(type.reportedName);
        WriteFile("DAZIRIV.CFG", std::string(19, '.') + std::string(type.configText) + "\r\n");
        Conversion conversion{"DAZIRIV.CFG"};
        EXPECT_EQ(ReadTypeForOutputs(conversion), &type);
        const bool searches = std::ranges::any_of(Outputs, [&type](const OutputFile& output) {
            return output.searchesConfiguration && Writes(type, output);
        });
        EXPECT_EQ(conversion.cfgFile.index, searches ? &conversion.cfgIndex : nullptr);
        CloseText(conversion.cfgFile);
    }
}

}  // namespace
}  // namespace kestrune
