#include "run/reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/program_end.h"
#include "console/terminal.h"
#include "convert/data_files.h"
#include "run/run_sequence.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"

namespace kestrune {

namespace {

constexpr int NothingToReport = 1;
constexpr char NoTypeFound[] =
    "DAZIRIV.CFG names no BBS type: no line has exactly \"Fido\" or \"QuickBBS\" from\n"
    "column 20 on (letter case and trailing blanks count), so a run writes no file.\n";

std::string Bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string OutputText(const PlannedOutput& output) {
    switch (output.fate) {
        case Fate::Created:
            return output.name + ": would be created (" + Bytes(output.newSize) + ")";
        case Fate::Replaced:
            return output.name + ": would be replaced (" + Bytes(output.oldSize) + " now, " +
                   Bytes(output.newSize) + " new)";
        case Fate::Unchanged:
            return output.name + ": unchanged (" + Bytes(output.newSize) + ")";
        case Fate::NotAFile:
            return output.name + ": cannot be written: not a regular file";
    }
    return {};
}

std::string OutputLine(const PlannedOutput& output) {
    return OutputText(output) + (output.backup.empty() ? "" : "; backup " + output.backup) + "\n";
}

// A failed write shows in EndStandardOutput.
void WriteOut(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

std::string FormatDryRunReport(const Preview& preview, const std::vector<PlannedOutput>& outputs) {
    std::string report = "BBS type: " + std::string(preview.type->reportedName) + "\n" +
                         "Echo areas: " + std::to_string(preview.areaCount) + "\n";
    for (const PlannedOutput& output : outputs) {
        report += OutputLine(output);
    }
    const std::vector<ConfigWarning>& warnings = preview.warnings;
    for (const ConfigWarning& warning : warnings) {
        report +=
            "DAZIRIV.CFG:" + std::to_string(warning.line) + ": warning: " + warning.text + "\n";
    }
    if (!warnings.empty()) {
        report +=
            std::to_string(warnings.size()) + (warnings.size() == 1 ? " warning\n" : " warnings\n");
    }
    return report;
}

int DryRun(const Settings& settings) {
    HeadlessTerminal terminal;
    Console console(terminal);
    return RunToEnd(console, [&settings] {
        if (!FileExists(settings.configName)) {
            WriteOut(std::string(ConfigurationMissingText) + "\r\n");
            return EndStandardOutput(ErrorConfigurationMissing);
        }
        const Preview preview = MakePreview(settings);
        if (preview.type == nullptr) {
            WriteOut(NoTypeFound);
            return EndStandardOutput(NothingToReport);
        }
        std::vector<PlannedOutput> outputs = {
            PlanOutput(std::string(ExistingAreaListName), *preview.areaList, settings.backup)};
        if (preview.nodeConfig) {
            outputs.push_back(
                PlanOutput(std::string(NodeConfigName), *preview.nodeConfig, settings.backup));
        }
        WriteOut(FormatDryRunReport(preview, outputs));
        return EndStandardOutput(0);
    });
}

int PrintOutput(const Settings& settings, PrintedFile file) {
    if (!FileExists(settings.configName)) {
        std::fprintf(stderr, "%s\n", std::string(ConfigurationMissingText).c_str());
        return ErrorConfigurationMissing;
    }
    try {
        const Preview preview = MakePreview(settings);
        if (preview.type == nullptr) {
            std::fprintf(stderr, "kestrune: %s", NoTypeFound);
            return NothingToReport;
        }
        if (file == PrintedFile::NodeConfig && !preview.nodeConfig) {
            std::fputs("kestrune: a QuickBBS system has no CONFIG.DOG; a run writes none\n",
                       stderr);
            return NothingToReport;
        }
        WriteOut(file == PrintedFile::AreaList ? *preview.areaList : *preview.nodeConfig);
        return EndStandardOutput(0);
    } catch (const RunError& error) {
        // Standard output holds the file's bytes only.
        PrintRunErrorReport(stderr, static_cast<std::uint16_t>(error.status), error.location);
        return error.status;
    }
}

int EndStandardOutput(int status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, "kestrune: write error: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace kestrune
