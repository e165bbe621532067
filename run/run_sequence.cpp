#include "run/run_sequence.h"

#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "kestrune/version.h"
#include "run/overwrite_prompts.h"
#include "run/title_window.h"
#include "textfile/run_error.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr std::uint16_t FinishedPauseMs = 2000;

// The makers' support board; invented, as is the number.
constexpr char BoardCredit[] = "Support: Kestrel Roost 555-0142";

void WriteCentred(Console& console, const ShortString& text) {
    WriteText(console.out, Centre(text, MessageWidth));
}

void WriteCentredLine(Console& console, const ShortString& text) {
    WriteCentred(console, text);
    WriteLineEnd(console.out);
}

void ShowTitleWindow(Console& console) {
    OpenWindow(console, TitleLeft, TitleTop, TitleRight, TitleBottom, White,
               IsColourDisplay(console) ? Blue : Black, DoubleFrame);
    HideCursor(console);
    SetForeground(console, LightRed);
    WriteCentredLine(console, ShortString("Kestrune v. ") + Version);
    SetForeground(console, Yellow);
    WriteCentredLine(console, ShortString("(c) ") + Copyright);
    WriteCentredLine(console, BoardCredit);
    SetForeground(console, White);
}

// True when the existing file may be replaced.
bool AskOverwrite(Console& console, const OutputFile& output) {
    switch (output.question) {
        case Question::AreaList:
            return AskOverwriteAreas(console);
        case Question::NodeConfig:
            return AskOverwriteConfig(console);
    }
    return true;
}

// Whether `output` may be written, given what was decided on the output
// before it. Asked, one decision covers both outputs: a refused AREAS.BBS
// also keeps a missing CONFIG.DOG from being written. --keep decides on each
// file by itself, as `cp -n` does.
bool MayWrite(Console& console, Answers answers, const OutputFile& output, bool exists,
              bool before) {
    switch (answers) {
        case Answers::Ask:
            return exists ? AskOverwrite(console, output) : before;
        case Answers::Yes:
            return true;
        case Answers::Keep:
            return !exists;
    }
    return before;
}

}  // namespace

int RunSequence(Console& console, const Settings& settings, OutputTarget& target,
                RunFindings& findings) {
    InitConsole(console);
    InitWindows(console);
    // A configuration named on the command line was checked before the run.
    if (!settings.configGiven && !FileExists(settings.configName)) {
        WriteText(console.out, ConfigurationMissingText);
        WriteLineEnd(console.out);
        return ErrorConfigurationMissing;
    }
    Conversion conversion{settings.configName};
    SetBackground(console, Black);
    ClearWindow(console);
    FlushKeyboard(console);
    ShowTitleWindow(console);
    findings.type = ReadBbsType(conversion);
    if (findings.type != nullptr) {
        WriteCentredLine(console, findings.type->shownName);
    }

    bool mayWrite = true;
    for (const OutputFile& output : Outputs) {
        if (!output.belongsTo(findings.type)) {
            continue;
        }
        findings.current = &output;
        const bool exists = FileExists(output.name);
        mayWrite = MayWrite(console, settings.answers, output, exists, mayWrite);
        if (findings.type == nullptr) {
            continue;
        }
        if (mayWrite) {
            OpenOutputFiles(conversion, output, target);
            WriteCentred(console, output.progress);
            if (output.progressEndsLine) {
                WriteLineEnd(console.out);
            }
            output.write(conversion, findings);
        } else if (exists) {
            findings.kept.push_back(&output);
        }
        // Made final before "Finished!" is shown, so that a break in the
        // pause leaves the files the screen reported.
        CloseOutputFiles(conversion);
        if (output.finishesRun) {
            SetForeground(console, LightCyan);
            WriteCentred(console, "Finished!");
            // Two seconds for a person to read the screen; plain output has
            // nobody to wait for.
            if (PlacesCursor(console)) {
                PauseMs(console, FinishedPauseMs);
            }
        }
        if (output.flushesKeyboard) {
            FlushKeyboard(console);
        }
    }
    findings.current = nullptr;
    console.terminal.WorkDone();
    ShowCursor(console);
    SetForeground(console, White);
    SetBackground(console, Black);
    PlaceCursor(console, 1, 24);
    return 0;
}

}  // namespace kestrune
