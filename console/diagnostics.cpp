/*
 * Turns a RunError into a single line of text and keeps lines back until the run writes them out.
 * An error without a file is described by its location alone; one with a file is first looked up
 * on disk, and the result decides the name shown, the verb and sometimes the reason. Diagnose
 * queues lines in the console and WriteDiagnostics drains that queue, both doing nothing while the
 * console's diagnostics stream is null.
 */
#include "console/diagnostics.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "console/console.h"
#include "console/terminal.h"
#include "textfile/text_file.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

// What the operation could not do to the file.
std::string_view Verb(std::string_view operation, bool exists) {
    if (operation == OpenReadOperation) {
        return "cannot open";
    }
    if (operation == ReadLineOperation || operation == AtEndOperation) {
        return "cannot read";
    }
    if (operation == OpenWriteOperation) {
        return exists ? "cannot replace" : "cannot create";
    }
    return "cannot write";
}

// " (run-time error 005)", after the reason.
std::string NumberShown(std::uint16_t number) {
    return " (run-time error " + ErrorCode(number) + ")";
}

// The directory a name's directory part names, from the current one.
std::string DirectoryOf(std::string_view directoryPart) {
    // An empty part counts as relative, so a bare file name gives the current directory.
    // Normalising works on the text alone, so a directory that does not exist can still be named.
    std::filesystem::path directory(directoryPart);
    if (directory.is_relative()) {
        directory = std::filesystem::path(CurrentDirectoryShown()) / directory;
    }
    std::string shown = directory.lexically_normal().string();
    // Joining "gone/" leaves a trailing slash, which is dropped here; the size test keeps the root
    // as "/".
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    return shown;
}

}  // namespace

std::string ErrorCode(std::uint16_t number) {
    constexpr std::size_t Digits = 3;
    std::string code = std::to_string(number);
    // 5 becomes "5" and gets two zeros, "005"; 1000 gets none. Without the min, the unsigned
    // subtraction would wrap for four digits or more.
    code.insert(0, Digits - std::min(Digits, code.size()), '0');
    return code;
}

std::string CurrentDirectoryShown() {
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    return error ? "." : directory;
}

std::string DescribeRunError(const RunError& error) {
    const auto number = static_cast<std::uint16_t>(error.status);
    if (error.file.empty()) {
        const std::string tail =
            std::string(": ") + FailureReason(number, error.error) + NumberShown(number);
        if (error.location == ConsoleOutName) {
            return "write error on standard output" + tail;
        }
        if (error.location == ConsoleInName) {
            return "read error on standard input" + tail;
        }
        return EscapeControls(error.location) + tail;
    }
    const std::string resolved = ResolveName(error.file);
    const bool exists = !resolved.empty();
    // An output that is not there yet is named as it will be created, also
    // when a write to its temporary failed; an input as it was asked for.
    const bool reads = error.operation == OpenReadOperation ||
                       error.operation == ReadLineOperation || error.operation == AtEndOperation;
    const std::string onDisk = exists ? resolved : reads ? error.file : NewFileName(error.file);
    const std::size_t slash = onDisk.rfind('/');
    // The directory part keeps its slash: "gone/AREAS.BBS" has its slash at 4, so the name starts
    // at 5 and the part is "gone/". For a file in the root it is "/", which stays absolute, where
    // an empty part would mean the current directory.
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // A name that stands and is no regular file is refused by the program's
    // own check, which has no errno.
    const char* const reason =
        error.error == 0 && number == ErrorAccessDenied && exists && !FileExists(resolved)
            ? "not a regular file"
            : FailureReason(number, error.error);
    return EscapeControls(onDisk.substr(start)) + ": " +
           std::string(Verb(error.operation, exists)) + " in " +
           EscapeControls(DirectoryOf(std::string_view(onDisk).substr(0, start))) + ": " + reason +
           NumberShown(number);
}

bool Diagnoses(const Console& console) {
    return console.diagnostics != nullptr;
}

void Diagnose(Console& console, std::string line) {
    if (Diagnoses(console)) {
        console.closingDiagnostics.push_back(std::move(line));
    }
}

void WriteDiagnostics(Console& console, std::string_view last) {
    if (!Diagnoses(console)) {
        return;
    }
    const auto write = [&console](std::string_view line) {
        const std::string text = std::string(DiagnosticPrefix) + std::string(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), console.diagnostics);
        std::fflush(console.diagnostics);
    };
    // The exchange empties the queue before the first write, so a second call does not repeat
    // these lines.
    for (const std::string& line : std::exchange(console.closingDiagnostics, {})) {
        write(line);
    }
    if (!last.empty()) {
        write(last);
    }
}

}  // namespace kestrune
