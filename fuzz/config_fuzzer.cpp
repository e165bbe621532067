#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/config_checks.h"

// Every input is a DAZIRIV.CFG; a check that fails aborts, so that libFuzzer
// keeps the input and reports what went wrong.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Entered at the first input, not at start-up: the process that only
    // supervises -jobs keeps its directory, where libFuzzer puts the job logs.
    kestrune::EnterScratchDirectory();
    const std::string failed =
        kestrune::CheckConfiguration({reinterpret_cast<const char*>(data), size});
    if (!failed.empty()) {
        std::fprintf(stderr, "check failed: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
