#include <memory>
#include <string>

#include "textfile/output_checks.h"
#include "textfile/output_plan.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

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
    auto output = std::make_unique<DiskOutput>();
    OutputPlace& place = output->place;
    if (const std::uint16_t number =
            CheckOutputOpen(file.name, place, file.mustNotReplace, *file.calls);
        number != 0) {
        return number;
    }
    if (const std::uint16_t number = StartComparing(place, output->old); number != 0) {
        return number;
    }
    // A file that cannot be compared cannot turn out unchanged.
    if (place.writeRefusal != 0 && !output->old.same) {
        return place.writeRefusal;
    }
    plan.exists = place.exists;
    plan.name = ShownName(place, place.entry);
    for (const std::string& twin : place.twins) {
        plan.twins.push_back(ShownName(place, twin));
    }
    plan.oldSize = static_cast<std::uint64_t>(place.old.st_size);
    plan.oldReadError = output->old.readError;
    file.output = std::move(output);
    return 0;
}

// Counts the bytes and, while they still agree with the old file, compares
// them with its next ones.
std::uint16_t PlanDrain(TextFile& file) {
    OutputPlan& plan = *file.plan;
    plan.newSize += file.pos;
    if (plan.keep != nullptr) {
        plan.keep->append(file.buffer.data(), file.pos);
    }
    Compare(file.output->old, file.buffer.data(), file.pos);
    return 0;
}

void PlanDiscard(TextFile& file) {
    file.output.reset();
}

// Makes the checks the disk close makes before its rename.
std::uint16_t PlanClose(TextFile& file) {
    OutputPlan& plan = *file.plan;
    OldBytes& old = file.output->old;
    const OutputPlace& place = file.output->place;
    plan.unchanged = FinishComparing(old) && StillInPlace(place);
    plan.oldReadError = old.readError;
    BackupTarget backup;
    std::string failedName;
    std::string_view failedOperation;
    const std::uint16_t number =
        CheckOutputClose(place, !plan.unchanged, file.backup, backup, failedName, failedOperation);
    PlanDiscard(file);
    if (number != 0) {
        file.failedName = failedName;
        file.failedOperation = failedOperation;
        return number;
    }
    plan.backup = backup.name;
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

// Only the plan's address is stored, so it must outlive the file's use.
void BindPlannedOutput(TextFile& file, std::string_view name, const BackupPolicy& policy,
                       OutputPlan& plan) {
    BindDevice(file, name, PlanDevice);
    file.backup = policy;
    file.plan = &plan;
}

}  // namespace kestrune
