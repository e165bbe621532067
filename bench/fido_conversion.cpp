#include "bench/fido_conversion.h"

#include "console/streams.h"
#include "convert/area_lists.h"
#include "convert/node_config.h"
#include "convert/program_state.h"
#include "textfile/text_file.h"

namespace kestrune::bench {

void BindNullConsole() {
    BindDevice(ConsoleOut, "ConsoleOut", DiscardDevice);
    OpenWrite(ConsoleOut);
}

void ConvertFido() {
    // The run clears Found before its first output step.
    Found = false;
    WriteAreaListHeader();
    WritePathAreaList();
    CloseText(CfgFile);
    CloseText(OutFile);
    WriteNodeConfig();
    CloseText(CfgFile);
    CloseText(OutFile);
}

}  // namespace kestrune::bench
