#include "console/key_decoder.h"
#include "console/terminal.h"

namespace kestrune {

// Every question takes its default answer, as at the end of input that is
// not a terminal.
PcKey HeadlessTerminal::ReadKey() {
    return EnterKey;
}

}  // namespace kestrune
