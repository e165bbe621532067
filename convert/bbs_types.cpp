#include "convert/bbs_types.h"

#include "convert/keywords.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

const BbsType* TypeNamedBy(const ShortString& line) {
    for (const BbsType& type : BbsTypes) {
        if (line == type.configText) {
            return &type;
        }
    }
    return nullptr;
}

}  // namespace

const BbsType* ReadBbsType(Conversion& run) {
    BindText(run.CfgFile, run.ConfigName);
    OpenRead(run.CfgFile);
    for (;;) {
        run.Line = DeleteFirst(ReadLine(run.CfgFile), TypeLineStart);
        if (const BbsType* type = TypeNamedBy(run.Line); type != nullptr) {
            return type;
        }
        if (AtEnd(run.CfgFile)) {
            return nullptr;
        }
    }
}

}  // namespace kestrune
