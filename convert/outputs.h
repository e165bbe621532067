#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/area_lists.h"
#include "convert/bbs_types.h"
#include "convert/conversion.h"
#include "textfile/backups.h"

namespace kestrune {

// What the outputs written so far found, for the outputs after them and for
// the report of the run.
struct RunFindings {
    // Null when the configuration names no BBS type.
    const BbsType* type = nullptr;
    // Set once AREAS.BBS is written.
    std::optional<AreaListFindings> areaList;
    // The existing outputs the run left as they stood, by the answers.
    std::vector<const struct OutputFile*> kept{};
    // The output the run is deciding on or writing; null before the first
    // and after the last.
    const struct OutputFile* current = nullptr;
};

// The windows that ask whether an existing output may be replaced.
enum class Question : std::uint8_t { AreaList, NodeConfig };

// One file a run writes. The run takes the outputs in the table's order,
// and so does every report of what a run would do.
struct OutputFile {
    // The name the run looks for, without regard to case, before it asks.
    std::string_view name;
    // The name the file is created as, and the name its errors show.
    std::string_view createdName;
    // The short name --print takes.
    std::string_view printKey;
    // The title window's step, and whether a line end follows it.
    std::string_view progress;
    bool progressEndsLine;
    // Whether a run for this type asks about this file; it is written only
    // when a type is found.
    bool (*belongsTo)(const BbsType* type);
    void (*write)(Conversion& conversion, RunFindings& findings);
    // Which question the run asks before it replaces the file.
    Question question;
    // The run ends on "Finished!" and its pause once this file is written
    // and closed.
    bool finishesRun;
    // Keys typed while the file was written are not answers to what follows.
    bool flushesKeyboard;
};

extern const std::array<OutputFile, 2> Outputs;

// The output --print names: its short name or its file name, in any case.
[[nodiscard]] const OutputFile* OutputNamed(std::string_view printKeyOrName);

// Where a run's outputs go: the disk, memory, or a plan of what writing them
// would do. Binds each output just before it is created.
class OutputTarget {
  public:
    virtual ~OutputTarget() = default;
    virtual void Bind(TextFile& file, const OutputFile& output) = 0;
};

// The disk, keeping a replaced file as `backup` says.
class DiskTarget final : public OutputTarget {
  public:
    explicit DiskTarget(BackupPolicy backup = {}) : backup_(std::move(backup)) {}
    void Bind(TextFile& file, const OutputFile& output) override;

  private:
    BackupPolicy backup_;
};

// The configuration is opened before the output is created, so one that
// cannot be read never costs the operator an existing file. Both stay open.
void OpenOutputFiles(Conversion& conversion, const OutputFile& output, OutputTarget& target);
void CloseOutputFiles(Conversion& conversion);

// Every output of findings.type through `target`, in the table's order, each
// from the configuration opened afresh, both files closed after it: a run
// that writes every file, without its screen.
void ConvertOutputs(Conversion& conversion, RunFindings& findings, OutputTarget& target);

// The whole conversion of the configuration's type as a run that answers
// every question yes makes it, with what it found, and every output's bytes
// dropped: nothing touches the disk but the configuration.
void ConvertWithoutOutputs(Conversion& conversion, RunFindings& findings);

}  // namespace kestrune
