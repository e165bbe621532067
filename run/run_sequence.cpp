#include "run/run_sequence.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "console/diagnostics.h"
#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "convert/keywords.h"
#include "kestrune/version.h"
#include "run/overwrite_prompts.h"
#include "run/title_window.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"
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

// The title and the two credit lines above every other step.
constexpr int TitleLines = 3;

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

// Asks whether the existing file may be replaced, and notes the answer.
bool AskOverwrite(Console& console, const OutputFile& output, AnswersGiven& answers) {
    Answer answer = Answer::Yes;
    switch (output.question) {
        case Question::AtLeft:
            answer = AskOverwriteAreas(console, output.name);
            break;
        case Question::AtRight:
            answer = AskOverwriteConfig(console, output.name);
            break;
    }
    AnswerOn(answers, output) = answer;
    return Accepts(answer);
}

// What the run decided on each output it reached, in the table's order.
using Decisions = std::array<std::optional<bool>, Outputs.size()>;

std::optional<bool>& DecisionOn(Decisions& decisions, const OutputFile& output) {
    return decisions[PlaceOf(output)];
}

// Whether the file standing at `output`'s name may be replaced: as the
// question is answered, or as -y and -k decide.
bool MayReplace(Console& console, Answers answers, const OutputFile& output, AnswersGiven& given) {
    switch (answers) {
        case Answers::Ask:
            return AskOverwrite(console, output, given);
        case Answers::Yes:
            return true;
        case Answers::Keep:
            return false;
    }
    return true;
}

// Whether `output` may be written. Asked, an existing file is replaced as
// the answer says, and a missing one is written as the output its row
// follows was decided: a refused AREAS.BBS also keeps a missing CONFIG.DOG
// from being written. --keep decides on each file by itself, as `cp -n`
// does.
bool MayWrite(Console& console, Answers answers, const OutputFile& output, bool exists,
              Decisions& decisions, AnswersGiven& given) {
    if (exists) {
        return MayReplace(console, answers, output, given);
    }
    if (answers != Answers::Ask) {
        return true;
    }
    const OutputFile* followed = OutputFileNamed(output.missingFollows);
    return followed == nullptr || DecisionOn(decisions, *followed).value_or(true);
}

// A file that appeared at the name of an output the run decided to create
// is decided on as an existing one would have been: -k keeps it, -y
// replaces it, and an asked run asks about it then.
class AppearedFileQuestion final : public AppearedFileDecision {
  public:
    AppearedFileQuestion(Console& console, Answers answers, const OutputFile& output,
                         RunFindings& findings, AnswersGiven& given)
        : console_(console),
          answers_(answers),
          output_(output),
          findings_(findings),
          given_(given) {}

    bool ReplaceAppeared() override {
        const bool replace = MayReplace(console_, answers_, output_, given_);
        if (!replace) {
            findings_.kept.push_back(&output_);
        }
        return replace;
    }

  private:
    Console& console_;
    Answers answers_;
    const OutputFile& output_;
    RunFindings& findings_;
    AnswersGiven& given_;
};

// The rows of the title window's inside a run of `type` has written on once
// its cursor stands after the last step, the cursor's row counted: the title
// lines, the type, each output's progress and "Finished!", each centred in
// the message width, wrapping at the inside's edge.
constexpr int RowsWritten(const BbsType& type) {
    int row = 0;
    int column = 0;
    const auto write = [&row, &column](bool endsLine) {
        column += MessageWidth;
        while (column >= InsideColumns) {
            column -= InsideColumns;
            ++row;
        }
        if (endsLine) {
            column = 0;
            ++row;
        }
    };
    for (int line = 0; line < TitleLines + 1; ++line) {
        write(true);
    }
    for (const OutputFile& output : Outputs) {
        if (Writes(type, output)) {
            if (!output.progress.empty()) {
                write(output.progressEndsLine);
            }
            if (output.finishesRun) {
                write(false);
            }
        }
    }
    return row + 1;
}

// Every type's steps fit the title window without scrolling its title away.
static_assert(std::ranges::all_of(BbsTypes, [](const BbsType& type) {
    return RowsWritten(type) <= InsideRows;
}));

// Why nothing was converted, as far as the configuration tells it.
void DiagnoseNoType(Console& console, const Settings& settings) {
    if (!Diagnoses(console)) {
        return;
    }
    std::string why;
    if (const std::optional<TypeLineMiss> miss = FindTypeLineMiss(settings.configName)) {
        why = miss->reason;
    } else {
        why = "no line has ";
        for (std::size_t i = 0; i < BbsTypes.size(); ++i) {
            why += std::string(i == 0                     ? ""
                               : i + 1 == BbsTypes.size() ? " or "
                                                          : ", ") +
                   "\"" + std::string(BbsTypes[i].configText) + "\"";
        }
        why += " from column " + std::to_string(TypeLineStart + 1) + " on";
    }
    Diagnose(console,
             EscapeControls(settings.configShown) + ": names no BBS type, nothing written: " + why);
}

}  // namespace

int RunSequence(Console& console, const Settings& settings, OutputTarget& target,
                RunFindings& findings, AnswersGiven& answers) {
    // The run looks up the configuration and each output by name several
    // times before it writes: one listing of the directory serves them all.
    const DirectoryListings listings;
    InitConsole(console);
    InitWindows(console);
    // A configuration named on the command line was checked before the run.
    if (!settings.configGiven && !FileExists(settings.configName)) {
        WriteText(console.out, ConfigurationMissingText);
        WriteLineEnd(console.out);
        Diagnose(console, "no " + EscapeControls(settings.configShown) + " in " +
                              EscapeControls(CurrentDirectoryShown()));
        return ErrorConfigurationMissing;
    }
    Conversion conversion{settings.configName};
    SetBackground(console, Black);
    ClearWindow(console);
    FlushKeyboard(console);
    ShowTitleWindow(console);
    findings.type = ReadTypeForOutputs(conversion);
    if (findings.type != nullptr) {
        WriteCentredLine(console, findings.type->shownName);
    }

    Decisions decisions{};
    for (const OutputFile& output : Outputs) {
        if (!DecidesOn(findings.type, output)) {
            continue;
        }
        findings.current = &output;
        const bool exists = FileExists(output.name);
        const bool mayWrite =
            MayWrite(console, settings.answers, output, exists, decisions, answers);
        DecisionOn(decisions, output) = mayWrite;
        if (findings.type == nullptr) {
            continue;
        }
        AppearedFileQuestion appeared(console, settings.answers, output, findings, answers);
        if (mayWrite) {
            OpenOutputFiles(conversion, output, target);
            conversion.outFile.whenAppeared = &appeared;
            if (!output.progress.empty()) {
                WriteCentred(console, output.progress);
                if (output.progressEndsLine) {
                    WriteLineEnd(console.out);
                }
            }
            output.write(conversion, findings);
        } else if (exists) {
            findings.kept.push_back(&output);
        }
        // Made final before "Finished!" is shown, so that a break in the
        // pause leaves the files the screen reported.
        CloseOutputFiles(conversion);
        if (output.finishesRun) {
            // And durable: the names of the outputs made final are synced,
            // once for the run, before the screen says the files are done.
            SyncFinalDirectories();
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
    CloseConfiguration(conversion);
    console.terminal.WorkDone();
    ShowCursor(console);
    SetForeground(console, White);
    SetBackground(console, Black);
    PlaceCursor(console, 1, 24);
    if (findings.type == nullptr) {
        DiagnoseNoType(console, settings);
        return NothingConvertedStatus;
    }
    return 0;
}

}  // namespace kestrune
