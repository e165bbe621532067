/*
 * Takes a run through the table of outputs: each one the type writes is bound to a target, opened,
 * written by its row's function and closed. The conversion carries the open files from step to
 * step, and the findings carry the mail path from the area list to the node file. The
 * configuration stays open across the outputs and is closed after the last.
 */
#include "convert/outputs.h"

#include "convert/data_files.h"
#include "convert/node_config.h"
#include "textfile/output_checks.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// Takes every byte of every output and keeps none.
class DiscardTarget final : public OutputTarget {
  public:
    void Bind(TextFile& file, const OutputFile& output) override {
        BindDevice(file, output.createdName, DiscardDevice);
    }
};

}  // namespace

void WriteAreaListOutput(Conversion& conversion, RunFindings& findings) {
    findings.areaList = WriteAreaList(conversion, findings.type->areaListForm);
}

// CONFIG.DOG is right whatever was answered for AREAS.BBS.
void WriteNodeFileOutput(Conversion& conversion, RunFindings& findings) {
    // The area list's pass has already found the mail path if AREAS.BBS was written in this run;
    // otherwise it is fetched separately.
    const ShortString mailPath =
        findings.areaList ? findings.areaList->mailPath : StoredMailPath(conversion);
    WriteNodeConfig(conversion, mailPath);
}

const BbsType* ReadTypeForOutputs(Conversion& conversion) {
    const BbsType* type = ReadBbsType(conversion);
    if (type != nullptr && std::ranges::any_of(Outputs, [type](const OutputFile& output) {
            return output.searchesConfiguration && Writes(*type, output);
        })) {
        conversion.cfgIndex = NodeConfigSearches();
        // This points into the conversion itself, so the conversion must stay where it is while
        // its file uses the index.
        conversion.cfgFile.index = &conversion.cfgIndex;
    }
    return type;
}

const OutputFile* OutputNamed(std::string_view printKeyOrName) {
    const ShortString asked = UpCaseString(ShortString(printKeyOrName));
    for (const OutputFile& output : Outputs) {
        // Both sides of the key are in capitals, so "Config" finds "config". The file name is
        // compared as stored and must therefore be in capitals in the table.
        if (asked.view() == UpCaseString(ShortString(output.printKey)).view() ||
            asked.view() == output.name) {
            return &output;
        }
    }
    return nullptr;
}

void DiskTarget::Bind(TextFile& file, const OutputFile& output) {
    BindOutput(file, output.createdName, backup_);
    file.calls = calls_;
    // The file keeps a pointer to this record, so the target must outlive the file's close.
    // PlaceOf subtracts addresses: `output` must be the table's own row, not a copy.
    OutputCompletion& completion = completions_[PlaceOf(output)];
    completion = {};
    file.completion = &completion;
}

const OutputCompletion* DiskTarget::CompletionOf(const OutputFile& output) const {
    const OutputCompletion& completion = completions_[PlaceOf(output)];
    return completion.completed ? &completion : nullptr;
}

void OpenOutputFiles(Conversion& conversion, const OutputFile& output, OutputTarget& target) {
    // Binding again by name could pick up a replaced file; from the second output on, the open one
    // is just read from its start.
    if (conversion.cfgFile.mode != FileMode::Input) {
        BindText(conversion.cfgFile, conversion.configName);
    }
    ReadFromStart(conversion.cfgFile);
    target.Bind(conversion.outFile, output);
    // An output that is the configuration, or another output's file, would
    // lose it: such an output is refused at its open.
    std::vector<FileKey>& refused = conversion.outFile.mustNotReplace;
    if (FileIdentity identity; conversion.cfgFile.device->identify != nullptr &&
                               conversion.cfgFile.device->identify(conversion.cfgFile, identity)) {
        refused.push_back({identity.device, identity.inode});
    }
    for (const OutputFile& other : Outputs) {
        // The output's own file is left out, as that is the one it may replace. A missing file has
        // no key and adds nothing.
        if (&other != &output) {
            if (const std::optional<FileKey> key = FileKeyOf(other.name)) {
                refused.push_back(*key);
            }
        }
    }
    OpenWrite(conversion.outFile);
}

void CloseOutputFiles(Conversion& conversion) {
    CloseText(conversion.outFile);
}

void CloseConfiguration(Conversion& conversion) {
    CloseText(conversion.cfgFile);
}

void ConvertOutputs(Conversion& conversion, RunFindings& findings, OutputTarget& target) {
    for (const OutputFile& output : Outputs) {
        if (Writes(*findings.type, output)) {
            OpenOutputFiles(conversion, output, target);
            output.write(conversion, findings);
            // Both outputs use the same outFile, so one must be closed before the next is bound.
            CloseOutputFiles(conversion);
        }
    }
    CloseConfiguration(conversion);
}

void ConvertWithoutOutputs(Conversion& conversion, RunFindings& findings) {
    findings.type = ReadTypeForOutputs(conversion);
    if (findings.type != nullptr) {
        DiscardTarget discard;
        ConvertOutputs(conversion, findings, discard);
    }
}

}  // namespace kestrune
