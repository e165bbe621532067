#pragma once

#include <string>
#include <string_view>

#include "textutil/short_string.h"

namespace kestrune {

// Names in the current directory are matched without regard to ASCII letter
// case: among the entries equal to `name` when upper-cased, the one spelled
// exactly as given wins, otherwise the first in byte order. Returns the
// entry's spelling, or an empty string when no entry matches.
[[nodiscard]] std::string ResolveName(std::string_view name);

// True for a regular file (also through a symbolic link), false for anything
// else: an empty name, no such name, a directory, a device, a FIFO, a socket
// or a dangling link.
[[nodiscard]] bool FileExists(ShortString name);

}  // namespace kestrune
