#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/text_file.h"

namespace kestrune {

// A disk file moves through a block of it, in a few large system calls: the
// reads are lent it, and an output's text is written into it.
inline constexpr std::size_t DiskBlockSize = 64 * 1024;

// Gives `file` its block, empty. Returns 0 or the error number of a failed
// allocation.
[[nodiscard]] std::uint16_t StartBlock(TextFile& file);

// Reads up to `size` bytes of `fd` into `into`, setting `got` (0 at the
// end). Returns 0 or the error number.
[[nodiscard]] std::uint16_t ReadSome(int fd, char* into, std::size_t size, std::size_t& got);

}  // namespace kestrune
