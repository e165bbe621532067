#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// A file name in ASCII upper case, as DOS stored a new file's name; other
// bytes stay as they are.
[[nodiscard]] std::string AsciiUpperCase(std::string_view name);

// A name's last component is matched without regard to ASCII letter case
// among the entries of its directory (the current one for a name without a
// slash; the directory part is taken as given): among the entries equal to
// it when upper-cased, the one spelled exactly as given wins, otherwise the
// first in byte order. Returns the name with that entry's spelling, or an
// empty string when no entry matches; a name that ends in a slash is
// returned as given. A directory that may be searched but not listed is
// asked for the name as spelled, then in upper case. Any other failure to
// list it sets `listingError` to its errno (0 otherwise, also for a
// directory that is gone).
[[nodiscard]] std::string ResolveName(std::string_view name, int& listingError);
// The same, taking a failure to list the directory for "no such entry".
[[nodiscard]] std::string ResolveName(std::string_view name);

// The name a new file is created under: its last component in upper case.
[[nodiscard]] std::string NewFileName(std::string_view name);

// True for a regular file (also through a symbolic link), false for anything
// else: an empty name, no such name, a directory, a device, a FIFO, a socket
// or a dangling link.
[[nodiscard]] bool FileExists(std::string_view name);

}  // namespace kestrune
