#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/backups.h"

namespace kestrune {

// Every check a disk output makes before it creates its temporary file, and
// every check before it takes its final name. The disk device and the plan
// device both make them through these functions, so a plan fails where, and
// with the number that, the output itself would.

// Where an output will stand. A new file gets the name's last component in
// upper case; an existing one keeps its spelling, and a link keeps being a
// link: its target is what is replaced.
struct OutputPlace {
    // The entry the name meets, in its spelling; empty for a new file.
    std::string existing;
    // The regular file replaced (a link's target), or the new file's name.
    std::string finalPath;
    // The file replaced, when there is one.
    struct stat old {};
};

// Before the temporary file: the name resolved without regard to case (a
// directory that cannot be listed is an error of its own); an existing name
// must be a regular file, or a link to one, every link not the runner's own
// planted by a user who could have written the file; a file is replaced only
// where the runner could open it for writing; the directory it is written in
// must let the runner create a file. Returns 0 or the error number.
[[nodiscard]] std::uint16_t CheckOutputOpen(std::string_view name, OutputPlace& place);

// Before the rename of the complete output over `place`: no break stands
// (BreakStatus otherwise); the rename is one the directory allows (a sticky
// directory lets only the file's or the directory's owner replace a file);
// the backup's name under `policy`, and that the backup can be made there.
// Sets `backup` to that name, empty when none is made. A failure that
// belongs to another file than the output (the backup, or the listing for
// its number) sets `failedName` to it. Returns 0 or the error number.
[[nodiscard]] std::uint16_t CheckOutputClose(const OutputPlace& place, const BackupPolicy& policy,
                                             std::string& backup, std::string& failedName);

}  // namespace kestrune
