#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/break_request.h"
#include "textfile/output_checks.h"
#include "textfile/run_error.h"
#include "textfile/temporary_files.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// Links followed for one name before it counts as a loop, as the system counts.
constexpr int MaxLinksFollowed = 40;

[[nodiscard]] std::uint16_t WriteError() {
    return ErrorNumberFromErrno(errno, IoDirection::Write);
}

void PushComponents(std::string_view path, std::vector<std::string>& pending) {
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view part =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!part.empty()) {
            pending.emplace_back(part);
        }
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
}

// Follows every link on the way from `start` to the file it names, as the
// system would, and notes the owner of each link met.
std::uint16_t FollowLinks(const std::string& start, std::string& target,
                          std::vector<uid_t>& linkOwners) {
    std::string done;
    if (!start.starts_with('/')) {
        char* const here = getcwd(nullptr, 0);
        if (here == nullptr) {
            return WriteError();
        }
        done = here;
        std::free(here);
        if (done == "/") {
            done.clear();
        }
    }
    std::vector<std::string> pending;
    PushComponents(start, pending);
    int followed = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            done.erase(std::min(done.size(), done.rfind('/')));
            continue;
        }
        const std::string next = done + "/" + part;
        if (next.size() >= PATH_MAX) {
            return ErrorNumberFromErrno(ENAMETOOLONG, IoDirection::Write);
        }
        struct stat info {};
        if (lstat(next.c_str(), &info) != 0) {
            // A link to nothing names no regular file.
            return errno == ENOENT ? ErrorAccessDenied : WriteError();
        }
        if (!S_ISLNK(info.st_mode)) {
            done = next;
            continue;
        }
        if (++followed > MaxLinksFollowed) {
            return ErrorNumberFromErrno(ELOOP, IoDirection::Write);
        }
        linkOwners.push_back(info.st_uid);
        std::array<char, PATH_MAX> text{};
        const ssize_t length = readlink(next.c_str(), text.data(), text.size());
        if (length < 0) {
            return WriteError();
        }
        if (static_cast<std::size_t>(length) >= text.size()) {
            return ErrorNumberFromErrno(ENAMETOOLONG, IoDirection::Write);
        }
        const std::string_view contents(text.data(), static_cast<std::size_t>(length));
        if (contents.starts_with('/')) {
            done.clear();
        }
        PushComponents(contents, pending);
    }
    target = done.empty() ? "/" : done;
    return 0;
}

[[nodiscard]] bool UserInGroup(uid_t user, gid_t group) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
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
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Whether `user` could write the file described by `info`: its owner, or a
// user its permission bits let write it.
[[nodiscard]] bool CouldWrite(uid_t user, const struct stat& info) {
    return user == 0 || user == info.st_uid || (info.st_mode & S_IWOTH) != 0 ||
           ((info.st_mode & S_IWGRP) != 0 && UserInGroup(user, info.st_gid));
}

// Whether the runner may create and rename entries in `directory`.
[[nodiscard]] std::uint16_t CheckDirectoryWritable(const std::string& directory) {
    return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : WriteError();
}

// A rename over the existing `path` in a sticky directory is the file's
// owner's, the directory's owner's or root's.
[[nodiscard]] std::uint16_t CheckMayReplace(const std::string& path) {
    struct stat directory {};
    struct stat file {};
    if (stat(DirectoryOf(path).c_str(), &directory) != 0 || (directory.st_mode & S_ISVTX) == 0 ||
        lstat(path.c_str(), &file) != 0) {
        return 0;
    }
    const uid_t runner = geteuid();
    return runner == 0 || runner == file.st_uid || runner == directory.st_uid
               ? 0
               : ErrorNumberFromErrno(EPERM, IoDirection::Write);
}

// The backup is renamed into a directory the runner can write, over nothing
// or a file the runner may replace there.
[[nodiscard]] std::uint16_t CheckBackupPlace(const std::string& backup) {
    if (const std::uint16_t number = CheckDirectoryWritable(DirectoryOf(backup)); number != 0) {
        return number;
    }
    struct stat standing {};
    if (lstat(backup.c_str(), &standing) == 0 && S_ISDIR(standing.st_mode)) {
        return ErrorNumberFromErrno(EISDIR, IoDirection::Write);
    }
    return CheckMayReplace(backup);
}

}  // namespace

std::uint16_t CheckOutputOpen(std::string_view name, OutputPlace& place) {
    int listingError = 0;
    const std::string resolved = ResolveName(name, listingError);
    if (listingError != 0) {
        return ErrorNumberFromErrno(listingError, IoDirection::Write);
    }
    place = {};
    struct stat info {};
    if (resolved.empty() || lstat(resolved.c_str(), &info) != 0) {
        if (!resolved.empty() && errno != ENOENT) {
            return WriteError();
        }
        place.finalPath = NewFileName(name);
        return CheckDirectoryWritable(DirectoryOf(place.finalPath));
    }
    std::string target = resolved;
    std::vector<uid_t> linkOwners;
    if (S_ISLNK(info.st_mode)) {
        if (const std::uint16_t number = FollowLinks(resolved, target, linkOwners); number != 0) {
            return number;
        }
        if (stat(target.c_str(), &info) != 0) {
            return WriteError();
        }
    }
    if (!S_ISREG(info.st_mode)) {
        return ErrorAccessDenied;
    }
    for (const uid_t owner : linkOwners) {
        if (owner != geteuid() && !CouldWrite(owner, info)) {
            return ErrorAccessDenied;
        }
    }
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return WriteError();
    }
    if (const std::uint16_t number = CheckDirectoryWritable(DirectoryOf(target)); number != 0) {
        return number;
    }
    place.existing = resolved;
    place.finalPath = target;
    place.old = info;
    return 0;
}

std::uint16_t CheckOutputClose(const OutputPlace& place, const BackupPolicy& policy,
                               std::string& backup, std::string& failedName) {
    backup.clear();
    if (BreakRequested()) {
        return BreakStatus;
    }
    if (const std::uint16_t number = CheckMayReplace(place.finalPath); number != 0) {
        return number;
    }
    if (place.existing.empty()) {
        return 0;
    }
    if (const std::uint16_t number = BackupName(place.existing, policy, backup); number != 0) {
        failedName = place.existing;
        return number;
    }
    if (backup.empty()) {
        return 0;
    }
    if (const std::uint16_t number = CheckBackupPlace(backup); number != 0) {
        failedName = backup;
        backup.clear();
        return number;
    }
    return 0;
}

}  // namespace kestrune
