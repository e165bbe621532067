#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scratch_directory.h"

namespace kestrune::test {

// Runs each test in a scratch directory of its own, as the program runs in a
// board's directory. The file helpers work in that current directory.
class InScratchDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_.emplace();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_->path);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        scratch_.reset();
    }

    static void WriteFile(const std::string& name, std::string_view bytes) {
        WriteFixture(".", name, bytes);
    }
    // Empty when there is no such file.
    [[nodiscard]] static std::string ReadFile(const std::string& name) {
        return ReadFixture(".", name).value_or("");
    }
    // Names in the directory, sorted and each followed by ";", so a test can
    // see that nothing was left behind.
    [[nodiscard]] static std::string Listing() {
        std::string joined;
        for (const std::string& name : ListFixtures(".")) {
            joined += name + ";";
        }
        return joined;
    }

  private:
    std::optional<ScratchDirectory> scratch_;
    std::filesystem::path previous_;
};

}  // namespace kestrune::test
