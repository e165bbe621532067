/*
 * Walks a path component by component, holding an open descriptor for the directory reached so far
 * and a stack of the components still to come. A link's text is pushed onto that stack in place of
 * the link, so the kernel is never asked to follow one itself. Reading goes through OpenToRead,
 * ResolveForReading and ResolveOnce, which tests the owners of suspect links against the
 * directories and the end they lead to. FollowLinks makes the same walk for outputs, but just
 * collects the owners and leaves the judgement to its caller. Both report a link that changed
 * under them through `swapped`.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/planted_links.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// Links followed for one name before it counts as a loop, as the system counts.
constexpr int MaxLinksFollowed = 40;

// Reads errno, so it must be called straight after the failed system call, before anything else
// can change it.
[[nodiscard]] std::uint16_t WriteError() {
    return ErrorNumberFromErrno(errno, IoDirection::Write);
}

// A component still to be resolved; only the name's own last one is found
// without regard to case, never one a link names.
struct Component {
    std::string name;
    bool anyCase = false;
};

// Pushes from the right, so the component to resolve first ends on top: "a/b//c" pushes c, b, a.
// Empty parts are dropped, and with them a leading slash, so the caller must itself start at the
// root for an absolute path.
template <typename Pending, typename Make>
void PushParts(std::string_view path, Pending& pending, Make make) {
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view part =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!part.empty()) {
            pending.push_back(make(part));
        }
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
}

// An unknown user or a failed lookup gives false: the group bits then grant that user nothing,
// which errs towards refusing a link.
[[nodiscard]] bool UserInGroup(uid_t user, gid_t group) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where the system sets no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (entry.pw_gid == group) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small the call fails and leaves the needed number in `count`, so one
    // resize and a second call are enough.
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    // Searches just the `count` entries filled in. With 3 groups in an array of 64, the 61 zeros
    // behind them would otherwise match group 0.
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Whether the permission bits let `user` do what `others` and `group` (the
// same right for others and for the group) stand for.
[[nodiscard]] bool CouldAccess(uid_t user, const struct stat& info, mode_t others, mode_t group) {
    // The group lookup stands last because it reads the user database; it runs just when the group
    // bit is set and nothing cheaper has granted access.
    return user == 0 || user == info.st_uid || (info.st_mode & others) != 0 ||
           ((info.st_mode & group) != 0 && UserInGroup(user, info.st_gid));
}

[[nodiscard]] bool CouldSearch(uid_t user, const struct stat& info) {
    return CouldAccess(user, info, S_IXOTH, S_IXGRP);
}

[[nodiscard]] bool CouldReach(uid_t user, const struct stat& info, Reach reach) {
    return reach == Reach::Read ? CouldRead(user, info) : CouldSearch(user, info);
}

// Whether others than the runner could write `directory`, and so have put a
// link there.
[[nodiscard]] bool WritableByOthers(int directory) {
    struct stat info {};
    // A directory that cannot be examined counts as writable by others, so links in it get
    // checked. One owned by another user, root included, counts too, whatever its mode.
    return fstat(directory, &info) != 0 || info.st_uid != geteuid() ||
           (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A link whose owner must have been able to reach what it leads to; its
// components stand in the pending list from `level` on.
struct CheckedLink {
    uid_t owner;
    std::size_t level;
};

// One resolution; `swapped` is set when a link stopped being one while it
// was read.
int ResolveOnce(std::string_view path, bool anyCase, Reach reach, ReadPlace& place, bool& swapped) {
    const uid_t runner = geteuid();
    // The leading slash matters here and nowhere later, as PushParts drops it.
    UniqueFd directory = OpenDirectoryAt(AT_FDCWD, path.starts_with('/') ? "/" : ".");
    if (!directory.Valid()) {
        return errno;
    }
    std::vector<Component> pending;
    PushParts(path, pending, [](std::string_view part) { return Component{std::string(part)}; });
    if (pending.empty()) {
        place = {std::move(directory), "."};
        return 0;
    }
    // The stack is reversed, so its front is the path's last component: "dir/name" is held as
    // {name, dir}.
    pending.front().anyCase = anyCase;
    std::vector<CheckedLink> links;
    int followed = 0;
    while (!pending.empty()) {
        Component part = std::move(pending.back());
        pending.pop_back();
        // The number of components left after this one. For "a/link/b", link has level 1. If it
        // leads to "x/y", the stack becomes {b, y, x}: x is popped at level 2 and y at level 1
        // again, which marks y as the link's last component.
        const std::size_t level = pending.size();
        if (part.anyCase) {
            int listingError = 0;
            part.name = ResolveEntry(directory.Get(), part.name, listingError);
            if (listingError != 0) {
                return listingError;
            }
            // No match is a success with an empty entry, which OpenToRead turns into ENOENT.
            if (part.name.empty()) {
                place = {std::move(directory), {}};
                return 0;
            }
        }
        struct stat info {};
        if (fstatat(directory.Get(), part.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++followed > MaxLinksFollowed) {
                return ELOOP;
            }
            std::array<char, PATH_MAX> text{};
            const ssize_t length =
                readlinkat(directory.Get(), part.name.c_str(), text.data(), text.size());
            // EINVAL from readlinkat means the entry is no link any more, though fstatat just saw
            // one. ResolveForReading then starts over; if it happens again, EACCES stands.
            if (length < 0) {
                swapped = errno == EINVAL;
                return swapped ? EACCES : errno;
            }
            // readlinkat cuts a long text without an error, so a completely filled buffer may hold
            // just part of the target.
            if (static_cast<std::size_t>(length) >= text.size()) {
                return ENAMETOOLONG;
            }
            // `info` still describes the link itself here, and `directory` is still the one
            // holding it. The test must come before an absolute target replaces `directory` with
            // the root.
            if (info.st_uid != runner && WritableByOthers(directory.Get())) {
                links.push_back({info.st_uid, level});
            }
            const std::string_view contents(text.data(), static_cast<std::size_t>(length));
            if (contents.starts_with('/')) {
                directory = OpenDirectoryAt(AT_FDCWD, "/");
                if (!directory.Valid()) {
                    return errno;
                }
            }
            // The target's components go on top of the rest of the path, so they are resolved
            // first. A relative target continues from the directory that holds the link.
            PushParts(contents, pending,
                      [](std::string_view name) { return Component{std::string(name)}; });
            continue;
        }
        if (pending.empty()) {
            // Every link left ends here.
            for (const CheckedLink& link : links) {
                if (!CouldReach(link.owner, info, reach)) {
                    return EACCES;
                }
            }
            place = {std::move(directory), std::move(part.name)};
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) {
            return ENOTDIR;
        }
        // The owner of each link still being followed must be able to pass through this directory
        // too, or the link would lead the runner where its owner could not go.
        for (const CheckedLink& link : links) {
            if (!CouldSearch(link.owner, info)) {
                return EACCES;
            }
        }
        UniqueFd next = OpenDirectoryAt(directory.Get(), part.name.c_str());
        if (!next.Valid()) {
            return errno;
        }
        directory = std::move(next);
        // The links whose last component this was lead here, and no further.
        std::erase_if(links, [level](const CheckedLink& link) { return link.level == level; });
    }
    return 0;
}

}  // namespace

int OpenDirectoryHere(int directory, const char* name) {
    // O_PATH needs no read permission on the directory itself, and the descriptor still serves for
    // fstat and as the base of the *at calls. O_NOFOLLOW guards just the last component, so `name`
    // should be a single one.
    return openat(directory, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

UniqueFd OpenDirectoryAt(int directory, const char* name) {
    return UniqueFd(OpenDirectoryHere(directory, name));
}

bool CouldWrite(uid_t user, const struct stat& info) {
    return CouldAccess(user, info, S_IWOTH, S_IWGRP);
}

bool CouldRead(uid_t user, const struct stat& info) {
    return CouldAccess(user, info, S_IROTH, S_IRGRP);
}

std::uint16_t FollowLinks(UniqueFd& directory, std::string& name, std::vector<uid_t>& linkOwners,
                          bool& swapped, OpenDirectoryCall openDirectory) {
    // `name` goes in whole, not split at slashes. On an error `directory` may already have moved
    // while `name` keeps its old value, so the pair is meaningful just after a return of 0.
    std::vector<std::string> pending{name};
    int followed = 0;
    // The last component met, once it is no link; none when the chain ends
    // in a directory ("/", or a link to "." or "..").
    std::string last;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        const bool isLast = pending.empty();
        struct stat info {};
        if (fstatat(directory.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // A link to nothing names no regular file.
            return errno == ENOENT ? ErrorAccessDenied : WriteError();
        }
        if (S_ISLNK(info.st_mode)) {
            if (++followed > MaxLinksFollowed) {
                return ErrorNumberFromErrno(ELOOP, IoDirection::Write);
            }
            linkOwners.push_back(info.st_uid);
            std::array<char, PATH_MAX> text{};
            const ssize_t length =
                readlinkat(directory.Get(), part.c_str(), text.data(), text.size());
            if (length < 0) {
                // Swapped for what is no link since it was looked at.
                swapped = errno == EINVAL;
                return swapped ? ErrorAccessDenied : WriteError();
            }
            if (static_cast<std::size_t>(length) >= text.size()) {
                return ErrorNumberFromErrno(ENAMETOOLONG, IoDirection::Write);
            }
            const std::string_view contents(text.data(), static_cast<std::size_t>(length));
            if (contents.starts_with('/')) {
                directory = OpenDirectoryAt(AT_FDCWD, "/");
                if (!directory.Valid()) {
                    return WriteError();
                }
            }
            PushParts(contents, pending, [](std::string_view text) { return std::string(text); });
            continue;
        }
        // The end of the chain is not opened, whatever its type; the caller gets its directory and
        // name.
        if (isLast) {
            last = std::move(part);
            break;
        }
        if (part == ".") {
            continue;
        }
        // If a link has taken the name since fstatat, OpenDirectoryHere fails instead of following
        // it.
        UniqueFd next(openDirectory(directory.Get(), part.c_str()));
        if (!next.Valid()) {
            return WriteError();
        }
        directory = std::move(next);
    }
    name = std::move(last);
    // A link to "/" pushes no components, so the loop ends without a last one; the result is then
    // "." in the root directory.
    if (name.empty()) {
        name.push_back('.');
    }
    return 0;
}

int ResolveForReading(std::string_view path, bool anyCase, Reach reach, ReadPlace& place) {
    bool swapped = false;
    const int error = ResolveOnce(path, anyCase, reach, place, swapped);
    if (!swapped) {
        return error;
    }
    // The second pass starts again from `path` itself, and its result is final even if another
    // link is swapped.
    swapped = false;
    return ResolveOnce(path, anyCase, reach, place, swapped);
}

int OpenToRead(std::string_view path, UniqueFd& fd) {
    // Once more if the entry became a link after it was resolved.
    for (int attempt = 0;; ++attempt) {
        ReadPlace place;
        if (const int error = ResolveForReading(path, true, Reach::Read, place); error != 0) {
            return error;
        }
        if (place.entry.empty()) {
            return ENOENT;
        }
        fd = UniqueFd(openat(place.directory.Get(), place.entry.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (fd.Valid()) {
            return 0;
        }
        // With O_NOFOLLOW, ELOOP means the entry is now a link. The first time, the whole path is
        // resolved again so that the new link is checked; the second time it is refused with
        // EACCES.
        if (errno != ELOOP || attempt == 1) {
            return errno == ELOOP ? EACCES : errno;
        }
    }
}

}  // namespace kestrune
