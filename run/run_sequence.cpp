#include "run/run_sequence.h"

#include "console/console.h"
#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "convert/area_lists.h"
#include "convert/data_files.h"
#include "convert/keywords.h"
#include "convert/node_config.h"
#include "convert/program_state.h"
#include "convert/title_window.h"
#include "kestrune/version.h"
#include "run/overwrite_prompts.h"
#include "run/run_state.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

bool IsFido = false;
bool IsQuick = false;
bool MayWrite = true;

namespace {

constexpr int ConfigurationMissing = 10;
constexpr std::uint16_t FinishedPauseMs = 2000;

// The makers' support board; invented, as is the number.
constexpr char BoardCredit[] = "Support: Kestrel Roost 555-0142";

void WriteCentredLine(const ShortString& text) {
    WriteText(ConsoleOut, Centre(text, MessageWidth));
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

// The first line whose text from column 20 on is exactly one of the two type
// names decides; the first line is read even from an empty file.
void ScanForBbsType() {
    BindText(CfgFile, ConfigName);
    OpenRead(CfgFile);
    for (;;) {
        Line = DeleteFirst(ReadLine(CfgFile), TypeLineStart);
        if (Line == "QuickBBS" || Line == "Fido" || AtEnd(CfgFile)) {
            break;
        }
    }
    IsFido = Line == "Fido";
    IsQuick = Line == "QuickBBS";
    if (IsFido) {
        WriteCentredLine("FIDO");
    }
    if (IsQuick) {
        WriteCentredLine("QUICK");
    }
}

void CloseFiles() {
    CloseText(CfgFile);
    CloseText(OutFile);
}

}  // namespace

int RunSequence() {
    InitConsole();
    InitWindows();
    if (!FileExists(ConfigName)) {
        WriteText(ConsoleOut, "Critical Error - DAZIRIV.CFG not in current directory!");
        WriteLineEnd(ConsoleOut);
        return ConfigurationMissing;
    }
    Found = false;
    IsFido = false;
    IsQuick = false;
    SetBackground(Black);
    ClearWindow();
    FlushKeyboard();
    ShowTitleWindow();
    ScanForBbsType();

    if (FileExists(ExistingAreaListName)) {
        MayWrite = false;
        AskOverwriteAreas();
    }
    bool areaListWritten = false;
    if (IsFido) {
        if (MayWrite) {
            WriteAreaListHeader();
            WritePathAreaList();
            areaListWritten = true;
        }
        CloseFiles();
        FlushKeyboard();
    }
    if (IsQuick) {
        if (MayWrite) {
            WriteBoardAreaList();
        }
        CloseFiles();
        FlushKeyboard();
    }
    if (IsFido) {
        if (FileExists(NodeConfigName)) {
            MayWrite = false;
            AskOverwriteConfig();
        }
        if (MayWrite) {
            // CONFIG.DOG is right whatever was answered for AREAS.BBS.
            if (!areaListWritten) {
                MailPath = StoredMailPath();
            }
            WriteNodeConfig();
        }
        SetForeground(LightCyan);
        WriteText(ConsoleOut, Centre("Finished!", MessageWidth));
        PauseMs(FinishedPauseMs);
        CloseFiles();
    }
    ShowCursor();
    SetForeground(White);
    SetBackground(Black);
    PlaceCursor(1, 24);
    return 0;
}

}  // namespace kestrune
