/*
 * Works out in memory what a run would write and what that would do to the directory. MakePreview
 * lets the converters produce the bytes and sorts them by output; PlanOutput takes the bytes meant
 * for one name and compares them with the file already there, if any.
 */
#include "run/preview.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "convert/outputs.h"
#include "convert/program_state.h"
#include "textfile/backups.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"

namespace kestrune {

Preview MakePreview(const Settings& settings) {
    Conversion run{settings.configName};
    WarningScan scan;
    // The scan is started before the conversion and finished after it; its warnings are collected
    // only then.
    StartWarnings(run, scan);
    Preview preview;
    RunFindings findings;
    for (ConvertedOutput& converted : ConvertInMemory(run, findings)) {
        (converted.output == &Outputs[0] ? preview.areaList : preview.nodeConfig) =
            std::move(converted.bytes);
    }
    preview.type = findings.type;
    preview.areaCount = findings.areaList ? findings.areaList->areaCount : 0;
    preview.warnings = FinishWarnings(scan);
    return preview;
}

PlannedOutput PlanOutput(const std::string& name, const std::string& bytes,
                         const BackupPolicy& backup) {
    PlannedOutput planned{.name = name, .newSize = bytes.size()};
    const std::string existing = ResolveName(name);
    if (existing.empty()) {
        return planned;
    }
    planned.name = existing;
    std::error_code error;
    // The error_code form does not throw: an entry that cannot be examined counts as no regular
    // file.
    if (!std::filesystem::is_regular_file(existing, error)) {
        planned.fate = Fate::NotAFile;
        return planned;
    }
    std::ifstream in(existing, std::ios::binary);
    const std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    planned.oldSize = old.size();
    planned.fate = old == bytes ? Fate::Unchanged : Fate::Replaced;
    // A directory that cannot be listed would fail the run; the report only
    // names no backup.
    if (BackupName(existing, backup, planned.backup) != 0) {
        planned.backup.clear();
    }
    return planned;
}

}  // namespace kestrune
