#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "textutil/file_names.h"

namespace kestrune {

namespace {

[[nodiscard]] char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

[[nodiscard]] bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

[[nodiscard]] bool Present(const std::string& name) {
    struct stat info {};
    return lstat(name.c_str(), &info) == 0;
}

// For a directory whose entries cannot be read: the name as the program
// spells it, then in upper case, as a new file would have been stored.
[[nodiscard]] std::string NameAsSpelled(std::string_view name) {
    if (std::string spelled(name); Present(spelled)) {
        return spelled;
    }
    std::string upper = AsciiUpperCase(name);
    return Present(upper) ? upper : std::string{};
}

}  // namespace

std::string AsciiUpperCase(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper;
}

std::string ResolveName(std::string_view name, int& listingError) {
    listingError = 0;
    // Only bare names are folded; a path is the caller's own business.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    const std::unique_ptr<DIR, DirCloser> dir(opendir("."));
    if (!dir) {
        if (errno == EACCES) {
            return NameAsSpelled(name);
        }
        if (errno != ENOENT) {
            listingError = errno;
        }
        return {};
    }
    std::string best;
    errno = 0;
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
    if (errno != 0 && errno != ENOENT) {
        listingError = errno;
        return {};
    }
    return best;
}

std::string ResolveName(std::string_view name) {
    int listingError = 0;
    return ResolveName(name, listingError);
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
