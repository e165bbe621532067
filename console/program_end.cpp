#include "console/program_end.h"

#include <cstdio>

#include "console/terminal.h"
#include "textfile/run_error.h"

namespace kestrune {

int RunToEnd(const std::function<int()>& body) {
    try {
        const int status = body();
        TerminalFinish();
        return status;
    } catch (const ProgramExit& exit) {
        TerminalFinish();
        return exit.status;
    } catch (const RunError& error) {
        // The report follows the put-back terminal, at its cursor, unconfined.
        TerminalFinish();
        std::printf("%s\n", RunErrorReport(error).c_str());
        std::fflush(stdout);
        return error.number;
    }
}

}  // namespace kestrune
