#include "run/run_sequence.h"

#include "console/console.h"
#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "kestrune/version.h"
#include "run/overwrite_prompts.h"
#include "run/title_window.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr std::uint16_t FinishedPauseMs = 2000;

// The makers' support board; invented, as is the number.
constexpr char BoardCredit[] = "Support: Kestrel Roost 555-0142";

void WriteCentred(const ShortString& text) {
    WriteText(ConsoleOut, Centre(text, MessageWidth));
}

void WriteCentredLine(const ShortString& text) {
    WriteCentred(text);
    WriteLineEnd(ConsoleOut);
}

void ShowTitleWindow() {
    OpenWindow(TitleLeft, TitleTop, TitleRight, TitleBottom, White,
               IsColourDisplay() ? Blue : Black, DoubleFrame);
    HideCursor();
    SetForeground(LightRed);
    WriteCentredLine(ShortString("Kestrune v. ") + Version);
    SetForeground(Yellow);
    WriteCentredLine(ShortString("(c) ") + Copyright);
    WriteCentredLine(BoardCredit);
    SetForeground(White);
}

// True when the existing file may be replaced.
bool AskOverwrite(const OutputFile& output) {
    switch (output.question) {
        case Question::AreaList:
            return AskOverwriteAreas();
        case Question::NodeConfig:
            return AskOverwriteConfig();
    }
    return true;
}

}  // namespace

int RunSequence(const Settings& settings, OutputTarget& target, RunFindings& findings) {
    InitConsole();
    InitWindows();
    if (!FileExists(settings.configName)) {
        WriteText(ConsoleOut, ConfigurationMissingText);
        WriteLineEnd(ConsoleOut);
        return ConfigurationMissing;
    }
    Conversion run{settings.configName};
    SetBackground(Black);
    ClearWindow();
    FlushKeyboard();
    ShowTitleWindow();
    findings.type = ReadBbsType(run);
    if (findings.type != nullptr) {
        WriteCentredLine(findings.type->shownName);
    }

    // One decision for both outputs: a refused AREAS.BBS also keeps a
    // missing CONFIG.DOG from being written.
    bool mayWrite = true;
    for (const OutputFile& output : Outputs) {
        if (!output.belongsTo(findings.type)) {
            continue;
        }
        if (FileExists(output.name)) {
            mayWrite = settings.answers == Answers::Yes || AskOverwrite(output);
        }
        if (findings.type == nullptr) {
            continue;
        }
        if (mayWrite) {
            OpenOutputFiles(run, output, target);
            WriteCentred(output.progress);
            if (output.progressEndsLine) {
                WriteLineEnd(ConsoleOut);
            }
            output.write(run, findings);
        }
        if (output.finishesRun) {
            SetForeground(LightCyan);
            WriteCentred("Finished!");
            if (settings.closingPause) {
                PauseMs(FinishedPauseMs);
            }
        }
        CloseOutputFiles(run);
        if (output.flushesKeyboard) {
            FlushKeyboard();
        }
    }
    ShowCursor();
    SetForeground(White);
    SetBackground(Black);
    PlaceCursor(1, 24);
    return 0;
}

}  // namespace kestrune
