#pragma once

#include <string>

namespace kestrune {

// -C: makes `directory` the current one, as if the program had been started
// there. Returns 0, or, when it cannot be entered, the status to end with
// (3 for a missing directory, as DOS's "path not found"; the errno table
// otherwise) after a message on standard error.
[[nodiscard]] int EnterDirectory(const std::string& directory);

}  // namespace kestrune
