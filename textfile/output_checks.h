#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/backups.h"
#include "textfile/text_file.h"
#include "textfile/unique_fd.h"

namespace kestrune {

// Every check a disk output makes before it creates its temporary file, and
// every check before it takes its final name. The disk device and the plan
// device both make them through these functions, so a plan fails where, and
// with the number that, the output itself would.

// Where an output will stand. A new file gets the name's last component in
// upper case; an existing one keeps its spelling, and a link keeps being a
// link: its target is what is replaced. The name is resolved once, a
// directory at a time, and what follows is done relative to the directories
// that were checked, so that nothing renamed or planted in the meantime can
// send the output elsewhere.
struct OutputPlace {
    // The directory the name's entry stands in, and the entry: its spelling
    // there, or the new file's name.
    UniqueFd entryDirectory;
    std::string entry;
    bool exists = false;
    // The name's directory part as given, empty for a name without a slash.
    std::string directoryPart;
    // The directory of the file replaced (a link's target) and its name
    // there; the entry's own for a file that is no link, or a new one.
    UniqueFd finalDirectory;
    std::string finalEntry;
    // The file replaced, when there is one.
    struct stat old {};
    // Why the runner may not replace it (the error number), 0 when it may:
    // an output whose bytes turn out to be the file's leaves it alone, and
    // needs no right to replace it.
    std::uint16_t writeRefusal = 0;
    // The other entries of the name but for letter case, left alone.
    std::vector<std::string> twins;
};

// Before the temporary file: the name resolved without regard to case (a
// directory that cannot be listed is an error of its own); an existing name
// must be a regular file, or a link to one, every link not the runner's own
// planted by a user who could have written the file, and none of the files
// `mustNotReplace` names; a new file must be one the directory lets the
// runner create. An existing file is replaced only where the runner could
// open it for writing and create a file in its directory; what stands in
// the way is noted in `writeRefusal` rather than returned. A link's chain
// is followed through `calls`. Returns 0 or the error number.
[[nodiscard]] std::uint16_t CheckOutputOpen(std::string_view name, OutputPlace& place,
                                            const std::vector<FileKey>& mustNotReplace,
                                            const DiskCalls& calls);

// The regular file `name` leads to (its last component found without regard
// to case, links followed), none when it names no such file.
[[nodiscard]] std::optional<FileKey> FileKeyOf(std::string_view name);

// An output whose file may not be replaced fails at the operation that
// would have refused it before its bytes were compared.
inline constexpr std::string_view RefusedOperation = "OpenWrite";

// Before the rename of the complete output over `place`: no break stands
// (BreakStatus otherwise); an unchanged file (`changed` false) is left as
// it stands, with no other check; otherwise its write refusal is the
// failure (at RefusedOperation, set in `failedOperation`), and the rename
// must be one the directory allows (a sticky directory lets only the file's
// or the directory's owner replace a file); when the new bytes differ from
// the old (`changed`), the backup's name under
// `policy`, and that the backup can be made there. Sets `backup` to that
// name, empty when none is made. A failure that belongs to another file than
// the output (the backup, or the listing for its number) sets `failedName`
// to it. Returns 0 or the error number.
[[nodiscard]] std::uint16_t CheckOutputClose(const OutputPlace& place, bool changed,
                                             const BackupPolicy& policy, BackupTarget& backup,
                                             std::string& failedName,
                                             std::string_view& failedOperation);

// Whether the file `place` found still stands at its name.
[[nodiscard]] bool StillInPlace(const OutputPlace& place);

// The name a person reads for `entry` of `place`'s entry directory.
[[nodiscard]] std::string ShownName(const OutputPlace& place, const std::string& entry);

// The old file's bytes, compared with the new ones as they are written, a
// block of it at a time, so that neither file is ever held whole: both
// devices tell an unchanged file so, the plan to report it, the disk to
// leave it as it stands.
struct OldBytes {
    UniqueFd fd;
    std::unique_ptr<char[]> block;
    std::size_t pos = 0;
    std::size_t end = 0;
    // Every new byte so far is the old file's.
    bool same = false;
    // The error number of reading the old file, 0 while it could be read.
    std::uint16_t readError = 0;
};

// Opens the file `place` replaces to compare with; none, one that cannot be
// read, or one that is no longer the file checked, compares as changed.
// Returns 0 or the error number of a failed allocation.
[[nodiscard]] std::uint16_t StartComparing(const OutputPlace& place, OldBytes& old);
// Compares the next `size` new bytes.
void Compare(OldBytes& old, const char* data, std::size_t size);
// Once every new byte is compared: whether the old file ends with them.
[[nodiscard]] bool FinishComparing(OldBytes& old);

// A disk or planned output while it is open: where it goes, its temporary
// file's name (disk only; empty until created and once renamed) and the
// old bytes it is compared with.
struct DiskOutput {
    OutputPlace place;
    std::string temporary;
    OldBytes old;
    // The bytes written to the temporary file, and how many of them the
    // system was already asked to send to the disk.
    std::uint64_t written = 0;
    std::uint64_t sentToDisk = 0;
    // Where the room set aside for the file on the disk ends, 0 for none.
    std::uint64_t setAsideEnd = 0;
};

}  // namespace kestrune
