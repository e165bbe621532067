/*
 * Holds the table of files a run writes and takes them through their writers. For each output that
 * belongs to the type found, ConvertOutputs opens the files, calls the writer and closes them
 * again, while the target decides where the bytes go. RunFindings carries results from one output
 * to the next, so the order of the table matters.
 */
#include "convert/outputs.h"

#include "convert/data_files.h"
#include "convert/node_config.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// The question on AREAS.BBS comes whatever the configuration names.
bool EveryRun(const BbsType*) {
    return true;
}

// With no type found there is no node file, so null is a valid argument here.
bool NodeFileRuns(const BbsType* type) {
    return type != nullptr && type->hasNodeFile;
}

// Needs findings.type to be set, as it picks the form of the list.
void WriteAreaList(Conversion& conversion, RunFindings& findings) {
    findings.areaList = findings.type->writeAreaList(conversion);
}

// CONFIG.DOG is right whatever was answered for AREAS.BBS.
void WriteNodeFile(Conversion& conversion, RunFindings& findings) {
    // The area list's pass has already found the path if that list was written in this run;
    // otherwise it is looked up from the configuration by name.
    const ShortString mailPath =
        findings.areaList ? findings.areaList->mailPath : StoredMailPath(conversion.configName);
    WriteNodeConfig(conversion, mailPath);
}

// Takes every byte of every output and keeps none.
class DiscardTarget final : public OutputTarget {
  public:
    // The device takes the bytes, but the file still carries the output's name.
    void Bind(TextFile& file, const OutputFile& output) override {
        BindDevice(file, output.createdName, DiscardDevice);
    }
};

}  // namespace

// AREAS.BBS comes first so that its findings are there when the node file asks for the mail path.
const std::array<OutputFile, 2> Outputs = {{
    {.name = ExistingAreaListName,
     .createdName = AreaListName,
     .printKey = "areas",
     .progress = "Creating  Areas.bbs",
     .progressEndsLine = true,
     .belongsTo = EveryRun,
     .write = WriteAreaList,
     .question = Question::AreaList,
     .finishesRun = false,
     .flushesKeyboard = true},
    {.name = NodeConfigName,
     .createdName = NodeConfigName,
     .printKey = "config",
     .progress = "Creating Config.dog",
     .progressEndsLine = false,
     .belongsTo = NodeFileRuns,
     .write = WriteNodeFile,
     .question = Question::NodeConfig,
     .finishesRun = true,
     .flushesKeyboard = false},
}};

// The request and the print key are upper-cased before they are compared, but `name` is not, so
// the names in the table must be in capitals. Gives null when nothing matches.
const OutputFile* OutputNamed(std::string_view printKeyOrName) {
    const ShortString asked = UpCaseString(ShortString(printKeyOrName));
    for (const OutputFile& output : Outputs) {
        if (asked.view() == UpCaseString(ShortString(output.printKey)).view() ||
            asked.view() == output.name) {
            return &output;
        }
    }
    return nullptr;
}

void DiskTarget::Bind(TextFile& file, const OutputFile& output) {
    BindOutput(file, output.createdName, backup_);
}

void OpenOutputFiles(Conversion& conversion, const OutputFile& output, OutputTarget& target) {
    BindText(conversion.cfgFile, conversion.configName);
    OpenRead(conversion.cfgFile);
    target.Bind(conversion.outFile, output);
    OpenWrite(conversion.outFile);
}

void CloseOutputFiles(Conversion& conversion) {
    CloseText(conversion.cfgFile);
    CloseText(conversion.outFile);
}

void ConvertOutputs(Conversion& conversion, RunFindings& findings, OutputTarget& target) {
    for (const OutputFile& output : Outputs) {
        if (output.belongsTo(findings.type)) {
            OpenOutputFiles(conversion, output, target);
            output.write(conversion, findings);
            CloseOutputFiles(conversion);
        }
    }
}

// Without a BBS type nothing is converted, and findings.areaList stays as it came.
void ConvertWithoutOutputs(Conversion& conversion, RunFindings& findings) {
    findings.type = ReadBbsType(conversion);
    if (findings.type != nullptr) {
        DiscardTarget discard;
        ConvertOutputs(conversion, findings, discard);
    }
}

}  // namespace kestrune
