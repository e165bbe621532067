#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/backups.h"
#include "textfile/text_file.h"

namespace kestrune {

// What a disk output would do, found by writing it to the plan device: the
// same checks as the disk device, at the same operations, failing with the
// same error number and location (a RunError from OpenWrite or CloseText),
// and nothing written to the disk. The record is filled by OpenWrite (the
// file as met) and completed by a CloseText that passed every check.
struct OutputPlan {
    // The file as a run meets it: an existing entry's spelling, or the name
    // a new file is created under.
    std::string name;
    bool exists = false;
    // The other entries of the same name but for letter case: the run
    // leaves them alone.
    std::vector<std::string> twins;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    // The new bytes are the old file's, compared block by block as they are
    // written; false when the old file could not be read. Such a file is
    // left as it stands, whatever its or its directory's permissions.
    bool unchanged = false;
    // The name the old file would be kept under; empty when none is made.
    std::string backup;
    // The error number of reading the old file, 0 when it could be read (or
    // there is none). An old file that cannot be read is never "0 bytes".
    std::uint16_t oldReadError = 0;
    // CloseText passed every check the disk close makes before the rename.
    bool complete = false;
    // When set, receives the new bytes (emptied by OpenWrite).
    std::string* keep = nullptr;
};

// Binds `file` to the plan device for the disk output `name` under `policy`;
// OpenWrite and CloseText fill `plan`, which must outlive the output.
void BindPlannedOutput(TextFile& file, std::string_view name, const BackupPolicy& policy,
                       OutputPlan& plan);

}  // namespace kestrune
