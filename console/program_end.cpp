#include "console/program_end.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "console/terminal.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

constexpr std::uint16_t ErrorUnexpected = 217;

// A report follows the put-back terminal, at its cursor, unconfined; where
// the screen's output is what failed, it can only go to standard error.
std::FILE* ReportStream() {
    return TerminalOutputFailed() ? stderr : stdout;
}

// An exception that no part of the program expects ends the run as a failure
// would. Nothing here allocates, for the memory may be what ran out: the
// report names the exception as its location.
int EndUnexpectedly(std::uint16_t number, const char* location) {
    RemovePendingOutputs();
    try {
        // A last print that fails gives way to this report.
        static_cast<void>(TerminalFinish());
    } catch (const std::bad_alloc&) {
        // Only the final print of the screen needs memory; the report and the
        // status matter more.
    }
    PrintRunErrorReport(ReportStream(), number, location);
    return number;
}

}  // namespace

int RunToEnd(const std::function<int()>& body) {
    try {
        int status = 0;
        std::optional<RunError> failure;
        try {
            status = body();
        } catch (const ProgramExit& exit) {
            status = exit.status;
        } catch (const RunError& error) {
            failure = error;
        }
        // The terminal is put back, and plain output printed, before any report.
        if (std::optional<RunError> lastPrint = TerminalFinish(); lastPrint && !failure) {
            failure = std::move(lastPrint);
        }
        if (!failure) {
            return status;
        }
        PrintRunErrorReport(ReportStream(), failure->number, failure->location);
        return failure->number;
    } catch (const std::bad_alloc& error) {
        return EndUnexpectedly(ErrorHeapOverflow, error.what());
    } catch (const std::exception& error) {
        return EndUnexpectedly(ErrorUnexpected, error.what());
    } catch (...) {
        return EndUnexpectedly(ErrorUnexpected, "unknown exception");
    }
}

}  // namespace kestrune
