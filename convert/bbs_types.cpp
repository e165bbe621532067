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

const BbsType* TypeNamed(std::string_view reportedName) {
    for (const BbsType& type : BbsTypes) {
        if (type.reportedName == reportedName) {
            return &type;
        }
    }
    return nullptr;
}

const BbsType* ReadBbsType(Conversion& conversion) {
    BindText(conversion.cfgFile, conversion.configName);
    OpenRead(conversion.cfgFile);
    for (;;) {
        const ShortString line = ReadLine(conversion.cfgFile);
        conversion.line = DeleteFirst(line, TypeLineStart);
        if (const BbsType* type = TypeNamedBy(conversion.line); type != nullptr) {
            return type;
        }
        if (AtEnd(conversion.cfgFile)) {
            return nullptr;
        }
    }
}

}  // namespace kestrune
