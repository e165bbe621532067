#include "run/run_sequence.h"

#include "console/console.h"
#include "console/streams.h"
#include "console/windows.h"
#include "convert/area_lists.h"
#include "convert/keywords.h"
#include "convert/node_config.h"
#include "convert/program_state.h"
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
constexpr std::uint8_t MessageWidth = 38;

// The makers and their support board; invented, as is the number.
constexpr char MakerCredit[] = "(c) 2026 The Kestrune Developers";
constexpr char BoardCredit[] = "Support: Kestrel Roost 555-0142";

void WriteCentredLine(const ShortString& text) {
    WriteText(ConsoleOut, Centre(text, MessageWidth));
    WriteLineEnd(ConsoleOut);
}

void ShowTitleWindow() {
    OpenWindow(20, 10, 60, 18, 15, IsColourDisplay() ? 1 : 0, 2);
    HideCursor();
    SetForeground(12);
    WriteCentredLine(ShortString("Kestrune v. ") + Version);
    SetForeground(14);
    WriteCentredLine(MakerCredit);
    WriteCentredLine(BoardCredit);
    SetForeground(15);
}

// The first line whose text from column 20 on is exactly one of the two type
// names decides; the first line is read even from an empty file.
void ScanForBbsType() {
    BindText(CfgFile, "Daziriv.cfg");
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
    if (!FileExists("Daziriv.cfg")) {
        WriteText(ConsoleOut, "Critical Error - DAZIRIV.CFG not in current directory!");
        WriteLineEnd(ConsoleOut);
        return ConfigurationMissing;
    }
    Found = false;
    IsFido = false;
    IsQuick = false;
    SetBackground(0);
    ClearWindow();
    FlushKeyboard();
    ShowTitleWindow();
    ScanForBbsType();

    if (FileExists("AREAS.BBS")) {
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
        if (FileExists("CONFIG.DOG")) {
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
        SetForeground(11);
        WriteText(ConsoleOut, Centre("Finished!", MessageWidth));
        PauseMs(2000);
        CloseFiles();
    }
    ShowCursor();
    SetForeground(15);
    SetBackground(0);
    PlaceCursor(1, 24);
    return 0;
}

}  // namespace kestrune
