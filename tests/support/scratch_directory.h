#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrune::test {

// A fresh, empty directory, removed with everything in it at the end. The
// program works in the current directory, so every test gets one of these.
struct ScratchDirectory {
    // Under TMPDIR, else /tmp.
    ScratchDirectory() : ScratchDirectory(std::filesystem::temp_directory_path()) {}
    explicit ScratchDirectory(const std::filesystem::path& base) {
        std::string pattern = (base / "kestrune-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Stands for its path wherever a directory is asked for.
    operator const std::filesystem::path&() const { return path; }

    std::filesystem::path path;
};

// Fixture files, byte for byte, by their name in the directory.
inline void WriteFixture(const std::filesystem::path& directory, const std::string& name,
                         std::string_view bytes) {
    std::ofstream file(directory / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
        throw std::system_error(errno, std::generic_category(), "writing " + name);
    }
}

[[nodiscard]] inline std::optional<std::string> ReadFixture(const std::filesystem::path& directory,
                                                            const std::string& name) {
    std::ifstream file(directory / name, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The names in the directory, sorted.
[[nodiscard]] inline std::vector<std::string> ListFixtures(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kestrune::test
