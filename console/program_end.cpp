#include "console/program_end.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "console/console.h"
#include "console/streams.h"
#include "console/terminal.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

// A report follows the put-back terminal, at its cursor, unconfined; where
// the screen's output is what failed, it can only go to standard error.
std::FILE* ReportStream(const Terminal& terminal, Reports reports) {
    return terminal.OutputFailed() || reports == Reports::OnStandardError ? stderr : stdout;
}

// An exception that no part of the program expects ends the run as a failure
// would. Nothing here allocates, for the memory may be what ran out: the
// report names the exception as its location.
int EndUnexpectedly(Terminal& terminal, Reports reports, std::uint16_t number,
                    const char* location) {
    RemovePendingOutputs();
    try {
        // A last print that fails gives way to this report.
        static_cast<void>(terminal.Finish());
    } catch (const std::bad_alloc&) {
        // Only the final print of the screen needs memory; the report and the
        // status matter more.
    }
    terminal.Report(ReportStream(terminal, reports), number, location);
    return number;
}

}  // namespace

int RunToEnd(Console& console, const std::function<int()>& body, Reports reports) {
    Terminal& terminal = console.terminal;
    try {
        int status = 0;
        std::optional<RunError> failure;
        try {
            status = body();
        } catch (const ProgramExit& exit) {
            status = exit.status;
            if (status == BreakStatus && BreakRequested()) {
                ClearBreak();
                try {
                    if (console.started) {
                        ShowBreakMark(console);
                    }
                } catch (const RunError& error) {
                    failure = error;
                }
            }
        } catch (const RunError& error) {
            failure = error;
        }
        // The terminal is put back, and plain output printed, before any report.
        if (std::optional<RunError> lastPrint = terminal.Finish(); lastPrint && !failure) {
            failure = std::move(lastPrint);
        }
        if (!failure) {
            return status;
        }
        terminal.Report(ReportStream(terminal, reports),
                        static_cast<std::uint16_t>(failure->status), failure->location);
        return failure->status;
    } catch (const std::bad_alloc& error) {
        return EndUnexpectedly(terminal, reports, ErrorHeapOverflow, error.what());
    } catch (const std::exception& error) {
        return EndUnexpectedly(terminal, reports, ErrorUnexpected, error.what());
    } catch (...) {
        return EndUnexpectedly(terminal, reports, ErrorUnexpected, "unknown exception");
    }
}

}  // namespace kestrune
