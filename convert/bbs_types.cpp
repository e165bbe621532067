#include "convert/bbs_types.h"

#include "convert/keywords.h"
#include "convert/node_config.h"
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

const BbsType* ReadBbsType(Conversion& conversion) {
    BindText(conversion.cfgFile, conversion.configName);
    OpenRead(conversion.cfgFile);
    for (;;) {
        const ShortString line = ReadLine(conversion.cfgFile);
        conversion.line = DeleteFirst(line, TypeLineStart);
        if (const BbsType* type = TypeNamedBy(conversion.line); type != nullptr) {
            // The area list reads the whole configuration before the node
            // file's scans of it, which can then go straight to their lines.
            if (type->hasNodeFile) {
                conversion.cfgIndex = NodeConfigSearches();
                conversion.cfgFile.index = &conversion.cfgIndex;
            }
            return type;
        }
        if (AtEnd(conversion.cfgFile)) {
            return nullptr;
        }
    }
}

}  // namespace kestrune
