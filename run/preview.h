#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "convert/area_warnings.h"
#include "convert/bbs_types.h"
#include "run/settings.h"

namespace kestrune {

// What a run in the current directory that answered every question "yes"
// would write, made in memory: nothing is drawn, asked or written.
struct Preview {
    const BbsType* type = nullptr;
    // The entries of the area list.
    std::size_t areaCount = 0;
    // Each file's bytes, when the run writes it.
    std::optional<std::string> areaList;
    std::optional<std::string> nodeConfig;
    // What readers of those files would misread, line by line.
    std::vector<ConfigWarning> warnings;
};

// Reads the configuration as a run does, through the writers themselves; a
// failed operation throws RunError as in a run. The writers' step reports go
// nowhere: ConsoleOut is bound to a discarding device.
[[nodiscard]] Preview MakePreview(const Settings& settings);

enum class Fate : std::uint8_t { Created, Replaced, Unchanged, NotAFile };

// What writing `bytes` to the file `name` would do to the directory.
struct PlannedOutput {
    // The file as a run would meet it: an existing entry's spelling, or the
    // name in upper case for a new file.
    std::string name;
    Fate fate = Fate::Created;
    std::size_t oldSize = 0;
    std::size_t newSize = 0;
    // The name the existing file would be kept under, by the backup policy
    // in force; empty when none is made.
    std::string backup = {};
};

[[nodiscard]] PlannedOutput PlanOutput(const std::string& name, const std::string& bytes,
                                       const BackupPolicy& backup);

}  // namespace kestrune
