#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "textutil/file_names.h"

namespace kestrune {

namespace {

[[nodiscard]] bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string ResolveName(std::string_view name) {
    // Only bare names are folded; a path is the caller's own business.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    const std::unique_ptr<DIR, DirCloser> dir(opendir("."));
    if (!dir) {
        return {};
    }
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view candidate(entry->d_name);
        if (!EqualIgnoringAsciiCase(candidate, name)) {
            continue;
        }
        if (candidate == name) {
            return std::string(candidate);
        }
        if (best.empty() || candidate < best) {
            best = candidate;
        }
    }
    return best;
}

bool FileExists(ShortString name) {
    if (name.empty()) {
        return false;
    }
    const std::string resolved = ResolveName(name.view());
    struct stat info {};
    return !resolved.empty() && stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kestrune
