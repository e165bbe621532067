// One "Fido" conversion of Daziriv.cfg in the current directory, without a
// terminal: the program whose peak memory the memory figure reports.

#include <cstdio>

#include "bench/fido_conversion.h"
#include "textfile/run_error.h"

int main() {
    try {
        kestrune::bench::ConvertFido();
    } catch (const kestrune::RunError& error) {
        std::printf("%s\n", kestrune::RunErrorReport(error).c_str());
        return error.status;
    }
    return 0;
}
