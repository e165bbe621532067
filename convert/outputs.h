#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/area_lists.h"
#include "convert/bbs_types.h"
#include "convert/conversion.h"
#include "convert/data_files.h"
#include "textfile/backups.h"
#include "textfile/output_completion.h"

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

// The two question windows that ask whether an existing output may be
// replaced: the one at the left of the screen buzzes before its text and
// flushes the keys after the answer; the one at the right clears itself and
// flushes the keys before it asks.
enum class Question : std::uint8_t { AtLeft, AtRight };

// One file a run writes. The run takes the outputs in the table's order,
// and so does every report of what a run would do.
struct OutputFile {
    // The name the run looks for, without regard to case, before it asks.
    std::string_view name;
    // The name the file is created as, and the name its errors show.
    std::string_view createdName;
    // The short name --print takes.
    std::string_view printKey;
    // The title window's step, empty for none, and whether a line end
    // follows it.
    std::string_view progress;
    bool progressEndsLine;
    // Asked about even when the configuration names no BBS type, though
    // nothing is written then.
    bool askedWithoutType;
    // When the operator answers, a file that does not exist is written only
    // if the output named here, earlier in the table, was to be written;
    // empty: it is always written.
    std::string_view missingFollows;
    void (*write)(Conversion& conversion, RunFindings& findings);
    // The window that asks before the file is replaced.
    Question question;
    // Its writer searches the configuration again for a few lines, which
    // the area list's pass over the whole file notes for it.
    bool searchesConfiguration;
    // The run ends on "Finished!" and its pause once this file is written
    // and closed.
    bool finishesRun;
    // Keys typed while the file was written are not answers to what follows.
    bool flushesKeyboard;
};

// The writers of the outputs, for their rows.
void WriteAreaListOutput(Conversion& conversion, RunFindings& findings);
void WriteNodeFileOutput(Conversion& conversion, RunFindings& findings);

inline constexpr std::array<OutputFile, 2> Outputs = {{
    {.name = ExistingAreaListName,
     .createdName = AreaListName,
     .printKey = "areas",
     .progress = "Creating  Areas.bbs",
     .progressEndsLine = true,
     .askedWithoutType = true,
     .missingFollows = {},
     .write = WriteAreaListOutput,
     .question = Question::AtLeft,
     .searchesConfiguration = false,
     .finishesRun = false,
     .flushesKeyboard = true},
    {.name = NodeConfigName,
     .createdName = NodeConfigName,
     .printKey = "config",
     .progress = "Creating Config.dog",
     .progressEndsLine = false,
     .askedWithoutType = false,
     .missingFollows = ExistingAreaListName,
     .write = WriteNodeFileOutput,
     .question = Question::AtRight,
     .searchesConfiguration = true,
     .finishesRun = true,
     .flushesKeyboard = false},
}};

// The place of `output`, an entry of the table, in it: where the records
// kept for each output in the table's order hold its own.
[[nodiscard]] constexpr std::size_t PlaceOf(const OutputFile& output) {
    return static_cast<std::size_t>(&output - Outputs.data());
}

// The place of the output of that name in the table, or the table's size.
[[nodiscard]] constexpr std::size_t PlaceOfOutput(std::string_view name) {
    std::size_t place = 0;
    while (place < Outputs.size() && Outputs[place].name != name) {
        ++place;
    }
    return place;
}

// The output of that name, or null.
[[nodiscard]] constexpr const OutputFile* OutputFileNamed(std::string_view name) {
    const std::size_t place = PlaceOfOutput(name);
    return place < Outputs.size() ? &Outputs[place] : nullptr;
}

// Whether a run for `type` writes `output`.
[[nodiscard]] constexpr bool Writes(const BbsType& type, const OutputFile& output) {
    return std::ranges::find(type.outputs, output.name) != type.outputs.end();
}

// Whether a run for `type` (null: the configuration names none) decides on
// `output`: asks about it, or keeps it.
[[nodiscard]] constexpr bool DecidesOn(const BbsType* type, const OutputFile& output) {
    return type == nullptr ? output.askedWithoutType : Writes(*type, output);
}

// The tables agree: every output a type names is in the table of outputs,
// and a missing file follows an output before it. Rows are compared by
// their places, not their addresses: a build that checks for null pointers
// does not take a row's address for non-null in a constant expression.
[[nodiscard]] constexpr bool TablesAgree() {
    for (const BbsType& type : BbsTypes) {
        for (const std::string_view name : type.outputs) {
            if (PlaceOfOutput(name) == Outputs.size()) {
                return false;
            }
        }
    }
    for (std::size_t index = 0; index < Outputs.size(); ++index) {
        const std::string_view followed = Outputs[index].missingFollows;
        if (!followed.empty() && PlaceOfOutput(followed) >= index) {
            return false;
        }
    }
    return true;
}
static_assert(TablesAgree());

// The output --print names: its short name or its file name, in any case.
[[nodiscard]] const OutputFile* OutputNamed(std::string_view printKeyOrName);

// Where a run's outputs go: the disk, memory, or a plan of what writing them
// would do. Binds each output just before it is created.
class OutputTarget {
  public:
    virtual ~OutputTarget() = default;
    virtual void Bind(TextFile& file, const OutputFile& output) = 0;
};

// The disk, keeping a replaced file as `backup` says, and what each output's
// close did, for a report after the run.
class DiskTarget final : public OutputTarget {
  public:
    explicit DiskTarget(BackupPolicy backup = {}, const DiskCalls& calls = SystemCalls)
        : backup_(std::move(backup)), calls_(&calls) {}
    void Bind(TextFile& file, const OutputFile& output) override;

    // What the close of `output` did; null when the run did not make it
    // final (refused, kept, failed, not reached).
    [[nodiscard]] const OutputCompletion* CompletionOf(const OutputFile& output) const;

  private:
    BackupPolicy backup_;
    const DiskCalls* calls_;
    std::array<OutputCompletion, Outputs.size()> completions_{};
};

// The configuration is read from its start before the output is created,
// so one that cannot be read never costs the operator an existing file.
// Both stay open. The configuration is opened once, by its name, and read
// on that one descriptor by every output, so that each output is made of
// one version of it, whatever replaces it by name meanwhile; it is closed
// once the run's outputs are done.
void OpenOutputFiles(Conversion& conversion, const OutputFile& output, OutputTarget& target);
void CloseOutputFiles(Conversion& conversion);
void CloseConfiguration(Conversion& conversion);

// Reads the BBS type as ReadBbsType does and, when one of the type's outputs
// searches the configuration again, attaches the index of the lines it
// looks for, which the area list's pass fills.
[[nodiscard]] const BbsType* ReadTypeForOutputs(Conversion& conversion);

// Every output of findings.type through `target`, in the table's order, each
// from the configuration's start, the output closed after it: a run that
// writes every file, without its screen.
void ConvertOutputs(Conversion& conversion, RunFindings& findings, OutputTarget& target);

// The whole conversion of the configuration's type as a run that answers
// every question yes makes it, with what it found, and every output's bytes
// dropped: nothing touches the disk but the configuration.
void ConvertWithoutOutputs(Conversion& conversion, RunFindings& findings);

}  // namespace kestrune
