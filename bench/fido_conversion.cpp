#include "bench/fido_conversion.h"

#include <cstddef>
#include <cstdint>

#include "console/streams.h"
#include "convert/area_lists.h"
#include "convert/node_config.h"
#include "convert/program_state.h"
#include "convert/text_file.h"

namespace kestrune::bench {

namespace {

std::uint16_t AcceptOpen(TextFile&) {
    return 0;
}
std::uint16_t NoKeys(TextFile&, std::size_t& count) {
    count = 0;
    return 0;
}
std::uint16_t DropText(TextFile&) {
    return 0;
}
std::uint16_t AcceptClose(TextFile&) {
    return 0;
}
void NothingToDiscard(TextFile&) {}

// Drained at the end of every write statement, as the console is.
constexpr TextDevice NullConsoleDevice = {
    .open = AcceptOpen,
    .fill = NoKeys,
    .drain = DropText,
    .close = AcceptClose,
    .discard = NothingToDiscard,
    .drainEveryWrite = true,
};

}  // namespace

void BindNullConsole() {
    BindDevice(ConsoleOut, "ConsoleOut", NullConsoleDevice);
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
