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

bool NodeFileRuns(const BbsType* type) {
    return type != nullptr && type->hasNodeFile;
}

void WriteAreaList(Conversion& conversion, RunFindings& findings) {
    findings.areaList = findings.type->writeAreaList(conversion);
}

// CONFIG.DOG is right whatever was answered for AREAS.BBS.
void WriteNodeFile(Conversion& conversion, RunFindings& findings) {
    const ShortString mailPath =
        findings.areaList ? findings.areaList->mailPath : StoredMailPath(conversion.configName);
    WriteNodeConfig(conversion, mailPath);
}

// Each output's bytes, taken from the file once it is closed: by the next
// bind, or by the last Keep.
class MemoryTarget final : public OutputTarget {
  public:
    std::vector<ConvertedOutput> converted;

    void Bind(TextFile& file, const OutputFile& output) override {
        Keep(file);
        BindDevice(file, output.createdName, MemoryDevice);
        bound_ = &output;
    }
    void Keep(TextFile& file) {
        if (bound_ != nullptr) {
            converted.push_back({bound_, std::move(file.memory)});
            bound_ = nullptr;
        }
    }

  private:
    const OutputFile* bound_ = nullptr;
};

}  // namespace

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

std::vector<ConvertedOutput> ConvertInMemory(Conversion& conversion, RunFindings& findings) {
    MemoryTarget memory;
    findings.type = ReadBbsType(conversion);
    if (findings.type != nullptr) {
        ConvertOutputs(conversion, findings, memory);
        memory.Keep(conversion.outFile);
    }
    return std::move(memory.converted);
}

}  // namespace kestrune
