#include "run/overwrite_prompts.h"

#include "console/console.h"
#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr std::uint16_t BuzzHz = 75;
constexpr std::uint16_t BuzzMs = 100;
// The question windows' rows, and the columns of each: the one on AREAS.BBS
// stands at the left of the screen, the one on CONFIG.DOG at the right.
constexpr std::int16_t Top = 3;
constexpr std::int16_t Bottom = 6;
constexpr std::int16_t AreasLeft = 3;
constexpr std::int16_t AreasRight = 25;
constexpr std::int16_t ConfigLeft = 55;
constexpr std::int16_t ConfigRight = 77;

void OpenQuestionWindow(std::int16_t left, std::int16_t right) {
    OpenWindow(left, Top, right, Bottom, White, IsColourDisplay() ? Red : Black, SingleFrame);
}

void Buzz() {
    ToneOn(BuzzHz);
    PauseMs(BuzzMs);
    ToneOff();
}

void WriteQuestion(const ShortString& exists, const ShortString& question) {
    WriteText(ConsoleOut, exists);
    WriteLineEnd(ConsoleOut);
    WriteText(ConsoleOut, question);
}

// Reads the answer line; exactly "N" after upper-casing refuses.
bool TakeAnswer() {
    return UpCaseString(ReadLine(ConsoleIn)) != "N";
}

}  // namespace

bool AskOverwriteAreas() {
    OpenQuestionWindow(AreasLeft, AreasRight);
    ShowCursor();
    SetForeground(Yellow);
    Buzz();
    WriteQuestion("AREAS.BBS Exists!", "Overwrite <Y/n> ? ");
    SetForeground(White);
    const bool replace = TakeAnswer();
    FlushKeyboard();
    CloseWindow();
    return replace;
}

bool AskOverwriteConfig() {
    OpenQuestionWindow(ConfigLeft, ConfigRight);
    ShowCursor();
    SetForeground(Yellow);
    ClearWindow();
    Buzz();
    // Keys pressed before the question stands, the buzz included, are not answers.
    FlushKeyboard();
    WriteQuestion("CONFIG.DOG Exists!", "Overwrite <Y/n> ?");
    const bool replace = TakeAnswer();
    CloseWindow();
    return replace;
}

}  // namespace kestrune
