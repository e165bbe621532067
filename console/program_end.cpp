#include "console/program_end.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "console/console.h"
#include "console/diagnostics.h"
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
int EndUnexpectedly(Console& console, Reports reports, std::uint16_t number, const char* location) {
    Terminal& terminal = console.terminal;
    RemovePendingOutputs();
    SyncFinalDirectories();
    try {
        // A last print that fails gives way to this report.
        static_cast<void>(terminal.Finish());
    } catch (const std::bad_alloc&) {
        // Only the final print of the screen needs memory; the report and the
        // status matter more.
    }
    terminal.Report(ReportStream(terminal, reports), number, location);
    if (Diagnoses(console)) {
        std::fprintf(console.diagnostics, "%.*s%s: %s (run-time error %03u)\n",
                     static_cast<int>(DiagnosticPrefix.size()), DiagnosticPrefix.data(), location,
                     FailureReason(number, 0), static_cast<unsigned>(number));
        std::fflush(console.diagnostics);
    }
    return number;
}

}  // namespace

int RunToEnd(Console& console, const std::function<int()>& body, Reports reports) {
    Terminal& terminal = console.terminal;
    try {
        int status = 0;
        // The operator's break ended the run.
        bool broken = false;
        std::optional<RunError> failure;
        try {
            status = body();
        } catch (const ProgramExit& exit) {
            status = exit.status;
            broken = status == BreakStatus;
            if (broken && BreakRequested()) {
                try {
                    if (console.started) {
                        ShowBreakMark(console);
                    }
                } catch (const RunError& error) {
                    failure = error;
                }
                ClearBreak();
            }
        } catch (const RunError& error) {
            failure = error;
            // The screen could not be written once the break had come: the
            // break ended the run (a pipe's reader gone at the same
            // interrupt, a terminal gone). A break stands until its mark is
            // shown, so a mark that failed is one of these.
            if (BreakRequested() && terminal.OutputFailed()) {
                ClearBreak();
                broken = true;
                status = BreakStatus;
            }
        }
        // However the body ended, the outputs it made final are durable.
        SyncFinalDirectories();
        // The terminal is put back, and plain output printed, before any report.
        if (std::optional<RunError> lastPrint = terminal.Finish(); lastPrint && !failure) {
            failure = std::move(lastPrint);
        }
        // A break wins over the writes of the screen it broke: its status
        // stands, never a write error's.
        if (broken && terminal.OutputFailed()) {
            failure.reset();
        }
        if (!failure) {
            WriteDiagnostics(console, broken ? BreakDiagnostic : "");
            return status;
        }
        terminal.Report(ReportStream(terminal, reports),
                        static_cast<std::uint16_t>(failure->status), failure->location);
        WriteDiagnostics(console, DescribeRunError(*failure));
        return failure->status;
    } catch (const std::bad_alloc& error) {
        return EndUnexpectedly(console, reports, ErrorHeapOverflow, error.what());
    } catch (const std::exception& error) {
        return EndUnexpectedly(console, reports, ErrorUnexpected, error.what());
    } catch (...) {
        return EndUnexpectedly(console, reports, ErrorUnexpected, "unknown exception");
    }
}

}  // namespace kestrune
