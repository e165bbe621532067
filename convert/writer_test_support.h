#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "convert/area_lists.h"
#include "convert/bbs_types.h"
#include "convert/conversion.h"
#include "convert/data_files.h"
#include "convert/node_config.h"
#include "convert/outputs.h"
#include "kestrune/version.h"
#include "tests/support/in_scratch_directory.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune::test {

// Each test starts as a run does before its writers, with a state of its
// own: files closed, nothing found.
class WriterTest : public test::InScratchDirectory {
  protected:
    Conversion conversion{std::string(ConfigName)};
    // What the last area list found.
    AreaListFindings found;

    void TearDown() override {
        CloseOutputFiles(conversion);
        CloseConfiguration(conversion);
        test::InScratchDirectory::TearDown();
    }

    // Each output as a run of that output alone writes it: the configuration
    // opened, the file created, written, and both closed, so that the output
    // is in place.
    static AreaListFindings WriteAreas(Conversion& state, const BbsType& type) {
        DiskTarget disk;
        OpenOutputFiles(state, *OutputFileNamed(ExistingAreaListName), disk);
        const AreaListFindings findings = WriteAreaList(state, type.areaListForm);
        CloseOutputFiles(state);
        CloseConfiguration(state);
        return findings;
    }
    static void WriteNode(Conversion& state, const ShortString& mailPath) {
        DiskTarget disk;
        OpenOutputFiles(state, *OutputFileNamed(NodeConfigName), disk);
        WriteNodeConfig(state, mailPath);
        CloseOutputFiles(state);
        CloseConfiguration(state);
    }

    std::string PathForm(std::string_view config) {
        WriteFile("DAZIRIV.CFG", config);
        found = WriteAreas(conversion, FidoType());
        return ReadFile("AREAS.BBS");
    }
    std::string BoardForm(std::string_view config) {
        WriteFile("DAZIRIV.CFG", config);
        found = WriteAreas(conversion, QuickType());
        return ReadFile("AREAS.BBS");
    }
    std::string NodeConfig(std::string_view config, const ShortString& mailPath) {
        WriteFile("DAZIRIV.CFG", config);
        WriteNode(conversion, mailPath);
        return ReadFile("CONFIG.DOG");
    }
    static const BbsType& FidoType() { return *TypeNamed("Fido"); }
    static const BbsType& QuickType() { return *TypeNamed("QuickBBS"); }

    // A writer opens the configuration before it creates its output: one that
    // is missing, or is a directory, ends it with the open's error while an
    // existing output stands exactly as it was, and nothing else is touched.
    void ExpectUnreadableConfigurationLeaves(const std::string& output,
                                             const std::function<void()>& writer) {
        const std::string old = "old " + output + "\r\n\x1a";
        struct Config {
            const char* title;
            bool isDirectory;
            std::uint16_t number;
        };
        const Config configs[] = {{"missing", false, 2}, {"a directory", true, 5}};
        for (const Config& config : configs) {
            SCOPED_TRACE(std::string("configuration ") + config.title);
            WriteFile(output, old);
            if (config.isDirectory) {
                std::filesystem::create_directory("DAZIRIV.CFG");
            }
            const std::string before = Listing();
            try {
                writer();
                ADD_FAILURE() << "no error";
            } catch (const RunError& error) {
                EXPECT_EQ(error.status, config.number);
                EXPECT_EQ(error.location, "OpenRead Daziriv.cfg");
            }
            EXPECT_EQ(Listing(), before) << "no output was started";
            CloseOutputFiles(conversion);
            CloseConfiguration(conversion);
            EXPECT_EQ(ReadFile(output), old);
            EXPECT_EQ(Listing(), before);
            std::filesystem::remove_all("DAZIRIV.CFG");
        }
    }
};

// A file of testdata/, read from wherever the test runs, with the program's
// version in place of @VERSION@, so the files need no change for a release.
inline std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(KESTRUNE_CONVERT_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::string_view Placeholder = "@VERSION@";
    for (auto at = text.find(Placeholder); at != std::string::npos;
         at = text.find(Placeholder, at)) {
        text.replace(at, Placeholder.size(), Version);
    }
    return text;
}

// The first or the last n lines of a text whose lines end with CR LF.
inline std::string FirstLines(const std::string& text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        end = text.find("\r\n", end) + 2;
    }
    return text.substr(0, end);
}
inline std::string LastLines(const std::string& text, std::size_t n) {
    std::size_t start = text.size() - 2;
    for (std::size_t i = 0; i < n; ++i) {
        start = text.rfind("\r\n", start - 1);
    }
    return text.substr(start + 2);
}

// Lines joined with CR LF, each one ended by it.
inline std::string CrLf(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    return text;
}

}  // namespace kestrune::test
