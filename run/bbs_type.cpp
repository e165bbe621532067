/*
 * Scans the configuration for the first line that settles the board type, leaving the open file
 * and that line in the run state.
 */
#include "run/bbs_type.h"

#include "convert/data_files.h"
#include "convert/keywords.h"
#include "textfile/text_file.h"

namespace kestrune {

BbsType ReadBbsType(Conversion& run) {
    BindText(run.CfgFile, ConfigName);
    OpenRead(run.CfgFile);
    for (;;) {
        run.Line = DeleteFirst(ReadLine(run.CfgFile), TypeLineStart);
        // The end is tested after the read, so the last line can still decide.
        if (run.Line == "QuickBBS" || run.Line == "Fido" || AtEnd(run.CfgFile)) {
            break;
        }
    }
    if (run.Line == "Fido") {
        return BbsType::Fido;
    }
    return run.Line == "QuickBBS" ? BbsType::Quick : BbsType::None;
}

}  // namespace kestrune
