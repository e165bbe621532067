#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/area_lists.h"
#include "convert/conversion.h"
#include "convert/credits.h"
#include "convert/node_config.h"
#include "convert/writer_test_support.h"
#include "tests/support/escaped.h"

namespace kestrune {
namespace {

using test::Fixture;
using test::LastLines;

using namespace std::string_view_literals;

// Configurations built mostly from the keywords the writers look for, in
// random case, with blanks, tabs, long runs and every kind of control byte.
class ConfigMaker {
  public:
    explicit ConfigMaker(std::uint32_t seed) : rng_(seed) {}

    std::string Make() {
        std::string config;
        const std::size_t lines = Below(30);
        for (std::size_t i = 0; i < lines; ++i) {
            AppendLine(config);
        }
        if (Chance(5)) {
            config += '\x1a';
        }
        return config;
    }

  private:
    static constexpr std::array<std::string_view, 14> Keywords = {
        "SYSTEM NAME", "NETWORK MAIL PATH",
        "ECHO AREA",   "ECHO TO",
        "ECHO AR",     "SECURIT",
        "ZONE",        "INBOUND FILES PATH",
        "ALIAS",       "ECHO ARCHIVE",
        "SECURITY",    "BBS TYPE           Fido",
        "NET",         "NODE"};
    static constexpr std::string_view Ordinary = "abcxyzABCXYZ0129:/\\._-"sv;
    static constexpr std::string_view Controls = "\r\n\x1a\t\x00\x01\x7f"sv;

    std::size_t Below(std::size_t n) { return rng_() % n; }
    bool Chance(std::size_t percent) { return Below(100) < percent; }

    char RandomByte() {
        if (Chance(3)) {
            // Ctrl-Z is kept rare, or most configurations would end early.
            const std::size_t index = Below(Controls.size());
            return Controls[index] == '\x1a' && !Chance(20) ? '\r' : Controls[index];
        }
        if (Chance(8)) {
            return static_cast<char>(0x80 + Below(0x80));
        }
        return Ordinary[Below(Ordinary.size())];
    }

    void AppendRandomCase(std::string& config, std::string_view text) {
        const bool mixed = Chance(30);
        for (const char ch : text) {
            config +=
                mixed && Chance(50) && ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
        }
    }

    void AppendSeparator(std::string& config) {
        for (std::size_t n = Below(4); n > 0; --n) {
            config += Chance(80) ? ' ' : '\t';
        }
    }

    void AppendLine(std::string& config) {
        if (Chance(10)) {
            config += ' ';
        }
        if (Chance(85)) {
            AppendRandomCase(config, Keywords[Below(Keywords.size())]);
        }
        for (std::size_t words = Below(5); words > 0; --words) {
            AppendSeparator(config);
            const std::size_t length = Chance(5) ? 200 + Below(200) : 1 + Below(12);
            for (std::size_t i = 0; i < length; ++i) {
                config += RandomByte();
            }
        }
        const std::size_t end = Below(10);
        config += end < 7 ? "\r\n" : end == 7 ? "\r" : end == 8 ? "\n" : "";
    }

    std::mt19937 rng_;
};

std::vector<std::string> SplitAtLineEnds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// Every line ends with CR LF, nothing follows the last one, and no carriage
// return stands anywhere else.
void ExpectWellFormed(const std::string& output) {
    if (!output.empty()) {
        EXPECT_TRUE(output.ends_with("\r\n"));
    }
    for (std::size_t cr = output.find('\r'); cr != std::string::npos;
         cr = output.find('\r', cr + 1)) {
        EXPECT_EQ(output[cr + 1], '\n') << "at " << cr;
    }
    EXPECT_EQ(output.find('\x1a'), std::string::npos);
}

void ExpectNoLongLine(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        EXPECT_LE(lines[i].size(), 255U) << "line " << i + 1;
    }
}

// Only area entries may pass 255 characters: the header, the mail-path lines
// (ShortStrings) and the closing comments may not; the entries and mail-path
// lines of the body cannot be told apart from outside, so the body is free.
void ExpectAreaListShape(const std::string& output, const std::string& closing, bool hasHeader) {
    ExpectWellFormed(output);
    ASSERT_TRUE(output.ends_with(closing));
    const std::vector<std::string> lines = SplitAtLineEnds(output);
    const std::size_t closingLines = SplitAtLineEnds(closing).size();
    ASSERT_GE(lines.size(), closingLines);
    const std::size_t headerLines = hasHeader ? 5 : 0;
    ExpectNoLongLine(lines, 0, headerLines);
    ExpectNoLongLine(lines, lines.size() - closingLines, lines.size());
}

// NODE and MAIL, then FILES, only with a ZONE line; AKA lines only before the
// empty line and the credit comment; no line longer than 255.
void ExpectNodeConfigShape(const std::string& output) {
    ExpectWellFormed(output);
    const std::vector<std::string> lines = SplitAtLineEnds(output);
    ExpectNoLongLine(lines, 0, lines.size());
    std::size_t i = 0;
    if (i < lines.size() && lines[i].starts_with("NODE  ")) {
        ASSERT_LT(i + 1, lines.size());
        EXPECT_TRUE(lines[i + 1].starts_with("MAIL  "));
        i += 2;
        if (i < lines.size() && lines[i].starts_with("FILES ")) {
            ++i;
        }
    }
    if (i == lines.size()) {
        return;
    }
    while (i < lines.size() && lines[i].starts_with("AKA ")) {
        ++i;
    }
    ASSERT_EQ(lines.size(), i + 2) << "line " << i + 1;
    EXPECT_EQ(lines[i], "");
    EXPECT_EQ(lines[i + 1], CreditLine);
}

struct Outputs {
    std::string pathForm;
    std::string boardForm;
    std::string nodeConfig;
    // The node file again, its scans sent to their lines by the index the
    // area list's pass filled.
    std::string indexedNodeConfig;
    std::string mailPath;
    bool hasHeader;
};

class WritersFuzz : public test::WriterTest {
  protected:
    // The writers in the order of a "Fido" run, then the board form.
    static Outputs RunAll(const std::string& config) {
        Outputs out;
        Conversion fresh{std::string(ConfigName)};
        WriteFile("DAZIRIV.CFG", config);
        const AreaListFindings found = WriteAreas(fresh, FidoType());
        out.pathForm = ReadFile("AREAS.BBS");
        out.hasHeader = found.hasHeader;
        out.mailPath = std::string(found.mailPath.view());
        WriteNode(fresh, found.mailPath);
        out.nodeConfig = ReadFile("CONFIG.DOG");
        Conversion indexed{std::string(ConfigName)};
        indexed.cfgIndex = NodeConfigSearches();
        indexed.cfgFile.index = &indexed.cfgIndex;
        (void)WriteAreas(indexed, FidoType());
        WriteNode(indexed, found.mailPath);
        out.indexedNodeConfig = ReadFile("CONFIG.DOG");
        (void)WriteAreas(fresh, QuickType());
        out.boardForm = ReadFile("AREAS.BBS");
        return out;
    }
};

TEST_F(WritersFuzz, RandomConfigurationsGiveWellFormedFiles) {
    const std::string pathClosing = LastLines(Fixture("path_form.bbs"), 12);
    const std::string boardClosing = LastLines(Fixture("board_form.bbs"), 14);
    constexpr std::uint32_t Seed = 20240611;
    constexpr int Configurations = 2000;
    ConfigMaker maker(Seed);
    for (int n = 0; n < Configurations; ++n) {
        const std::string config = maker.Make();
        const Outputs out = RunAll(config);
        ExpectAreaListShape(out.pathForm, pathClosing, out.hasHeader);
        ExpectAreaListShape(out.boardForm, boardClosing, false);
        ExpectNodeConfigShape(out.nodeConfig);
        EXPECT_EQ(out.indexedNodeConfig, out.nodeConfig);
        // The mail path for a run that does not write the list is the one the list's pass stores.
        Conversion scratch{std::string(ConfigName)};
        EXPECT_EQ(std::string(StoredMailPath(scratch).view()), out.mailPath);
        EXPECT_EQ(ReadFile("AREAS.BBS"), out.boardForm);
        // Nothing behind a Ctrl-Z is ever read.
        if (const std::size_t stop = config.find('\x1a'); stop != std::string::npos) {
            const Outputs cut = RunAll(config.substr(0, stop));
            EXPECT_EQ(cut.pathForm, out.pathForm);
            EXPECT_EQ(cut.boardForm, out.boardForm);
            EXPECT_EQ(cut.nodeConfig, out.nodeConfig);
        }
        EXPECT_EQ(Listing(), "AREAS.BBS;CONFIG.DOG;DAZIRIV.CFG;");
        if (HasFailure()) {
            FAIL() << "configuration " << n << " of seed " << Seed << ": \""
                   << test::Escaped(config) << "\"";
        }
    }
}

}  // namespace
}  // namespace kestrune
