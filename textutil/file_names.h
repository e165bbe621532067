#pragma once

#include <string>
#include <string_view>

#include "textutil/short_string.h"

namespace kestrune {

// A file name in ASCII upper case, as DOS stored a new file's name; other
// bytes stay as they are.
[[nodiscard]] std::string AsciiUpperCase(std::string_view name);

// Names in the current directory are matched without regard to ASCII letter
// case: among the entries equal to `name` when upper-cased, the one spelled
// exactly as given wins, otherwise the first in byte order. Returns the
// entry's spelling, or an empty string when no entry matches. A directory
// that may be searched but not listed is asked for the name as spelled, then
// in upper case. Any other failure to list it sets `listingError` to its
// errno (0 otherwise, also for a directory that is gone).
[[nodiscard]] std::string ResolveName(std::string_view name, int& listingError);
// The same, taking a failure to list the directory for "no such entry".
[[nodiscard]] std::string ResolveName(std::string_view name);

// True for a regular file (also through a symbolic link), false for anything
// else: an empty name, no such name, a directory, a device, a FIFO, a socket
// or a dangling link.
[[nodiscard]] bool FileExists(ShortString name);

}  // namespace kestrune
