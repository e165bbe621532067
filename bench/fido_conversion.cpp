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
    // Each run starts with a state of its own.
    Conversion run;
    WriteAreaListHeader(run);
    WritePathAreaList(run);
    CloseText(run.CfgFile);
    CloseText(run.OutFile);
    WriteNodeConfig(run);
    CloseText(run.CfgFile);
    CloseText(run.OutFile);
}

}  // namespace kestrune::bench
