#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/unique_fd.h"

namespace kestrune {

// Names are resolved one component at a time: each directory is opened from
// the one before without following a link, and each link met is read where
// it stands, its owner noted, so that what the name ends at is known and
// nothing renamed or planted meanwhile can send the run elsewhere. A link
// someone else planted is followed only where its owner could have reached
// what it leads to: the planted-link rule.

// Opens the directory `name` of `directory` (a descriptor that may be
// O_PATH) as O_PATH, without following a link: the descriptor, or -1 with
// errno set.
[[nodiscard]] int OpenDirectoryHere(int directory, const char* name);
// The same, owned.
[[nodiscard]] UniqueFd OpenDirectoryAt(int directory, const char* name);

// How a link's chain opens a directory it found to be no link:
// OpenDirectoryHere, or a test's in its place that changes what stands at
// the name in that instant.
using OpenDirectoryCall = int (*)(int directory, const char* name);

// Whether `user` could write, or read, the file described by `info`: its
// owner (who may change its permission bits), root, or a user its
// permission bits let do so.
[[nodiscard]] bool CouldWrite(uid_t user, const struct stat& info);
[[nodiscard]] bool CouldRead(uid_t user, const struct stat& info);

// Follows the link `name` in `directory` and every link after it, each
// directory on the way opened by `openDirectory` once it is found to be no
// link. Leaves `directory` and `name` at the entry the chain ends in, no
// link, and the owner of each link met in `linkOwners`. A link that stops
// being one while it is read sets `swapped`. Returns 0 or the error number
// of an output.
[[nodiscard]] std::uint16_t FollowLinks(UniqueFd& directory, std::string& name,
                                        std::vector<uid_t>& linkOwners, bool& swapped,
                                        OpenDirectoryCall openDirectory);

// What the runner will do with what a name leads to: read a file, or enter
// a directory.
enum class Reach : std::uint8_t { Read, Search };

// Where a name resolved for reading ends: the directory of its last entry
// and the entry, as spelled there; empty when no entry matches.
struct ReadPlace {
    UniqueFd directory;
    std::string entry;
};

// Resolves `path` (from the current directory, or from the root for an
// absolute one) for reading, its last component found without regard to
// case when `anyCase` (a configuration's name, as every open finds it). A
// link met on the way that the runner does not own, in a directory others
// than the runner can write, is followed only if its owner could search
// every directory it leads through and `reach` what it ends at; refused
// otherwise with EACCES. A link swapped while the name is resolved makes
// the resolution start again, once. Returns 0 or the errno.
[[nodiscard]] int ResolveForReading(std::string_view path, bool anyCase, Reach reach,
                                    ReadPlace& place);

// The same, then the file opened for reading (not blocking, so that a FIFO
// given by mistake is refused, not waited on): `fd`, a regular file or a
// directory the caller refuses. Returns 0 or the errno.
[[nodiscard]] int OpenToRead(std::string_view path, UniqueFd& fd);

}  // namespace kestrune
