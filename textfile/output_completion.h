#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// What the close of a disk output did, filled by the disk device once the
// output is final, for a report of the run.
enum class Completion : std::uint8_t { Created, Replaced, Unchanged };

struct OutputCompletion {
    // Set once the output is final; the rest says how.
    bool completed = false;
    // The file as it stands on the disk: an existing entry's spelling, or
    // the name a new file was created under.
    std::string name;
    bool existed = false;
    Completion what = Completion::Created;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    // The backup made of the replaced file, by its name; empty for none.
    std::string backup;
};

}  // namespace kestrune
