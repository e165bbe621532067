#include "run/preview.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/streams.h"
#include "convert/area_lists.h"
#include "convert/node_config.h"
#include "convert/program_state.h"
#include "textfile/backups.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

// The run closes both files after each output step; only then is an output
// complete.
std::string Finish(Conversion& run) {
    CloseText(run.CfgFile);
    CloseText(run.OutFile);
    return std::move(run.OutFile.memory);
}

}  // namespace

Preview MakePreview() {
    BindDevice(ConsoleOut, "ConsoleOut", DiscardDevice);
    OpenWrite(ConsoleOut);
    Conversion run;
    run.OutputDevice = &MemoryDevice;
    WarningScan scan;
    StartWarnings(run, scan);
    Preview preview;
    preview.type = ReadBbsType(run);
    if (preview.type == BbsType::Fido) {
        WriteAreaListHeader(run);
        WritePathAreaList(run);
        preview.areaList = Finish(run);
        WriteNodeConfig(run);
        preview.nodeConfig = Finish(run);
    } else if (preview.type == BbsType::Quick) {
        WriteBoardAreaList(run);
        preview.areaList = Finish(run);
    }
    preview.areaCount = run.AreaCount;
    preview.warnings = FinishWarnings(scan);
    return preview;
}

PlannedOutput PlanOutput(const std::string& name, const std::string& bytes) {
    PlannedOutput planned{.name = name, .newSize = bytes.size()};
    const std::string existing = ResolveName(name);
    if (existing.empty()) {
        return planned;
    }
    planned.name = existing;
    std::error_code error;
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
    if (BackupName(existing, planned.backup) != 0) {
        planned.backup.clear();
    }
    return planned;
}

}  // namespace kestrune
