#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/config_checks.h"

// Every input is a DAZIRIV.CFG; a check that fails aborts, so that libFuzzer
// keeps the input and reports what went wrong.

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kestrune::EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failed =
        kestrune::CheckConfiguration({reinterpret_cast<const char*>(data), size});
    if (!failed.empty()) {
        std::fprintf(stderr, "check failed: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
