#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "textfile/disk_blocks.h"
#include "textfile/output_checks.h"
#include "textfile/output_plan.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

void StopComparing(TextFile& file) {
    file.plan->unchanged = false;
    if (file.handle >= 0) {
        close(file.handle);
        file.handle = -1;
    }
}

// Meets the name as the disk open does, and opens the old file to compare
// the new bytes with.
std::uint16_t PlanOpen(TextFile& file) {
    if (file.mode == FileMode::Input) {
        return ErrorNotOpenForInput;
    }
    OutputPlan& plan = *file.plan;
    std::string* const keep = plan.keep;
    plan = OutputPlan{};
    plan.keep = keep;
    if (plan.keep != nullptr) {
        plan.keep->clear();
    }
    if (const std::uint16_t number = StartBlock(file); number != 0) {
        return number;
    }
    OutputPlace place;
    if (const std::uint16_t number = CheckOutputOpen(file.name, place); number != 0) {
        return number;
    }
    file.existingPath = place.existing;
    file.finalPath = place.finalPath;
    plan.exists = !place.existing.empty();
    plan.name = plan.exists ? place.existing : place.finalPath;
    if (!plan.exists) {
        return 0;
    }
    plan.oldSize = static_cast<std::uint64_t>(place.old.st_size);
    file.handle = open(place.finalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.handle < 0) {
        plan.oldReadError = ErrorNumberFromErrno(errno, IoDirection::Read);
        return 0;
    }
    plan.unchanged = true;
    return 0;
}

// Counts the bytes and, while they still agree with the old file, compares
// them with its next ones, a block of it at a time.
std::uint16_t PlanDrain(TextFile& file) {
    OutputPlan& plan = *file.plan;
    plan.newSize += file.pos;
    if (plan.keep != nullptr) {
        plan.keep->append(file.buffer.data(), file.pos);
    }
    std::size_t done = 0;
    while (plan.unchanged && done < file.pos) {
        if (file.blockPos == file.blockEnd) {
            std::size_t got = 0;
            const std::uint16_t number =
                ReadSome(file.handle, file.block.get(), DiskBlockSize, got);
            if (number != 0 || got == 0) {
                plan.oldReadError = number;
                StopComparing(file);
                break;
            }
            file.blockPos = 0;
            file.blockEnd = got;
        }
        const std::size_t length = std::min(file.pos - done, file.blockEnd - file.blockPos);
        if (std::memcmp(file.buffer.data() + done, file.block.get() + file.blockPos, length) != 0) {
            StopComparing(file);
            break;
        }
        done += length;
        file.blockPos += length;
    }
    return 0;
}

void PlanDiscard(TextFile& file) {
    if (file.handle >= 0) {
        close(file.handle);
        file.handle = -1;
    }
}

// Makes the checks the disk close makes before its rename.
std::uint16_t PlanClose(TextFile& file) {
    OutputPlan& plan = *file.plan;
    PlanDiscard(file);
    const OutputPlace place{.existing = file.existingPath, .finalPath = file.finalPath};
    std::string failedName;
    if (const std::uint16_t number = CheckOutputClose(place, file.backup, plan.backup, failedName);
        number != 0) {
        file.failedName = failedName;
        return number;
    }
    plan.unchanged = plan.unchanged && plan.newSize == plan.oldSize;
    plan.complete = true;
    return 0;
}

std::uint16_t GiveNoInput(TextFile&, std::size_t& count) {
    count = 0;
    return 0;
}

const TextDevice PlanDevice = {
    .open = PlanOpen,
    .fill = GiveNoInput,
    .drain = PlanDrain,
    .close = PlanClose,
    .discard = PlanDiscard,
    .drainEveryWrite = false,
};

}  // namespace

void BindPlannedOutput(TextFile& file, std::string_view name, const BackupPolicy& policy,
                       OutputPlan& plan) {
    BindDevice(file, name, PlanDevice);
    file.backup = policy;
    file.plan = &plan;
}

}  // namespace kestrune
