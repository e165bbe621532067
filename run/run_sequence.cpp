#include "run/run_sequence.h"

#include "console/console.h"
#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "convert/area_lists.h"
#include "convert/data_files.h"
#include "convert/node_config.h"
#include "convert/title_window.h"
#include "kestrune/version.h"
#include "run/bbs_type.h"
#include "run/overwrite_prompts.h"
#include "run/run_state.h"
#include "textutil/file_names.h"
#include "textutil/text_routines.h"

namespace kestrune {

bool IsFido = false;
bool IsQuick = false;
bool MayWrite = true;

namespace {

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

void ScanForBbsType(Conversion& run) {
    const BbsType type = ReadBbsType(run);
    IsFido = type == BbsType::Fido;
    IsQuick = type == BbsType::Quick;
    if (IsFido) {
        WriteCentredLine("FIDO");
    }
    if (IsQuick) {
        WriteCentredLine("QUICK");
    }
}

void CloseFiles(Conversion& run) {
    CloseText(run.CfgFile);
    CloseText(run.OutFile);
}

}  // namespace

int RunSequence() {
    InitConsole();
    InitWindows();
    if (!FileExists(ConfigName)) {
        WriteText(ConsoleOut, ConfigurationMissingText);
        WriteLineEnd(ConsoleOut);
        return ConfigurationMissing;
    }
    Conversion run;
    IsFido = false;
    IsQuick = false;
    SetBackground(Black);
    ClearWindow();
    FlushKeyboard();
    ShowTitleWindow();
    ScanForBbsType(run);

    if (FileExists(ExistingAreaListName)) {
        MayWrite = false;
        AskOverwriteAreas();
    }
    bool areaListWritten = false;
    if (IsFido) {
        if (MayWrite) {
            WriteAreaListHeader(run);
            WritePathAreaList(run);
            areaListWritten = true;
        }
        CloseFiles(run);
        FlushKeyboard();
    }
    if (IsQuick) {
        if (MayWrite) {
            WriteBoardAreaList(run);
        }
        CloseFiles(run);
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
                run.MailPath = StoredMailPath();
            }
            WriteNodeConfig(run);
        }
        SetForeground(LightCyan);
        WriteText(ConsoleOut, Centre("Finished!", MessageWidth));
        PauseMs(FinishedPauseMs);
        CloseFiles(run);
    }
    ShowCursor();
    SetForeground(White);
    SetBackground(Black);
    PlaceCursor(1, 24);
    return 0;
}

}  // namespace kestrune
