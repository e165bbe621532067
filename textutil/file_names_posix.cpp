/*
 * Turns a name written in any ASCII letter case into the spelling a directory holds, and builds
 * the upper-case name for a new file. ResolveName opens the part before the last component and
 * hands that descriptor to ResolveEntry, which lists the directory, collects the matching entries
 * and returns the smallest. FileExists goes through the same lookup before it asks for the file
 * type. Lookups reset listingError to 0 first, so an empty result with 0 left in it means no such
 * entry.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The sizes are compared first because std::equal reads as many bytes from b as a holds.
[[nodiscard]] bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// A symbolic link is not followed, so a dangling one counts as present, just as a listing would
// show it.
[[nodiscard]] bool Present(int directory, const std::string& name) {
    struct stat info {};
    return fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// For a directory whose entries cannot be read: the name as the program
// spells it, then in upper case, as a new file would have been stored.
[[nodiscard]] std::string NameAsSpelled(int directory, std::string_view name) {
    if (std::string spelled(name); Present(directory, spelled)) {
        return spelled;
    }
    std::string upper = AsciiUpperCase(name);
    return Present(directory, upper) ? upper : std::string{};
}

// Where the last component of `name` starts.
[[nodiscard]] std::size_t LastComponent(std::string_view name) {
    // "sub/board.cfg" has its slash at 3 and gives 4; "sub/" gives 4 too, which is its size, so
    // its last component is empty.
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string AsciiUpperCase(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper;
}

std::string ResolveEntry(int directory, std::string_view wanted, int& listingError,
                         std::vector<std::string>* twins) {
    listingError = 0;
    if (twins != nullptr) {
        twins->clear();
    }
    // A descriptor of its own, so that the listing's position is no one else's.
    const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the DIR owns the descriptor and closedir closes it; when fdopendir fails, the
    // descriptor still has to be closed here.
    const std::unique_ptr<DIR, DirCloser> dir(listed < 0 ? nullptr : fdopendir(listed));
    if (!dir) {
        if (listed >= 0) {
            close(listed);
        }
        if (errno == EACCES) {
            return NameAsSpelled(directory, wanted);
        }
        listingError = errno;
        return {};
    }
    std::vector<std::string> matches;
    // readdir returns null both at the end and on failure, and only a failure sets errno, so errno
    // must be 0 beforehand.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (EqualIgnoringAsciiCase(entry->d_name, wanted)) {
            matches.emplace_back(entry->d_name);
        }
    }
    if (errno != 0 && errno != ENOENT) {
        listingError = errno;
        return {};
    }
    if (matches.empty()) {
        return {};
    }
    // Listing order is unspecified, so sorting makes the choice stable: "DAZIRIV.CFG" comes before
    // "Daziriv.cfg", and that before "daziriv.cfg".
    std::sort(matches.begin(), matches.end());
    if (twins != nullptr) {
        twins->assign(matches.begin() + 1, matches.end());
    }
    return matches.front();
}

std::string ResolveName(std::string_view name, int& listingError) {
    listingError = 0;
    const std::size_t start = LastComponent(name);
    const std::string directory(name.substr(0, start));
    const std::string_view wanted = name.substr(start);
    if (wanted.empty()) {
        return std::string(name);
    }
    // O_PATH needs no read permission on the directory, so one that can only be searched still
    // reaches the fallback in ResolveEntry.
    const int fd =
        open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            listingError = errno;
        }
        return {};
    }
    const std::string entry = ResolveEntry(fd, wanted, listingError);
    close(fd);
    // `directory` still ends in its slash, or is empty, so the two parts simply join.
    return entry.empty() ? std::string{} : directory + entry;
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
    // stat follows links, so it is the target's type that counts.
    return !resolved.empty() && stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kestrune
