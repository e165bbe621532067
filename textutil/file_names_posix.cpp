#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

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

// The names of the entries of `directory`, read now on a descriptor of its
// own, so that the listing's position is no one else's. Returns 0 or the
// errno of the failure; `unopened` tells a directory that could not be
// opened for listing from one whose entries could not be read.
[[nodiscard]] int ReadNames(int directory, std::vector<std::string>& names, bool& unopened) {
    names.clear();
    unopened = false;
    const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, DirCloser> dir(listed < 0 ? nullptr : fdopendir(listed));
    if (!dir) {
        const int error = errno;
        if (listed >= 0) {
            close(listed);
        }
        unopened = true;
        return error;
    }
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        names.emplace_back(entry->d_name);
    }
    return errno == ENOENT ? 0 : errno;
}

// A directory's names as a listing of it found them, and the times the
// directory had just before: the listing holds while they are its times.
struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};
    std::vector<std::string> names;
};

// The listings kept while a DirectoryListings lives.
bool Keeping = false;
std::vector<Listing> Kept;

[[nodiscard]] bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

[[nodiscard]] Listing* KeptListing(const struct stat& info) {
    const auto found = std::find_if(Kept.begin(), Kept.end(), [&info](const Listing& listing) {
        return listing.device == info.st_dev && listing.inode == info.st_ino;
    });
    return found == Kept.end() ? nullptr : &*found;
}

// The names of `directory`'s entries: its kept listing's while that holds,
// else read now into `read`, and kept while listings are. Null on a
// failure, with its errno in `error` and `unopened` as ReadNames sets it.
[[nodiscard]] const std::vector<std::string>* Names(int directory, std::vector<std::string>& read,
                                                    int& error, bool& unopened) {
    struct stat info {};
    const bool known = Keeping && fstat(directory, &info) == 0;
    Listing* listing = known ? KeptListing(info) : nullptr;
    if (listing != nullptr && SameTime(listing->modified, info.st_mtim) &&
        SameTime(listing->changed, info.st_ctim)) {
        return &listing->names;
    }
    error = ReadNames(directory, read, unopened);
    if (error != 0) {
        return nullptr;
    }
    if (!known) {
        return &read;
    }
    if (listing == nullptr) {
        listing = &Kept.emplace_back();
    }
    *listing = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, std::move(read)};
    return &listing->names;
}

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
    std::vector<std::string> read;
    bool unopened = false;
    int error = 0;
    const std::vector<std::string>* names = Names(directory, read, error, unopened);
    if (names == nullptr) {
        if (unopened && error == EACCES) {
            return NameAsSpelled(directory, wanted);
        }
        listingError = error;
        return {};
    }
    std::vector<std::string> matches;
    for (const std::string& name : *names) {
        if (EqualIgnoringAsciiCase(name, wanted)) {
            matches.push_back(name);
        }
    }
    if (matches.empty()) {
        return {};
    }
    std::sort(matches.begin(), matches.end());
    if (twins != nullptr) {
        twins->assign(matches.begin() + 1, matches.end());
    }
    return matches.front();
}

std::string ResolveName(std::string_view name) {
    const std::size_t start = LastComponent(name);
    const std::string directory(name.substr(0, start));
    const std::string_view wanted = name.substr(start);
    if (wanted.empty()) {
        return std::string(name);
    }
    const int fd =
        open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    int listingError = 0;
    const std::string entry = ResolveEntry(fd, wanted, listingError);
    close(fd);
    return entry.empty() ? std::string{} : directory + entry;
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

DirectoryListings::DirectoryListings() : outer_(Keeping) {
    Keeping = true;
}

DirectoryListings::~DirectoryListings() {
    if (!outer_) {
        Keeping = false;
        Kept.clear();
    }
}

void ForgetListings() {
    Kept.clear();
}

void NoteOwnChange(int directory, std::string_view gone, std::string_view made) {
    if (Kept.empty()) {
        return;
    }
    struct stat info {};
    if (fstat(directory, &info) != 0) {
        // The listing the change belongs to cannot be told.
        ForgetListings();
        return;
    }
    Listing* const listing = KeptListing(info);
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string>& names = listing->names;
    if (!gone.empty()) {
        std::erase(names, gone);
    }
    if (!made.empty() && std::find(names.begin(), names.end(), made) == names.end()) {
        names.emplace_back(made);
    }
    listing->modified = info.st_mtim;
    listing->changed = info.st_ctim;
}

int ListEntries(int directory, std::vector<std::string>& names) {
    std::vector<std::string> read;
    bool unopened = false;
    int error = 0;
    const std::vector<std::string>* found = Names(directory, read, error, unopened);
    if (found == nullptr) {
        names.clear();
        return error;
    }
    names = *found;
    return 0;
}

int ReadEntries(int directory, std::vector<std::string>& names) {
    bool unopened = false;
    return ReadNames(directory, names, unopened);
}

}  // namespace kestrune
