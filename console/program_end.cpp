#include "console/program_end.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

#include "console/terminal.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

constexpr std::uint16_t ErrorUnexpected = 217;

// An exception that no part of the program expects ends the run as a failure
// would. Nothing here allocates, for the memory may be what ran out: the
// report names the exception as its location.
int EndUnexpectedly(std::uint16_t number, const char* location) {
    RemovePendingOutputs();
    try {
        TerminalFinish();
    } catch (const std::bad_alloc&) {
        // Only the final print of the screen needs memory; the report and the
        // status matter more.
    }
    std::printf("Runtime error %03u at %s.\n", static_cast<unsigned>(number), location);
    std::fflush(stdout);
    return number;
}

}  // namespace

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
    } catch (const std::bad_alloc& error) {
        return EndUnexpectedly(ErrorHeapOverflow, error.what());
    } catch (const std::exception& error) {
        return EndUnexpectedly(ErrorUnexpected, error.what());
    } catch (...) {
        return EndUnexpectedly(ErrorUnexpected, "unknown exception");
    }
}

}  // namespace kestrune
