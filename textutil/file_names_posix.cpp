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
// spells it, then with its last component in upper case, as a new file
// would have been stored.
[[nodiscard]] std::string NameAsSpelled(std::string_view name) {
    if (std::string spelled(name); Present(spelled)) {
        return spelled;
    }
    std::string upper = NewFileName(name);
    return Present(upper) ? upper : std::string{};
}

// Where the last component of `name` starts.
[[nodiscard]] std::size_t LastComponent(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string AsciiUpperCase(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper;
}

std::string ResolveName(std::string_view name, int& listingError) {
    listingError = 0;
    const std::size_t start = LastComponent(name);
    const std::string_view directory = name.substr(0, start);
    const std::string_view wanted = name.substr(start);
    if (wanted.empty()) {
        return std::string(name);
    }
    const std::unique_ptr<DIR, DirCloser> dir(
        opendir(directory.empty() ? "." : std::string(directory).c_str()));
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
        if (!EqualIgnoringAsciiCase(candidate, wanted)) {
            continue;
        }
        if (candidate == wanted) {
            return std::string(name);
        }
        if (best.empty() || candidate < best) {
            best = candidate;
        }
    }
    if (errno != 0 && errno != ENOENT) {
        listingError = errno;
        return {};
    }
    return best.empty() ? std::string{} : std::string(directory) + best;
}

std::string ResolveName(std::string_view name) {
    int listingError = 0;
    return ResolveName(name, listingError);
}

std::string NewFileName(std::string_view name) {
    const std::size_t start = LastComponent(name);
    return std::string(name.substr(0, start)) + AsciiUpperCase(name.substr(start));
}

bool FileExists(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    const std::string resolved = ResolveName(name);
    struct stat info {};
    return !resolved.empty() && stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kestrune
